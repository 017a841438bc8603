/*
 * Checks the demo rider simulation through its public calls: advance(t) returns the reports due by
 * time t, nextFloodReport hands out load-run reports one at a time, and the static riderName and
 * riderPhone give identities. The local Simulate helper calls advance on a fixed clock grid and
 * groups the reports per rider with the step time. Each test can then check the gaps, positions
 * and online flags between a rider's consecutive reports. A street is any grid line lying a
 * multiple of blockSize from the office point on either axis.
 */
#include "RiderSimulation.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using rt::demo::RiderReport;
using rt::demo::RiderSimulation;

namespace {

// One report paired with the simulated time of the advance step that returned it, so report times
// are only known to within one step.
struct Seen {
    qint64 atMs;
    RiderReport report;
};

// Runs the simulation in 100 ms steps and keeps every report with the time
// of the step that produced it.
std::map<int, std::vector<Seen>> Simulate(RiderSimulation &sim, qint64 untilMs, qint64 stepMs = 100)
{
    std::map<int, std::vector<Seen>> byRider;
    // The loop includes untilMs itself; with untilMs 1000 and a step of 100, advance is called 11
    // times, at 0, 100, ... 1000.
    for (qint64 t = 0; t <= untilMs; t += stepMs)
        for (const RiderReport &r : sim.advance(t))
            byRider[r.rider].push_back({t, r});
    return byRider;
}

// An offset from the office that is an exact multiple of blockSize gives a remainder of zero even
// when negative, so a point west or south of the office passes too; with blockSize 100 and officeX
// 0, x 300 is on a street whatever y is.
bool OnStreet(const RiderReport &r, const RiderSimulation::Config &c)
{
    return (r.x - c.officeX) % c.blockSize == 0 || (r.y - c.officeY) % c.blockSize == 0;
}

} // namespace

TEST(RiderSimulation, RidersDriveAlongStreetsInsideTheAreaAtRoadSpeed)
{
    RiderSimulation::Config c;
    c.riders = 25;
    c.seed = 11;
    RiderSimulation sim(c);
    const auto byRider = Simulate(sim, 10 * 60 * 1000);
    ASSERT_EQ(byRider.size(), 25u);
    for (const auto &[rider, seen] : byRider) {
        for (size_t i = 0; i < seen.size(); ++i) {
            const RiderReport &r = seen[i].report;
            const qint64 dx = r.x - c.officeX, dy = r.y - c.officeY;
            EXPECT_TRUE(OnStreet(r, c)) << r.x << "," << r.y;
            // The distance is compared squared against the radius squared, and the product is
            // taken in qint64 so a large radius does not overflow.
            EXPECT_LE(dx * dx + dy * dy, qint64(c.radius) * c.radius) << r.x << "," << r.y;
            if (i == 0)
                continue;
            // No jumps: at most 12 units a second along the streets.
            const RiderReport &p = seen[i - 1].report;
            // The extra 100 ms allows for each report landing anywhere inside its step; reports at
            // 1000 and 2000 ms give 1.1 s, so the Manhattan move may be at most 13 + 2 = 15 units.
            const double seconds = double(seen[i].atMs - seen[i - 1].atMs + 100) / 1000.0;
            EXPECT_LE(std::llabs(r.x - p.x) + std::llabs(r.y - p.y), qint64(12 * seconds) + 2);
        }
    }
}

TEST(RiderSimulation, EveryRiderReportsInTheFirstSecondThenEveryOneToFiveSeconds)
{
    RiderSimulation::Config c;
    c.riders = 30;
    c.offlineChance = 0;
    c.seed = 5;
    RiderSimulation sim(c);
    QSet<int> first;
    for (const RiderReport &r : sim.advance(1000))
        first.insert(r.rider);
    // A single advance over the first second must already hold a report from every rider.
    EXPECT_EQ(first.size(), 30);

    RiderSimulation again(c);
    for (const auto &[rider, seen] : Simulate(again, 120 * 1000)) {
        ASSERT_GE(seen.size(), 24u) << rider; // two minutes at 5 s at most
        for (size_t i = 1; i < seen.size(); ++i) {
            const qint64 gap = seen[i].atMs - seen[i - 1].atMs;
            // The 1 to 5 second interval is widened by one 100 ms step each way, since report
            // times are rounded to steps.
            EXPECT_GE(gap, 900) << rider;
            EXPECT_LE(gap, 5100) << rider;
            EXPECT_TRUE(seen[i].report.online);
        }
    }
}

TEST(RiderSimulation, RateDividesTheInterval)
{
    RiderSimulation::Config c;
    c.riders = 10;
    c.offlineChance = 0;
    c.rate = 4;
    RiderSimulation sim(c);
    // A 10 ms step is needed to measure the shorter gaps: rate 4 turns 1 to 5 s into 250 to 1250
    // ms, checked here with 10 ms of slack each way.
    for (const auto &[rider, seen] : Simulate(sim, 60 * 1000, 10))
        for (size_t i = 1; i < seen.size(); ++i) {
            const qint64 gap = seen[i].atMs - seen[i - 1].atMs;
            EXPECT_GE(gap, 240) << rider;
            EXPECT_LE(gap, 1260) << rider;
        }
}

TEST(RiderSimulation, RidersGoOfflineAndComeBack)
{
    RiderSimulation::Config c;
    c.riders = 30;
    c.offlineChance = 0.05;
    c.seed = 2;
    RiderSimulation sim(c);
    const qint64 until = 10 * 60 * 1000;
    int offlineSpells = 0;
    for (const auto &[rider, seen] : Simulate(sim, until)) {
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].report.online)
                continue;
            ++offlineSpells;
            // An offline spell lasts up to 40 s plus a step, so a report this close to the end may
            // have no return inside the run.
            if (seen[i].atMs > until - 41000)
                continue; // may still be away when the run ends
            // Silent for 10 to 40 s, then back online at the same place.
            ASSERT_LT(i + 1, seen.size()) << rider;
            const Seen &back = seen[i + 1];
            EXPECT_TRUE(back.report.online);
            // The 10 to 40 s silence is widened by one 100 ms step each way.
            EXPECT_GE(back.atMs - seen[i].atMs, 9900);
            EXPECT_LE(back.atMs - seen[i].atMs, 40100);
            EXPECT_EQ(back.report.x, seen[i].report.x);
            EXPECT_EQ(back.report.y, seen[i].report.y);
        }
    }
    // With 30 riders, ten minutes and a chance of 0.05, seed 2 must give more than five spells, so
    // the test fails if riders never go offline.
    EXPECT_GT(offlineSpells, 5);
}

TEST(RiderSimulation, QuietRidersStopReportingAndStartAgainStillOnline)
{
    RiderSimulation::Config c;
    c.riders = 5;
    c.offlineChance = 0;
    c.quietRiders = 2;
    c.quietAfterMs = 10000;
    c.quietForMs = 30000;
    c.seed = 3;
    RiderSimulation sim(c);
    const auto byRider = Simulate(sim, 95000);
    for (const auto &[rider, seen] : byRider) {
        qint64 longestGap = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(seen[i].report.online) << rider;
            // A quiet rider's cycle is quietAfterMs + quietForMs = 40000 ms, and only a phase
            // below 10000 is a reporting part; a report at 52000 ms has phase 12000 and would fall
            // inside a spell.
            const qint64 phase = seen[i].atMs % 40000;
            if (rider < 2) {
                EXPECT_LT(phase, 10000) << rider << " reported at " << seen[i].atMs; // never in a spell
            }
            if (i > 0)
                longestGap = std::max(longestGap, seen[i].atMs - seen[i - 1].atMs);
        }
        if (rider < 2) {
            EXPECT_GE(longestGap, 30000) << rider;
            // The run of 95000 ms reaches the third cycle at 80000, so a last report at or after
            // 80000 shows reporting resumed after the second spell.
            EXPECT_GE(seen.back().atMs, 80000) << rider; // reports again after each spell
        } else {
            EXPECT_LE(longestGap, 5100) << rider;
        }
    }
}

TEST(RiderSimulation, StalledClockSendsOneReportInsteadOfTheBacklog)
{
    RiderSimulation::Config c;
    c.riders = 5;
    c.offlineChance = 0;
    RiderSimulation sim(c);
    sim.advance(1000);
    // A jump of an hour must give exactly one report per rider, not one for each interval that was
    // missed.
    const auto late = sim.advance(3600 * 1000);
    EXPECT_EQ(late.size(), 5u);
}

TEST(RiderSimulation, IdentitiesAreDistinctKoreanNamesAndMobileNumbers)
{
    QSet<QString> names, phones;
    for (int i = 0; i < 150; ++i) {
        const QString phone = RiderSimulation::riderPhone(i);
        EXPECT_EQ(phone.size(), 11);
        EXPECT_TRUE(phone.startsWith(QStringLiteral("010")));
        phones.insert(phone);
        names.insert(RiderSimulation::riderName(i));
    }
    EXPECT_EQ(phones.size(), 150);
    EXPECT_EQ(names.size(), 150);
    // Names are fixed per index, so the first two can be checked by value.
    EXPECT_EQ(RiderSimulation::riderName(0), QStringLiteral("김민수"));
    EXPECT_EQ(RiderSimulation::riderName(1), QStringLiteral("이영희"));
}

TEST(RiderSimulation, LoadRunTakesRidersInTurnAndKeepsThemOnStreets)
{
    RiderSimulation::Config c;
    c.riders = 3;
    RiderSimulation sim(c);
    for (int i = 0; i < 3000; ++i) {
        const RiderReport r = sim.nextFloodReport();
        // Flood reports take riders in turn, 0, 1, 2, 0, ..., without any clock.
        ASSERT_EQ(r.rider, i % 3);
        EXPECT_TRUE(r.online);
        EXPECT_TRUE(OnStreet(r, c));
    }
    // Four separators mean five payload fields.
    EXPECT_EQ(sim.nextFloodReport().payload().count(u'|'), 4);
}

// Returning riders come back to the office along the streets and wait on
// its corner, still reporting, before they set out again; the others never
// stop there.
TEST(RiderSimulation, ReturnersComeBackAndWaitAtTheOffice)
{
    RiderSimulation::Config c;
    c.riders = 10;
    c.returners = 3;
    c.offlineChance = 0;
    c.radius = 1000;
    c.seed = 5;
    RiderSimulation sim(c);
    const auto byRider = Simulate(sim, 15 * 60 * 1000);
    for (const auto &[rider, seen] : byRider) {
        // The longest run of reports at the office, in ms.
        qint64 longest = 0, since = -1;
        for (const Seen &s : seen) {
            const bool there = s.report.x == c.officeX && s.report.y == c.officeY;
            if (there && since < 0)
                since = s.atMs;
            if (!there)
                since = -1;
            else
                longest = std::max(longest, s.atMs - since);
            EXPECT_TRUE(OnStreet(s.report, c));
            EXPECT_TRUE(s.report.online);
        }
        // Returners are the highest indices: with 10 riders and 3 returners, riders 7, 8 and 9.
        if (rider >= c.riders - c.returners) {
            // The wait bounds are widened by 5 s, the longest gap between two reports.
            EXPECT_GE(longest, c.waitMinMs - 5000) << rider;
            EXPECT_LE(longest, c.waitMaxMs + 5000) << rider;
        } else {
            EXPECT_LT(longest, 30000) << rider; // driving through at most
        }
    }
}

TEST(RiderSimulation, ParkedRidersReportOnTheirBeatFromTheirFirstPlace)
{
    RiderSimulation::Config c;
    c.riders = 10;
    c.offlineChance = 0;
    c.returners = 0;
    c.parked = true;
    c.seed = 3;
    RiderSimulation sim(c);
    for (const auto &[rider, seen] : Simulate(sim, 60 * 1000)) {
        // Sixty seconds at most 5 s apart gives at least 12 reports.
        ASSERT_GE(seen.size(), 12u) << rider;
        for (const Seen &s : seen) {
            EXPECT_EQ(s.report.x, seen.front().report.x) << rider;
            EXPECT_EQ(s.report.y, seen.front().report.y) << rider;
        }
    }
}
