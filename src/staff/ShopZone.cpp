/*
 * Tracks, for each rider slot, which side of the shop's zone the rider stands on, and accepts a
 * crossing only after it has lasted the settle time. It also turns that side, and how long the
 * rider has held it, into the status text the staff grid shows, and turns metres into the distance
 * text.
 */
#include "staff/ShopZone.h"

#include <algorithm>
#include <cmath>

namespace rt {

ShopZone::Event ShopZone::Observe(int slot, bool inside, qint64 nowMs)
{
    if (slot < 0)
        return Event::None;
    // Slots grow on first sight; a slot never seen reads as Unknown with no pending side.
    if (size_t(slot) >= m_riders.size())
        m_riders.resize(size_t(slot) + 1);
    Rider &r = m_riders[size_t(slot)];
    const Side seen = inside ? Side::Inside : Side::Outside;
    if (seen == r.status.side) {
        // Back on the side it stood on: a crossing that did not last.
        r.pending = Side::Unknown;
        r.pendingSinceMs = -1;
        return Event::None;
    }
    // The settle clock starts at the first report from the new side; later reports from that side
    // do not restart it.
    if (r.pending != seen) {
        r.pending = seen;
        r.pendingSinceMs = nowMs;
    }
    // With a 30000 ms settle time, a rider inside who reports outside at 1000 and again at 40000
    // is moved out on the second report, timed from 1000.
    if (nowMs - r.pendingSinceMs < m_settleMs)
        return Event::None;
    const bool first = r.status.side == Side::Unknown;
    r.status.side = seen;
    // A first placement outside has no known leaving time, so it stays untimed and raises no Left;
    // a first placement inside still counts as an arrival.
    r.status.sinceMs = first && !inside ? -1 : r.pendingSinceMs;
    r.pending = Side::Unknown;
    r.pendingSinceMs = -1;
    if (inside)
        return Event::Arrived;
    return first ? Event::None : Event::Left;
}

void ShopZone::Forget(int slot)
{
    if (slot >= 0 && size_t(slot) < m_riders.size())
        m_riders[size_t(slot)] = Rider{};
}

qint64 ZoneMinutesReading(ShopZone::Status status, qint64 nowMs)
{
    const bool timed = status.side == ShopZone::Side::Inside ||
                       (status.side == ShopZone::Side::Outside && status.sinceMs >= 0);
    if (!timed)
        return -1;
    // Elapsed time is floored to minutes, and from an hour on to whole hours: 125 minutes reads
    // 120. A clock behind sinceMs reads 0.
    const qint64 minutes = std::max<qint64>(0, nowMs - status.sinceMs) / 60000;
    return minutes < 60 ? minutes : minutes / 60 * 60;
}

QString ZoneText(ShopZone::Status status, qint64 nowMs)
{
    const qint64 minutes = ZoneMinutesReading(status, nowMs);
    if (minutes < 0)
        return {};
    const QString since = minutes < 1    ? QString()
                          : minutes < 60 ? u' ' + QString::number(minutes) + QStringLiteral("분")
                                         : u' ' + QString::number(minutes / 60) + QStringLiteral("시간");
    return (status.side == ShopZone::Side::Inside ? QStringLiteral("대기") : QStringLiteral("출발")) + since;
}

QString DistanceText(double metres)
{
    // NaN fails the comparison, so it prints "-" as well.
    if (!(metres >= 0) || !std::isfinite(metres))
        return QStringLiteral("-");
    // 999.5 m would round to "1000m", so it goes to kilometres instead (999.6 m reads "1.0km").
    // Likewise 9.95 km and up would print "10.0km", so it is rounded to whole kilometres.
    if (metres < 999.5)
        return QString::number(std::llround(metres)) + u'm';
    const double km = metres / 1000.0;
    if (km < 9.95)
        return QString::number(km, 'f', 1) + QStringLiteral("km");
    return QString::number(std::llround(km)) + QStringLiteral("km");
}

} // namespace rt
