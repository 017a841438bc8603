// The history's writer killed at random moments while it is flooded: what
// it said was committed is there, and the file opens whole and takes more.
#include "FaultSupport.h"

#include "history/DayReader.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

namespace rt::test {
namespace {

const QDate kDay(2026, 12, 15);

// What the flooding child tells after each burst.
struct Said {
    qint64 written = 0; // committed, as the writer counts
    qint64 taken = 0;   // pushed and not dropped for a full queue
};

qint64 rowCount(HistoryFile &file, const char *sql)
{
    HistoryStatement s(file.handle(), sql);
    return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : -1;
}

TEST(HistoryFaults, WriterKilledAtRandomMomentsKeepsWhatItCommitted)
{
    const qint64 start = kDay.startOfDay().toMSecsSinceEpoch();
    constexpr int kKills = kUnderAddressSanitizer ? 4 : 12;
    qint64 worstLoss = 0;
    for (int k = 0; k < kKills; ++k) {
        ProgramFolder folder;
        const QString dir = HistoryFile::folder(folder.path());
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        // The child floods its writer at some 50,000 reports a second from
        // 500 riders, folds every 2 s so that kills land in folds too, and
        // tells the parent each count the writer has committed.
        const pid_t pid = forkChild([&]() -> int {
            ::close(pipeFd[0]);
            HistoryWriter::Options o;
            o.folder = dir;
            o.keepDays = 100000;
            o.foldMs = 2000;
            HistoryWriter w(std::move(o));
            for (int r = 0; r < 500; ++r)
                w.pushRider(RiderName{r, QStringLiteral("010-%1").arg(r), QStringLiteral("기사%1").arg(r)});
            for (qint64 i = 0;;) {
                for (int n = 0; n < 2500; ++n, ++i)
                    w.push(HistoryEntry{start + i, HistoryEntry::Position, qint32(i % 500), qint32(i), 1, 1});
                const HistoryWriter::Counters c = w.counters();
                const Said said{c.written, i - c.dropped};
                if (::write(pipeFd[1], &said, sizeof said) != sizeof said)
                    return 3;
                QThread::msleep(50);
            }
        });
        ::close(pipeFd[1]);
        ASSERT_GT(pid, 0);
        // Killed somewhere between 0.3 and 3 s of flooding.
        const int at = 300 + int(QRandomGenerator::global()->bounded(2700));
        QElapsedTimer since;
        since.start();
        Said last;
        while (since.elapsed() < at) {
            pollfd child{pipeFd[0], POLLIN, 0};
            if (::poll(&child, 1, 20) == 1 && ::read(pipeFd[0], &last, sizeof last) != sizeof last)
                break;
        }
        ::kill(pid, SIGKILL);
        waitChild(pid);
        // What the child said before the kill, even if read only now.
        for (Said said; ::read(pipeFd[0], &said, sizeof said) == sizeof said;)
            last = said;
        ::close(pipeFd[0]);

        const QString path = QDir(dir).filePath(HistoryFile::fileName(kDay));
        QString error;
        if (!QFile::exists(path)) {
            // Killed before its first commit.
            EXPECT_EQ(last.written, 0) << "kill " << k;
        } else {
            const auto file = HistoryFile::openForReading(path, &error);
            ASSERT_TRUE(file) << "kill " << k << ": " << error.toStdString();
            HistoryStatement check(file->handle(), "PRAGMA integrity_check");
            ASSERT_EQ(check.step(), SQLITE_ROW);
            EXPECT_EQ(check.text(0), QStringLiteral("ok")) << "kill " << k;
            const qint64 positions = rowCount(*file, "SELECT count(*) FROM positions");
            const qint64 journal = rowCount(*file, "SELECT count(*) FROM journal");
            if (positions < 0 && journal < 0) {
                // Killed after the file was made and before its tables were
                // committed: an empty database, as good as none.
                EXPECT_EQ(last.written, 0) << "kill " << k;
            } else {
                ASSERT_GE(positions, 0) << "kill " << k;
                ASSERT_GE(journal, 0) << "kill " << k;
                const qint64 rows = positions + journal;
                // Every report the writer counted as committed is there, and
                // of those taken in, no more are missing than a second's
                // commit holds and the next second brings (at 50,000 a second).
                EXPECT_GE(rows, last.written) << "kill " << k << " after " << at << " ms";
                EXPECT_LE(last.taken - rows, 100'000) << "kill " << k << " after " << at << " ms";
                worstLoss = std::max(worstLoss, last.taken - rows);
            }
        }
        // A new run goes on in the same file.
        {
            HistoryWriter::Options o;
            o.folder = dir;
            o.keepDays = 100000;
            HistoryWriter w(std::move(o));
            w.pushRider(RiderName{0, QStringLiteral("010-0"), QStringLiteral("기사0")});
            w.push(HistoryEntry{start + 86'000'000, HistoryEntry::Position, 0, 7, 7, 1});
            w.flush();
            EXPECT_EQ(w.counters().written, 1) << "kill " << k;
        }
        EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("*.damaged-*")}).isEmpty()) << "kill " << k;
    }
    std::printf(
        "%d kills of a flooded history writer; reports taken in but not on disk, at the worst: %lld\n",
        kKills, static_cast<long long>(worstLoss));
}

} // namespace
} // namespace rt::test
