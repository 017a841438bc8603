#pragma once

#include <QtGlobal>

namespace rt {

// The rule that places a rider towards the zone around the shop, one rider
// at a time: a side counts only once the position has stayed on it for the
// settle time, so a fix that jitters across the edge, or a rider who drives
// through the zone, makes no arrival and no departure. The time of an
// arrival or a departure is when the position first stood on the new side,
// not when the settle time ran out. The list and the day's delivery runs
// both go by it, so that they tell the same day.
struct ZoneSettle {
    enum class Side : unsigned char { Unknown, Inside, Outside };
    enum class Event : unsigned char { None, Arrived, Left };

    Side side = Side::Unknown;
    // The arrival (Inside) or departure (Outside) time; -1 when the side was
    // the rider's first one, seen from outside, so there is no departure.
    qint64 sinceMs = -1;
    Side pending = Side::Unknown;
    qint64 pendingSinceMs = -1;

    // The position was inside (true) or outside the zone at nowMs. A first
    // settled side is an arrival when it is inside, and no event outside.
    Event observe(bool inside, qint64 nowMs, qint64 settleMs)
    {
        const Side seen = inside ? Side::Inside : Side::Outside;
        if (seen == side) {
            // Back on the side it stood on: a crossing that did not last.
            pending = Side::Unknown;
            pendingSinceMs = -1;
            return Event::None;
        }
        if (pending != seen) {
            pending = seen;
            pendingSinceMs = nowMs;
        }
        if (nowMs - pendingSinceMs < settleMs)
            return Event::None;
        const bool first = side == Side::Unknown;
        side = seen;
        sinceMs = first && !inside ? -1 : pendingSinceMs;
        pending = Side::Unknown;
        pendingSinceMs = -1;
        if (inside)
            return Event::Arrived;
        return first ? Event::None : Event::Left;
    }

    // Whether a position this far from the office is in the zone.
    static bool inside(double metres, double zoneMetres) { return metres >= 0 && metres <= zoneMetres; }
};

} // namespace rt
