#pragma once

#include "link/FeedWatchdog.h"
#include "staff/PositionAges.h"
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

// What keeps the operator aware of old positions and a quiet feed: the
// position ages behind the grid's age column and their once-a-second update,
// the feed's watchdog with the amber link panel, and the notifications.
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
        // The feed went silent (true) or spoke again (false), once each.
        std::function<void(bool silent)> feedDelayed = {};
    };

    explicit OperatorAwareness(Context ctx, QObject *parent = nullptr);

    // From the link.
    void LineReceived() { m_watchdog.LineReceived(); }
    void StaffStored(QStringView phone) { m_ages.Stored(phone); }
    // The link panel turned blue (true) or red (false).
    void LinkPanelChanged(bool accepted);

    // The once-a-second update of ages, count tooltip and stale notices.
    void AgeTimerTimer();

    PositionAges &ages() { return m_ages; }
    FeedWatchdog &watchdog() { return m_watchdog; }
    OperatorAlerts &alerts() { return m_alerts; }
    QTimer &AgeTimer() { return m_ageTimer; }

private:
    void paint(LinkLook look);

    Context m_ctx;
    PositionAges m_ages;
    OperatorAlerts m_alerts;
    FeedWatchdog m_watchdog;
    QTimer m_ageTimer;
    bool m_signedInSeen = false;
};

} // namespace rt
