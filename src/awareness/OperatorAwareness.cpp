/*
 * Runs the operator's awareness on two timers. The watchdog's timer watches the feed for silence,
 * and the once-a-second age timer drives everything else. Each age tick notes the first sign-in,
 * asks LinkLoss whether a loss is due to be told, moves the riders' ages on, and passes the stale
 * riders to the notifications and the shop alarms. It then refreshes the status-bar alarm text.
 * Changes of the link panel repaint the link look and can announce the link's return. The
 * watchdog's hooks read the same session, so its amber delay and the panel's own colours go
 * through the one paint path.
 */
#include "awareness/OperatorAwareness.h"

#include "riders/RiderBoard.h"
#include "util/Clock.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QStringList>

namespace rt {

ListedRiders::~ListedRiders() = default;

// Members initialise in declaration order, so m_ctx and m_silent exist before the alerts, alarms
// and watchdog that refer to them. The site settings are in seconds: a silence of 30 gives the
// watchdog 30000 ms.
OperatorAwareness::OperatorAwareness(Context ctx, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_alerts(m_ctx.notifier, m_ctx.clock, m_ctx.site.notifications),
      m_shopAlarms(m_ctx.sound ? *m_ctx.sound : m_silent, m_ctx.clock, m_ctx.alarmMuted),
      m_watchdog(
          m_ctx.site.feedSilenceSeconds * 1000, m_ctx.site.reconnectAfterSilenceSeconds * 1000,
          FeedWatchdog::Hooks{
              .watching =
                  [this] {
                      const Session &s = m_ctx.session;
                      // A silent feed only counts while signed in, connected, accepted and with at
                      // least one rider listed.
                      return s.SignedIn && s.LinkConnected && s.LinkAccepted && m_ctx.riders.AnyListed();
                  },
              .showDelayed =
                  [this](bool delayed) {
                      if (m_ctx.feedDelayed)
                          m_ctx.feedDelayed(delayed);
                      const Session &s = m_ctx.session;
                      // When the delay ends, the panel goes back to the link's own state, not to
                      // the delayed look.
                      paint(delayed
                                ? LinkLook::Delayed
                                : (s.LinkConnected && s.LinkAccepted ? LinkLook::Accepted : LinkLook::Down));
                  },
              .reconnect =
                  [this](qint64 silentMs) {
                      if (m_ctx.log)
                          m_ctx.log(
                              QStringLiteral("FeedWatchdog: %1초 동안 수신이 없어 서버 연결을 다시 맺습니다.")
                                  .arg(silentMs / 1000));
                      if (m_ctx.dropLink)
                          m_ctx.dropLink();
                  }},
          this)
{
    m_ageTimer.setInterval(1000);
    connect(&m_ageTimer, &QTimer::timeout, this, &OperatorAwareness::AgeTimerTimer);
    m_ageTimer.start();
    // The watchdog does not start its own timer, so it is started here.
    m_watchdog.CheckTimer().start();
}

void OperatorAwareness::paint(LinkLook look)
{
    const bool changed = look != m_look;
    m_look = look;
    // linkLookShown fires on every repaint, linkLookChanged only on a real change, and the
    // notifier is updated each time.
    emit linkLookShown(look);
    if (changed)
        emit linkLookChanged(look);
    m_ctx.notifier.ShowLinkLook(look);
}

void OperatorAwareness::LinkPanelChanged(bool accepted)
{
    // The link's own colours; a delay shown before is over either way.
    paint(accepted ? LinkLook::Accepted : LinkLook::Down);
    // Changed returns true only when a loss that was already told ends, so LinkBack only ever
    // follows a LinkLost notice.
    if (m_linkLoss.Changed(accepted, m_ctx.clock.epochMs()))
        m_alerts.LinkBack();
}

void OperatorAwareness::StaffListRebuilt() { emit countChanged(m_ctx.riders.AgeTick(m_ctx.board.NowMs())); }

void OperatorAwareness::AgeTimerTimer()
{
    // The sign-in is noticed once, at the first tick that sees it, and starts the alerts' quiet
    // minute.
    if (!m_signedInSeen && m_ctx.session.SignedIn) {
        m_signedInSeen = true;
        m_alerts.SignedIn();
    }
    ListedRiders &riders = m_ctx.riders;
    const qint64 nowMs = m_ctx.board.NowMs();
    // DueNow is true once per loss, and that one loss is given to both the notices and the alarm
    // counts.
    if (m_linkLoss.DueNow(nowMs)) {
        m_alerts.LinkLost();
        m_shopAlarms.LinkLost();
    }
    const AgeSummary summary = riders.AgeTick(nowMs);
    emit countChanged(summary);
    QList<StaleRider> stale;
    std::vector<AwayRider> away;
    stale.reserve(summary.staleRows.size());
    for (int row : summary.staleRows) {
        const qint64 lastMs = riders.LastMs(row);
        stale.append({riders.PhoneAt(row), riders.NameAt(row), lastMs});
        // A rider waiting at the shop may well be silent; one out on the road
        // may need the operator.
        if (!riders.IsWaiting(row))
            away.push_back({riders.SlotAt(row), lastMs});
    }
    m_alerts.Tick(stale);
    const std::optional<Alarm> alarm = m_shopAlarms.Tick(away);
    if (alarm)
        emit alarmGiven(*alarm);
    // This is called on every tick, even with no alarm, so the held text follows the present link
    // and stale count.
    showAlarmText(alarm.has_value(), summary.stale);
}

void OperatorAwareness::showAlarmText(bool given, int staleNow)
{
    const QString hhmm = m_ctx.clock.now().toString(QStringLiteral("HH:mm"));
    if (given) {
        m_alarmAt = hhmm;
        m_alarmHolds = true;
    }
    // Before the first alarm, or after one has cleared, nothing is shown or changed.
    if (!m_alarmHolds)
        return;
    const Session &s = m_ctx.session;
    QStringList now;
    if (!(s.LinkConnected && s.LinkAccepted))
        now << QStringLiteral("서버 연결 끊김");
    if (staleNow > 0)
        now << QStringLiteral("기사 %1명 지연").arg(staleNow);
    QString text = QStringLiteral("경보 ") + m_alarmAt;
    // Suppose an alarm came at 03:01, and at 03:05 the link is up and no rider is stale. The text
    // becomes the cleared form and the hold ends, so later ticks return early.
    if (now.isEmpty()) {
        m_alarmHolds = false;
        text += QStringLiteral(" · ") + hhmm + QStringLiteral(" 해소");
    } else {
        text += u' ' + now.join(QStringLiteral(" · "));
    }
    // The signal fires only when the words actually differ.
    if (text == m_alarmText)
        return;
    m_alarmText = text;
    emit alarmTextChanged(text);
}

} // namespace rt
