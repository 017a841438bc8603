// The history on disk: written by its thread, read back, kept across a
// restart, pruned by date, a damaged file moved aside, a full disk survived.
#include "history/DayReader.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "riders/RiderBoard.h"
#include "support/TestSupport.h"
#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rt {
namespace {

using test::ProgramFolder;

const QDate kDay(2026, 12, 15);
const qint64 kStart = kDay.startOfDay().toMSecsSinceEpoch();

struct Writer {
    explicit Writer(const QString &programFolder, int keepDays = 100000)
    {
        HistoryWriter::Options o;
        o.folder = HistoryFile::folder(programFolder);
        o.keepDays = keepDays; // the fixed days of the tests are not pruned
        o.notify = [this](const HistoryNotice &n) {
            std::lock_guard<std::mutex> lock(mutex);
            notices << n.log;
            statuses << n.status;
        };
        writer = std::make_unique<HistoryWriter>(std::move(o));
    }
    void rider(int n, const char *phone, const char *name)
    {
        writer->pushRider(RiderName{n, QString::fromUtf8(phone), QString::fromUtf8(name)});
    }
    void at(int n, qint64 ms, int x, int y, int state = 1)
    {
        writer->push(HistoryEntry{ms, HistoryEntry::Position, n, x, y, state});
    }
    QStringList takeNotices()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(notices, {});
    }

    std::mutex mutex;
    QStringList notices;
    QStringList statuses;
    std::unique_ptr<HistoryWriter> writer;
};

std::vector<qint64> times(const RiderTrack &track)
{
    std::vector<qint64> t;
    for (const TrackPoint &p : track.points)
        t.push_back(p.ms - kStart);
    return t;
}

TEST(HistoryStore, WrittenReadBackAndKeptAcrossARestart)
{
    ProgramFolder folder;
    {
        Writer w(folder.path());
        w.rider(0, "010-2", "이영희");
        w.rider(1, "010-1", "김철수");
        w.at(0, kStart + 1000, 10, 20);
        w.at(1, kStart + 2000, 30, 40, 0);
        w.at(0, kStart + 3000, 11, 21);
        w.writer->push(HistoryEntry{kStart + 3500, HistoryEntry::Event, 0, 0, 0, int(LinkEvent::Lost)});
        w.writer->flush();
        // The first run ends without a fold: the journal is read as well.
    }
    {
        Writer w(folder.path());
        // Numbers are the run's own: the phone ties the days together.
        w.rider(0, "010-1", "김철수 (개명)");
        w.at(0, kStart + 5000, 31, 41);
        w.at(0, kStart + 5000, 32, 42); // the same millisecond: the later stands
        w.writer->flush();
    }
    QString error;
    const std::optional<DayRecord> day = DayReader::read(folder.path(), kDay, &error);
    ASSERT_TRUE(day) << error.toStdString();
    ASSERT_EQ(day->riders.size(), 2u);
    const RiderTrack &kim = day->riders[0];
    EXPECT_EQ(kim.phone, QStringLiteral("010-1"));
    EXPECT_EQ(kim.name, QStringLiteral("김철수 (개명)"));
    EXPECT_EQ(times(kim), (std::vector<qint64>{2000, 5000}));
    EXPECT_EQ(kim.points[0].state, 0);
    EXPECT_EQ(kim.points[1].x, 32);
    EXPECT_EQ(times(day->riders[1]), (std::vector<qint64>{1000, 3000}));
    ASSERT_EQ(day->events.size(), 1u);
    EXPECT_EQ(day->events[0].kind, LinkEvent::Lost);

    // One rider's day alone, and where everyone was at a moment.
    const std::optional<DayRecord> one = DayReader::read(folder.path(), kDay, QStringLiteral("010-2"),
                                                         &error);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->riders.size(), 1u);
    EXPECT_EQ(times(one->riders[0]), (std::vector<qint64>{1000, 3000}));
    const auto file = HistoryFile::openForReading(
        QDir(HistoryFile::folder(folder.path())).filePath(HistoryFile::fileName(kDay)), &error);
    ASSERT_TRUE(file);
    const std::optional<DayRecord> at = DayReader::positionsAt(*file, kDay, kStart + 2500, &error);
    ASSERT_TRUE(at);
    ASSERT_EQ(at->riders.size(), 2u);
    EXPECT_EQ(at->riders[0].points[0].x, 30);
    EXPECT_EQ(at->riders[1].points[0].x, 10);
}

TEST(HistoryStore, ReportsAcrossMidnightGoToTheirOwnDays)
{
    ProgramFolder folder;
    const qint64 midnight = kDay.addDays(1).startOfDay().toMSecsSinceEpoch();
    {
        Writer w(folder.path());
        w.rider(0, "010-1", "김");
        w.at(0, midnight - 1000, 1, 1);
        w.at(0, midnight, 2, 2);
        w.writer->flush();
    }
    QString error;
    const auto first = DayReader::read(folder.path(), kDay, &error);
    const auto second = DayReader::read(folder.path(), kDay.addDays(1), &error);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->riders.size(), 1u);
    ASSERT_EQ(second->riders.size(), 1u);
    EXPECT_EQ(first->riders[0].points.size(), 1u);
    EXPECT_EQ(second->riders[0].points[0].x, 2);
}

TEST(HistoryStore, OldDaysArePrunedByTheirDate)
{
    ProgramFolder folder;
    const QString dir = HistoryFile::folder(folder.path());
    QDir().mkpath(dir);
    const QDate today(2026, 12, 16);
    for (const QString &name :
         {QStringLiteral("2026-12-16.sqlite"), QStringLiteral("2026-11-16.sqlite"),
          QStringLiteral("2026-11-15.sqlite"), QStringLiteral("2026-11-15.sqlite-wal"),
          QStringLiteral("2025-01-01.sqlite.damaged-20250101-120000"), QStringLiteral("notes.txt")}) {
        QFile f(QDir(dir).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // 31 days: today and the 30 before it.
    QStringList removed = HistoryWriter::prune(dir, today, 31);
    removed.sort();
    EXPECT_EQ(removed,
              (QStringList{QStringLiteral("2025-01-01.sqlite.damaged-20250101-120000"),
                           QStringLiteral("2026-11-15.sqlite"), QStringLiteral("2026-11-15.sqlite-wal")}));
    EXPECT_EQ(HistoryWriter::prune(dir, today, 0).size(), 2); // everything of the history
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("notes.txt"))));
}

TEST(HistoryStore, DamagedOrForeignFileIsMovedAsideAndANewOneStarts)
{
    const QByteArray damaged = [] {
        QByteArray b("SQLite format 3");
        b.append('\0');
        b.append(QByteArray(4096 * 3, '\x5a'));
        return b;
    }();
    for (const QByteArray &content : {QByteArray("not a database at all, just some text"), damaged}) {
        ProgramFolder folder;
        const QString dir = HistoryFile::folder(folder.path());
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(HistoryFile::fileName(kDay));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Private, as the monitor keeps them: the one notice is the move.
        ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        Writer w(folder.path());
        w.rider(0, "010-1", "김");
        w.at(0, kStart + 1000, 1, 1);
        w.writer->flush();
        const QStringList aside = QDir(dir).entryList({QStringLiteral("*.damaged-*")});
        ASSERT_EQ(aside.size(), 1) << QDir(dir).entryList().join(u' ').toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^2026-12-15\.sqlite\.damaged-\d{8}-\d{6}$)"))
                        .match(aside[0])
                        .hasMatch());
        QFile copy(QDir(dir).filePath(aside[0]));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), content);
        const QStringList notices = w.takeNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(aside[0]));
        QString error;
        const auto day = DayReader::read(folder.path(), kDay, &error);
        ASSERT_TRUE(day) << error.toStdString();
        EXPECT_EQ(day->riders.size(), 1u);
    }
}

// Runs body in a child process, which is killed when it has not ended
// within 10 s: a read that waits on a pipe for ever must not hold the
// tests. Its exit code, or -1 when it was killed.
int ExitCodeInTime(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    for (int waited = 0; waited < 1000; ++waited) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

// A pipe named like a day file, or like its journal, is no day: the
// readers (the export, the day window, the replay) say so at once instead
// of waiting on the pipe for ever, and the writer moves it aside as it does
// a damaged file and starts a new one.
TEST(HistoryStore, APipeNamedLikeADayFileIsNeverOpened)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        ProgramFolder folder;
        const QString dir = HistoryFile::folder(folder.path());
        const QString path = QDir(dir).filePath(HistoryFile::fileName(kDay));
        if (!suffix.isEmpty()) {
            Writer w(folder.path());
            w.rider(0, "010-1", "김");
            w.at(0, kStart + 1000, 1, 1);
        }
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path + suffix).constData(), 0600), 0);
        const int read = ExitCodeInTime([&] {
            QString error;
            if (HistoryFile::openForReading(path, &error))
                return 1;
            return error.contains(QStringLiteral("regular file")) ? 0 : 2;
        });
        EXPECT_EQ(read, 0) << "read beside a pipe " << suffix.toStdString();
        const int written = ExitCodeInTime([&] {
            Writer w(folder.path());
            w.rider(0, "010-2", "박");
            w.at(0, kStart + 2000, 2, 2);
            w.writer->flush();
            return w.writer->counters().written == 1 ? 0 : 1;
        });
        EXPECT_EQ(written, 0) << "written beside a pipe " << suffix.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << suffix.toStdString();
        // The journal or index of a pipe held nothing: it just goes.
        EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.damaged-*")}, QDir::System | QDir::Files).size(),
                  suffix.isEmpty() ? 1 : 0)
            << QDir(dir).entryList(QDir::System | QDir::Files).join(u' ').toStdString();
        const QFileInfo beside(path + suffix);
        EXPECT_TRUE(!beside.exists() || beside.isFile()) << suffix.toStdString();
        QString error;
        EXPECT_TRUE(DayReader::read(folder.path(), kDay, &error)) << error.toStdString();
    }
}

// The permissions of what is at path, in octal as chmod takes them.
std::string ModeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "none";
    return QString::number(st.st_mode & 07777, 8).toStdString();
}

// The riders' positions are the user's alone: the folder is 0700 and every
// file of it 0600, the day file's journal and index too, whatever the
// umask. What an earlier run left readable is made so at the start, and the
// log says so once.
TEST(HistoryStore, KeptForTheUserAlone)
{
    const mode_t umaskBefore = ::umask(022);
    ProgramFolder folder;
    const QString dir = HistoryFile::folder(folder.path());
    const QString day = QDir(dir).filePath(HistoryFile::fileName(kDay));
    {
        Writer w(folder.path());
        w.rider(0, "010-1", "김");
        w.at(0, kStart + 1000, 1, 1);
        w.writer->flush();
        EXPECT_EQ(ModeOf(dir), "700");
        for (const char *suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(ModeOf(day + QLatin1StringView(suffix)), "600") << suffix;
        EXPECT_TRUE(w.takeNotices().isEmpty());
    }
    // As an earlier run left them.
    const QString older = QDir(dir).filePath(HistoryFile::fileName(kDay.addDays(-1)));
    ASSERT_TRUE(QFile::copy(day, older));
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(day).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0664), 0);
    for (int start = 0; start < 2; ++start) {
        Writer w(folder.path());
        w.at(0, kStart + 2000 + start, 2, 2);
        w.writer->flush();
        EXPECT_EQ(ModeOf(dir), "700");
        EXPECT_EQ(ModeOf(day), "600");
        EXPECT_EQ(ModeOf(older), "600");
        const QStringList notices = w.takeNotices();
        if (start == 0) {
            ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
            EXPECT_TRUE(notices[0].contains(QStringLiteral("others could read"))) << notices[0].toStdString();
        } else {
            EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
        }
    }
    ::umask(umaskBefore);
}

TEST(HistoryStore, DisabledKeepsNothingAndRemovesWhatWasKept)
{
    ProgramFolder folder;
    {
        History history(folder.path(), HistorySettings{true, 31});
        history.staffStored(0, u"010-1", u"김", QDateTime::currentMSecsSinceEpoch(), 1, 1, u"1");
    }
    const QString dir = HistoryFile::folder(folder.path());
    EXPECT_FALSE(QDir(dir).entryList(QDir::Files).isEmpty());
    History off(folder.path(), HistorySettings{false, 31});
    off.staffStored(0, u"010-1", u"김", QDateTime::currentMSecsSinceEpoch(), 1, 1, u"1");
    EXPECT_FALSE(off.enabled());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList());
}

// The monitor's side, with the numbers of the rider board: one number per
// phone whatever form its text came in, a name change handed on, and the
// state as a number.
TEST(HistoryStore, RidersNumberedByPhone)
{
    ProgramFolder folder;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        FixedClock clock{QDateTime::fromMSecsSinceEpoch(now)};
        RiderBoard board{clock};
        History history(folder.path(), HistorySettings{});
        const auto stored = [&](QAnyStringView phone, QAnyStringView name, qint64 ms, int x, int y,
                                QAnyStringView state) {
            history.staffStored(board.Id(phone), phone, name, ms, x, y, state);
        };
        for (int i = 0; i < 3000; ++i) // past the first table size
            stored(QString::number(10000 + i), u"n", now, i + 1, 1, u"1");
        stored(QLatin1StringView("10005"), QStringView(u"새 이름"), now + 1, 7, 7, QLatin1StringView("0"));
        stored(u"10005", u"새 이름", now + 2, 8, 8, u"x");
    }
    QString error;
    const auto day = DayReader::read(folder.path(), QDate::currentDate(), QStringLiteral("10005"), &error);
    if (!day && QDateTime::fromMSecsSinceEpoch(now).date() != QDate::currentDate())
        GTEST_SKIP() << "midnight passed during the test";
    ASSERT_TRUE(day) << error.toStdString();
    ASSERT_EQ(day->riders.size(), 1u);
    EXPECT_EQ(day->riders[0].name, QStringLiteral("새 이름"));
    ASSERT_EQ(day->riders[0].points.size(), 3u);
    EXPECT_EQ(day->riders[0].points[0].x, 6);
    EXPECT_EQ(day->riders[0].points[1].state, 0);
    EXPECT_EQ(day->riders[0].points[2].state, -1);
    const auto all = DayReader::read(folder.path(), QDate::currentDate(), &error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->riders.size(), 3000u);
}

// A file size limit stands for a full disk: the writer says so once, keeps
// what waits, and writes it when the disk takes it again.
TEST(HistoryStore, FullDiskIsToldOnceAndSurvived)
{
    ProgramFolder folder;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    Writer w(folder.path());
    w.rider(0, "010-1", "김");
    w.at(0, kStart + 1, 1, 1);
    w.writer->flush();
    ASSERT_EQ(w.writer->counters().written, 1);

    rlimit limited = before;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int n = 2;
    // Enough to pass the limit, over several commits.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 2000; ++i, ++n)
            w.at(0, kStart + n, n, n);
        w.writer->flush();
    }
    const qint64 writtenWhileFull = w.writer->counters().written;
    EXPECT_LT(writtenWhileFull, n - 1);
    QStringList notices = w.takeNotices();
    ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("written again once it can")));

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, oldHandler);
    w.at(0, kStart + n, n, n);
    ++n;
    w.writer->flush();
    notices = w.takeNotices();
    ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("written again")));
    EXPECT_EQ(w.writer->counters().written, n - 1); // nothing lost: it all waited in memory
    w.writer.reset();
    QString error;
    const auto day = DayReader::read(folder.path(), kDay, &error);
    ASSERT_TRUE(day) << error.toStdString();
    EXPECT_EQ(day->riders[0].points.size(), size_t(n - 1));
}

} // namespace
} // namespace rt
