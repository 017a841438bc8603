// The day's figures on small tracks whose answers are known by hand.
#include "history/DaySummary.h"

#include <gtest/gtest.h>

#include <cmath>

#include <ostream>
#include <string>

namespace rt {
namespace {

constexpr qint64 S = 1000;
constexpr qint64 M = 60 * S;

// The figures only need a fixed origin.
const qint64 kNoon = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();

TrackPoint at(qint64 offset, int x, int y, int state = 1) { return TrackPoint{kNoon + offset, x, y, state}; }

struct Case {
    const char *name;
    std::vector<TrackPoint> points;
    qint64 onlineMs;
    double distanceKm;
    int stops;
    qint64 silenceMs;
    qint64 silenceStart; // offset from noon
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RiderFigures : public testing::TestWithParam<Case> {};

TEST_P(RiderFigures, AsReckonedByHand)
{
    const Case &c = GetParam();
    SummaryRules rules; // 60 s stale, 120 km/h, 1 m per unit, stops of 3 min within 50 m
    const RiderSummary s = SummariseRider(RiderTrack{QStringLiteral("010"), QStringLiteral("김"), c.points},
                                          rules);
    EXPECT_EQ(s.onlineMs, c.onlineMs);
    EXPECT_NEAR(s.distanceKm, c.distanceKm, 1e-9);
    EXPECT_EQ(s.stops, c.stops);
    EXPECT_EQ(s.longestSilenceMs, c.silenceMs);
    if (c.silenceMs > 0) {
        EXPECT_EQ(s.silenceStartMs, kNoon + c.silenceStart);
    }
    EXPECT_EQ(s.firstMs, c.points.front().ms);
    EXPECT_EQ(s.lastMs, c.points.back().ms);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, RiderFigures,
    testing::Values(
        Case{"OneReport", {at(0, 100, 100)}, 0, 0, 0, 0, 0},
        // 3-4-5 triangles: 500 m every 30 s is 60 km/h.
        Case{"StraightRide",
             {at(0, 1000, 1000), at(30 * S, 1300, 1400), at(60 * S, 1600, 1800)},
             60 * S,
             1.0,
             0,
             30 * S,
             0},
        // A fix 50 km away for one report: neither the jump nor the way back counts.
        Case{"SpikeDropped",
             {at(0, 1000, 1000), at(30 * S, 51000, 1000), at(60 * S, 1300, 1400), at(90 * S, 1600, 1800)},
             90 * S,
             1.0,
             0,
             30 * S,
             0},
        // Moved 10 km in 10 s (a lost fix), then rode on from there: the
        // ride after the jump counts, the jump does not.
        Case{"RelocatedAfterJump",
             {at(0, 1000, 1000), at(10 * S, 11000, 1000), at(40 * S, 11300, 1400), at(70 * S, 11600, 1800)},
             70 * S,
             1.0,
             0,
             30 * S,
             10 * S},
        // Online time only between reports with state 1 closer than 60 s;
        // the 5-minute gap is the longest silence.
        Case{"GapsAndOffline",
             {at(0, 10, 10), at(30 * S, 10, 10), at(5 * M + 30 * S, 10, 10), at(6 * M, 10, 10, 0),
              at(6 * M + 20 * S, 10, 10)},
             60 * S,
             0,
             1,
             5 * M,
             30 * S},
        // 4 minutes within 50 m (a wobble of 30 m), then away, then 2 minutes
        // still: one stop only.
        Case{"Stops",
             {at(0, 1000, 1000), at(1 * M, 1030, 1000), at(2 * M, 1000, 1030), at(4 * M, 1010, 1010),
              at(4 * M + 50 * S, 2000, 1000), at(5 * M + 40 * S, 2000, 1000), at(6 * M + 30 * S, 2000, 1000),
              at(6 * M + 50 * S, 2000, 1000)},
             170 * S,
             (30 + std::hypot(30, 30) + std::hypot(10, 20) + std::hypot(990, 10)) / 1000,
             1,
             2 * M,
             2 * M},
        // No fix (X or Y 0) is left out of the way but counts as a report.
        Case{"NoFix",
             {at(0, 1000, 1000), at(20 * S, 0, 0), at(40 * S, 1300, 1400)},
             40 * S,
             0.5,
             0,
             20 * S,
             0}),
    [](const testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

TEST(DayFigures, MetresPerUnitScaleTheDistance)
{
    SummaryRules rules;
    rules.metresPerUnit = 2.5;
    const RiderSummary s = SummariseRider(RiderTrack{{}, {}, {at(0, 1000, 1000), at(60 * S, 1300, 1400)}},
                                          rules);
    EXPECT_NEAR(s.distanceKm, 1.25, 1e-9);
}

// The chart counts riders in the minutes they were online, and the link's
// spells from its events; a rider who rode past midnight counts only in
// the day's own minutes.
TEST(DayFigures, ChartOfADayCrossingMidnight)
{
    const QDate day(2026, 12, 15);
    const qint64 start = day.startOfDay().toMSecsSinceEpoch();
    const qint64 end = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    DayRecord record;
    record.day = day;
    // Online from 23:58:00 to past midnight, reports every 30 s.
    RiderTrack late{QStringLiteral("010-1"), QStringLiteral("늦은"), {}};
    for (qint64 t = end - 2 * M; t < end + 2 * M; t += 30 * S)
        late.points.push_back(TrackPoint{t, 100, 100, 1});
    // Online 00:00:10 to 00:01:05, then offline.
    RiderTrack early{QStringLiteral("010-2"),
                     QStringLiteral("이른"),
                     {TrackPoint{start + 10 * S, 5, 5, 1}, TrackPoint{start + 65 * S, 5, 5, 0}}};
    record.riders = {early, late};
    record.events = {DayEvent{start + 60 * M, LinkEvent::Lost},
                     DayEvent{start + 62 * M, LinkEvent::Connected},
                     DayEvent{start + 90 * M, LinkEvent::FeedSilent}};
    const DaySummary summary = SummariseDay(record, SummaryRules{}, end);
    EXPECT_EQ(summary.chart.online[0], 1);
    EXPECT_EQ(summary.chart.online[1], 1); // 00:01:00 to 00:01:05 still online
    EXPECT_EQ(summary.chart.online[2], 0);
    EXPECT_EQ(summary.chart.online[DayChart::Minutes - 3], 0);
    EXPECT_EQ(summary.chart.online[DayChart::Minutes - 2], 1);
    EXPECT_EQ(summary.chart.online[DayChart::Minutes - 1], 1);
    ASSERT_EQ(summary.chart.spells.size(), 2u);
    EXPECT_TRUE(summary.chart.spells[0].lost);
    EXPECT_EQ(summary.chart.spells[0].endMs - summary.chart.spells[0].startMs, 2 * M);
    EXPECT_FALSE(summary.chart.spells[1].lost);
    EXPECT_EQ(summary.chart.spells[1].endMs, end); // still silent at the day's end
    ASSERT_EQ(summary.rows.size(), 2u);
    EXPECT_EQ(summary.rows[0].onlineMs, 55 * S);
}

} // namespace
} // namespace rt
