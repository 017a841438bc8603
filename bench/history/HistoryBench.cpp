// Measurements of the history, each printed as a RESULT line for bench/run.
//
//   bench_history ui N           N reports handed over by the user-interface
//                                thread's side (run it under callgrind with
//                                --toggle-collect=handOver for its instructions)
//   bench_history throughput N   N reports from 5,000 riders as fast as they
//                                come, committed 50,000 at a time
//   bench_history day HOURS [direct] [FOLDER]
//                                500 riders reporting every 5 s for HOURS,
//                                each report-second its own commit: bytes
//                                written to disk per report, file size, and
//                                the read queries on the day made
//   bench_history read FOLDER    the read queries again, on a day made before
#include "history/DayExport.h"
#include "history/DayReader.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "riders/RiderBoard.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace rt;

namespace {

// What this process wrote, from /proc/self/io: wchar, every byte it handed
// to write() (what a day in real time would send to the disk: its commits
// come a second apart, so the kernel cannot fold two writes of one page into
// one), and write_bytes, the page-cache pages it dirtied (which undercounts a
// day made up in a minute, where a page rewritten before it reached the disk
// counts once).
struct Written {
    qint64 wchar = 0;
    qint64 dirtied = 0;
};

Written written()
{
    Written w;
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return w;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            w.wchar = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("write_bytes:"))
            w.dirtied = line.mid(12).trimmed().toLongLong();
    }
    return w;
}

const QDate kDay(2026, 12, 15);

// CPU time of this thread: on a shared machine the steadier figure.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Kept out of line so that callgrind can count this function alone. The
// phones come as the link hands them over: views of the received bytes.
__attribute__((noinline)) void handOver(RiderBoard &board, History &history,
                                        const std::vector<QLatin1StringView> &phones, const QString &name,
                                        qint64 reports, qint64 start)
{
    size_t r = 0;
    for (qint64 i = 0; i < reports; ++i) {
        // As the link hands a report on: the board's one look-up, then the
        // history with the rider's number.
        const int rider = board.Reported(phones[r], MapPoint{316885 + (i & 1023), 550917, true}, 1,
                                         start + i);
        history.staffStored(rider, phones[r], name, start + i, 316885 + int(i & 1023), 550917,
                            QLatin1StringView("1"));
        if (++r == phones.size())
            r = 0;
    }
}

int ui(qint64 reports)
{
    QTemporaryDir dir;
    History history(dir.path(), HistorySettings{true, 31});
    const FixedClock clock{QDateTime::currentDateTime()};
    RiderBoard board{clock};
    std::vector<QByteArray> bytes;
    for (int r = 0; r < 500; ++r)
        bytes.push_back(QByteArray("010-") + QByteArray::number(10000000 + r));
    std::vector<QLatin1StringView> phones(bytes.begin(), bytes.end());
    const QString name = QStringLiteral("김철수");
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // Every rider seen once first: the steady state is what is measured.
    handOver(board, history, phones, name, 500, start);
    // In parts the queue holds, each written before the next, so that none
    // is dropped on a slow machine (or under callgrind).
    qint64 ns = 0;
    for (qint64 done = 0; done < reports;) {
        const qint64 part = std::min<qint64>(50'000, reports - done);
        QElapsedTimer t;
        t.start();
        handOver(board, history, phones, name, part, start + done);
        ns += t.nsecsElapsed();
        history.writer()->flush();
        done += part;
    }
    std::printf("RESULT ui reports=%lld ns_per_report=%.1f dropped=%lld\n", static_cast<long long>(reports),
                double(ns) / double(reports), static_cast<long long>(history.writer()->counters().dropped));
    return 0;
}

HistoryWriter::Options options(const QString &programFolder, bool direct)
{
    HistoryWriter::Options o;
    o.folder = HistoryFile::folder(programFolder);
    o.keepDays = 100000;
    o.direct = direct;
    o.capacity = size_t(1) << 20;
    // RT_HISTORY_FOLD_MINUTES compares other fold intervals.
    if (const int minutes = qEnvironmentVariableIntValue("RT_HISTORY_FOLD_MINUTES"); minutes > 0)
        o.foldMs = minutes * 60'000;
    return o;
}

int throughput(qint64 reports)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-history-XXXXXX"));
    const qint64 start = kDay.startOfDay().toMSecsSinceEpoch() + 8 * 3600'000;
    const int riders = 5000;
    const Written before = written();
    QElapsedTimer t;
    t.start();
    {
        HistoryWriter w(options(dir.path(), false));
        for (int r = 0; r < riders; ++r)
            w.pushRider(
                RiderName{r, QStringLiteral("010-%1").arg(10000000 + r), QStringLiteral("기사%1").arg(r)});
        // 5,000 riders every second, 10 seconds' worth per commit.
        for (qint64 i = 0; i < reports;) {
            for (int n = 0; n < 50'000 && i < reports; ++n, ++i)
                w.push(HistoryEntry{start + (i / riders) * 1000 + (i % riders) / 8, HistoryEntry::Position,
                                    qint32(i % riders), 316885 + qint32(i % 977), 550917 - qint32(i % 751),
                                    1});
            w.flush();
        }
        const HistoryWriter::Counters c = w.counters();
        if (c.written != reports || c.dropped != 0) {
            std::printf("RESULT throughput failed written=%lld dropped=%lld\n",
                        static_cast<long long>(c.written), static_cast<long long>(c.dropped));
            return 1;
        }
    } // the fold and the last checkpoint are part of it
    const qint64 ns = t.nsecsElapsed();
    const Written after = written();
    std::printf("RESULT throughput reports=%lld reports_per_s=%.0f bytes_written_per_report=%.1f "
                "pages_dirtied_bytes_per_report=%.1f\n",
                static_cast<long long>(reports), double(reports) * 1e9 / double(ns),
                double(after.wchar - before.wchar) / double(reports),
                double(after.dirtied - before.dirtied) / double(reports));
    return 0;
}

// The reads of a made day: the summary of all riders, one rider's day,
// everyone at 14:00.
int readDay(const QString &folder)
{
    const int riders = 500;
    const QString path = QDir(HistoryFile::folder(folder)).filePath(HistoryFile::fileName(kDay));
    QElapsedTimer t;
    SummaryRules rules;
    QString error;
    t.start();
    const double cpu0 = cpuMs();
    const std::optional<DaySummary> summary = ReadDaySummary(folder, kDay, rules, dayStartMs(kDay.addDays(1)),
                                                             &error);
    const double summaryMs = double(t.nsecsElapsed()) / 1e6;
    const double summaryCpuMs = cpuMs() - cpu0;
    if (!summary || summary->rows.size() != size_t(riders)) {
        std::printf("RESULT read failed: %s\n", qPrintable(error));
        return 1;
    }
    const auto file = HistoryFile::openForReading(path, &error);
    t.restart();
    const std::optional<DayRecord> one = DayReader::read(*file, kDay, QStringLiteral("010-10000250"), &error);
    const double oneMs = double(t.nsecsElapsed()) / 1e6;
    const double cpu1 = cpuMs();
    t.restart();
    const std::optional<DayRecord> everyone = DayReader::positionsAt(
        *file, kDay, QDateTime(kDay, QTime(14, 0)).toMSecsSinceEpoch(), &error);
    const double atMs = double(t.nsecsElapsed()) / 1e6;
    const double atCpuMs = cpuMs() - cpu1;
    std::printf("RESULT read summary_ms=%.1f summary_cpu_ms=%.1f rider_day_ms=%.2f rider_points=%zu "
                "everyone_at_ms=%.2f everyone_at_cpu_ms=%.2f riders_at=%zu\n",
                summaryMs, summaryCpuMs, oneMs, one ? one->riders.at(0).points.size() : 0, atMs, atCpuMs,
                everyone ? everyone->riders.size() : 0);
    return 0;
}

int day(double hours, bool direct, QString folder)
{
    std::unique_ptr<QTemporaryDir> temporary;
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>(QDir::currentPath() +
                                                    QStringLiteral("/bench-history-XXXXXX"));
        folder = temporary->path();
    }
    const int riders = 500;
    const qint64 seconds = qint64(hours * 3600);
    const qint64 start = kDay.startOfDay().toMSecsSinceEpoch() + 8 * 3600'000; // from 08:00
    const QString path = QDir(HistoryFile::folder(folder)).filePath(HistoryFile::fileName(kDay));
    qint64 reports = 0;
    const Written before = written();
    QElapsedTimer t;
    t.start();
    {
        HistoryWriter w(options(folder, direct));
        for (int r = 0; r < riders; ++r)
            w.pushRider(
                RiderName{r, QStringLiteral("010-%1").arg(10000000 + r), QStringLiteral("기사%1").arg(r)});
        // Each rider rides its own way: a slow walk over the map.
        std::vector<std::pair<int, int>> at(riders);
        for (int r = 0; r < riders; ++r)
            at[size_t(r)] = {300000 + r * 97, 540000 + r * 53};
        for (qint64 s = 0; s < seconds; ++s) {
            // A fifth of the riders report in each second: every 5 s each.
            for (int r = int(s % 5); r < riders; r += 5) {
                auto &[x, y] = at[size_t(r)];
                x += int((s * 7 + r) % 41) - 20;
                y += int((s * 11 + r) % 37) - 18;
                w.push(HistoryEntry{start + s * 1000 + r, HistoryEntry::Position, r, x, y,
                                    (s / 600 + r) % 7 == 0 ? 0 : 1});
                ++reports;
            }
            w.flush(); // one commit per second of reports
        }
    }
    const qint64 ns = t.nsecsElapsed();
    const Written after = written();
    const qint64 size = QFileInfo(path).size();
    std::printf("RESULT day layout=%s reports=%lld seconds=%.1f bytes_written_per_report=%.1f "
                "pages_dirtied_bytes_per_report=%.1f file_bytes=%lld bytes_per_report=%.1f\n",
                direct ? "direct" : "journal", static_cast<long long>(reports), double(ns) / 1e9,
                double(after.wchar - before.wchar) / double(reports),
                double(after.dirtied - before.dirtied) / double(reports), static_cast<long long>(size),
                double(size) / double(reports));

    return readDay(folder);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == u"ui")
        return ui(args.value(2, QStringLiteral("1000000")).toLongLong());
    if (mode == u"throughput")
        return throughput(args.value(2, QStringLiteral("1000000")).toLongLong());
    if (mode == u"read")
        return readDay(args.value(2));
    if (mode == u"day")
        return day(args.value(2, QStringLiteral("12")).toDouble(), args.contains(QStringLiteral("direct")),
                   args.size() > 3 && args.last() != u"direct" ? args.last() : QString());
    std::fprintf(stderr, "usage: bench_history ui N | throughput N | day HOURS [direct] [FOLDER]\n");
    return 2;
}
