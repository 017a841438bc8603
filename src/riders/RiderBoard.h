#pragma once

#include "riders/ShopZone.h"
#include "util/KeptText.h"

#include <QAnyStringView>
#include <QString>

#include <vector>

namespace rt {

class Clock;

// A map position; valid only when both coordinates are positive, as for a
// marker on the map.
struct MapPoint {
    qint64 x = 0;
    qint64 y = 0;
    bool valid = false;
};

// Every rider this run has seen, in one place: what the link reports, what
// the list, the ages, the shop zone, the alarms, the trail, the nearest
// ranking and the history read. The monitor's own memory, never written to
// the staff table or its file, and kept for this run only.
//
// Each phone gets an id, a small number that stays its own for the run, on
// its first report or its first listing. A report costs one look-up of its
// phone; everything else addresses the rider by id.
//
// Per rider: its last position and the time of its last report (the
// monitor's clock), its state, its distance from the office, and its side
// of the zone around the shop with the time of the report that settled it.
// The zone is followed only for listed riders (those the list shows): one
// who is no longer listed (gone off duty) starts afresh when it comes back.
class RiderBoard {
public:
    explicit RiderBoard(const Clock &clock);

    // The id of phone, made on first use (without a report yet). The text is
    // only read during the call; it may refer to a buffer gone afterwards.
    int Id(QAnyStringView phone);
    // -1 when the phone has no id yet.
    int Find(QAnyStringView phone) const;

    // A report of phone was stored at ms (the monitor's clock), with its
    // position (not valid: no place on the map) and state: the distance and
    // the zone follow at once, on the report's time. Returns the rider's id.
    int Reported(QAnyStringView phone, MapPoint at, int state, qint64 ms);
    // A report was stored just now whose position the board does not take
    // (its age only).
    int Stored(QAnyStringView phone);

    int Count() const { return int(m_riders.size()); }
    // The trimmed phone of an id, empty for none.
    QString Phone(int id) const { return valid(id) ? m_riders[size_t(id)].phone.text : QString(); }
    // Milliseconds since the epoch of the last report, -1 when none.
    qint64 LastMs(int id) const { return valid(id) ? m_riders[size_t(id)].lastMs : -1; }
    MapPoint Position(int id) const { return valid(id) ? m_riders[size_t(id)].at : MapPoint{}; }
    // Whether the position came from a report of this run (else from the
    // list's row, or none).
    bool PlacedByReport(int id) const { return valid(id) && m_riders[size_t(id)].reportedAt; }
    // The state of the last report (-1 for none or not a number).
    int State(int id) const { return valid(id) ? m_riders[size_t(id)].state : -1; }
    // Metres from the office, -1 while either position is unknown.
    double Metres(int id) const { return valid(id) ? m_riders[size_t(id)].metres : -1.0; }
    // The side of the zone; unknown while the office is.
    ShopZone::Status Zone(int id) const { return m_office.valid ? m_zone.At(id) : ShopZone::Status{}; }
    bool Waiting(int id) const { return Zone(id).side == ShopZone::Side::Inside; }
    // The delivery runs (departures from the zone) the rider made on day.
    int RunsOn(int id, QDate day) const { return m_zone.RunsOn(id, day); }
    qint64 NowMs() const;

    // The scale of the map's units and the zone around the shop.
    void SetShop(double metresPerUnit, double zoneMetres, qint64 settleMs);
    // The office position, invalid while unknown; every distance follows at
    // once, the zone at the next report or tick.
    void SetOffice(MapPoint office);
    MapPoint Office() const { return m_office; }
    double MetresPerUnit() const { return m_metresPerUnit; }

    // The list's rebuild shows the rider, with the position its row holds;
    // a rider without a report in this run takes that position.
    void Listed(int id, MapPoint rowPosition);
    // The list's rebuild shows the rider again from a row that has not
    // changed: what the board had from it still holds.
    void Relisted(int id)
    {
        if (valid(id))
            m_riders[size_t(id)].listed = true;
    }
    // The list no longer shows the rider.
    void Unlisted(int id);
    // The settle time may run out between two reports: the rider's side at
    // nowMs, for a listed rider once the office is known.
    void Settle(int id, qint64 nowMs);

private:
    struct Rider {
        KeptText phone;
        qint64 lastMs = -1;
        MapPoint at;
        bool reportedAt = false; // at came from a report, not from a row
        bool listed = false;
        int state = -1;
        double metres = -1;
    };
    struct Slot {
        quint32 hash = 0;
        int id = -1;
    };
    bool valid(int id) const { return id >= 0 && size_t(id) < m_riders.size(); }
    int lookUp(QAnyStringView phone);
    int add(QAnyStringView phone, quint32 hash);
    void place(Rider &r, MapPoint at);
    void observe(int id, qint64 nowMs);
    double distanceOf(MapPoint p) const;

    const Clock &m_clock;
    std::vector<Rider> m_riders;
    std::vector<Slot> m_slots; // open addressing, a power of two, at most half full
    MapPoint m_office;
    double m_metresPerUnit = 1.0;
    double m_zoneMetres = 150.0;
    ShopZone m_zone;
};

// The age of a position as the list shows it, rounded down: "방금" under
// 10 s, then "N초", "N분", "N시간"; "-" for no report in this run.
QString PositionAgeText(qint64 lastMs, qint64 nowMs);
// The age that text shows, in seconds: 0 for "방금", 42 for "42초", 120 for
// "2분", 7200 for "2시간"; -1 for "-". Two ages read the same exactly when
// their readings are equal, so a list can tell which texts changed without
// writing them.
qint64 PositionAgeReading(qint64 lastMs, qint64 nowMs);

} // namespace rt
