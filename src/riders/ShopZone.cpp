#include "riders/ShopZone.h"

#include <algorithm>
#include <cmath>

namespace rt {

ShopZone::Event ShopZone::Observe(int slot, bool inside, qint64 nowMs)
{
    if (slot < 0)
        return Event::None;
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
    if (r.pending != seen) {
        r.pending = seen;
        r.pendingSinceMs = nowMs;
    }
    if (nowMs - r.pendingSinceMs < m_settleMs)
        return Event::None;
    const bool first = r.status.side == Side::Unknown;
    r.status.side = seen;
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

namespace {
QString sinceText(qint64 ms)
{
    const qint64 minutes = std::max<qint64>(0, ms) / 60000;
    if (minutes < 1)
        return {};
    if (minutes < 60)
        return u' ' + QString::number(minutes) + QStringLiteral("분");
    return u' ' + QString::number(minutes / 60) + QStringLiteral("시간");
}
} // namespace

QString ZoneText(ShopZone::Status status, qint64 nowMs)
{
    switch (status.side) {
    case ShopZone::Side::Inside: return QStringLiteral("대기") + sinceText(nowMs - status.sinceMs);
    case ShopZone::Side::Outside:
        if (status.sinceMs >= 0)
            return QStringLiteral("출발") + sinceText(nowMs - status.sinceMs);
        return {};
    case ShopZone::Side::Unknown: break;
    }
    return {};
}

QString DistanceText(double metres)
{
    if (!(metres >= 0) || !std::isfinite(metres))
        return QStringLiteral("-");
    if (metres < 999.5)
        return QString::number(std::llround(metres)) + u'm';
    const double km = metres / 1000.0;
    if (km < 9.95)
        return QString::number(km, 'f', 1) + QStringLiteral("km");
    return QString::number(std::llround(km)) + QStringLiteral("km");
}

} // namespace rt
