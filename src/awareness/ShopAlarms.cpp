/*
 * Turns stale-away riders and told link losses into few, grouped alarms. Each tick, a rider counts
 * once per stored position, keyed by its slot id. Alarm times older than the window are dropped,
 * and an alarm is given only while causes are held and fewer than MaxAlarms remain in the window.
 * The file also reads and writes the mute key in the INI file, and checks a sound-card list.
 */
#include "awareness/ShopAlarms.h"

#include "util/Clock.h"
#include "util/IniFile.h"

#include <QFile>
#include <QStringList>

namespace rt {

AlarmSound::~AlarmSound() = default;

ShopAlarms::ShopAlarms(AlarmSound &sound, const Clock &clock, bool muted)
    : m_sound(sound), m_clock(clock), m_muted(muted)
{
}

std::optional<Alarm> ShopAlarms::Tick(const std::vector<AwayRider> &staleOutside)
{
    const qint64 now = m_clock.epochMs();
    for (const AwayRider &r : staleOutside) {
        // A negative id has no slot and is skipped.
        if (r.id < 0)
            continue;
        if (size_t(r.id) >= m_told.size())
            m_told.resize(size_t(r.id) + 1, -1);
        qint64 &told = m_told[size_t(r.id)];
        // The same lastMs was already counted; the rider counts again only after a new position.
        if (told == r.lastMs)
            continue;
        told = r.lastMs;
        ++m_heldStale;
    }
    // With a window of 600000, an alarm at 1000 is dropped once now reaches 601000.
    while (!m_given.empty() && m_given.front() <= now - WindowMs)
        m_given.pop_front();
    // At the bound, the causes stay held and are summed into the next allowed alarm.
    if (HeldCauses() == 0 || int(m_given.size()) >= MaxAlarms)
        return std::nullopt;

    Alarm alarm;
    alarm.atMs = now;
    // exchange hands the held counts to the alarm and clears them.
    alarm.linkLosses = std::exchange(m_heldLink, 0);
    alarm.staleRiders = std::exchange(m_heldStale, 0);
    QStringList parts;
    if (alarm.linkLosses == 1)
        parts << QStringLiteral("서버 연결 끊김");
    else if (alarm.linkLosses > 1)
        parts << QStringLiteral("서버 연결 끊김 %1회").arg(alarm.linkLosses);
    if (alarm.staleRiders > 0)
        parts << QStringLiteral("기사 %1명 지연").arg(alarm.staleRiders);
    alarm.text = parts.join(QStringLiteral(" · "));
    m_given.push_back(now);
    // A muted alarm is still returned and still counts toward the bound.
    if (!m_muted) {
        if (alarm.linkLosses > 0)
            m_sound.Play(AlarmCause::LinkLost);
        if (alarm.staleRiders > 0)
            m_sound.Play(AlarmCause::StaleOutside);
    }
    return alarm;
}

namespace {
const QString kSection = QStringLiteral("ALARM");
const QString kMute = QStringLiteral("Mute");
} // namespace

bool ReadAlarmMuted(const QString &iniPath, bool fallback)
{
    IniFile ini(iniPath);
    ini.load();
    // Without the key the fallback applies; any nonzero value means muted.
    return ini.readInteger(kSection, kMute, fallback ? 1 : 0) != 0;
}

bool WriteAlarmMuted(const QString &iniPath, bool muted)
{
    IniFile ini(iniPath);
    ini.load();
    ini.setInteger(kSection, kMute, muted ? 1 : 0);
    return ini.save();
}

bool HasSoundCard(const QString &cardsFile)
{
    QFile f(cardsFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // At most 64 KiB are read; an empty list or the kernel's "no soundcards" means none.
    const QByteArray text = f.read(64 * 1024).trimmed();
    return !text.isEmpty() && !text.contains("no soundcards");
}

} // namespace rt
