// The replay's panel drives the replay and shows its moment; "실시간" ends it.
#include "trail/ReplayPanel.h"
#include "history/History.h"
#include "page/PageScript.h"
#include "support/RecordingPage.h"
#include "support/TestSupport.h"
#include "trail/Replay.h"
#include "util/Clock.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(ReplayPanel, DrivesTheReplayAndGoesBackToLive)
{
    test::ProgramFolder folder;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(18, 0))};
    History history{folder.path(), HistorySettings{false, 31}};
    RecordingPage page;
    // The replay draws on the recording page, so the end of the test can compare the last
    // statement it sent.
    Replay replay{{page, history, clock}};
    ReplayPanel panel(replay);
    panel.Open(QDate(2026, 12, 15), QString());
    // Open loads the day through History, and play is only enabled once that load is done, so the
    // test lets events run until then.
    ASSERT_TRUE(test::waitUntil([&] { return panel.btnplay->isEnabled(); }));

    const auto at = [](int h, int m) {
        return QDateTime(QDate(2026, 12, 15), QTime(h, m)).toMSecsSinceEpoch();
    };
    DayRecord day;
    day.day = QDate(2026, 12, 15);
    day.riders.push_back(RiderTrack{QStringLiteral("010-1"),
                                    QStringLiteral("김철수"),
                                    {{at(9, 0), 100, 100, 1}, {at(9, 30), 200, 200, 1}}});
    // Starting with a hand-built day replaces what Open loaded, so the slider and rider list
    // follow these two reports.
    replay.Start(day);
    EXPECT_EQ(panel.lblreplay->text(), QStringLiteral("재생 중 09:00:00"));
    // One rider plus the all-riders entry.
    EXPECT_EQ(panel.cborider->count(), 2);
    EXPECT_EQ(panel.cborider->itemText(0), QStringLiteral("전체 기사"));
    // The slider counts seconds from the first report: 9:00 to 9:30 is 1800.
    EXPECT_EQ(panel.sldtime->maximum(), 30 * 60);
    EXPECT_EQ(panel.cbospeed->count(), 4);
    EXPECT_EQ(panel.cbospeed->itemText(3), QStringLiteral("600×"));

    QTest::mouseClick(panel.btnplay, Qt::LeftButton);
    EXPECT_TRUE(replay.playing());
    EXPECT_EQ(panel.btnplay->text(), QStringLiteral("일시정지"));
    panel.cbospeed->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, which fires only on user choice, so the test emits
    // it to reach the panel's handler.
    emit panel.cbospeed->activated(3);
    EXPECT_EQ(replay.speed(), 600);
    // 900 seconds after 9:00 is 9:15; the slider's change seeks the replay there.
    panel.sldtime->setValue(15 * 60);
    EXPECT_EQ(replay.at(), at(9, 15));
    EXPECT_EQ(panel.lblreplay->text(), QStringLiteral("재생 중 09:15:00"));

    // Going live ends the replay, hides the panel and sends the end script last.
    QTest::mouseClick(panel.btnlive, Qt::LeftButton);
    EXPECT_FALSE(replay.active());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(page.statements.last(), PageScript::endReplay());
}

} // namespace
} // namespace rt
