#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace rt {

struct DayRecord;
struct DaySummary;
struct RangeReport;

// A report as rows of typed cells, written the same way to a spreadsheet
// (each cell of its type) or to CSV (each cell as the day's CSV writes it).
struct ReportCell {
    enum Kind : unsigned char {
        Blank,
        Text,     // a text from outside (a name, a phone): a text cell, never a formula
        Clock,    // a local time of day, from ms since the epoch
        Duration, // ms, shown as hours past 24 and all
        Km,       // two decimals
        Count,
        Date,  // a local date, from its Julian day
        Stamp, // a local date and time to the millisecond, from ms since the epoch
    };
    Kind kind = Blank;
    double number = 0;
    QString text;

    static ReportCell blank() { return {}; }
    static ReportCell of(const QString &t) { return {Text, 0, t}; }
    static ReportCell clock(qint64 ms) { return {Clock, double(ms), {}}; }
    static ReportCell duration(qint64 ms) { return {Duration, double(ms), {}}; }
    static ReportCell km(double km) { return {Km, km, {}}; }
    static ReportCell count(qint64 n) { return {Count, double(n), {}}; }
    static ReportCell date(QDate d) { return {Date, double(d.toJulianDay()), {}}; }
    static ReportCell stamp(qint64 ms) { return {Stamp, double(ms), {}}; }
};

struct ReportTable {
    QString sheet; // its name in a workbook: at most 31 characters
    std::vector<QString> captions;
    std::vector<std::vector<ReportCell>> rows;
};

// The day's summary with its delivery runs, one row per rider.
ReportTable SummaryTable(const DaySummary &summary, QDate day);
// Every position of the record's riders, as the track CSV has them.
ReportTable TrackTable(const DayRecord &record);
// "기간 보고": a sheet of riders and a sheet of days.
std::vector<ReportTable> RangeTables(const RangeReport &report);

// The workbook of the tables, as the bytes of an .xlsx file; nullopt with
// *error set when it cannot be made.
std::optional<QByteArray> XlsxOf(const std::vector<ReportTable> &tables, QString *error);
// One table as CSV, as the day's CSV writes its cells.
QByteArray CsvOf(const ReportTable &table);

} // namespace rt
