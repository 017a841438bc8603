#include "awareness/OperatorAlerts.h"
#include "awareness/LinkLoss.h"
#include "support/TestSupport.h"
#include "util/Clock.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

struct Alerts {
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(9, 0, 0))};
    test::RecordingNotifier notifier;
    OperatorAlerts alerts{notifier, clock, true};
    // The link's loss as the awareness keeps it for the alerts.
    LinkLoss loss;
    QList<StaleRider> stale;

    void linkChanged(bool accepted)
    {
        if (loss.Changed(accepted, clock.epochMs()))
            alerts.LinkBack();
    }
    // Seconds go by, one tick each, with the stale riders as they are.
    void run(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.set(clock.now().addSecs(1));
            if (loss.DueNow(clock.epochMs()))
                alerts.LinkLost();
            alerts.Tick(stale);
        }
    }
    void goStale(const char *phone, const char *name, qint64 lastMs = 1)
    {
        stale.append({u8(phone), u8(name), lastMs});
    }
    void report(const char *phone)
    {
        stale.removeIf([&](const StaleRider &r) { return r.phone == u8(phone); });
    }
};
} // namespace

TEST(OperatorAlerts, StaleRidersWithinFiveSecondsShareOneNotice)
{
    Alerts a;
    a.alerts.SignedIn();
    a.goStale("0101", "김");
    a.run(61); // the first minute after the sign-in tells nothing
    EXPECT_TRUE(a.notifier.shown.isEmpty());

    a.goStale("0102", "박");
    a.run(2);
    a.goStale("0103", "이");
    a.run(2);
    EXPECT_TRUE(a.notifier.shown.isEmpty()); // still gathering
    a.run(2);
    ASSERT_EQ(a.notifier.shown.size(), 1);
    EXPECT_EQ(a.notifier.shown[0], u8("위치 지연 2명 | 박, 이: 위치 보고가 끊겼습니다."));

    // Still stale: nothing again. Reported and stale again: told again.
    a.run(30);
    EXPECT_EQ(a.notifier.shown.size(), 1);
    a.report("0102");
    a.run(3);
    a.goStale("0102", "박", 2);
    a.run(6);
    ASSERT_EQ(a.notifier.shown.size(), 2);
    EXPECT_EQ(a.notifier.shown[1], u8("위치 지연 1명 | 박: 위치 보고가 끊겼습니다."));

    // One that reports again while its notice waits is left out of it.
    a.goStale("0104", "최", 3);
    a.goStale("0105", "정", 3);
    a.run(2);
    a.report("0104");
    a.run(4);
    ASSERT_EQ(a.notifier.shown.size(), 3);
    EXPECT_EQ(a.notifier.shown[2], u8("위치 지연 1명 | 정: 위치 보고가 끊겼습니다."));
}

// A notification shows on the desktop, where anyone passing may read it: a
// rider is named by name, and one without a name is no phone number there.
TEST(OperatorAlerts, ARiderWithoutANameIsNotNamedByPhone)
{
    Alerts a;
    a.alerts.SignedIn();
    a.run(61);
    a.goStale("01076000003", "");
    a.goStale("01076000004", " ");
    a.goStale("01076000005", "박");
    a.run(6);
    ASSERT_EQ(a.notifier.shown.size(), 1);
    EXPECT_EQ(a.notifier.shown[0].toStdString(),
              "위치 지연 3명 | 이름 없는 기사, 이름 없는 기사, 박: 위치 보고가 끊겼습니다.");
}

TEST(OperatorAlerts, LinkLostForMoreThanTenSecondsAndBack)
{
    Alerts a;
    a.linkChanged(false); // never up yet: not a loss
    a.run(20);
    a.linkChanged(true);
    a.linkChanged(false);
    a.run(5);
    a.linkChanged(true); // back within 10 s: nothing at all
    EXPECT_TRUE(a.notifier.shown.isEmpty());

    a.linkChanged(false);
    a.run(6);
    a.linkChanged(false); // a failed attempt does not restart the count
    a.run(4);
    EXPECT_TRUE(a.notifier.shown.isEmpty()); // 10 s exactly
    a.run(1);
    ASSERT_EQ(a.notifier.shown.size(), 1);
    EXPECT_TRUE(a.notifier.shown[0].startsWith(u8("서버 연결 끊김 | ")));
    a.run(30);
    a.linkChanged(true);
    ASSERT_EQ(a.notifier.shown.size(), 2);
    EXPECT_TRUE(a.notifier.shown[1].startsWith(u8("서버 연결 복구 | ")));
}

TEST(OperatorAlerts, SwitchedOffTellsNothing)
{
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(9, 0, 0))};
    test::RecordingNotifier notifier;
    OperatorAlerts alerts(notifier, clock, false);
    LinkLoss loss;
    loss.Changed(true, clock.epochMs());
    loss.Changed(false, clock.epochMs());
    for (int i = 0; i < 100; ++i) {
        clock.set(clock.now().addSecs(1));
        if (loss.DueNow(clock.epochMs()))
            alerts.LinkLost();
        alerts.Tick({{u8("0101"), u8("김"), 1}});
    }
    alerts.LinkBack();
    EXPECT_TRUE(notifier.shown.isEmpty());
}
