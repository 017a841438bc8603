#pragma once

#include "app/ShopAlarms.h"
#include "link/FeedWatchdog.h"
#include "staff/PositionAges.h"
#include "staff/StaffGridModel.h"
#include "util/Notifier.h"
#include "util/OperatorAlerts.h"

#include <QColor>
#include <QObject>
#include <QTimer>

#include <functional>

class QLabel;

namespace rt {

class Clock;
class DiagnosticLog;
class StaffPanel;
struct Session;
struct SiteSettings;

QColor LinkLookColour(LinkLook look);
QString LinkLookCaption(LinkLook look);

// What keeps the operator aware of old positions, a quiet feed and who is
// back at the shop: the position ages behind the grid's worked-out columns
// and their once-a-second update with the count below the list, the feed's
// watchdog with the amber link panel, the notifications and the alarms.
class OperatorAwareness : public QObject {
public:
    struct Context {
        Session &session;
        const SiteSettings &site;
        const Clock &clock;
        const DiagnosticLog &log;
        StaffPanel &staff;
        QLabel &pnlconnect;
        Notifier &notifier;
        // Gives up the link as a loss, so that the reconnect makes it anew.
        std::function<void()> dropLink;
        // The alarms' loudspeaker (none: silent) and where an alarm's text is
        // shown; whether the sound starts muted.
        AlarmSound *sound = nullptr;
        std::function<void(const Alarm &)> showAlarm = {};
        bool alarmMuted = false;
        // The feed went silent (true) or spoke again (false), once each.
        std::function<void(bool silent)> feedDelayed = {};
    };

    explicit OperatorAwareness(Context ctx, QObject *parent = nullptr);

    // From the link.
    void LineReceived() { m_watchdog.LineReceived(); }
    void StaffStored(QStringView phone) { m_ages.Stored(phone); }
    // The link panel turned blue (true) or red (false).
    void LinkPanelChanged(bool accepted);

    // The once-a-second update of ages, distances and the zone, the count,
    // stale notices and alarms.
    void AgeTimerTimer();
    // The refresh rebuilt the list: the count follows at once.
    void StaffListRebuilt();

    PositionAges &ages() { return m_ages; }
    FeedWatchdog &watchdog() { return m_watchdog; }
    OperatorAlerts &alerts() { return m_alerts; }
    ShopAlarms &shopAlarms() { return m_shopAlarms; }
    QTimer &AgeTimer() { return m_ageTimer; }

private:
    class Silent : public AlarmSound {
    public:
        void Play(AlarmCause) override {}
    };
    void paint(LinkLook look);
    void paintCount(const StaffGridModel::AgeSummary &summary);

    Context m_ctx;
    Silent m_silent;
    PositionAges m_ages;
    OperatorAlerts m_alerts;
    ShopAlarms m_shopAlarms;
    FeedWatchdog m_watchdog;
    QTimer m_ageTimer;
    bool m_signedInSeen = false;
};

} // namespace rt
