/*
 * Keeps each rider's zone status, its ZoneSettle state and its run count for one day, in a vector
 * indexed by board id and grown on demand by Observe. ZoneSettle decides the side; this code
 * copies it into the status and counts a run on each departure. It also formats the zone, runs and
 * distance columns.
 */
#include "riders/ShopZone.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace rt {

ShopZone::Event ShopZone::Observe(int slot, bool inside, qint64 nowMs)
{
    if (slot < 0)
        return Event::None;
    // Ids are small and dense, so the vector simply grows up to the slot.
    if (size_t(slot) >= m_riders.size())
        m_riders.resize(size_t(slot) + 1);
    Rider &r = m_riders[size_t(slot)];
    const Event event = r.settle.observe(inside, nowMs, m_settleMs);
    r.status = Status{r.settle.side, r.settle.sinceMs};
    if (event == Event::Left) {
        // A run is counted on the day it started; Forget keeps the count,
        // as a rider who loses the fix for a moment made the runs all the same.
        const QDate day = QDateTime::fromMSecsSinceEpoch(r.settle.sinceMs).date();
        if (day != r.runsDay) {
            r.runsDay = day;
            r.runs = 0;
        }
        ++r.runs;
    }
    return event;
}

void ShopZone::Forget(int slot)
{
    if (slot >= 0 && size_t(slot) < m_riders.size()) {
        Rider &r = m_riders[size_t(slot)];
        r.status = Status{};
        r.settle = ZoneSettle{};
    }
}

qint64 ZoneMinutesReading(ShopZone::Status status, qint64 nowMs)
{
    // Outside is timed only for a departure. A first side seen from outside has sinceMs -1 and
    // shows no time.
    const bool timed = status.side == ShopZone::Side::Inside ||
                       (status.side == ShopZone::Side::Outside && status.sinceMs >= 0);
    if (!timed)
        return -1;
    const qint64 minutes = std::max<qint64>(0, nowMs - status.sinceMs) / 60000;
    // Example: 45 minutes reads 45; 135 minutes reads 120.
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

QString RunsText(int runs) { return runs >= 0 ? QStringLiteral("오늘 배달 %1회").arg(runs) : QString(); }

QString DistanceText(double metres)
{
    if (!(metres >= 0) || !std::isfinite(metres))
        return QStringLiteral("-");
    // NaN fails metres >= 0 above. 999.4 shows 999m, but 999.6 would round to 1000m, so it goes on
    // to show 1.0km.
    if (metres < 999.5)
        return QString::number(std::llround(metres)) + u'm';
    const double km = metres / 1000.0;
    // 9.94 km shows 9.9km. From 9.95 the one decimal would read 10.0, so whole kilometres are
    // shown instead.
    if (km < 9.95)
        return QString::number(km, 'f', 1) + QStringLiteral("km");
    return QString::number(std::llround(km)) + QStringLiteral("km");
}

} // namespace rt
