/*
 * Keeps each rider seen in this run in a vector indexed by id. Ids are found by phone through an
 * open-addressing slot table that holds each phone's hash beside its id. Ids are given out in
 * order of first use and never removed. A report costs one probe, which adds an unknown phone, and
 * then updates position, distance and, for listed riders once the office is known, the zone.
 */
#include "riders/RiderBoard.h"

#include "util/Clock.h"

#include <algorithm>
#include <cmath>

namespace rt {

// 1024 slots, a power of two, so hash & mask picks a slot; add only ever doubles the table.
RiderBoard::RiderBoard(const Clock &clock) : m_clock(clock), m_slots(1024) {}

int RiderBoard::Find(QAnyStringView phone) const
{
    const quint32 hash = ShortTextHash(phone);
    const size_t mask = m_slots.size() - 1;
    // Linear probing. The table is at most half full, so an empty slot (id -1) always ends the
    // loop, and reaching one means the phone has no id. The stored hash is compared before the
    // text.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.id < 0)
            return -1;
        if (slot.hash == hash && m_riders[size_t(slot.id)].phone.same(phone))
            return slot.id;
    }
}

// In line in Reported: a report pays for no call of its own here.
[[gnu::always_inline]] inline int RiderBoard::lookUp(QAnyStringView phone)
{
    // Same probe as Find, except that an empty slot adds the phone there and then.
    const quint32 hash = ShortTextHash(phone);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.id < 0)
            return add(phone, hash);
        if (slot.hash == hash && m_riders[size_t(slot.id)].phone.same(phone))
            return slot.id;
    }
}

int RiderBoard::Id(QAnyStringView phone) { return lookUp(phone); }

int RiderBoard::add(QAnyStringView phone, quint32 hash)
{
    const int id = int(m_riders.size());
    m_riders.emplace_back().phone.set(phone);
    // The new rider is counted before the check. With 1024 slots the 513th phone (513 × 2 = 1026)
    // doubles the table to 2048. Old slots move by their stored hashes, with no text hashed again.
    if (m_riders.size() * 2 > m_slots.size()) {
        std::vector<Slot> grown(m_slots.size() * 2);
        const size_t mask = grown.size() - 1;
        for (const Slot &slot : m_slots) {
            if (slot.id < 0)
                continue;
            size_t i = slot.hash & mask;
            while (grown[i].id >= 0)
                i = (i + 1) & mask;
            grown[i] = slot;
        }
        m_slots.swap(grown);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].id >= 0)
        i = (i + 1) & mask;
    m_slots[i] = Slot{hash, id};
    return id;
}

int RiderBoard::Reported(QAnyStringView phone, MapPoint at, int state, qint64 ms)
{
    // The one look-up of a report, and the rest worked out in place.
    const int id = lookUp(phone);
    Rider &r = m_riders[size_t(id)];
    r.lastMs = ms;
    r.state = state;
    r.reportedAt = true;
    r.at = at;
    r.metres = m_office.valid ? distanceOf(at) : -1;
    // An unlisted rider's report still moves it and updates its distance, but its zone waits until
    // it is listed again.
    if (r.listed && m_office.valid)
        observe(id, ms);
    return id;
}

int RiderBoard::Stored(QAnyStringView phone)
{
    const int id = Id(phone);
    // Stamped with the board's own clock rather than a passed time; position and state stay as
    // they were.
    m_riders[size_t(id)].lastMs = m_clock.epochMs();
    return id;
}

void RiderBoard::place(Rider &r, MapPoint at)
{
    r.at = at;
    r.metres = distanceOf(at);
}

double RiderBoard::distanceOf(MapPoint p) const
{
    if (!p.valid || !m_office.valid)
        return -1;
    const double dx = double(p.x - m_office.x);
    const double dy = double(p.y - m_office.y);
    // Example: dx 30 and dy 40 give 50 map units; at 2 metres per unit that is 100 m.
    return std::sqrt(dx * dx + dy * dy) * m_metresPerUnit;
}

void RiderBoard::observe(int id, qint64 nowMs)
{
    const Rider &r = m_riders[size_t(id)];
    if (!r.listed || !m_office.valid)
        return;
    // A listed rider without a place on the map loses its zone side and starts afresh once it is
    // placed again.
    if (r.at.valid)
        m_zone.Observe(id, ZoneSettle::inside(r.metres, m_zoneMetres), nowMs);
    else
        m_zone.Forget(id);
}

void RiderBoard::Settle(int id, qint64 nowMs)
{
    if (valid(id))
        observe(id, nowMs);
}

void RiderBoard::Listed(int id, MapPoint rowPosition)
{
    if (!valid(id))
        return;
    Rider &r = m_riders[size_t(id)];
    r.listed = true;
    if (!r.reportedAt)
        place(r, rowPosition);
}

void RiderBoard::Unlisted(int id)
{
    if (!valid(id))
        return;
    m_riders[size_t(id)].listed = false;
    m_zone.Forget(id);
}

void RiderBoard::SetShop(double metresPerUnit, double zoneMetres, qint64 settleMs)
{
    // A scale of zero or below falls back to 1. Distances are recomputed at once, zone sides only
    // at the next observe.
    m_metresPerUnit = metresPerUnit > 0 ? metresPerUnit : 1.0;
    m_zoneMetres = std::max(0.0, zoneMetres);
    m_zone.SetSettleMs(std::max<qint64>(0, settleMs));
    for (Rider &r : m_riders)
        r.metres = distanceOf(r.at);
}

void RiderBoard::SetOffice(MapPoint office)
{
    if (office.valid == m_office.valid && office.x == m_office.x && office.y == m_office.y)
        return;
    m_office = office;
    for (Rider &r : m_riders)
        r.metres = distanceOf(r.at);
}

qint64 RiderBoard::NowMs() const { return m_clock.epochMs(); }

qint64 PositionAgeReading(qint64 lastMs, qint64 nowMs)
{
    if (lastMs < 0)
        return -1;
    // A clock set back shows the report as new, not as from the future.
    const qint64 seconds = std::max<qint64>(0, nowMs - lastMs) / 1000;
    // Example: 9 s reads 0, 42 s reads 42, 125 s reads 120 (2 minutes), 7300 s reads 7200 (2
    // hours).
    if (seconds < 10)
        return 0;
    if (seconds < 60)
        return seconds;
    if (seconds < 3600)
        return seconds / 60 * 60;
    return seconds / 3600 * 3600;
}

QString PositionAgeText(qint64 lastMs, qint64 nowMs)
{
    const qint64 shown = PositionAgeReading(lastMs, nowMs);
    if (shown < 0)
        return QStringLiteral("-");
    if (shown == 0)
        return QStringLiteral("방금");
    if (shown < 60)
        return QString::number(shown) + QStringLiteral("초");
    if (shown < 3600)
        return QString::number(shown / 60) + QStringLiteral("분");
    return QString::number(shown / 3600) + QStringLiteral("시간");
}

} // namespace rt
