#pragma once

#include "history/DaySummary.h"

#include <QDate>
#include <QString>

#include <vector>

namespace rt {

// "기간 보고": the figures of a range of days, one row per rider and one
// per day, from the days' kept figures (see DaySummaryOf).
struct RangeRider {
    QString name; // as the last day that had the rider named it
    QString phone;
    int days = 0; // days with reports
    qint64 onlineMs = 0;
    double distanceKm = 0;
    int stops = 0;
    DeliveryRuns runs; // known when one of its days had an office position
    qint64 longestSilenceMs = 0;
};

struct RangeDay {
    enum State { Read, NoFile, Unreadable } state = NoFile;
    QDate day;
    int riders = 0;
    qint64 onlineMs = 0;
    double distanceKm = 0;
    int stops = 0;
    DeliveryRuns runs;
    QString error; // why an unreadable day could not be read
};

struct RangeReport {
    QDate from;
    QDate to;
    std::vector<RangeRider> riders; // in phone order
    std::vector<RangeDay> days;     // every day of the range, in order
    int kept = 0;                   // days read from their kept figures
};

// Adds one rider's day to its row (runs included), as the range sums them.
void AddDay(RangeRider &rider, const RiderSummary &day);
void AddRuns(DeliveryRuns &sum, const DeliveryRuns &day);

// The report of from..to as of nowMs: the days not kept yet are reckoned on
// up to `threads` threads at once.
RangeReport ReadRange(const QString &programFolder, QDate from, QDate to, const SummaryRules &rules,
                      qint64 nowMs, int threads = 4);

// The sheet's name: "2026-12-01~2026-12-07" (a single day: its date).
QString RangeName(QDate from, QDate to);

} // namespace rt
