// A day played back on a clock stepped by hand: the moment moves by the
// clock's time times the speed, each rider at its last report before it.
#include "trail/Replay.h"
#include "history/History.h"
#include "page/PageScript.h"
#include "support/RecordingPage.h"
#include "support/TestSupport.h"
#include "util/Clock.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace rt {
namespace {

namespace PS = PageScript;

// The wall clock as the test moves it.
class ManualClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(ms); }
    qint64 epochMs() const override { return ms; }
    qint64 ms = 1'000'000;
};

const QDate kDay(2026, 12, 15);

qint64 at(int h, int m, int s = 0) { return QDateTime(kDay, QTime(h, m, s)).toMSecsSinceEpoch(); }

DayRecord Morning()
{
    DayRecord d;
    d.day = kDay;
    d.riders.push_back(RiderTrack{QStringLiteral("010-1"),
                                  QStringLiteral("김철수"),
                                  {{at(9, 0), 100, 100, 1}, {at(9, 1), 0, 0, 1}, {at(9, 2), 120, 110, 1}}});
    d.riders.push_back(RiderTrack{
        QStringLiteral("010-2"), QString(), {{at(9, 1, 30), 500, 500, 1}, {at(9, 10), 600, 600, 1}}});
    d.riders.push_back(
        RiderTrack{QStringLiteral("010-3"), QStringLiteral("무위치"), {{at(9, 5), 0, 0, 1}}}); // never a fix
    return d;
}

struct ReplayFixture : testing::Test {
    test::ProgramFolder folder;
    ManualClock clock;
    History history{folder.path(), HistorySettings{false, 31}};
    RecordingPage page;
    Replay replay{{page, history, clock}};
};

TEST_F(ReplayFixture, TheMomentStepsByTheClockTimesTheSpeed)
{
    replay.Start(Morning());
    // Paused at the first report; a rider without a name shows its phone.
    EXPECT_EQ(replay.at(), at(9, 0));
    EXPECT_EQ(replay.endMs(), at(9, 10));
    EXPECT_EQ(replay.caption(), QStringLiteral("재생 중 09:00:00"));
    EXPECT_EQ(page.statements,
              QStringList{PS::showReplay(QStringLiteral("100|"), QStringLiteral("100|"),
                                         QStringLiteral("010-1|"), QStringLiteral("김철수|"))});

    replay.SetSpeed(60);
    replay.Play();
    clock.ms += 1000; // a second: a minute of the day
    replay.Tick();
    EXPECT_EQ(replay.at(), at(9, 1));
    // Rider 1's report without a fix keeps it where it was: nothing changed.
    EXPECT_EQ(page.statements.size(), 1);
    clock.ms += 500;
    replay.Tick();
    EXPECT_EQ(replay.caption(), QStringLiteral("재생 중 09:01:30"));
    EXPECT_EQ(page.statements.last(),
              PS::showReplay(QStringLiteral("100|500|"), QStringLiteral("100|500|"),
                             QStringLiteral("010-1|010-2|"), QStringLiteral("김철수|010-2|")));

    // Paused, the clock's time is not played; a new speed takes the time after it.
    replay.Pause();
    clock.ms += 60'000;
    replay.Tick();
    EXPECT_EQ(replay.at(), at(9, 1, 30));
    replay.Play();
    replay.SetSpeed(600);
    EXPECT_EQ(replay.speed(), 600);
    replay.SetSpeed(7); // not one of the speeds
    EXPECT_EQ(replay.speed(), 600);
    clock.ms += 100;
    replay.Tick();
    EXPECT_EQ(replay.at(), at(9, 2, 30));
    EXPECT_EQ(page.statements.last(),
              PS::showReplay(QStringLiteral("120|500|"), QStringLiteral("110|500|"),
                             QStringLiteral("010-1|010-2|"), QStringLiteral("김철수|010-2|")));

    // At the last report it stops there; Play starts it over.
    clock.ms += 10'000;
    replay.Tick();
    EXPECT_EQ(replay.at(), at(9, 10));
    EXPECT_FALSE(replay.playing());
    replay.Play();
    EXPECT_EQ(replay.at(), at(9, 0));

    // The slider: back and forth in the day, within it.
    replay.Seek(at(9, 9));
    EXPECT_EQ(page.statements.last(),
              PS::showReplay(QStringLiteral("120|500|"), QStringLiteral("110|500|"),
                             QStringLiteral("010-1|010-2|"), QStringLiteral("김철수|010-2|")));
    replay.Seek(at(23, 0));
    EXPECT_EQ(replay.at(), at(9, 10));
    replay.Seek(at(1, 0));
    EXPECT_EQ(replay.at(), at(9, 0));

    bool ended = false;
    QObject::connect(&replay, &Replay::ended, &replay, [&] { ended = true; });
    replay.End();
    replay.End();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(replay.active());
    EXPECT_EQ(page.statements.last(), PS::endReplay());
    EXPECT_EQ(page.statements.count(PS::endReplay()), 1);
}

// The replay's lists, like the live ones, keep the n-th entries one
// rider's: a separator in a name or a phone is shown as "¦".
TEST_F(ReplayFixture, ASeparatorInANameDoesNotShiftTheLists)
{
    DayRecord d;
    d.day = kDay;
    d.riders.push_back(
        RiderTrack{QStringLiteral("010|1"), QStringLiteral("'a|b'"), {{at(9, 0), 100, 100, 1}}});
    d.riders.push_back(RiderTrack{QStringLiteral("010-2"), QStringLiteral("나"), {{at(9, 0), 200, 200, 1}}});
    replay.Start(d);
    EXPECT_EQ(page.statements.join(u'\n').toStdString(),
              PS::showReplay(QStringLiteral("100|200|"), QStringLiteral("100|200|"),
                             QStringLiteral("010¦1|010-2|"), QStringLiteral("'a¦b'|나|"))
                  .toStdString());
}

TEST_F(ReplayFixture, ADayWithoutHistoryReplaysNobody)
{
    bool loaded = false;
    QObject::connect(&replay, &Replay::loaded, &replay, [&] { loaded = true; });
    replay.Load(kDay, QString());
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
    EXPECT_TRUE(replay.active());
    EXPECT_EQ(page.statements, QStringList{PS::showReplay({}, {}, {}, {})});
    replay.Play();
    clock.ms += 1000;
    replay.Tick();
    EXPECT_FALSE(replay.playing());
}

} // namespace
} // namespace rt
