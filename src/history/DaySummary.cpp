#include "history/DaySummary.h"

#include "util/ZoneSettle.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rt {

namespace {

bool hasFix(const TrackPoint &p) { return p.x > 0 && p.y > 0; }

// Squared distances in map units: a day has millions of positions, and
// most comparisons need no square root.
double squared(const TrackPoint &a, const TrackPoint &b)
{
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    return dx * dx + dy * dy;
}

double metres(const TrackPoint &a, const TrackPoint &b, const SummaryRules &rules)
{
    return std::sqrt(squared(a, b)) * rules.metresPerUnit;
}

// Whether going from a to b asks for no more than the highest speed:
// d / (dt / 1000) * 3.6 <= max, without dividing by a zero dt.
bool plausible(const TrackPoint &a, const TrackPoint &b, const SummaryRules &rules)
{
    const double reach = rules.maxSpeedKmh * double(b.ms - a.ms) / (3600.0 * rules.metresPerUnit);
    return reach >= 0 && squared(a, b) <= reach * reach;
}

} // namespace

std::vector<OfficeAt> OfficesOf(const std::vector<DayEvent> &events)
{
    std::vector<OfficeAt> offices;
    for (const DayEvent &e : events)
        if (e.kind == LinkEvent::Office && e.x > 0 && e.y > 0)
            offices.push_back(OfficeAt{e.ms, e.x, e.y});
    return offices;
}

DeliveryRuns CountRuns(const std::vector<TrackPoint> &points, const std::vector<OfficeAt> &offices,
                       const SummaryRules &rules)
{
    DeliveryRuns runs;
    if (offices.empty())
        return runs;
    runs.known = true;
    ZoneSettle zone;
    size_t office = 0; // the next office position to come into force
    const OfficeAt *at = nullptr;
    std::optional<bool> held; // the side of the last position, held until the next
    qint64 runFrom = -1;
    qint64 insideFrom = -1;
    qint64 lastMs = 0;
    auto apply = [&](ZoneSettle::Event event) {
        if (event == ZoneSettle::Event::Left) {
            if (insideFrom >= 0)
                runs.waitingMs += std::max<qint64>(0, zone.sinceMs - insideFrom);
            insideFrom = -1;
            runFrom = zone.sinceMs;
            ++runs.runs;
        } else if (event == ZoneSettle::Event::Arrived) {
            if (runFrom >= 0) {
                const qint64 run = std::max<qint64>(0, zone.sinceMs - runFrom);
                runs.closedMs += run;
                runs.longestMs = std::max(runs.longestMs, run);
            }
            runFrom = -1;
            insideFrom = zone.sinceMs;
        }
    };
    for (const TrackPoint &p : points) {
        if (!hasFix(p))
            continue;
        while (office < offices.size() && offices[office].ms <= p.ms)
            at = &offices[office++];
        if (!at)
            continue; // no office yet: the list has no zone either
        // The list looks at the last position every second until the next
        // comes: a side it stood on long enough settles before the new one
        // counts.
        if (held)
            apply(zone.observe(*held, p.ms, rules.zoneSettleMs));
        const double dx = double(p.x) - at->x;
        const double dy = double(p.y) - at->y;
        const bool inside = ZoneSettle::inside(std::sqrt(dx * dx + dy * dy) * rules.metresPerUnit,
                                               rules.zoneMetres);
        apply(zone.observe(inside, p.ms, rules.zoneSettleMs));
        held = inside;
        lastMs = p.ms;
    }
    if (runFrom >= 0)
        runs.open = 1;
    if (insideFrom >= 0)
        runs.waitingMs += std::max<qint64>(0, lastMs - insideFrom);
    return runs;
}

RiderSummary SummariseRider(const RiderTrack &track, const SummaryRules &rules, std::vector<TrackStop> *stops,
                            const std::vector<OfficeAt> &offices)
{
    RiderSummary s;
    s.name = track.name;
    s.phone = track.phone;
    const std::vector<TrackPoint> &points = track.points;
    if (points.empty())
        return s;
    s.firstMs = points.front().ms;
    s.lastMs = points.back().ms;

    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const qint64 gap = points[i + 1].ms - points[i].ms;
        if (points[i].state == 1 && gap < rules.staleAfterMs)
            s.onlineMs += gap;
        if (gap > s.longestSilenceMs) {
            s.longestSilenceMs = gap;
            s.silenceStartMs = points[i].ms;
        }
    }

    // The ride: positions taken one after the other from the last one kept.
    // A position that could only be reached faster than the highest speed is
    // a fix error and is passed over; but when the next one goes on from it
    // at a possible speed, the rider did get there (the fix was lost on the
    // way, or the first position was the wrong one), and the ride goes on
    // from there without the jump.
    double distance = 0;
    std::optional<TrackPoint> last;
    std::optional<TrackPoint> passed;
    std::optional<TrackPoint> stopFrom;
    qint64 stopUntil = 0;
    const double stopRadius = rules.stopRadiusMetres / rules.metresPerUnit;
    const double stopRadius2 = stopRadius * stopRadius;
    auto countStop = [&] {
        if (!stopFrom || stopUntil - stopFrom->ms < rules.stopMinMs)
            return;
        ++s.stops;
        if (stops)
            stops->push_back(TrackStop{stopFrom->ms, stopUntil, stopFrom->x, stopFrom->y});
    };
    auto keep = [&](const TrackPoint &p, bool ridden) {
        if (ridden && last)
            distance += metres(*last, p, rules);
        last = p;
        passed.reset();
        if (stopFrom && squared(*stopFrom, p) <= stopRadius2) {
            stopUntil = p.ms;
            return;
        }
        countStop();
        stopFrom = p;
        stopUntil = p.ms;
    };
    for (const TrackPoint &p : points) {
        if (!hasFix(p))
            continue;
        if (!last || plausible(*last, p, rules))
            keep(p, true);
        else if (passed && plausible(*passed, p, rules)) {
            keep(*passed, false);
            keep(p, true);
        } else
            passed = p;
    }
    countStop();
    s.distanceKm = distance / 1000.0;
    s.runs = CountRuns(points, offices, rules);
    return s;
}

void DayChart::addRider(const RiderTrack &track, qint64 dayStartMs, const SummaryRules &rules)
{
    std::array<bool, Minutes> marked{};
    auto mark = [&](qint64 from, qint64 to) { // minutes of [from, to]
        const qint64 a = std::max<qint64>(0, (from - dayStartMs) / 60'000);
        const qint64 b = std::min<qint64>(Minutes - 1, (to - dayStartMs) / 60'000);
        for (qint64 m = a; m <= b; ++m)
            marked[size_t(m)] = true;
    };
    const std::vector<TrackPoint> &points = track.points;
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].state != 1 || points[i].ms < dayStartMs)
            continue;
        qint64 to = points[i].ms;
        if (i + 1 < points.size() && points[i + 1].ms - points[i].ms < rules.staleAfterMs)
            to = points[i + 1].ms - 1;
        mark(points[i].ms, std::max(to, points[i].ms));
    }
    for (int m = 0; m < Minutes; ++m)
        online[size_t(m)] += marked[size_t(m)] ? 1 : 0;
}

void DayChart::addEvents(const std::vector<DayEvent> &events, qint64 endMs)
{
    std::optional<qint64> lostFrom;
    std::optional<qint64> silentFrom;
    auto close = [this](std::optional<qint64> &from, qint64 at, bool lost) {
        if (from)
            spells.push_back(Spell{*from, std::max(at, *from), lost});
        from.reset();
    };
    for (const DayEvent &e : events) {
        switch (e.kind) {
        case LinkEvent::Lost:
            if (!lostFrom)
                lostFrom = e.ms;
            break;
        case LinkEvent::Connected: close(lostFrom, e.ms, true); break;
        case LinkEvent::FeedSilent:
            if (!silentFrom)
                silentFrom = e.ms;
            break;
        case LinkEvent::FeedBack: close(silentFrom, e.ms, false); break;
        case LinkEvent::Quit:
            // The monitor was not running: that tells nothing of the link.
            close(lostFrom, e.ms, true);
            close(silentFrom, e.ms, false);
            break;
        case LinkEvent::Office:
        case LinkEvent::SignIn: break;
        }
    }
    close(lostFrom, endMs, true);
    close(silentFrom, endMs, false);
    std::sort(spells.begin(), spells.end(),
              [](const Spell &a, const Spell &b) { return a.startMs < b.startMs; });
}

DaySummary SummariseDay(const DayRecord &record, const SummaryRules &rules, qint64 endMs)
{
    DaySummary summary;
    const qint64 start = record.day.startOfDay().toMSecsSinceEpoch();
    summary.rows.reserve(record.riders.size());
    const std::vector<OfficeAt> offices = OfficesOf(record.events);
    for (const RiderTrack &track : record.riders) {
        summary.rows.push_back(SummariseRider(track, rules, nullptr, offices));
        summary.chart.addRider(track, start, rules);
    }
    summary.chart.addEvents(record.events, endMs);
    return summary;
}

} // namespace rt
