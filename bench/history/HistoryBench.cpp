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
//   bench_history range FOLDER [first]
//                                "기간 보고" of 31 days of 50 riders reporting
//                                every 3 s (44.6 M positions), made in FOLDER
//                                the first time: with every day kept, or
//                                (first) with no day kept yet, beside one
//                                day's summary from its positions
//   bench_history runs FOLDER    what counting the runs adds to the summary of
//                                the day made by "day": the riders' figures
//                                with and without the office, side by side,
//                                against the whole summary without them
//   bench_history xlsx RIDERS    the workbook of a day of RIDERS riders: time
//                                and the process's peak memory
#include "history/DayExport.h"
#include "history/DayReader.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "history/KeptSummary.h"
#include "history/RangeReport.h"
#include "history/ReportTable.h"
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
        // The office, so that the day's summary counts the riders' runs.
        w.push(HistoryEntry{start - 60'000, HistoryEntry::Event, 0, 300000 + 250 * 97, 540000 + 250 * 53,
                            int(LinkEvent::Office)});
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

// The peak resident memory of this process, from /proc/self/status.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

const QDate kRangeFirst(2026, 11, 1);
constexpr int kRangeDays = 31;
constexpr int kRangeRiders = 50;

// 31 days of 50 riders every 3 s, round the clock: each rides out of the
// shop's zone and back in a 20-minute round (5 minutes waiting), so that
// every day has its runs. Made once; a made folder is used again.
bool makeRange(const QString &folder)
{
    const QString last = QDir(HistoryFile::folder(folder))
                             .filePath(HistoryFile::fileName(kRangeFirst.addDays(kRangeDays - 1)));
    if (QFileInfo::exists(last + QStringLiteral(".made")))
        return true;
    QDir(HistoryFile::folder(folder)).removeRecursively();
    HistoryWriter w(options(folder, false));
    for (int r = 0; r < kRangeRiders; ++r)
        w.pushRider(
            RiderName{r, QStringLiteral("010-%1").arg(20000000 + r), QStringLiteral("기사%1").arg(r)});
    const int ox = 316885;
    const int oy = 550917;
    for (int d = 0; d < kRangeDays; ++d) {
        const qint64 start = dayStartMs(kRangeFirst.addDays(d));
        w.push(HistoryEntry{start, HistoryEntry::Event, 0, ox, oy, int(LinkEvent::Office)});
        for (qint64 s = 0; s < 86400; s += 3) {
            for (int r = 0; r < kRangeRiders; ++r) {
                const qint64 t = (s + r * 37) % 1200; // seconds into the rider's round
                const qint64 out = t < 300 ? 0 : (t < 750 ? t - 300 : 1200 - t); // metres-ish away
                w.push(HistoryEntry{start + s * 1000 + r * 10, HistoryEntry::Position, r, ox + int(out * 6),
                                    oy + int(r % 7), 1});
            }
            if (s % 600 == 0)
                w.flush();
        }
        w.flush();
    }
    w.flush();
    QFile mark(last + QStringLiteral(".made"));
    return mark.open(QIODevice::WriteOnly);
}

void forgetKept(const QString &folder)
{
    for (int d = 0; d < kRangeDays; ++d) {
        QString error;
        const auto file = HistoryFile::openForKeeping(
            QDir(HistoryFile::folder(folder)).filePath(HistoryFile::fileName(kRangeFirst.addDays(d))),
            &error);
        if (file)
            file->exec("DROP TABLE IF EXISTS kept_summary");
    }
}

int range(const QString &folder, bool first)
{
    if (!makeRange(folder)) {
        std::printf("RESULT range failed: cannot make the days\n");
        return 1;
    }
    const SummaryRules rules;
    const qint64 now = dayStartMs(kRangeFirst.addDays(kRangeDays + 1));
    // One day from its positions, as the day's summary is made today.
    QString error;
    QElapsedTimer t;
    t.start();
    const std::optional<DaySummary> day = ReadDaySummary(folder, kRangeFirst, rules,
                                                         dayStartMs(kRangeFirst.addDays(1)), &error);
    const double dayMs = double(t.nsecsElapsed()) / 1e6;
    if (!day || day->rows.size() != size_t(kRangeRiders)) {
        std::printf("RESULT range failed: %s\n", qPrintable(error));
        return 1;
    }
    if (first)
        forgetKept(folder);
    else
        ReadRange(folder, kRangeFirst, kRangeFirst.addDays(kRangeDays - 1), rules, now); // every day kept
    t.restart();
    const double cpu0 = cpuMs();
    const RangeReport report = ReadRange(folder, kRangeFirst, kRangeFirst.addDays(kRangeDays - 1), rules,
                                         now);
    const double rangeMs = double(t.nsecsElapsed()) / 1e6;
    const double rangeCpuMs = cpuMs() - cpu0;
    qint64 runs = 0;
    for (const RangeRider &r : report.riders)
        runs += r.runs.runs;
    std::printf("RESULT range mode=%s range_ms=%.1f range_thread_cpu_ms=%.1f day_summary_ms=%.1f "
                "thirty_one_days_ms=%.1f kept=%d riders=%zu runs=%lld\n",
                first ? "first" : "kept", rangeMs, rangeCpuMs, dayMs, 31 * dayMs, report.kept,
                report.riders.size(), static_cast<long long>(runs));
    return report.riders.size() == size_t(kRangeRiders) ? 0 : 1;
}

int runs(const QString &folder)
{
    const QString path = QDir(HistoryFile::folder(folder)).filePath(HistoryFile::fileName(kDay));
    QString error;
    const auto file = HistoryFile::openForReading(path, &error);
    if (!file) {
        std::printf("RESULT runs failed: %s\n", qPrintable(error));
        return 1;
    }
    const std::vector<OfficeAt> offices = OfficesOf(DayReader::events(*file, kDay));
    std::vector<RiderTrack> tracks;
    DayReader::forEachRider(
        *file, kDay, QString(), [&](RiderTrack &t) { tracks.push_back(std::move(t)); }, &error);
    size_t points = 0;
    for (const RiderTrack &t : tracks)
        points += t.points.size();
    const SummaryRules rules;
    // Alternating, five rounds each, the least of each: the machine is shared.
    double without = 1e18;
    double with = 1e18;
    qint64 counted = 0;
    for (int round = 0; round < 5; ++round) {
        double c0 = cpuMs();
        for (const RiderTrack &t : tracks)
            counted += SummariseRider(t, rules).stops;
        without = std::min(without, cpuMs() - c0);
        c0 = cpuMs();
        for (const RiderTrack &t : tracks)
            counted += SummariseRider(t, rules, nullptr, offices).runs.runs;
        with = std::min(with, cpuMs() - c0);
    }
    // The day's summary as the window and the export make it, runs and all:
    // what the runs add is measured against it.
    double summary = 1e18;
    for (int round = 0; round < 3; ++round) {
        const double c0 = cpuMs();
        counted += ReadDaySummary(*file, kDay, rules, dayStartMs(kDay.addDays(1)), &error)->rows.size();
        summary = std::min(summary, cpuMs() - c0);
    }
    std::printf("RESULT runs points=%zu offices=%zu figures_cpu_ms=%.1f with_runs_cpu_ms=%.1f "
                "summary_cpu_ms=%.1f added_pct=%.1f counted=%lld\n",
                points, offices.size(), without, with, summary,
                100.0 * (with - without) / (summary - (with - without)), static_cast<long long>(counted));
    return offices.empty() ? 1 : 0;
}

int xlsx(int riders)
{
    DaySummary summary;
    const qint64 start = dayStartMs(kDay);
    for (int r = 0; r < riders; ++r) {
        RiderSummary s;
        s.name = QStringLiteral("기사%1").arg(r);
        s.phone = QStringLiteral("010%1").arg(20000000 + r);
        s.firstMs = start + 8 * 3600'000 + r;
        s.lastMs = start + 22 * 3600'000 + r;
        s.onlineMs = 13 * 3600'000 + r * 1000;
        s.distanceKm = 80.0 + r * 0.01;
        s.stops = r % 40;
        s.longestSilenceMs = 600'000;
        s.silenceStartMs = start + 12 * 3600'000;
        s.runs = DeliveryRuns{true, 20, 1, 19 * 1'200'000, 1'800'000, 3'600'000};
        summary.rows.push_back(std::move(s));
    }
    const double before = peakMiB();
    QElapsedTimer t;
    t.start();
    QString error;
    const std::optional<QByteArray> book = XlsxOf({SummaryTable(summary, kDay)}, &error);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!book) {
        std::printf("RESULT xlsx failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("RESULT xlsx riders=%d ms=%.1f bytes=%lld peak_mib=%.1f peak_before_mib=%.1f\n", riders, ms,
                static_cast<long long>(book->size()), peakMiB(), before);
    return 0;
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
    if (mode == u"range")
        return range(args.value(2), args.value(3) == u"first");
    if (mode == u"runs")
        return runs(args.value(2));
    if (mode == u"xlsx")
        return xlsx(args.value(2, QStringLiteral("5000")).toInt());
    if (mode == u"day")
        return day(args.value(2, QStringLiteral("12")).toDouble(), args.contains(QStringLiteral("direct")),
                   args.size() > 3 && args.last() != u"direct" ? args.last() : QString());
    std::fprintf(stderr,
                 "usage: bench_history ui N | throughput N | day HOURS [direct] [FOLDER] | read FOLDER | "
                 "range FOLDER [first] | runs FOLDER | xlsx RIDERS\n");
    return 2;
}
