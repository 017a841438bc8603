// ZM0001 ingest: staff reports as the tracking server sends them, cut into
// 64 KiB reads that end anywhere, through the receive buffer, dispatch,
// Process_ZM0001, the statement runners on SQLite and the page seam (a page
// that counts, so memory stays flat). The floor runs the same lookups and
// updates as bare prepared statements on values that are already cut and
// decoded, on a database opened as the monitor opens its own (the same engine
// configuration and connection flags). Both take turns cycle by cycle in one
// process, so they see the same load on a shared machine; each round prints
// both rates and their ratio, by wall time and by the thread's CPU time, and
// the resident memory before and after the round's ingest. The medians over the rounds follow.
//
//   bench_ingest [reports per run, default 1000000] [rounds, default 5]

#include "history/History.h"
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
#include <cstdio>
#include <ctime>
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

// Sums the wall and CPU time of the stretches between start() and stop().
class Stopwatch {
public:
    void start()
    {
        m_cpuStart = cpuNs();
        m_wall.start();
    }
    void stop()
    {
        m_wallNs += m_wall.nsecsElapsed();
        m_cpuNs += cpuNs() - m_cpuStart;
    }
    Rate rate(qint64 reports) const
    {
        return {double(reports) * 1e9 / double(m_wallNs), double(reports) * 1e9 / double(m_cpuNs)};
    }

private:
    QElapsedTimer m_wall;
    qint64 m_cpuStart = 0;
    qint64 m_wallNs = 0;
    qint64 m_cpuNs = 0;
};

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

// The floor: the handler's lookup and update (or insert) as bare prepared
// statements, on values that are already cut and decoded.
class Floor {
public:
    explicit Floor(sqlite3 *db)
    {
        sqlite3_prepare_v2(db, "SELECT * FROM OFFICEMAN WHERE ( 직원전화 = ? )", -1, &m_lookup, nullptr);
        sqlite3_prepare_v2(db,
                           "UPDATE OFFICEMAN SET 직원이름 = ?, 접속시간 = ?, X = ?, Y = ?, 접속여부 = ? "
                           "WHERE ( 직원전화 = ? )",
                           -1, &m_update, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO OFFICEMAN (직원이름, 직원전화, 접속시간, X, Y, 접속여부) "
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &m_insert, nullptr);
    }
    ~Floor()
    {
        sqlite3_finalize(m_lookup);
        sqlite3_finalize(m_update);
        sqlite3_finalize(m_insert);
    }

    void store(const Report &r)
    {
        bind(m_lookup, 1, r.phone);
        const bool found = sqlite3_step(m_lookup) == SQLITE_ROW;
        sqlite3_reset(m_lookup);
        sqlite3_stmt *s = found ? m_update : m_insert;
        bind(s, 1, r.name);
        bind(s, found ? 6 : 2, r.phone);
        bind(s, found ? 2 : 3, m_time);
        bind(s, found ? 3 : 4, r.x);
        bind(s, found ? 4 : 5, r.y);
        bind(s, found ? 5 : 6, r.state);
        sqlite3_step(s);
        sqlite3_reset(s);
    }

private:
    static void bind(sqlite3_stmt *s, int i, const std::string &v)
    {
        sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_STATIC);
    }

    sqlite3_stmt *m_lookup = nullptr;
    sqlite3_stmt *m_update = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    const std::string m_time = "2024-03-15 14:05:09";
};

struct Result {
    Rate ingest;
    Rate floor;
    long rssBefore;
    long rssAfter;
    qint64 pageCalls;
};

// One round: the link and the floor each on a store of their own, taking
// turns cycle by cycle so that both see the same load on a shared machine.
Result runRound(const std::vector<Report> &reports, const QByteArray &cycle, int count)
{
    QTemporaryDir linkDir;
    QTemporaryDir floorDir;
    Quiet quiet;
    Result r{};
    Tdmf dm(linkDir.path(), quiet);
    DiagnosticLog log(linkDir.path(), systemClock());
    Runners runners(log);
    CountingPage page;
    Session session;
    session.MemberId = QStringLiteral("shop01");
    QTimer refresh;
    // The day's history is on, as in the monitor: its writer thread shares
    // the machine, and the link hands it every stored report.
    // RT_INGEST_HISTORY=0 leaves it off, to compare.
    History history(linkDir.path(), HistorySettings{qEnvironmentVariable("RT_INGEST_HISTORY") != u"0", 31});
    ManLink link(LinkContext{.session = session,
                             .dm = dm,
                             .runners = runners,
                             .page = page,
                             .messages = quiet,
                             .clock = systemClock(),
                             .codePage = QStringLiteral("CP949"),
                             .TimerRefresh = refresh,
                             .history = &history});
    Tdmf floorDm(floorDir.path(), quiet);
    Floor floor(floorDm.db().handle());

    // The first cycle inserts the riders; memory is measured after it.
    link.HandleReceived(cycle);
    for (const Report &rep : reports)
        floor.store(rep);
    r.rssBefore = residentKiB();

    Stopwatch ingestWatch;
    Stopwatch floorWatch;
    const int cycles = count / kCycle;
    for (int c = 1; c < cycles; ++c) {
        ingestWatch.start();
        for (qsizetype at = 0; at < cycle.size(); at += kReadSize)
            link.HandleReceived(QByteArrayView(cycle).sliced(at, qMin(kReadSize, cycle.size() - at)));
        ingestWatch.stop();
        floorWatch.start();
        for (const Report &rep : reports)
            floor.store(rep);
        floorWatch.stop();
    }
    const qint64 measured = qint64(cycles - 1) * kCycle;
    r.ingest = ingestWatch.rate(measured);
    r.floor = floorWatch.rate(measured);
    r.rssAfter = residentKiB();
    r.pageCalls = page.count;
    return r;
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
        const Result r = runRound(cycle, bytes, reports);
        ingestWall.push_back(r.ingest.wall);
        floorWall.push_back(r.floor.wall);
        ingestCpu.push_back(r.ingest.cpu);
        floorCpu.push_back(r.floor.cpu);
        std::printf("round %d: wall: ingest %.0f/s floor %.0f/s ratio %.3f | cpu: ingest %.0f/s floor %.0f/s "
                    "ratio %.3f | resident %ld -> %ld KiB, page calls %lld\n",
                    round, r.ingest.wall, r.floor.wall, r.ingest.wall / r.floor.wall, r.ingest.cpu,
                    r.floor.cpu, r.ingest.cpu / r.floor.cpu, r.rssBefore, r.rssAfter,
                    static_cast<long long>(r.pageCalls));
    }
    std::vector<double> wallRatios, cpuRatios;
    for (size_t k = 0; k < ingestWall.size(); ++k) {
        wallRatios.push_back(ingestWall[k] / floorWall[k]);
        cpuRatios.push_back(ingestCpu[k] / floorCpu[k]);
    }
    std::printf("median of %d rounds, %d reports each:\n"
                "  wall time: ingest %.0f reports/s, floor %.0f reports/s, ratio %.3f\n"
                "  cpu time:  ingest %.0f reports/s, floor %.0f reports/s, ratio %.3f\n",
                rounds, reports, median(ingestWall), median(floorWall), median(wallRatios), median(ingestCpu),
                median(floorCpu), median(cpuRatios));
    return 0;
}
