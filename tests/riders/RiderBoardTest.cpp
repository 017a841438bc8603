// The rider board on its own: one id per phone, distances that follow the
// office, and the zone followed for listed riders only.
#include "riders/RiderBoard.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

using namespace rt;

namespace {
const QDateTime kStart(QDate(2024, 3, 15), QTime(14, 0, 0));
qint64 at(int seconds) { return kStart.addSecs(seconds).toMSecsSinceEpoch(); }
} // namespace

TEST(RiderBoard, OneIdPerPhoneInEveryFormOfItsText)
{
    FixedClock clock{kStart};
    RiderBoard board{clock};
    for (int i = 0; i < 3000; ++i) // past the first table size
        EXPECT_EQ(board.Id(QString::number(10000 + i)), i);
    EXPECT_EQ(board.Find(QLatin1StringView("10005")), 5);
    EXPECT_EQ(board.Reported(QStringView(u"10005"), MapPoint{5, 5, true}, 1, at(1)), 5);
    EXPECT_EQ(board.Stored(QByteArrayView("10005")), 5);
    EXPECT_EQ(board.Find(u"1000"), -1);
    EXPECT_EQ(board.Count(), 3000);
    EXPECT_EQ(board.Phone(5), QStringLiteral("10005"));
    EXPECT_EQ(board.Phone(3000), QString());
    EXPECT_EQ(board.LastMs(5), kStart.toMSecsSinceEpoch()) << "Stored takes the clock's time";
    EXPECT_EQ(board.LastMs(6), -1);
}

TEST(RiderBoard, DistancesFollowTheOfficeAndZoneOnlyListedRiders)
{
    FixedClock clock{kStart};
    RiderBoard board{clock};
    board.SetShop(2.0, 150, 20000);
    const int near = board.Reported(u"0101", MapPoint{1030, 1040, true}, 1, at(0));
    const int far = board.Reported(u"0102", MapPoint{1000, 5000, true}, 1, at(0));
    EXPECT_EQ(board.Metres(near), -1) << "no office yet";
    board.SetOffice(MapPoint{1000, 1000, true});
    EXPECT_DOUBLE_EQ(board.Metres(near), 100.0);
    EXPECT_DOUBLE_EQ(board.Metres(far), 8000.0);

    // Only the listed rider is followed towards the zone.
    board.Listed(near, {});
    board.Reported(u"0101", MapPoint{1030, 1040, true}, 1, at(5));
    board.Reported(u"0102", MapPoint{1000, 1001, true}, 1, at(5));
    board.Settle(near, at(25));
    board.Settle(far, at(25));
    EXPECT_TRUE(board.Waiting(near));
    EXPECT_EQ(board.Zone(near).sinceMs, at(5));
    EXPECT_EQ(board.Zone(far).side, ShopZone::Side::Unknown);

    // Unlisted, it starts afresh; the row's place counts only without a
    // report of its own.
    board.Unlisted(near);
    EXPECT_EQ(board.Zone(near).side, ShopZone::Side::Unknown);
    board.Listed(near, MapPoint{9000, 9000, true});
    EXPECT_DOUBLE_EQ(board.Metres(near), 100.0);
    const int seen = board.Id(u"0103");
    board.Listed(seen, MapPoint{1000, 1075, true});
    EXPECT_DOUBLE_EQ(board.Metres(seen), 150.0);
    EXPECT_FALSE(board.PlacedByReport(seen));
}
