// The selected rider's trail: read from the real history on disk, sent to
// the page as one statement, moved, cleared and refreshed.
#include "trail/RiderTrail.h"
#include "history/History.h"
#include "page/PageScript.h"
#include "riders/RiderBoard.h"
#include "support/RecordingPage.h"
#include "support/TestSupport.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

namespace rt {
namespace {

namespace PS = PageScript;

TEST(TrailText, PointsStopsAndPositionsWithoutAFix)
{
    const std::vector<TrackPoint> points{
        {1000'000, 10, 20, 1}, {1005'400, 0, 20, 1}, {1010'000, 11, 21, 1}, {1200'000, 12, 22, 1}};
    const struct {
        const char *what;
        std::vector<TrackPoint> points;
        std::vector<TrackStop> stops;
        QString expected;
    } cases[] = {
        {"nothing", {}, {}, QString()},
        {"seconds, x, y; the point without a fix left out",
         points,
         {},
         QStringLiteral("1000,10,20|1010,11,21|1200,12,22|")},
        {"a stop's length at the point where it began",
         points,
         {{1010'000, 1190'500, 11, 21}},
         QStringLiteral("1000,10,20|1010,11,21,180|1200,12,22|")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RiderTrail::TrailText(c.points, c.stops), c.expected) << c.what;
}

struct TrailFixture : testing::Test {
    static qint64 at(int h, int m, int s = 0)
    {
        return QDateTime(QDate::currentDate(), QTime(h, m, s)).toMSecsSinceEpoch();
    }
    // Keeps a report as the link does.
    void report(const char *phone, qint64 ms, int x, int y)
    {
        history.staffStored(board.Id(QLatin1StringView(phone)), QLatin1StringView(phone),
                            QStringLiteral("이름"), ms, x, y, QLatin1String("1"));
    }
    // Shows and waits for the page to receive the trail.
    QString show(const QString &phone)
    {
        const qsizetype before = page.statements.size();
        trail.Show(phone);
        EXPECT_TRUE(test::waitUntil([&] { return page.statements.size() > before; }));
        return page.statements.isEmpty() ? QString() : page.statements.last();
    }

    test::ProgramFolder folder;
    // Noon today: the window of an hour stays inside the day.
    FixedClock clock{QDateTime(QDate::currentDate(), QTime(12, 0))};
    History history{folder.path(), HistorySettings{}};
    RiderBoard board{clock};
    RecordingPage page;
    QStringList logged;
    RiderTrail trail{
        {page, history, board, clock, SummaryRules{}, 60, [this](const QString &t) { logged << t; }}};
};

TEST_F(TrailFixture, TheLastHourOfTheChosenRiderWithItsStops)
{
    report("010-1", at(10, 30), 100, 100); // before the window
    report("010-1", at(11, 10), 200, 200);
    for (int m = 11; m <= 15; ++m) // five minutes at one spot: a stop
        report("010-1", at(11, m, 30), 300, 300);
    report("010-1", at(11, 50), 400, 400);
    report("010-2", at(11, 40), 900, 900); // another rider

    const qint64 s1110 = at(11, 10) / 1000;
    const qint64 stopFrom = at(11, 11, 30) / 1000;
    QString points = QString::number(s1110) + QStringLiteral(",200,200|");
    points += QString::number(stopFrom) + QStringLiteral(",300,300,240|");
    for (int m = 12; m <= 15; ++m)
        points += QString::number(at(11, m, 30) / 1000) + QStringLiteral(",300,300|");
    points += QString::number(at(11, 50) / 1000) + QStringLiteral(",400,400|");
    EXPECT_EQ(show(QStringLiteral(" 010-1 ")), PS::setTrail(QStringLiteral("010-1"), points));
    EXPECT_EQ(trail.phone(), QStringLiteral("010-1"));

    // Another rider moves it; Escape takes it off, once.
    EXPECT_EQ(show(QStringLiteral("010-2")),
              PS::setTrail(QStringLiteral("010-2"),
                           QString::number(at(11, 40) / 1000) + QStringLiteral(",900,900|")));
    trail.Clear();
    trail.Clear();
    EXPECT_EQ(page.statements.last(), PS::clearTrail());
    EXPECT_EQ(page.statements.count(PS::clearTrail()), 1);

    // A rider without history: an empty trail, which the page extends live.
    EXPECT_EQ(show(QStringLiteral("010-9")), PS::setTrail(QStringLiteral("010-9"), QString()));
}

TEST_F(TrailFixture, AReadOvertakenByAClearIsNotDrawn)
{
    report("010-1", at(11, 50), 400, 400);
    trail.Show(QStringLiteral("010-1"));
    trail.Clear();
    trail.Show(QStringLiteral("010-2"));
    trail.Clear();
    // Both reads come back after the clears; neither draws.
    history.writer()->flush();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.statements, (QStringList{PS::clearTrail(), PS::clearTrail()}));
}

TEST_F(TrailFixture, SentAnewOnlyOnceTheWindowMovedOn)
{
    report("010-1", at(11, 10), 200, 200);
    report("010-1", at(11, 50), 400, 400);
    show(QStringLiteral("010-1"));
    const qsizetype sent = page.statements.size();

    // A minute later the page has extended the trail itself: nothing sent.
    clock.set(clock.now().addSecs(60));
    report("010-1", clock.epochMs(), 500, 500);
    trail.StaffStored(board.Id(u"010-1"));
    trail.StaffStored(board.Id(u"010-2"));
    history.writer()->flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.statements.size(), sent);

    // Once the oldest point has left the window long enough, the trail is
    // read again without it.
    clock.set(QDateTime(QDate::currentDate(), QTime(12, 15)));
    report("010-1", clock.epochMs(), 600, 600);
    trail.StaffStored(board.Id(u"010-1"));
    ASSERT_TRUE(test::waitUntil([&] { return page.statements.size() > sent; }));
    EXPECT_EQ(page.statements.last().toStdString(),
              PS::setTrail(QStringLiteral("010-1"),
                           QString::number(at(11, 50) / 1000) + QStringLiteral(",400,400|") +
                               QString::number(at(12, 1) / 1000) + QStringLiteral(",500,500|") +
                               QString::number(at(12, 15) / 1000) + QStringLiteral(",600,600|"))
                  .toStdString());
}

TEST_F(TrailFixture, APageWithoutTrailsIsNotedOnce)
{
    page.hasFunctions = false;
    show(QStringLiteral("010-1"));
    show(QStringLiteral("010-2"));
    EXPECT_EQ(page.asked, QStringList{QStringLiteral("setTrail")});
    EXPECT_EQ(logged, QStringList{QStringLiteral("The map page draws no trails (it has no setTrail).")});

    page.hasFunctions = true;
    RiderTrail other{
        {page, history, board, clock, SummaryRules{}, 60, [this](const QString &t) { logged << t; }}};
    other.Show(QStringLiteral("010-1"));
    EXPECT_EQ(logged.size(), 1);
}

} // namespace
} // namespace rt
