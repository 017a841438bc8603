// The alarms on a manual clock: which causes sound, how they group, the
// bound of 10 alarms in any 10 minutes, the mute toggle and its file entry.
#include "RecordingSound.h"
#include "awareness/LinkLoss.h"
#include "awareness/ShopAlarms.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/IniFile.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

struct Alarms {
    FixedClock clock{QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0))};
    test::RecordingSound sound;
    ShopAlarms alarms{sound, clock, false};
    // The link's loss as the awareness keeps it for the alarms.
    LinkLoss loss;
    QList<Alarm> given;

    void linkChanged(bool accepted) { loss.Changed(accepted, clock.epochMs()); }

    void at(qint64 ms) { clock.set(QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0)).addMSecs(ms)); }
    qint64 now() const { return clock.epochMs(); }
    std::optional<Alarm> tick(const std::vector<AwayRider> &stale = {})
    {
        if (loss.DueNow(now()))
            alarms.LinkLost();
        std::optional<Alarm> a = alarms.Tick(stale);
        if (a)
            given << *a;
        return a;
    }
};

AwayRider rider(int i, qint64 lastMs = 1000) { return {i, lastMs}; }
} // namespace

// 50 riders go stale one after another within a minute: the first ten sound,
// the other forty wait and are summed into the next alarm, which the bound
// allows ten minutes after the first.
TEST(ShopAlarms, BurstIsBoundedAndTheRestSummedIntoTheNext)
{
    Alarms a;
    std::vector<AwayRider> stale;
    for (int i = 0; i < 50; ++i) {
        a.at(i * 1200); // one cause every 1.2 s
        stale.push_back(rider(i));
        a.tick(stale);
    }
    ASSERT_EQ(a.given.size(), 10);
    for (const Alarm &alarm : std::as_const(a.given))
        EXPECT_EQ(alarm.text, u8("기사 1명 지연"));
    EXPECT_EQ(a.sound.played.size(), 10);
    EXPECT_EQ(a.alarms.HeldCauses(), 40);

    // Nothing more until the first alarm leaves the 10-minute window.
    for (qint64 s = 60; s < 600; s += 1) {
        a.at(s * 1000);
        ASSERT_FALSE(a.tick(stale)) << s;
    }
    a.at(600000);
    const std::optional<Alarm> summed = a.tick(stale);
    ASSERT_TRUE(summed);
    EXPECT_EQ(summed->staleRiders, 40);
    EXPECT_EQ(summed->text, u8("기사 40명 지연"));
    EXPECT_EQ(a.sound.played.size(), 11);
    EXPECT_EQ(a.alarms.HeldCauses(), 0);

    // In no 10-minute window are there more than ten.
    for (const Alarm &from : std::as_const(a.given)) {
        int inWindow = 0;
        for (const Alarm &other : std::as_const(a.given))
            inWindow += other.atMs >= from.atMs && other.atMs < from.atMs + ShopAlarms::WindowMs;
        EXPECT_LE(inWindow, ShopAlarms::MaxAlarms);
    }
    int causes = 0;
    for (const Alarm &alarm : std::as_const(a.given))
        causes += alarm.staleRiders;
    EXPECT_EQ(causes, 50);
}

// The link: only one that was up can be lost, the alarm comes past 10 s and
// once per loss; riders: once per position, again after a new report; causes
// of the same second make one alarm with one sound per kind.
TEST(ShopAlarms, CausesAndGrouping)
{
    Alarms a;
    a.linkChanged(false); // never up: no loss
    a.at(60000);
    EXPECT_FALSE(a.tick());

    a.linkChanged(true);
    a.at(100000);
    a.linkChanged(false);
    a.at(105000);
    a.linkChanged(false); // a failed reconnect does not restart the count
    a.at(110000);
    EXPECT_FALSE(a.tick()); // 10 s exactly: not yet
    a.at(110001);
    const std::vector<AwayRider> three{rider(1), rider(2), rider(3)};
    std::optional<Alarm> alarm = a.tick(three);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->text, u8("서버 연결 끊김 · 기사 3명 지연"));
    EXPECT_EQ(a.sound.played, (QList<AlarmCause>{AlarmCause::LinkLost, AlarmCause::StaleOutside}));
    a.at(200000);
    EXPECT_FALSE(a.tick(three)); // the same loss, the same positions

    // Rider 2 reported and went stale again; the link came back and was lost
    // anew.
    a.linkChanged(true);
    a.linkChanged(false);
    a.at(215000);
    alarm = a.tick({rider(1), rider(2, 150000), rider(3)});
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->text, u8("서버 연결 끊김 · 기사 1명 지연"));
    EXPECT_EQ(alarm->linkLosses, 1);
    EXPECT_EQ(alarm->staleRiders, 1);
}

// Muted, an alarm still comes in words and counts toward the bound; only the
// sound stays off.
TEST(ShopAlarms, MutedAlarmsAreShownWithoutSound)
{
    Alarms a;
    a.alarms.SetMuted(true);
    a.at(1000);
    ASSERT_TRUE(a.tick({rider(1)}));
    EXPECT_EQ(a.given.last().text, u8("기사 1명 지연"));
    EXPECT_TRUE(a.sound.played.isEmpty());
    a.alarms.SetMuted(false);
    a.at(2000);
    ASSERT_TRUE(a.tick({rider(1), rider(2)}));
    EXPECT_EQ(a.sound.played, QList<AlarmCause>{AlarmCause::StaleOutside});
}

// The toggle lives in RIDERTRAK.INI beside the map views, which it leaves as
// they are; without it, the machine's sound device decides.
TEST(ShopAlarms, MuteIsSavedAndRead)
{
    test::ProgramFolder folder;
    const QString ini = QDir(folder.path()).filePath(u8("RIDERTRAK.INI"));
    folder.write(u8("RIDERTRAK.INI"), "[MAP]\nMAXX=316885\n");
    EXPECT_TRUE(ReadAlarmMuted(ini, true));
    EXPECT_FALSE(ReadAlarmMuted(ini, false));
    ASSERT_TRUE(WriteAlarmMuted(ini, true));
    EXPECT_TRUE(ReadAlarmMuted(ini, false));
    ASSERT_TRUE(WriteAlarmMuted(ini, false));
    EXPECT_FALSE(ReadAlarmMuted(ini, true));
    IniFile file(ini);
    file.load();
    EXPECT_EQ(file.readInteger(u8("MAP"), u8("MAXX"), 0), 316885);
    EXPECT_EQ(file.readString(u8("ALARM"), u8("Mute"), QString()), u8("0"));

    folder.write(u8("cards"), " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n");
    EXPECT_TRUE(HasSoundCard(QDir(folder.path()).filePath(u8("cards"))));
    folder.write(u8("none"), "--- no soundcards ---\n");
    EXPECT_FALSE(HasSoundCard(QDir(folder.path()).filePath(u8("none"))));
    EXPECT_FALSE(HasSoundCard(QDir(folder.path()).filePath(u8("missing"))));
}
