#include "awareness/OperatorAlerts.h"

#include "util/Clock.h"

#include <QSet>

namespace rt {

Notifier::~Notifier() = default;

OperatorAlerts::OperatorAlerts(Notifier &notifier, const Clock &clock, bool enabled)
    : m_notifier(notifier), m_clock(clock), m_enabled(enabled)
{
}

void OperatorAlerts::notify(const QString &title, const QString &text)
{
    if (m_enabled)
        m_notifier.Notify(title, text);
}

void OperatorAlerts::SignedIn() { m_signedInMs = m_clock.epochMs(); }

void OperatorAlerts::LinkBack()
{
    notify(QStringLiteral("서버 연결 복구"), QStringLiteral("추적 서버와 다시 연결되었습니다."));
}

void OperatorAlerts::LinkLost()
{
    notify(QStringLiteral("서버 연결 끊김"),
           QStringLiteral("추적 서버와의 연결이 끊겼습니다. 다시 연결하는 중입니다."));
}

void OperatorAlerts::Tick(const QList<StaleRider> &staleNow)
{
    const qint64 now = m_clock.epochMs();

    const bool quiet = m_signedInMs < 0 || now - m_signedInMs < QuietAfterSignInMs;
    QSet<QString> staleSet;
    staleSet.reserve(staleNow.size());
    for (const StaleRider &r : staleNow) {
        staleSet.insert(r.phone);
        const auto told = m_told.constFind(r.phone);
        if (told != m_told.cend() && told.value() == r.lastMs)
            continue; // told already, and no report since
        if (quiet) {
            m_told.insert(r.phone, r.lastMs);
            continue;
        }
        // A whole list goes stale in one tick when the feed stops: one look-up
        // per rider, not a scan of everything already waiting.
        const auto waiting = m_pendingLastMs.constFind(r.phone);
        if (waiting != m_pendingLastMs.cend() && waiting.value() == r.lastMs)
            continue;
        if (m_pending.isEmpty())
            m_pendingSinceMs = now;
        m_pending.append(r);
        m_pendingLastMs.insert(r.phone, r.lastMs);
    }
    if (m_pending.isEmpty() || now - m_pendingSinceMs < StaleBatchMs)
        return;

    // Riders that reported again while the notice waited are left out.
    QStringList names;
    for (const StaleRider &r : std::as_const(m_pending)) {
        if (!staleSet.contains(r.phone))
            continue;
        m_told.insert(r.phone, r.lastMs);
        // A notice shows on the desktop, where anyone passing may read it:
        // a rider is named by name only, never by phone number.
        names << (r.name.trimmed().isEmpty() ? QStringLiteral("이름 없는 기사") : r.name);
    }
    m_pending.clear();
    m_pendingLastMs.clear();
    m_pendingSinceMs = -1;
    if (names.isEmpty())
        return;
    constexpr int kShown = 5;
    QString text = names.mid(0, kShown).join(QStringLiteral(", "));
    if (names.size() > kShown)
        text += QStringLiteral(" 외 %1명").arg(names.size() - kShown);
    notify(QStringLiteral("위치 지연 %1명").arg(names.size()),
           text + QStringLiteral(": 위치 보고가 끊겼습니다."));
}

} // namespace rt
