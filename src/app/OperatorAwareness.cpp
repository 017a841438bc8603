/*
 * Keeps the operator told of old positions and a quiet feed, through the link panel, the count
 * below the staff list, notifications and shop alarms. The constructor gives the watchdog its
 * three hooks and starts a one-second timer. Each AgeTimerTimer tick then asks the grid for fresh
 * ages and passes its stale rows to the alerts and alarms. LinkPanelChanged and the watchdog's
 * delay hook both repaint the panel through paint, which also tells the notifier.
 */
#include "app/OperatorAwareness.h"

#include "staff/StaffPanel.h"
#include "ui_staffpanel.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QLabel>

namespace rt {

QColor LinkLookColour(LinkLook look)
{
    switch (look) {
    case LinkLook::Accepted: return QColor(Qt::blue);
    case LinkLook::Delayed: return QColor(255, 176, 0); // amber
    case LinkLook::Down: break;
    }
    // Down, and any value outside the enum, end up red.
    return QColor(Qt::red);
}

QString LinkLookCaption(LinkLook look)
{
    // Accepted and Down share one caption and differ only by colour.
    return look == LinkLook::Delayed ? QStringLiteral("수신지연") : QStringLiteral("서버연결");
}

// The initialisers read m_ctx after the move, which works only because m_ctx is declared first;
// m_silent, declared before m_shopAlarms, stands in when no sound is given.
OperatorAwareness::OperatorAwareness(Context ctx, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_ages(m_ctx.clock),
      m_alerts(m_ctx.notifier, m_ctx.clock, m_ctx.site.notifications),
      m_shopAlarms(m_ctx.sound ? *m_ctx.sound : m_silent, m_ctx.clock, m_ctx.alarmMuted),
      m_watchdog(
          m_ctx.site.feedSilenceSeconds * 1000, m_ctx.site.reconnectAfterSilenceSeconds * 1000,
          FeedWatchdog::Hooks{
              [this] {
                  const Session &s = m_ctx.session;
                  // The watchdog only counts silence while signed in, connected, accepted and with
                  // a phone in the first list row.
                  return s.SignedIn && s.LinkConnected && s.LinkAccepted &&
                         !m_ctx.staff.grid().Cells(2, 1).isEmpty();
              },
              [this](bool delayed) {
                  if (m_ctx.feedDelayed)
                      m_ctx.feedDelayed(delayed);
                  const Session &s = m_ctx.session;
                  // When the delay ends the panel goes back to blue or red from the session, not
                  // to the look it had before.
                  paint(delayed ? LinkLook::Delayed
                                : (s.LinkConnected && s.LinkAccepted ? LinkLook::Accepted : LinkLook::Down));
              },
              [this](qint64 silentMs) {
                  // Integer division: 95500 ms of silence is logged as 95 seconds.
                  m_ctx.log.WriteLog(
                      QStringLiteral("FeedWatchdog: %1초 동안 수신이 없어 서버 연결을 다시 맺습니다.")
                          .arg(silentMs / 1000));
                  // Without dropLink the silence is only logged.
                  if (m_ctx.dropLink)
                      m_ctx.dropLink();
              }},
          this)
{
    m_ctx.staff.grid().SetAges(&m_ages, m_ctx.site.staleAfterSeconds);
    // Seconds become milliseconds in qint64, so a large setting cannot overflow int.
    m_ctx.staff.grid().SetShop(m_ctx.site.metresPerUnit, m_ctx.site.zoneMetres,
                               qint64(m_ctx.site.zoneSettleSeconds) * 1000);
    m_ageTimer.setInterval(1000);
    connect(&m_ageTimer, &QTimer::timeout, this, &OperatorAwareness::AgeTimerTimer);
    m_ageTimer.start();
    m_watchdog.CheckTimer().start();
}

void OperatorAwareness::paint(LinkLook look)
{
    QLabel &panel = m_ctx.pnlconnect;
    QPalette p = panel.palette();
    p.setColor(QPalette::Window, LinkLookColour(look));
    p.setColor(QPalette::WindowText, QColor(Qt::yellow));
    panel.setPalette(p);
    panel.setText(LinkLookCaption(look));
    m_ctx.notifier.ShowLinkLook(look);
}

void OperatorAwareness::LinkPanelChanged(bool accepted)
{
    // The link's own colours; a delay shown before is over either way.
    paint(accepted ? LinkLook::Accepted : LinkLook::Down);
    m_alerts.LinkChanged(accepted);
    m_shopAlarms.LinkChanged(accepted);
}

void OperatorAwareness::paintCount(const StaffGridModel::AgeSummary &summary)
{
    m_ctx.staff.SetCount(StaffCountText(summary));
}

// The count follows a rebuild at once instead of waiting up to a second for the timer.
void OperatorAwareness::StaffListRebuilt() { paintCount(m_ctx.staff.grid().AgeTick(m_ages.NowMs())); }

void OperatorAwareness::AgeTimerTimer()
{
    // The alerts hear of a sign-in only once per object, on the first tick that sees SignedIn.
    if (!m_signedInSeen && m_ctx.session.SignedIn) {
        m_signedInSeen = true;
        m_alerts.SignedIn();
    }
    StaffGridModel &grid = m_ctx.staff.grid();
    const StaffGridModel::AgeSummary summary = grid.AgeTick(m_ages.NowMs());
    paintCount(summary);
    QList<StaleRider> stale;
    std::vector<AwayRider> away;
    stale.reserve(summary.staleRows.size());
    // Every stale row goes to the alerts, but only riders not waiting at the shop go to the
    // alarms.
    for (int row : summary.staleRows) {
        const qint64 lastMs = grid.LastMs(row);
        stale.append({grid.Cells(2, row), grid.Cells(1, row), lastMs});
        // A rider waiting at the shop may well be silent; one out on the road
        // may need the operator.
        if (!grid.IsWaiting(row))
            away.push_back({grid.SlotAt(row), lastMs});
    }
    m_alerts.Tick(stale);
    // An alarm is shown only when Tick returns one and showAlarm is set.
    if (const std::optional<Alarm> alarm = m_shopAlarms.Tick(away); alarm && m_ctx.showAlarm)
        m_ctx.showAlarm(*alarm);
}

} // namespace rt
