// ZM0001 ingest: staff reports as the tracking server sends them, cut into
// 64 KiB reads that end anywhere, through the receive buffer, dispatch,
// Process_ZM0001, the statement runners on SQLite and the page seam. The
// floor runs the same lookups and updates as bare prepared statements on
// values that are already cut and decoded. Both run alternately in one
// process; the medians and their ratio are printed, and the resident memory
// before and after each ingest run shows whether anything grows. Rates are
// given by wall time and by the thread's CPU time: on a shared machine the
// second is the steadier basis for the ratio.
//
//   bench_ingest [reports per run, default 1000000] [rounds, default 5]

#include "link/ManLink.h"
#include "link/TextCodec.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/MessageSink.h"
#include "util/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

using namespace rt;

namespace {

constexpr int kRiders = 1000;
constexpr int kCycle = 10000; // reports in one generated cycle
constexpr qsizetype kReadSize = 64 * 1024;

class Quiet : public MessageSink {
public:
    int show(const MessageRequest &) override { return IDOK; }
};

// Counts the statements instead of keeping them, so memory stays flat.
class CountingPage : public MapPage {
public:
    void RunPageScript(const QString &statement) override
    {
        ++count;
        bytes += statement.size();
    }
    std::optional<PageCentre> ReadPageCentre() override { return std::nullopt; }
    void FocusMap() override {}
    qint64 count = 0;
    qint64 bytes = 0;
};

struct Report {
    std::string phone, name, x, y, state;
};

std::vector<Report> cycleReports()
{
    std::vector<Report> out;
    out.reserve(kCycle);
    for (int i = 0; i < kCycle; ++i) {
        const int rider = i % kRiders;
        out.push_back({"010" + std::to_string(20000000 + rider),
                       QString(QStringLiteral("직원") + QString::number(rider)).toStdString(),
                       std::to_string(300000 + (i * 7) % 30000), std::to_string(540000 + (i * 13) % 20000),
                       i % 10 == 0 ? "0" : "1"});
    }
    return out;
}

QByteArray cycleBytes(const std::vector<Report> &reports)
{
    TextCodec cp949(QStringLiteral("CP949"));
    QByteArray out;
    for (const Report &r : reports)
        out += cp949.encode(QString::fromStdString("ZM0001||" + r.phone + "|" + r.name + "|" + r.x + "|" +
                                                   r.y + "|" + r.state + "\n"));
    return out;
}

qint64 cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Reports per second by wall time and by CPU time.
struct Rate {
    double wall;
    double cpu;
};

class Stopwatch {
public:
    Stopwatch() : m_cpu(cpuNs()) { m_wall.start(); }
    Rate rate(qint64 reports) const
    {
        return {double(reports) * 1e9 / double(m_wall.nsecsElapsed()),
                double(reports) * 1e9 / double(cpuNs() - m_cpu)};
    }

private:
    QElapsedTimer m_wall;
    qint64 m_cpu;
};

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

struct Result {
    Rate rate;
    long rssBefore;
    long rssAfter;
    qint64 pageCalls;
};

Result runIngest(const QByteArray &cycle, int reports)
{
    QTemporaryDir dir;
    Quiet quiet;
    Result r{};
    {
        Tdmf dm(dir.path(), quiet);
        DiagnosticLog log(dir.path(), systemClock());
        Runners runners(log);
        CountingPage page;
        Session session;
        session.MemberId = QStringLiteral("shop01");
        QTimer refresh;
        ManLink link(LinkContext{session, dm, runners, page, quiet, systemClock(), QStringLiteral("CP949"),
                                 refresh, nullptr, nullptr});
        const int cycles = reports / kCycle;
        // The first cycle inserts the riders; memory is measured after it.
        link.HandleReceived(cycle);
        r.rssBefore = residentKiB();
        const Stopwatch watch;
        for (int c = 1; c < cycles; ++c)
            for (qsizetype at = 0; at < cycle.size(); at += kReadSize)
                link.HandleReceived(QByteArrayView(cycle).sliced(at, qMin(kReadSize, cycle.size() - at)));
        r.rate = watch.rate(qint64(cycles - 1) * kCycle);
        r.rssAfter = residentKiB();
        r.pageCalls = page.count;
    }
    return r;
}

Rate runFloor(const std::vector<Report> &reports, int count)
{
    QTemporaryDir dir;
    Quiet quiet;
    Tdmf dm(dir.path(), quiet);
    sqlite3 *db = dm.db().handle();
    sqlite3_stmt *lookup = nullptr;
    sqlite3_stmt *update = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM OFFICEMAN WHERE ( 직원전화 = ? )", -1, &lookup, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE OFFICEMAN SET 직원이름 = ?, 접속시간 = ?, X = ?, Y = ?, 접속여부 = ? "
                       "WHERE ( 직원전화 = ? )",
                       -1, &update, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO OFFICEMAN (직원이름, 직원전화, 접속시간, X, Y, 접속여부) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const std::string time = "2024-03-15 14:05:09";
    auto bind = [](sqlite3_stmt *s, int i, const std::string &v) {
        sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_STATIC);
    };
    auto one = [&](const Report &r) {
        bind(lookup, 1, r.phone);
        const bool found = sqlite3_step(lookup) == SQLITE_ROW;
        sqlite3_reset(lookup);
        if (found) {
            bind(update, 1, r.name);
            bind(update, 2, time);
            bind(update, 3, r.x);
            bind(update, 4, r.y);
            bind(update, 5, r.state);
            bind(update, 6, r.phone);
            sqlite3_step(update);
            sqlite3_reset(update);
        } else {
            bind(insert, 1, r.name);
            bind(insert, 2, r.phone);
            bind(insert, 3, time);
            bind(insert, 4, r.x);
            bind(insert, 5, r.y);
            bind(insert, 6, r.state);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    };
    for (const Report &r : reports)
        one(r);
    const int cycles = count / kCycle;
    const Stopwatch watch;
    for (int c = 1; c < cycles; ++c)
        for (const Report &r : reports)
            one(r);
    const Rate rate = watch.rate(qint64(cycles - 1) * kCycle);
    sqlite3_finalize(lookup);
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
    return rate;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int reports = qMax(2 * kCycle, argc > 1 ? std::atoi(argv[1]) : 1000000);
    const int rounds = qMax(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const std::vector<Report> cycle = cycleReports();
    const QByteArray bytes = cycleBytes(cycle);

    std::vector<double> ingestWall, floorWall, ingestCpu, floorCpu;
    for (int round = 1; round <= rounds; ++round) {
        const Result r = runIngest(bytes, reports);
        const Rate f = runFloor(cycle, reports);
        ingestWall.push_back(r.rate.wall);
        floorWall.push_back(f.wall);
        ingestCpu.push_back(r.rate.cpu);
        floorCpu.push_back(f.cpu);
        std::printf("round %d: wall: ingest %.0f/s floor %.0f/s ratio %.2f | cpu: ingest %.0f/s floor %.0f/s "
                    "ratio %.2f | resident %ld -> %ld KiB, page calls %lld\n",
                    round, r.rate.wall, f.wall, r.rate.wall / f.wall, r.rate.cpu, f.cpu, r.rate.cpu / f.cpu,
                    r.rssBefore, r.rssAfter, static_cast<long long>(r.pageCalls));
    }
    const double iw = median(ingestWall), fw = median(floorWall);
    const double ic = median(ingestCpu), fc = median(floorCpu);
    std::printf("median of %d rounds, %d reports each:\n"
                "  wall time: ingest %.0f reports/s, floor %.0f reports/s, ratio %.2f\n"
                "  cpu time:  ingest %.0f reports/s, floor %.0f reports/s, ratio %.2f\n",
                rounds, reports, iw, fw, iw / fw, ic, fc, ic / fc);
    return 0;
}
