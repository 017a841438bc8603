// One refresh tick with 10,000 connected staff rows, with their position
// ages, distances and zone, against the bare select and sort of the same rows
// with a prepared statement, in the same run; the once-a-second update of the
// ages, distances and zone of those rows; and the ranking of "가까운 기사".
#include "awareness/OperatorAlerts.h"
#include "awareness/ShopAlarms.h"
#include "map/PeriodicRefresh.h"
#include "page/MapPage.h"
#include "riders/RiderBoard.h"
#include "staff/NearestRiders.h"
#include "staff/StaffGridModel.h"
#include "staff/StaffSearch.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/GlobalModule.h"
#include "util/MessageSink.h"
#include "util/Session.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace rt;

namespace {
class Quiet : public MessageSink {
public:
    int show(const MessageRequest &) override { return IDOK; }
};
class CountingPage : public MapPage {
public:
    void RunPageScript(const QString &) override { ++count; }
    std::optional<PageCentre> ReadPageCentre() override { return std::nullopt; }
    void FocusMap() override {}
    int count = 0;
};

struct World {
    QTemporaryDir dir;
    Quiet quiet;
    Tdmf dm{dir.path(), quiet};
    DiagnosticLog log{dir.path(), systemClock()};
    Runners runners{log};
    explicit World(int rows)
    {
        dm.db().exec(QStringLiteral("BEGIN"));
        Query q(dm.db());
        for (int i = 0; i < rows; ++i) {
            q.Prepare(QStringLiteral("INSERT INTO OFFICEMAN VALUES (?,?,?,?,?,?)"),
                      {QString::number(1010000000 + i), QStringLiteral("직원%1").arg(i * 7919 % rows),
                       QStringLiteral("2024-03-15 14:05:09"), QString::number(316885 + i % 1000),
                       QString::number(550917 - i % 1000), QStringLiteral("1")});
            q.ExecSQL();
        }
        q.Prepare(QStringLiteral("INSERT OR REPLACE INTO SETUP (구분, 값5, 값6) VALUES ('기본설정', ?, ?)"),
                  {QStringLiteral("316885"), QStringLiteral("550917")});
        q.ExecSQL();
        dm.db().exec(QStringLiteral("COMMIT"));
    }
};
} // namespace

namespace {
// The refresh of a connected monitor over such a world.
// Every rider has reported in this run: half of them 90 s ago (stale), half
// 30 s ago.
struct Ticking {
    World w;
    Session session;
    CountingPage page;
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(14, 5, 9))};
    RiderBoard ages{clock};
    StaffGridModel grid;
    StaffFilterModel list; // the view's filter over the grid, as the panel has it
    QTimer timer;
    QString count;
    PeriodicRefresh refresh{
        session, w.dm, w.runners, page, grid, timer, [this](const QString &c) { count = c; }};
    explicit Ticking(int rows) : w(rows)
    {
        session.LinkConnected = session.LinkAccepted = session.SignedIn = true;
        for (int i = 0; i < rows; i += 2)
            ages.Stored(QString::number(1010000000 + i));
        clock.set(clock.now().addSecs(60));
        for (int i = 1; i < rows; i += 2)
            ages.Stored(QString::number(1010000000 + i));
        clock.set(clock.now().addSecs(30));
        grid.SetBoard(&ages, 60);
        // The office where the rows gather, so that some of them wait in the
        // zone and every row has a distance.
        grid.SetShop(1.0, 150, 20000);
        list.setSourceModel(&grid);
    }
};
} // namespace

// moveBetweenTicks: every rider has reported since the last tick, so the
// position and time of every row differ from what the grid shows.
static void tickBenchmark(benchmark::State &state, bool moveBetweenTicks)
{
    Ticking t(int(state.range(0)));
    int tick = 0;
    for (auto _ : state) {
        if (moveBetweenTicks) {
            state.PauseTiming();
            ++tick;
            t.w.dm.db().exec(
                QStringLiteral("UPDATE OFFICEMAN SET X = X + 1, Y = Y - 1, 접속시간 = '2024-03-15 14:%1:09'")
                    .arg(tick % 60, 2, 10, QLatin1Char('0')));
            state.ResumeTiming();
        }
        t.refresh.TimerRefreshTimer();
    }
    if (t.grid.RowCount() != state.range(0) + 1)
        state.SkipWithError("grid not filled");
}

static void BM_RefreshTick(benchmark::State &state) { tickBenchmark(state, false); }
BENCHMARK(BM_RefreshTick)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_RefreshTickAllMoved(benchmark::State &state) { tickBenchmark(state, true); }
BENCHMARK(BM_RefreshTickAllMoved)->Arg(10000)->Unit(benchmark::kMillisecond);

class QuietNotifier : public Notifier {
public:
    void ShowLinkLook(LinkLook) override {}
    void Notify(const QString &, const QString &) override {}
};

// The columns alone: ages, distances and the zone of every listed row moved
// on, with the counts they give.
static void BM_ColumnsUpdate(benchmark::State &state)
{
    Ticking t(int(state.range(0)));
    t.refresh.TimerRefreshTimer();
    int stale = 0;
    for (auto _ : state)
        stale = t.grid.AgeTick(t.ages.NowMs()).stale;
    if (stale != state.range(0) / 2)
        state.SkipWithError("ages not as set up");
}
BENCHMARK(BM_ColumnsUpdate)->Arg(10000)->Unit(benchmark::kMillisecond);

class QuietSound : public AlarmSound {
public:
    void Play(AlarmCause) override {}
};

// The once-a-second update: ages, distances and the zone moved on by one
// change signal through the list's filter, the count below the list, the
// stale riders handed to the notifications and those away from the shop to
// the alarms.
static void BM_AgeUpdate(benchmark::State &state)
{
    Ticking t(int(state.range(0)));
    t.refresh.TimerRefreshTimer();
    QuietNotifier notifier;
    OperatorAlerts alerts(notifier, t.clock, true);
    alerts.SignedIn();
    QuietSound sound;
    ShopAlarms alarms(sound, t.clock, false);
    QString count;
    // The clock stands still, so that the same half stays stale; what an
    // update costs does not depend on the ages' values.
    for (auto _ : state) {
        const StaffGridModel::AgeSummary s = t.grid.AgeTick(t.ages.NowMs());
        count = StaffCountText(s);
        QList<StaleRider> stale;
        std::vector<AwayRider> away;
        stale.reserve(s.staleRows.size());
        for (int row : s.staleRows) {
            const qint64 lastMs = t.grid.LastMs(row);
            stale.append({t.grid.Cells(2, row), t.grid.Cells(1, row), lastMs});
            if (!t.grid.IsWaiting(row))
                away.push_back({t.grid.SlotAt(row), lastMs});
        }
        alerts.Tick(stale);
        alarms.Tick(away);
        benchmark::DoNotOptimize(count);
    }
    if (!count.endsWith(FormatThousands(QString::number(state.range(0) / 2))))
        state.SkipWithError("ages not as set up");
}
BENCHMARK(BM_AgeUpdate)->Arg(10000)->Unit(benchmark::kMillisecond);

// "가까운 기사": every listed rider ranked by its distance to the map's
// centre, fresh ones first, and copied out for the list.
static void BM_RankNearest(benchmark::State &state)
{
    Ticking t(int(state.range(0)));
    t.refresh.TimerRefreshTimer();
    t.grid.AgeTick(t.ages.NowMs());
    const StaffGridModel::Point centre{317000, 550800, true};
    size_t ranked = 0;
    for (auto _ : state) {
        const std::vector<NearestRider> riders = RankNearest(t.grid, centre);
        ranked = riders.size();
        benchmark::DoNotOptimize(riders.data());
    }
    if (ranked != size_t(state.range(0)))
        state.SkipWithError("not every rider ranked");
}
BENCHMARK(BM_RankNearest)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same select and sort, stepping every row and touching each
// column's text, with nothing built from it.
static void BM_BareSelectAndSort(benchmark::State &state)
{
    World w(int(state.range(0)));
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(w.dm.db().handle(), "SELECT * FROM OFFICEMAN ORDER BY 직원이름, 직원전화", -1, &stmt,
                       nullptr);
    for (auto _ : state) {
        size_t bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < 6; ++c)
                bytes += size_t(sqlite3_column_bytes(stmt, c));
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_BareSelectAndSort)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
