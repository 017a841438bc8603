#pragma once

#include "awareness/FeedWatchdog.h"
#include "awareness/LinkLoss.h"
#include "awareness/ListedRiders.h"
#include "awareness/OperatorAlerts.h"
#include "awareness/ShopAlarms.h"
#include "util/Notifier.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace rt {

class Clock;
class RiderBoard;
struct Session;
struct SiteSettings;

// What keeps the operator aware of old positions, a quiet feed and who is
// back at the shop, without a screen of its own: the once-a-second age tick
// over the listed riders with their count, the feed's watchdog and the state
// of the link panel it turns amber, the notifications and the alarms. The
// window shows what it tells through its signals.
class OperatorAwareness : public QObject {
    Q_OBJECT
public:
    struct Context {
        Session &session;
        const SiteSettings &site;
        const Clock &clock;
        RiderBoard &board;
        ListedRiders &riders;
        Notifier &notifier;
        // Writes a line to the diagnostic log.
        std::function<void(const QString &)> log;
        // Gives up the link as a loss, so that the reconnect makes it anew.
        std::function<void()> dropLink;
        // The alarms' loudspeaker (none: silent); whether it starts muted.
        AlarmSound *sound = nullptr;
        bool alarmMuted = false;
        // The feed went silent (true) or spoke again (false), once each.
        std::function<void(bool silent)> feedDelayed = {};
    };

    explicit OperatorAwareness(Context ctx, QObject *parent = nullptr);

    // From the link: every line.
    void LineReceived() { m_watchdog.LineReceived(); }
    // The link panel turned blue (true) or red (false).
    void LinkPanelChanged(bool accepted);

    LinkLook linkLook() const { return m_look; }

    // The once-a-second update of ages, distances and the zone, the count,
    // stale notices and alarms.
    void AgeTimerTimer();
    // The refresh rebuilt the list: the count follows at once.
    void StaffListRebuilt();

    FeedWatchdog &watchdog() { return m_watchdog; }
    OperatorAlerts &alerts() { return m_alerts; }
    ShopAlarms &shopAlarms() { return m_shopAlarms; }
    QTimer &AgeTimer() { return m_ageTimer; }

signals:
    // The link panel's state, at every repaint of it.
    void linkLookShown(rt::LinkLook look);
    // The same, only when it changed (for a screen reader).
    void linkLookChanged(rt::LinkLook look);
    // The count below the list, worked out anew.
    void countChanged(const rt::AgeSummary &summary);
    // An alarm was given now.
    void alarmGiven(const rt::Alarm &alarm);
    // The status bar's words for the last alarm, when they changed: its
    // time and what holds now ("경보 03:01 기사 40명 지연", the riders stale
    // at this tick, not those of the alarm's group), and once the link is
    // up and no listed rider is stale, when that came ("경보 03:01 · 03:05 해소").
    void alarmTextChanged(const QString &text);

private:
    class Silent : public AlarmSound {
    public:
        void Play(AlarmCause) override {}
    };
    void paint(LinkLook look);
    void showAlarmText(bool given, int staleNow);

    Context m_ctx;
    Silent m_silent;
    OperatorAlerts m_alerts;
    ShopAlarms m_shopAlarms;
    FeedWatchdog m_watchdog;
    QTimer m_ageTimer;
    // The one loss of the link that the notices and the alarms both tell of.
    LinkLoss m_linkLoss;
    bool m_signedInSeen = false;
    LinkLook m_look = LinkLook::Down;
    QString m_alarmAt; // "HH:mm" of the last alarm, empty before the first
    bool m_alarmHolds = false;
    QString m_alarmText;
};

} // namespace rt
