// Delivery runs on short tracks whose answers are known by hand: the zone
// is 150 m around the office at (1000, 1000), a side settles after 20 s.
#include "history/DaySummary.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

constexpr qint64 S = 1000;
// 09:00 local time on the tracks' day; every time in the cases is seconds after it.
const qint64 kNine = QDateTime(QDate(2026, 12, 15), QTime(9, 0)).toMSecsSinceEpoch();

constexpr int In = 1000;   // at the office
// 149 m east of the office at x 1000, just inside the 150 m zone; Over is 151 m, just outside.
constexpr int Edge = 1149; // just inside
constexpr int Over = 1151; // just outside
constexpr int Out = 2000;

struct Case {
    const char *name;
    // Each point's y stays 1000, so x alone sets the distance from the office.
    std::vector<std::pair<qint64, int>> track; // seconds from 09:00, x (y stays 1000)
    bool office;
    qint64 officeAt;       // seconds from 09:00
    // Field order as the checks read it: known, runs, open, closedMs, longestMs, waitingMs.
    DeliveryRuns expected; // times in seconds
};

TEST(DeliveryRuns, CountedByTheListsZoneRule)
{
    // Out and back waits 0→60 s plus 300→400 s (160 s) and is out 60→300 s (240 s). Jitter never
    // spends 20 s outside, so all 70 s are waiting. Driving through is inside only 30→40 s, too
    // short to settle, so nothing counts. Silent on the way counts out from 60 s to 500 s (440 s).
    // With the office known only from 30 s, waiting is 40→100 plus 300→320 s (80 s). The last case
    // expects a default-built DeliveryRuns.
    const Case cases[] = {
        {"out and back",
         {{0, In},
          {10, In},
          {20, In},
          {60, Out},
          {70, Out},
          {80, Out},
          {300, In},
          {310, In},
          {320, In},
          {400, In}},
         true,
         0,
         {true, 1, 0, 240, 240, 60 + 100}},
        {"jitter at the zone edge",
         {{0, Edge}, {10, Edge}, {20, Edge}, {30, Over}, {40, Edge}, {50, Over}, {60, Edge}, {70, Edge}},
         true,
         0,
         {true, 0, 0, 0, 0, 70}},
        {"two runs",
         {{0, In},
          {20, In},
          {100, Out},
          {120, Out},
          {200, In},
          {220, In},
          {300, Out},
          {320, Out},
          {600, In},
          {620, In}},
         true,
         0,
         {true, 2, 0, 100 + 300, 300, (100 - 0) + (300 - 200) + (620 - 600)}},
        {"a run still out at midnight",
         {{0, In}, {20, In}, {60, Out}, {80, Out}, {200, Out}},
         true,
         0,
         {true, 1, 1, 0, 0, 60}},
        {"drives through the zone from outside",
         {{0, Out}, {20, Out}, {30, In}, {40, Out}, {80, Out}},
         true,
         0,
         {true, 0, 0, 0, 0, 0}},
        {"silent on the way: the last position stands until the next",
         {{0, In}, {20, In}, {60, Out}, {500, In}, {520, In}},
         true,
         0,
         {true, 1, 0, 440, 440, 60 + 20}},
        {"the office known only from 30 s",
         {{0, Out}, {20, Out}, {40, In}, {60, In}, {100, Out}, {120, Out}, {300, In}, {320, In}},
         true,
         30,
         {true, 1, 0, 200, 200, 60 + 20}},
        {"no office position that day", {{0, In}, {20, In}, {60, Out}, {80, Out}}, false, 0, {}},
    };
    SummaryRules rules;
    rules.zoneMetres = 150;
    // A side changes only after 20 s there, which the jitter and drive-through cases rely on.
    rules.zoneSettleMs = 20 * S;
    for (const Case &c : cases) {
        std::vector<TrackPoint> points;
        for (const auto &[t, x] : c.track)
            points.push_back(TrackPoint{kNine + t * S, x, 1000, 1});
        std::vector<OfficeAt> offices;
        if (c.office)
            offices.push_back(OfficeAt{kNine + c.officeAt * S, 1000, 1000});
        const DeliveryRuns got = CountRuns(points, offices, rules);
        const DeliveryRuns &e = c.expected;
        EXPECT_EQ(got.known, e.known) << c.name;
        EXPECT_EQ(got.runs, e.runs) << c.name;
        EXPECT_EQ(got.open, e.open) << c.name;
        // Expected times are in seconds, so they are scaled by S before comparing.
        EXPECT_EQ(got.closedMs, e.closedMs * S) << c.name;
        EXPECT_EQ(got.longestMs, e.longestMs * S) << c.name;
        EXPECT_EQ(got.waitingMs, e.waitingMs * S) << c.name;
    }
}

// The office as the day's events tell it, and the runs in the day's rows.
TEST(DeliveryRuns, TheDaysOfficeFromItsEvents)
{
    DayRecord record;
    record.day = QDate(2026, 12, 15);
    // Of these events only the Office event with a fix at 09:00 becomes an office; the other two
    // are not offices.
    record.events = {{kNine - 10 * S, LinkEvent::Connected, 0, 0},
                     {kNine - 5 * S, LinkEvent::Office, 0, 0}, // no fix: not an office
                     {kNine, LinkEvent::Office, 1000, 1000}};
    // Out at 60 s and back at 200 s: one run of 140 s.
    record.riders.push_back(RiderTrack{QStringLiteral("010-1"),
                                       QStringLiteral("김"),
                                       {{kNine, In, 1000, 1},
                                        {kNine + 20 * S, In, 1000, 1},
                                        {kNine + 60 * S, Out, 1000, 1},
                                        {kNine + 80 * S, Out, 1000, 1},
                                        {kNine + 200 * S, In, 1000, 1},
                                        {kNine + 220 * S, In, 1000, 1}}});
    const std::vector<OfficeAt> offices = OfficesOf(record.events);
    ASSERT_EQ(offices.size(), 1u);
    EXPECT_EQ(offices[0].ms, kNine);
    // Summarised an hour after 09:00.
    const DaySummary day = SummariseDay(record, SummaryRules{}, kNine + 3600 * S);
    ASSERT_EQ(day.rows.size(), 1u);
    EXPECT_EQ(day.rows[0].runs.runs, 1);
    // The average of a single 140 s run is 140 s.
    EXPECT_EQ(day.rows[0].runs.averageMs(), 140 * S);
}

} // namespace
} // namespace rt
