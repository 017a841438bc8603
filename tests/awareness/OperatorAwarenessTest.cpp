// The operator's awareness without a screen, on a manual clock: what the
// once-a-second tick makes of the listed riders (the count, a notice, an
// alarm), and of a link that stays lost.
#include "awareness/OperatorAwareness.h"
#include "RecordingSound.h"
#include "riders/RiderBoard.h"
#include "staff/StaffGridModel.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

const QDateTime kStart(QDate(2024, 5, 1), QTime(9, 0, 0));

struct Aware {
    FixedClock clock{kStart};
    SiteSettings site;
    Session session;
    RiderBoard ages{clock};
    StaffGridModel grid;
    test::RecordingNotifier notifier;
    test::RecordingSound sound;
    QStringList logged;
    std::unique_ptr<OperatorAwareness> aware;
    QList<AgeSummary> counts;
    QList<Alarm> alarms;
    QStringList alarmTexts;

    Aware()
    {
        site.staleAfterSeconds = 60;
        grid.SetBoard(&ages, site.staleAfterSeconds);
        aware = std::make_unique<OperatorAwareness>(OperatorAwareness::Context{
            .session = session,
            .site = site,
            .clock = clock,
            .board = ages,
            .riders = grid,
            .notifier = notifier,
            .log = [this](const QString &text) { logged << text; },
            .dropLink = [] {},
            .sound = &sound,
        });
        QObject::connect(aware.get(), &OperatorAwareness::countChanged,
                         [this](const AgeSummary &s) { counts << s; });
        QObject::connect(aware.get(), &OperatorAwareness::alarmGiven,
                         [this](const Alarm &a) { alarms << a; });
        QObject::connect(aware.get(), &OperatorAwareness::alarmTextChanged,
                         [this](const QString &t) { alarmTexts << t; });
        session.SignedIn = session.LinkConnected = session.LinkAccepted = true;
        grid.SetDataRows({{QString(), u8("김"), u8("0101")}, {QString(), u8("박"), u8("0102")}});
    }
    void at(int seconds) { clock.set(kStart.addSecs(seconds)); }
};
} // namespace

// Both riders report at the start; only one reports again. Once the quiet
// minute after the sign-in is over, the silent one is counted stale, sounds
// one alarm (it is on the road: no shop is known) and, once the batch time
// has passed, makes one notice with its name; the next ticks repeat nothing.
TEST(OperatorAwareness, ARiderGoneStaleIsCountedNoticedAndSoundedOnce)
{
    Aware a;
    a.ages.Stored(u"0101");
    a.ages.Stored(u"0102");
    a.aware->AgeTimerTimer();
    ASSERT_EQ(a.counts.size(), 1);
    EXPECT_EQ(a.counts.last().connected, 2);
    EXPECT_EQ(a.counts.last().stale, 0);

    a.at(90);
    a.ages.Stored(u"0101");
    a.aware->AgeTimerTimer();
    EXPECT_EQ(a.counts.last().stale, 1);
    ASSERT_EQ(a.counts.last().staleRows.size(), 1);
    EXPECT_EQ(a.grid.PhoneAt(a.counts.last().staleRows[0]), u8("0102"));
    ASSERT_EQ(a.alarms.size(), 1);
    EXPECT_EQ(a.alarms[0].staleRiders, 1);
    EXPECT_EQ(a.sound.played, QList<AlarmCause>{AlarmCause::StaleOutside});

    for (int t = 91; t <= 100; ++t) {
        a.at(t);
        a.aware->AgeTimerTimer();
    }
    ASSERT_EQ(a.notifier.shown.size(), 1) << a.notifier.shown.join(u'\n').toStdString();
    EXPECT_TRUE(a.notifier.shown[0].contains(u8("박"))) << a.notifier.shown[0].toStdString();
    EXPECT_EQ(a.alarms.size(), 1);
}

// A link that was up and stays down past 10 s: the panel's state goes red
// at once, one alarm and one notice follow; the return is told too.
TEST(OperatorAwareness, ALinkLostTooLongIsSoundedAndNoticed)
{
    Aware a;
    a.aware->LinkPanelChanged(true);
    EXPECT_EQ(a.aware->linkLook(), LinkLook::Accepted);
    a.aware->LinkPanelChanged(false);
    EXPECT_EQ(a.aware->linkLook(), LinkLook::Down);
    EXPECT_EQ(a.notifier.looks, (QList<LinkLook>{LinkLook::Accepted, LinkLook::Down}));
    a.at(5);
    a.aware->AgeTimerTimer();
    EXPECT_TRUE(a.alarms.isEmpty());
    EXPECT_TRUE(a.notifier.shown.isEmpty());
    a.at(11);
    a.aware->AgeTimerTimer();
    ASSERT_EQ(a.alarms.size(), 1);
    EXPECT_EQ(a.alarms[0].linkLosses, 1);
    ASSERT_EQ(a.notifier.shown.size(), 1);
    a.aware->LinkPanelChanged(true);
    EXPECT_EQ(a.notifier.shown.size(), 2);
}

// Riders that go stale over a few seconds make several alarms; the words in
// the status bar count the riders stale now, and say when it ended once
// every listed rider reports again and the link is up. A link lost too long
// is in the words until it is back.
TEST(OperatorAwareness, TheAlarmTextCountsTheStaleNowAndEnds)
{
    Aware a;
    a.grid.SetDataRows({{QString(), u8("김"), u8("0101")},
                        {QString(), u8("박"), u8("0102")},
                        {QString(), u8("이"), u8("0103")},
                        {QString(), u8("최"), u8("0104")}});
    const auto report = [&](std::initializer_list<const char *> phones) {
        for (const char *p : phones)
            a.ages.Stored(u8(p));
    };
    a.at(0);
    report({"0101", "0102"});
    a.at(2);
    report({"0103"});
    a.at(4);
    report({"0104"});
    a.aware->AgeTimerTimer();
    EXPECT_TRUE(a.alarmTexts.isEmpty()) << "no alarm, no words";
    for (int t = 61; t <= 70; ++t) {
        a.at(t);
        a.aware->AgeTimerTimer();
    }
    ASSERT_GE(a.alarms.size(), 2) << "the riders went stale in groups";
    EXPECT_EQ(a.alarms.last().staleRiders, 1);
    EXPECT_EQ(a.alarmTexts.last(), u8("경보 09:01 기사 4명 지연"));
    EXPECT_EQ(a.counts.last().stale, 4);

    a.at(80);
    report({"0101", "0102", "0103"});
    a.aware->AgeTimerTimer();
    EXPECT_EQ(a.alarmTexts.last(), u8("경보 09:01 기사 1명 지연"));
    a.at(125);
    report({"0104"});
    a.aware->AgeTimerTimer();
    EXPECT_EQ(a.alarmTexts.last(), u8("경보 09:01 · 09:02 해소"));
    const qsizetype told = a.alarmTexts.size();
    a.at(126);
    a.aware->AgeTimerTimer();
    EXPECT_EQ(a.alarmTexts.size(), told) << "the same words are not told again";

    // The link: lost past 10 s, then back.
    a.aware->LinkPanelChanged(true);
    a.session.LinkConnected = false;
    a.aware->LinkPanelChanged(false);
    a.at(140);
    report({"0101", "0102", "0103", "0104"});
    a.aware->AgeTimerTimer();
    EXPECT_EQ(a.alarmTexts.last(), u8("경보 09:02 서버 연결 끊김"));
    a.session.LinkConnected = true;
    a.aware->LinkPanelChanged(true);
    a.at(150);
    report({"0101", "0102", "0103", "0104"});
    a.aware->AgeTimerTimer();
    EXPECT_EQ(a.alarmTexts.last(), u8("경보 09:02 · 09:02 해소"));
}
