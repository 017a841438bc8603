/*
 * Sums the figures of a range of days into one row per rider, matched by phone, and one row per
 * day. ReadRange fetches every day through DaySummaryOf on a few threads that take day indexes
 * from one shared counter, then merges the results on the calling thread in date order, so the
 * sums do not depend on which thread read which day. AddRuns and AddDay do the per-row adding.
 */
#include "history/RangeReport.h"

#include "history/KeptSummary.h"

#include "history/HistoryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace rt {

// Days with unknown runs add nothing; the sum becomes known once any day was known. Lengths add
// up, except the longest, which takes the maximum.
void AddRuns(DeliveryRuns &sum, const DeliveryRuns &day)
{
    if (!day.known)
        return;
    sum.known = true;
    sum.runs += day.runs;
    sum.open += day.open;
    sum.closedMs += day.closedMs;
    sum.longestMs = std::max(sum.longestMs, day.longestMs);
    sum.waitingMs += day.waitingMs;
}

void AddDay(RangeRider &rider, const RiderSummary &day)
{
    // An empty name keeps the name an earlier day gave; the phone is the matching key, so
    // overwriting it changes nothing.
    if (!day.name.isEmpty())
        rider.name = day.name;
    rider.phone = day.phone;
    ++rider.days;
    rider.onlineMs += day.onlineMs;
    rider.distanceKm += day.distanceKm;
    rider.stops += day.stops;
    AddRuns(rider.runs, day.runs);
    rider.longestSilenceMs = std::max(rider.longestSilenceMs, day.longestSilenceMs);
}

QString RangeName(QDate from, QDate to)
{
    const QString a = from.toString(u"yyyy-MM-dd");
    return from == to ? a : a + u'~' + to.toString(u"yyyy-MM-dd");
}

RangeReport ReadRange(const QString &programFolder, QDate from, QDate to, const SummaryRules &rules,
                      qint64 nowMs, int threads)
{
    RangeReport report;
    report.from = from;
    report.to = to;
    // A range with to before from gives zero days and an empty report.
    const qint64 count = std::max<qint64>(0, from.daysTo(to) + 1);
    struct Read {
        std::optional<DaySummary> summary;
        SummarySource source = SummarySource::Positions;
        QString error;
    };
    std::vector<Read> reads(static_cast<size_t>(count));
    // Each day is a file of its own, read on a connection of its own: the
    // days not kept yet are reckoned side by side.
    std::atomic<qint64> next{0};
    auto work = [&] {
        // next++ hands each index to exactly one thread, and each thread writes only its own slot
        // of reads, so no lock is needed.
        for (qint64 i; (i = next++) < count;) {
            Read &r = reads[size_t(i)];
            r.summary = DaySummaryOf(programFolder, from.addDays(i), rules, nowMs, &r.error, &r.source);
        }
    };
    // Example: threads 4 and a 2-day range give n = 2; the calling thread is one of them, so the
    // pool starts at 1.
    const int n = int(std::clamp<qint64>(threads, 1, std::max<qint64>(1, count)));
    std::vector<std::thread> pool;
    for (int t = 1; t < n; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();

    QHash<QString, size_t> byPhone;
    for (qint64 i = 0; i < count; ++i) {
        Read &r = reads[size_t(i)];
        RangeDay day;
        day.day = from.addDays(i);
        // A missing summary is told apart by whether the file exists; the error text is kept only
        // for a file that exists but could not be read.
        if (!r.summary) {
            const QString path =
                QDir(HistoryFile::folder(programFolder)).filePath(HistoryFile::fileName(day.day));
            day.state = QFileInfo::exists(path) ? RangeDay::Unreadable : RangeDay::NoFile;
            if (day.state == RangeDay::Unreadable)
                day.error = r.error;
            report.days.push_back(day);
            continue;
        }
        day.state = RangeDay::Read;
        if (r.source == SummarySource::Kept)
            ++report.kept;
        for (const RiderSummary &row : r.summary->rows) {
            ++day.riders;
            day.onlineMs += row.onlineMs;
            day.distanceKm += row.distanceKm;
            day.stops += row.stops;
            AddRuns(day.runs, row.runs);
            // byPhone holds indexes into report.riders; these stay valid because the sort comes
            // only after every day is merged.
            auto at = byPhone.find(row.phone);
            if (at == byPhone.end()) {
                at = byPhone.insert(row.phone, report.riders.size());
                report.riders.emplace_back();
            }
            AddDay(report.riders[*at], row);
        }
        report.days.push_back(day);
    }
    std::sort(report.riders.begin(), report.riders.end(),
              [](const RangeRider &a, const RangeRider &b) { return a.phone < b.phone; });
    return report;
}

} // namespace rt
