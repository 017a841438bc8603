/*
 * Drives an OperatorAwareness with a fixed clock and silence limits of one and two seconds. Its
 * effects are observed through a real label, a diagnostic log in a temporary program folder and a
 * counter that stands in for dropping the link. The awareness emits linkLookShown, which the test
 * connects to LinkPanel::Show, and that writes the label's text. Its log callback forwards to
 * DiagnosticLog::WriteLog, and its dropLink callback only counts. The waits run in real time on
 * the event loop.
 */
#include "awareness/OperatorAwareness.h"
#include "desktop/LinkPanel.h"
#include "riders/RiderBoard.h"
#include "staff/StaffGridModel.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace rt;

namespace {
// Korean texts in this file are UTF-8 bytes and need this to become QStrings.
QString u8(const char *s) { return QString::fromUtf8(s); }
} // namespace

// The wiring of the silence watch: the panel turns amber, a line restores it,
// and the longer silence gives the link up with a line in RIDERTRAK.LOG, so
// that a reconnect that happens unseen still leaves a trace.
TEST(OperatorAwareness, SilentFeedShowsDelayThenReconnectsAndLogsIt)
{
    test::ProgramFolder folder;
    FixedClock clock{QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0))};
    DiagnosticLog log(folder.path(), clock);
    SiteSettings site;
    site.feedSilenceSeconds = 1;
    site.reconnectAfterSilenceSeconds = 2;
    Session session;
    // The chained assignment sets all three session flags to true in one statement.
    session.SignedIn = session.LinkConnected = session.LinkAccepted = true;
    RiderBoard ages{clock};
    StaffGridModel grid;
    QLabel pnlconnect;
    LinkPanel panel{pnlconnect};
    test::RecordingNotifier notifier;
    int drops = 0;
    OperatorAwareness aware({.session = session,
                             .site = site,
                             .clock = clock,
                             .board = ages,
                             .riders = grid,
                             .notifier = notifier,
                             .log = [&log](const QString &text) { log.WriteLog(text); },
                             .dropLink = [&] { ++drops; }});
    // The label follows the awareness's looks only through this connection.
    QObject::connect(&aware, &OperatorAwareness::linkLookShown,
                     [&panel](LinkLook look) { panel.Show(look); });
    grid.SetRowCount(2);
    // Two rows, with a phone number in column 2 of row 1.
    grid.SetCells(2, 1, u8("01012345678"));

    // Waits up to 3000 ms of real time, well past the one-second silence limit.
    ASSERT_TRUE(test::waitUntil([&] { return pnlconnect.text() == u8("수신지연"); }, 3000));
    // A received line restores the connected look at once, with no wait, and no drop has happened
    // yet.
    aware.LineReceived();
    EXPECT_EQ(pnlconnect.text(), u8("서버연결"));
    EXPECT_EQ(drops, 0);

    // The two-second limit is awaited for up to 5000 ms, and the drop must come exactly once.
    ASSERT_TRUE(test::waitUntil([&] { return drops == 1; }, 5000));
    // The log file written through DiagnosticLog in the program folder must name FeedWatchdog for
    // the drop.
    const QString logged = QString::fromUtf8(folder.read(u8("RIDERTRAK.LOG")));
    EXPECT_TRUE(logged.contains(u8("FeedWatchdog"))) << logged.toStdString();
    EXPECT_EQ(drops, 1);
}
