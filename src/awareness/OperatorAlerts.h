#pragma once

#include "util/Notifier.h"

#include <QHash>
#include <QList>
#include <QString>

namespace rt {

class Clock;

// A listed rider whose last position has grown old.
struct StaleRider {
    QString phone;
    QString name;
    qint64 lastMs = -1; // when its last position was stored
};

// Decides which desktop notifications the operator gets, so that they tell
// something without flapping:
// - the link lost for more than 10 s, once per loss, and its return after
//   such a notice;
// - riders gone stale: all that went stale within 5 s in one notice, none
//   again for a rider until it has reported again, and none in the first
//   minute after the sign-in (the list is still filling).
class OperatorAlerts {
public:
    static constexpr qint64 StaleBatchMs = 5000;
    static constexpr qint64 QuietAfterSignInMs = 60000;

    OperatorAlerts(Notifier &notifier, const Clock &clock, bool enabled);

    void SignedIn();
    // The link has been lost long enough to tell (LinkLoss), and is back
    // after such a loss.
    void LinkLost();
    void LinkBack();
    // Once a second, with the riders that are stale now.
    void Tick(const QList<StaleRider> &staleNow);

private:
    void notify(const QString &title, const QString &text);

    Notifier &m_notifier;
    const Clock &m_clock;
    bool m_enabled;
    qint64 m_signedInMs = -1;
    QHash<QString, qint64> m_told; // phone -> the position it was told about
    QList<StaleRider> m_pending;
    QHash<QString, qint64> m_pendingLastMs; // phone: the report time waiting in m_pending
    qint64 m_pendingSinceMs = -1;
};

} // namespace rt
