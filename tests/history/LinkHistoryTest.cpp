// The link hands what it stores to the history, and nothing it drops.
#include "history/DayReader.h"
#include "history/History.h"
#include "link/ManLink.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace rt {
namespace {

// Drives a ManLink by hand against a History, then reads the day back with DayReader. Reports for
// 010-1 and 010-2 are kept: x is cut from 316885.7 to 316885, and an unparsable x is stored as 0.
// A third rider past maxStaff 2 and a report with a blank state are dropped. The clock moves one
// second before the second 010-1 report, which is kept as a second point. Connecting, the ZM0002
// message and disconnecting become the Connected, Office and Lost events in that order, and
// History lives in an inner block so it is destroyed before the day is read.
TEST(LinkHistory, StoredReportsAndLinkEventsAreKept)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    // Today at noon, so that the day is not pruned as an old one.
    FixedClock clock{QDateTime(QDate::currentDate(), QTime(12, 0, 1))};
    Tdmf dm{folder.path(), messages};
    DiagnosticLog log{folder.path(), clock};
    Runners runners{log};
    RecordingPage page;
    Session session;
    QTimer refresh;
    {
        History history(folder.path(), HistorySettings{});
        LinkContext ctx{.session = session,
                        .dm = dm,
                        .runners = runners,
                        .page = page,
                        .messages = messages,
                        .clock = clock,
                        .codePage = QStringLiteral("CP949"),
                        .TimerRefresh = refresh,
                        .maxStaff = 2,
                        .history = &history};
        ManLink link(ctx);
        link.connection().ManClientSocketConnect();
        link.Process_ZM0001(QStringLiteral("010-1|김철수|316885.7|550917|1"));
        link.Process_ZM0001(QStringLiteral("010-2|이영희|abc|550917|0"));
        link.Process_ZM0001(QStringLiteral("010-3|넘침|1|1|1"));    // beyond MaxStaff: not stored
        link.Process_ZM0001(QStringLiteral("010-1|김철수|1|2|  ")); // no state: not stored
        clock.set(clock.now().addSecs(1));
        link.Process_ZM0001(QStringLiteral("010-1|김철수|316886|550918|1"));
        link.Process_ZM0002(QStringLiteral("5|7"));
        link.connection().ManClientSocketDisconnect();
    }
    QString error;
    const std::optional<DayRecord> day = DayReader::read(folder.path(), QDate::currentDate(), &error);
    ASSERT_TRUE(day) << error.toStdString();
    ASSERT_EQ(day->riders.size(), 2u);
    const RiderTrack &kim = day->riders[0];
    EXPECT_EQ(kim.name, QStringLiteral("김철수"));
    ASSERT_EQ(kim.points.size(), 2u);
    EXPECT_EQ(kim.points[0].x, 316885);
    EXPECT_EQ(kim.points[0].ms, QDateTime(QDate::currentDate(), QTime(12, 0, 1)).toMSecsSinceEpoch());
    EXPECT_EQ(kim.points[1].x, 316886);
    ASSERT_EQ(day->riders[1].points.size(), 1u);
    EXPECT_EQ(day->riders[1].points[0].x, 0);
    EXPECT_EQ(day->riders[1].points[0].state, 0);
    std::vector<LinkEvent> kinds;
    for (const DayEvent &e : day->events)
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<LinkEvent>{LinkEvent::Connected, LinkEvent::Office, LinkEvent::Lost}));
}

} // namespace
} // namespace rt
