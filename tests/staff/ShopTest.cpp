// Around the shop, without widgets: how far each rider is, who is back and
// waiting in the zone (with the settle time), the count below the list, and
// the riders nearest to the map's centre.
#include "map/PeriodicRefresh.h"
#include "riders/RiderBoard.h"
#include "riders/ShopZone.h"
#include "staff/NearestRiders.h"
#include "staff/StaffGridModel.h"
#include "store/Runners.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

const QDateTime kStart(QDate(2024, 3, 15), QTime(14, 0, 0));

// The store, the refresh and the grid with its ages, as the window has them;
// the office at 1000,1000, a zone of 150 m at 1 m per unit, 20 s to settle.
struct Shop : test::StoreFixture {
    FixedClock clock{kStart};
    DiagnosticLog log{folder.path(), clock};
    Runners runners{log};
    Session session;
    RecordingPage page;
    RiderBoard ages{clock};
    StaffGridModel grid;
    QTimer timer;
    PeriodicRefresh refresh{session, dm, runners, page, grid, timer, [](const QString &) {}};
    Shop()
    {
        session.LinkConnected = session.LinkAccepted = session.SignedIn = true;
        grid.SetBoard(&ages, 60);
        grid.SetShop(1.0, 150, 20000);
    }
    void office(int x, int y)
    {
        exec(u8("INSERT OR REPLACE INTO SETUP (구분, 값5, 값6) VALUES ('기본설정', ?, ?)"),
             {QString::number(x), QString::number(y)});
    }
    // A report of the rider, stored as the link stores it, at second t.
    void report(const QString &phone, int t, int x, int y, const char *state = "1")
    {
        clock.set(kStart.addSecs(t));
        exec(u8("INSERT OR REPLACE INTO OFFICEMAN VALUES (?, ?, '2024-03-15 14:00:00', ?, ?, ?)"),
             {phone, u8("기사") + phone, QString::number(x), QString::number(y), u8(state)});
        ages.Stored(phone);
    }
    // A report as the link hands it on, at ms from the start: stored in the
    // table and on the board, with no refresh after it.
    void live(const QString &phone, qint64 ms, int x, int y)
    {
        clock.set(kStart.addMSecs(ms));
        exec(u8("INSERT OR REPLACE INTO OFFICEMAN VALUES (?, ?, '2024-03-15 14:00:00', ?, ?, '1')"),
             {phone, u8("기사") + phone, QString::number(x), QString::number(y)});
        ages.Reported(phone, MapPoint{x, y, x > 0 && y > 0}, 1, clock.epochMs());
    }
    // The once-a-second update alone, at ms from the start.
    StaffGridModel::AgeSummary ageTick(qint64 ms)
    {
        clock.set(kStart.addMSecs(ms));
        return grid.AgeTick(clock.epochMs());
    }
    // The refresh tick, then the once-a-second update.
    StaffGridModel::AgeSummary tick()
    {
        refresh.TimerRefreshTimer();
        return grid.AgeTick(clock.epochMs());
    }
    int rowOf(const QString &phone) const
    {
        for (int r = grid.FixedRows(); r < grid.RowCount(); ++r)
            if (grid.Cells(2, r) == phone)
                return r;
        return -1;
    }
    QString text(const QString &phone, int col)
    {
        const int r = rowOf(phone);
        return r < 0 ? u8("(not listed)") : grid.data(grid.index(r, col), Qt::DisplayRole).toString();
    }
};

struct Step {
    int t; // seconds from the start
    int x; // the office is at 1000,1000; 1149 is inside, 1151 outside
    const char *state;
    const char *status; // the status column after this report
};
} // namespace

// Each track is one rider's reports, one refresh and one age update after
// each; the status column must read as given after every step.
TEST(ShopZone, TracksMakeArrivalsAndDeparturesOnlyOnceSettled)
{
    const struct Track {
        const char *name;
        bool officeKnown;
        std::vector<Step> steps;
    } tracks[] = {
        {"comes back and waits",
         true,
         {{0, 3000, "1", ""}, // far out: its first side, no departure to tell
          {20, 3000, "1", ""},
          {30, 1050, "1", ""}, // inside, not settled yet
          {49, 1050, "1", ""},
          {50, 1050, "1", "대기"}, // settled: waiting since 30 s
          {150, 1050, "1", "대기 2분"}}},
        {"jitters at the edge while waiting",
         true,
         {{0, 1149, "1", ""},
          {20, 1149, "1", "대기"},
          {30, 1151, "1", "대기"},
          {45, 1149, "1", "대기"},
          {55, 1151, "1", "대기"},
          {70, 1149, "1", "대기 1분"},
          {85, 1151, "1", "대기 1분"}}},
        {"jitters at the edge from outside",
         true,
         {{0, 1151, "1", ""},
          {20, 1151, "1", ""},
          {30, 1149, "1", ""},
          {45, 1151, "1", ""},
          {60, 1149, "1", ""},
          {75, 1151, "1", ""}}},
        {"passes through",
         true,
         {{0, 3000, "1", ""},
          {20, 3000, "1", ""},
          {30, 1000, "1", ""},
          {45, 3000, "1", ""},
          {80, 3000, "1", ""}}},
        {"leaves after waiting",
         true,
         {{0, 1000, "1", ""},
          {20, 1000, "1", "대기"},
          {100, 2000, "1", "대기 1분"}, // out, not settled yet
          {119, 2000, "1", "대기 1분"},
          {120, 2000, "1", "출발"}, // left at 100 s
          {220, 2000, "1", "출발 2분"}}},
        {"no office position yet", false, {{0, 1000, "1", ""}, {30, 1000, "1", ""}, {90, 1000, "1", ""}}},
        {"goes off duty while waiting",
         true,
         {{0, 1000, "1", ""},
          {20, 1000, "1", "대기"},
          {30, 1000, "0", "(not listed)"},
          {40, 1000, "1", ""}, // back on duty: starts afresh
          {59, 1000, "1", ""},
          {60, 1000, "1", "대기"},
          {200, 1000, "1", "대기 2분"}}}, // waiting since 40 s
    };
    for (const Track &track : tracks) {
        Shop shop;
        if (track.officeKnown)
            shop.office(1000, 1000);
        for (const Step &step : track.steps) {
            shop.report(u8("0101"), step.t, step.x, 1000, step.state);
            const StaffGridModel::AgeSummary s = shop.tick();
            const QString status = shop.text(u8("0101"), StaffGridModel::ZoneCol);
            EXPECT_EQ(status, u8(step.status)) << track.name << " at " << step.t << " s";
            EXPECT_EQ(s.waiting, status.startsWith(u8("대기")) ? 1 : 0)
                << track.name << " at " << step.t << " s";
        }
        if (!track.officeKnown) {
            EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::DistCol), u8("-")) << track.name;
        }
    }
}

// Between two rebuilds of the list the worked-out columns follow each report
// by the next age tick: the list is rebuilt once, at the start, and never
// again. A departure or an arrival is dated by the report that first stood
// on the new side, not by the tick that saw it settle.
TEST(ShopZone, ColumnsFollowReportsBetweenRebuilds)
{
    const struct Step {
        qint64 ms; // a report at ms (x given), or an age tick alone (x 0)
        int x;     // the office is at 1000,1000
        const char *distance;
        const char *status;
        qint64 sinceMs; // the zone's time from the start, -2: not checked
    } steps[] = {
        {0, 1000, "0m", "", -2},
        {20'000, 1000, "0m", "대기", 0},
        {100'300, 4000, "3.0km", "대기 1분", 0}, // out, not settled yet
        {110'000, 0, "3.0km", "대기 1분", 0},
        {120'300, 4000, "3.0km", "출발", 100'300}, // left with the report at 100.3 s
        {121'000, 0, "3.0km", "출발", 100'300},
        {170'000, 0, "3.0km", "출발 1분", 100'300},
        {230'700, 1100, "100m", "출발 2분", 100'300}, // back inside, not settled
        {251'000, 0, "100m", "대기", 230'700},        // settled by the tick, dated by the report
    };
    Shop shop;
    shop.office(1000, 1000);
    shop.live(u8("0101"), 0, 1000, 1000);
    shop.tick(); // the one rebuild
    const int row = shop.rowOf(u8("0101"));
    ASSERT_GE(row, 1);
    for (const Step &step : steps) {
        if (step.x > 0)
            shop.live(u8("0101"), step.ms, step.x, 1000);
        // The next tick at most one second after the report.
        shop.ageTick(step.x > 0 ? step.ms + 999 : step.ms);
        EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::DistCol), u8(step.distance)) << step.ms;
        EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::ZoneCol), u8(step.status)) << step.ms;
        if (step.sinceMs != -2) {
            EXPECT_EQ(shop.grid.ZoneAt(row).sinceMs, kStart.toMSecsSinceEpoch() + step.sinceMs) << step.ms;
        }
        EXPECT_EQ(shop.grid.Cells(3, row), u8("1000")) << "the row itself waits for the rebuild";
    }
    // The rebuild that comes at last changes nothing the board had.
    shop.tick();
    EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::ZoneCol), u8("대기"));
    EXPECT_EQ(shop.grid.Cells(3, row), u8("1100"));
    EXPECT_EQ(shop.grid.ZoneAt(row).sinceMs, kStart.toMSecsSinceEpoch() + 230'700);
}

// The office arriving late starts the zone from then on; a rider who stops
// reporting while waiting stays waiting and says it is stale in words, and
// one stale on the road says so alone.
TEST(ShopZone, LateOfficeAndStaleRidersInWords)
{
    Shop shop;
    shop.report(u8("0101"), 0, 1000, 1000);
    shop.report(u8("0102"), 0, 5000, 1000);
    shop.tick();
    shop.office(1000, 1000);
    shop.clock.set(kStart.addSecs(10));
    shop.tick();
    shop.clock.set(kStart.addSecs(30));
    StaffGridModel::AgeSummary s = shop.tick();
    EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::ZoneCol), u8("대기"));
    EXPECT_EQ(s.waiting, 1);
    shop.clock.set(kStart.addSecs(75)); // both silent for 75 s: stale at 60 s
    s = shop.tick();
    EXPECT_EQ(s.stale, 2);
    EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::ZoneCol), u8("대기 1분·지연"));
    EXPECT_EQ(shop.text(u8("0102"), StaffGridModel::ZoneCol), u8("지연"));
    EXPECT_TRUE(shop.grid.IsWaiting(shop.rowOf(u8("0101"))));
    EXPECT_FALSE(shop.grid.IsWaiting(shop.rowOf(u8("0102"))));
    EXPECT_EQ(StaffCountText(s, QLocale(QLocale::English)), u8("연결 2 · 대기 1 · 지연 2"));
    EXPECT_EQ(StaffCountText({}, QLocale(QLocale::English)), QString());
    StaffGridModel::AgeSummary many;
    many.connected = 1024;
    many.waiting = 3;
    EXPECT_EQ(StaffCountText(many, QLocale(QLocale::English)), u8("연결 1,024 · 대기 3 · 지연 0"));
}

TEST(ShopDistance, TextAndColumn)
{
    const struct {
        double metres;
        const char *text;
    } cases[] = {{0, "0m"},       {85.4, "85m"},  {999.4, "999m"}, {999.6, "1.0km"}, {1234, "1.2km"},
                 {9940, "9.9km"}, {9960, "10km"}, {12345, "12km"}, {-1, "-"}};
    for (const auto &c : cases)
        EXPECT_EQ(DistanceText(c.metres), u8(c.text)) << c.metres;

    // The column: the straight line from the office in the map's units,
    // times the metres per unit; "-" without an office or a position.
    Shop shop;
    shop.grid.SetShop(2.5, 150, 20000);
    shop.report(u8("0101"), 0, 1030, 1040); // 50 units away
    shop.report(u8("0102"), 0, 0, 0);       // no position
    shop.tick();
    EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::DistCol), u8("-"));
    shop.office(1000, 1000);
    shop.tick();
    EXPECT_EQ(shop.text(u8("0101"), StaffGridModel::DistCol), u8("125m"));
    EXPECT_EQ(shop.text(u8("0102"), StaffGridModel::DistCol), u8("-"));
    EXPECT_EQ(shop.grid.headerData(StaffGridModel::DistCol, Qt::Horizontal, Qt::DisplayRole), u8("거리"));
    // Sorted by number, an unknown distance after every known one.
    const auto key = [&](const char *phone) {
        return shop.grid
            .data(shop.grid.index(shop.rowOf(u8(phone)), StaffGridModel::DistCol), StaffGridModel::SortRole)
            .toDouble();
    };
    EXPECT_DOUBLE_EQ(key("0101"), 125.0);
    EXPECT_GT(key("0102"), 1e300);
    // The grid's own columns keep their indexes.
    EXPECT_EQ(shop.grid.Cells(3, shop.rowOf(u8("0101"))), u8("1030"));
    EXPECT_EQ(shop.grid.FindListed(u8("0101"))->y, u8("1040"));
}

// Fresh riders first by distance, then the stale ones (those silent past the
// stale age, and those with no report in this run) by distance; riders
// without a position are left out; equal distances keep the grid's order.
TEST(NearestRiders, FreshFirstThenStaleByDistance)
{
    Shop shop;
    shop.report(u8("0105"), 0, 1000, 1001); // nearest of all, but goes stale
    shop.exec(
        u8("INSERT INTO OFFICEMAN VALUES ('0106', '이전', '2024-03-14 09:00:00', '1000', '1002', '1')"));
    shop.report(u8("0101"), 100, 1300, 1000);
    shop.report(u8("0102"), 100, 1000, 1100);
    shop.report(u8("0103"), 100, 900, 1000); // as near as 0102
    shop.report(u8("0104"), 100, 0, 0);
    shop.tick();
    shop.page.centre = PageCentre{u8("1000.7"), u8("1000")}; // a decimal centre counts by its integer part
    const std::optional<std::vector<NearestRider>> ranked = RankNearestToPageCentre(shop.grid, shop.page);
    ASSERT_TRUE(ranked);
    QStringList order;
    for (const NearestRider &r : *ranked)
        order << r.phone + (r.stale ? u8(" stale") : QString());
    EXPECT_EQ(order.join(u8(", ")), u8("0102, 0103, 0101, 0105 stale, 0106 stale"));
    EXPECT_DOUBLE_EQ(ranked->front().metres, 100.0);
    EXPECT_EQ(ranked->front().x, u8("1000"));
    EXPECT_EQ(ranked->front().y, u8("1100"));
    EXPECT_EQ(ranked->back().lastMs, -1);

    shop.page.centre.reset(); // no centre from the page
    EXPECT_FALSE(RankNearestToPageCentre(shop.grid, shop.page));
    shop.page.centre = PageCentre{u8("0"), u8("0")};
    EXPECT_FALSE(RankNearestToPageCentre(shop.grid, shop.page));
}

TEST(SiteSettings, ShopAndMapScale)
{
    {
        test::ProgramFolder folder;
        const SiteSettings s = SiteSettings::load(folder.path());
        EXPECT_EQ(s.metresPerUnit, 1.0);
        EXPECT_EQ(s.zoneMetres, 150);
        EXPECT_EQ(s.zoneSettleSeconds, 20);
    }
    {
        test::ProgramFolder folder;
        folder.write(u8("site.ini"),
                     "[map]\nMetresPerUnit=2.5\n[shop]\nZoneMetres=80\nZoneSettleSeconds=5\n");
        const SiteSettings s = SiteSettings::load(folder.path());
        EXPECT_EQ(s.metresPerUnit, 2.5);
        EXPECT_EQ(s.zoneMetres, 80);
        EXPECT_EQ(s.zoneSettleSeconds, 5);
        EXPECT_TRUE(s.problems.isEmpty());
    }
    for (const char *bad : {"0", "-1", "abc"}) {
        test::ProgramFolder folder;
        folder.write(u8("site.ini"), QByteArray("[map]\nMetresPerUnit=") + bad + "\n");
        const SiteSettings s = SiteSettings::load(folder.path());
        EXPECT_EQ(s.metresPerUnit, 1.0) << bad;
        ASSERT_EQ(s.problems.size(), 1) << bad;
        EXPECT_TRUE(s.problems[0].contains(u8("MetresPerUnit"))) << bad;
    }
}

// "오늘 배달 7회": the departures of the day, by the same settling as the
// status column; going off duty keeps them, the zone unknown says nothing.
TEST(ShopZone, TodaysRunsCountSettledDepartures)
{
    Shop shop;
    shop.report(u8("0101"), 0, 1000, 1000);
    shop.tick();
    EXPECT_EQ(shop.grid.RunsToday(shop.rowOf(u8("0101"))), -1); // no office yet
    EXPECT_EQ(RunsText(-1), QString());
    shop.office(1000, 1000);
    const struct {
        int t;
        int x;
        const char *state;
        int runs;
    } steps[] = {
        {1, 1000, "1", 0},   {21, 1000, "1", 0},  // waiting
        {30, 2000, "1", 0},  {40, 1000, "1", 0},  // a step out that does not settle
        {60, 2000, "1", 0},  {80, 2000, "1", 1},  // left
        {200, 1000, "1", 1}, {220, 1000, "1", 1}, // back
        {230, 1000, "0", 1}, {240, 1000, "1", 1}, // off duty and on again
        {260, 1000, "1", 1}, {300, 3000, "1", 1}, {320, 3000, "1", 2},
    };
    for (const auto &s : steps) {
        shop.report(u8("0101"), s.t, s.x, 1000, s.state);
        shop.tick();
        if (*s.state == '1') {
            EXPECT_EQ(shop.grid.RunsToday(shop.rowOf(u8("0101"))), s.runs) << "at " << s.t << " s";
        }
    }
    EXPECT_EQ(RunsText(2), u8("오늘 배달 2회"));
    // The next day starts from none.
    EXPECT_EQ(shop.grid.RunsOn(shop.rowOf(u8("0101")), kStart.date().addDays(1)), 0);
}
