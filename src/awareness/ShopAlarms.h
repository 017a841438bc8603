#pragma once

#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace rt {

class Clock;

// What an alarm sounds for.
enum class AlarmCause {
    LinkLost,     // the tracking link down for more than 10 s
    StaleOutside, // a listed rider's position gone stale while away from the shop
};

// The loudspeaker, behind a seam like the message boxes: the real one makes
// one short sound per cause, tests keep what was played.
class AlarmSound {
public:
    virtual ~AlarmSound();
    virtual void Play(AlarmCause cause) = 0;
};

// A listed rider whose position is stale while it is away from the shop:
// a number that stays the rider's for the run (its slot in the position
// ages), and when its last position was stored.
struct AwayRider {
    int id = -1;
    qint64 lastMs = -1;
};

// One alarm: how many causes of each kind it stands for, and its text.
struct Alarm {
    qint64 atMs = 0;
    int linkLosses = 0;
    int staleRiders = 0;
    QString text; // "서버 연결 끊김", "기사 3명 지연", or both joined by " · "
};

// Decides when the operator hears an alarm, so that the sounds stay few and
// each one means something:
// - the causes: the link lost for more than 10 s (once per loss, and only a
//   link that was up can be lost), and a listed rider stale while outside
//   the zone (once per position: again only after it has reported since);
// - causes that come in the same second make one alarm with one short sound
//   per kind of cause, its text grouped ("기사 3명 지연");
// - at most MaxAlarms alarms in any WindowMs; causes beyond that are held and
//   summed into the next alarm the bound allows.
// Muted, an alarm is still shown and counted; only the sound stays off.
class ShopAlarms {
public:
    static constexpr int MaxAlarms = 10;
    static constexpr qint64 WindowMs = 10 * 60 * 1000;

    ShopAlarms(AlarmSound &sound, const Clock &clock, bool muted);

    void SetMuted(bool muted) { m_muted = muted; }
    bool Muted() const { return m_muted; }
    // The link has been lost long enough to tell (LinkLoss): a cause for
    // the next alarm.
    void LinkLost() { ++m_heldLink; }
    // Once a second, with the listed riders that are stale now while outside
    // the zone. Returns the alarm given now, if any.
    std::optional<Alarm> Tick(const std::vector<AwayRider> &staleOutside);
    // Causes waiting for the bound to allow the next alarm.
    int HeldCauses() const { return m_heldLink + m_heldStale; }

private:
    AlarmSound &m_sound;
    const Clock &m_clock;
    bool m_muted;
    // Per rider id: the position it sounded for, -1 for none. Thousands of
    // riders go stale at once when the feed stops; each is one look-up.
    std::vector<qint64> m_told;
    int m_heldLink = 0;
    int m_heldStale = 0;
    std::deque<qint64> m_given; // times of the alarms within the window
};

// The mute toggle in "RIDERTRAK.INI" ([ALARM] Mute=1 or 0). Without the key,
// fallback: muted where the machine has no sound device.
bool ReadAlarmMuted(const QString &iniPath, bool fallback);
bool WriteAlarmMuted(const QString &iniPath, bool muted);
// Whether the machine has a sound card, as the kernel lists them in
// cardsFile ("/proc/asound/cards" on Linux).
bool HasSoundCard(const QString &cardsFile);

} // namespace rt
