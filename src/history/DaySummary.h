#pragma once

#include "history/DayRecord.h"

#include <QString>

#include <array>
#include <vector>

namespace rt {

// How a day's figures are reckoned, from site.ini.
struct SummaryRules {
    qint64 staleAfterMs = 60'000;  // [monitor] StaleAfterSeconds: a longer gap is not online time
    double maxSpeedKmh = 120;      // [history] MaxSpeedKmh: a faster jump is a fix error, not a ride
    double metresPerUnit = 1;      // [map] MetresPerUnit
    double stopRadiusMetres = 50;  // a stop: this close to where it began...
    qint64 stopMinMs = 3 * 60'000; // ...for at least this long
    double zoneMetres = 150;       // [shop] ZoneMetres: the zone around the office
    qint64 zoneSettleMs = 20'000;  // [shop] ZoneSettleSeconds
};

// Where the office stood from ms on, as the day's events tell it.
struct OfficeAt {
    qint64 ms = 0;
    int x = 0;
    int y = 0;
};
// The office positions of a day's events (in time order), fixes only.
std::vector<OfficeAt> OfficesOf(const std::vector<DayEvent> &events);

// A rider's delivery runs of a day: a run is one trip out of the shop zone
// and back, from a settled departure to the next settled arrival, by the
// zone rule the list goes by (ZoneSettle) and the office of the time.
struct DeliveryRuns {
    bool known = false;  // the day had an office position: without one there is no zone
    int runs = 0;        // departures, open ones included
    int open = 0;        // a run still out at the rider's last report
    qint64 closedMs = 0; // the runs that came back, together
    qint64 longestMs = 0;
    qint64 waitingMs = 0; // time in the zone between arrivals and departures
    int closed() const { return runs - open; }
    qint64 averageMs() const { return closed() > 0 ? closedMs / closed() : 0; }
};
DeliveryRuns CountRuns(const std::vector<TrackPoint> &points, const std::vector<OfficeAt> &offices,
                       const SummaryRules &rules);

// One rider's day in figures.
struct RiderSummary {
    QString name;
    QString phone;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    qint64 onlineMs = 0; // time with state 1 between reports closer than staleAfterMs
    double distanceKm = 0;
    int stops = 0;
    qint64 longestSilenceMs = 0; // the longest gap between two reports
    qint64 silenceStartMs = 0;   // when it began (0 when there was no gap)
    DeliveryRuns runs;
};

// A stop of a rider: where it began, and from when until when.
struct TrackStop {
    qint64 fromMs = 0;
    qint64 untilMs = 0;
    int x = 0;
    int y = 0;
};

// Figures of one rider's reports of a day, in time order. Positions with X
// or Y at or below 0 (no fix) are left out of the distance and the stops.
// The stops counted are added to stops when it is given; the runs are
// counted towards offices (none: not known).
RiderSummary SummariseRider(const RiderTrack &track, const SummaryRules &rules,
                            std::vector<TrackStop> *stops = nullptr,
                            const std::vector<OfficeAt> &offices = {});

// The chart of a day: riders online in each minute, and the link's spells
// of being lost or silent.
struct DayChart {
    static constexpr int Minutes = 24 * 60;
    std::array<int, Minutes> online{};
    struct Spell {
        qint64 startMs;
        qint64 endMs;
        bool lost; // lost (true) or silent (false)
    };
    std::vector<Spell> spells;

    // Counts the rider in every minute it was online (a report with state
    // 1, and the time to the next report when that came within staleAfterMs).
    void addRider(const RiderTrack &track, qint64 dayStartMs, const SummaryRules &rules);
    // Spells from the events; one still open ends at endMs.
    void addEvents(const std::vector<DayEvent> &events, qint64 endMs);
};

// The whole day: a row per rider (in the record's order) and the chart.
struct DaySummary {
    std::vector<RiderSummary> rows;
    DayChart chart;
};
DaySummary SummariseDay(const DayRecord &record, const SummaryRules &rules, qint64 endMs);

} // namespace rt
