#include "util/Clock.h"

#include <gtest/gtest.h>

using namespace rt;

namespace {
// A clock that counts how often the local time is asked for.
class CountingClock : public FixedClock {
public:
    using FixedClock::FixedClock;
    QDateTime now() const override
    {
        ++reads;
        return FixedClock::now();
    }
    mutable int reads = 0;
};
} // namespace

TEST(SecondStamp, FollowsAnyClockAcrossSeconds)
{
    const QDateTime start(QDate(2024, 12, 31), QTime(23, 59, 58, 900));
    CountingClock clock(start);
    SecondStamp stamp(clock);
    const struct {
        qint64 offsetMs;
        const char *text;
    } steps[] = {
        {0, "2024-12-31 23:59:58"},     {99, "2024-12-31 23:59:58"}, // the last moment of that second
        {100, "2024-12-31 23:59:59"},                                // the next one
        {1100, "2025-01-01 00:00:00"},                               // across a day and a year
        {-5000, "2024-12-31 23:59:53"},                              // a clock set back
    };
    for (const auto &step : steps) {
        clock.set(start.addMSecs(step.offsetMs));
        EXPECT_EQ(stamp.text(), QString::fromLatin1(step.text)) << step.offsetMs;
    }
    // The fixed clock answers epochMs() through now(): two reads for each
    // step, and one more for each of the four seconds that changed.
    EXPECT_EQ(clock.reads, 5 + 4);
}
