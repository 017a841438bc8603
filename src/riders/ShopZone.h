#pragma once

#include "util/ZoneSettle.h"

#include <QDate>
#include <QString>

#include <vector>

namespace rt {

// Where each listed rider stands towards the zone around the shop, and
// since when: who is back and waiting, and how long ago the others left.
//
// The sides settle as ZoneSettle rules.
//
// Riders are addressed by their ids on the rider board, which stay theirs
// for the run. Nothing here is kept beyond the run.
class ShopZone {
public:
    using Side = ZoneSettle::Side;
    using Event = ZoneSettle::Event;
    struct Status {
        Side side = Side::Unknown;
        // The arrival (Inside) or departure (Outside) time; -1 when the side
        // was the rider's first one, seen from outside, so there is no
        // departure to tell of.
        qint64 sinceMs = -1;
    };

    explicit ShopZone(qint64 settleMs = 20000) : m_settleMs(settleMs) {}
    void SetSettleMs(qint64 settleMs) { m_settleMs = settleMs; }

    // A listed rider's position was inside (true) or outside the zone at
    // nowMs. A rider's first settled side is an arrival when it is inside,
    // and no event when it is outside.
    Event Observe(int slot, bool inside, qint64 nowMs);
    // The rider is no longer listed (it went off duty) or its position can
    // no longer be placed: what was known goes, and it starts afresh.
    void Forget(int slot);
    Status At(int slot) const
    {
        return slot >= 0 && size_t(slot) < m_riders.size() ? m_riders[size_t(slot)].status : Status{};
    }
    bool Waiting(int slot) const { return At(slot).side == Side::Inside; }
    // The departures the rider made on day (local time) in this run: the
    // delivery runs of "오늘 배달 7회".
    int RunsOn(int slot, QDate day) const
    {
        return slot >= 0 && size_t(slot) < m_riders.size() && m_riders[size_t(slot)].runsDay == day
                   ? m_riders[size_t(slot)].runs
                   : 0;
    }

private:
    struct Rider {
        Status status;
        ZoneSettle settle;
        QDate runsDay;
        int runs = 0;
    };
    qint64 m_settleMs;
    std::vector<Rider> m_riders;
};

// The zone column's text: "대기" with the time since the arrival, the time
// since the departure after "출발", rounded down ("대기", "대기 4분",
// "출발 1시간" ...); empty while the side is unknown or the rider has not
// left the zone in this run.
QString ZoneText(ShopZone::Status status, qint64 nowMs);
// The time since the arrival or departure that text shows, in minutes (0
// for none yet, 4 for " 4분", 60 for " 1시간"); -1 where it shows no time.
// Equal readings of the same side read the same.
qint64 ZoneMinutesReading(ShopZone::Status status, qint64 nowMs);

// "오늘 배달 7회", the runs of the chosen rider in its details; empty while
// the zone is not known (-1).
QString RunsText(int runs);

// A distance as the list shows it: whole metres under 1 km ("85m"), then
// kilometres with one decimal under 10 km ("1.2km"), whole kilometres beyond
// ("12km"); "-" for an unknown distance (negative).
QString DistanceText(double metres);

} // namespace rt
