#pragma once

#include "history/DaySummary.h"

#include <QDate>
#include <QString>

#include <cstdio>
#include <optional>
#include <variant>

namespace rt {

class HistoryFile;
struct SiteSettings;

// The figures' rules as the installation sets them.
SummaryRules RulesOf(const SiteSettings &site);

// The export from the command line, without a display:
//   --export-day DATE [--out FILE]               the day's summary
//   --export-track PHONE --day DATE [--out FILE] every position of one rider
//   --export-range FROM TO [--out FILE]          "기간 보고" of the days FROM..TO
// each as CSV, or with --format xlsx as a workbook.
struct ExportRequest {
    enum Kind { Summary, Track, Range } kind = Summary;
    QDate day; // the day, or the first day of the range
    QString phone;
    QString out; // empty: standard output
    enum Format { Csv, Xlsx } format = Csv;
    QDate to = {}; // the range's last day
};

// The options as given on the command line; null: not given.
struct ExportOptions {
    const QString *exportDay = nullptr;
    const QString *exportTrack = nullptr;
    const QString *exportRange = nullptr; // FROM
    const QString *rangeTo = nullptr;     // TO, the argument after it
    const QString *day = nullptr;
    const QString *out = nullptr;
    const QString *format = nullptr;
};

// The longest range a report takes: a year of days, more than any history
// keeps.
constexpr int MaxRangeDays = 366;

// Exit status of the export: as the shells' own tools use them.
enum ExportStatus : int { ExportDone = 0, ExportNothing = 1, ExportBadArgument = 2 };

// The options as given (null: not given) made into a request, or the text
// of what is wrong with them.
std::variant<ExportRequest, QString> ParseExport(const ExportOptions &given);
std::variant<ExportRequest, QString> ParseExport(const QString *exportDay, const QString *exportTrack,
                                                 const QString *day, const QString *out);

// The CSV file beside a range report's, for its second table (one row per
// day): "week.csv" -> "week-날짜별.csv".
QString DaysCsvPath(const QString &out);

// The day's figures from its file, one rider at a time; nullopt with *error
// set when the day has no file or it cannot be read. Spells still open end
// at endMs (now, or the day's end).
std::optional<DaySummary> ReadDaySummary(const QString &programFolder, QDate day, const SummaryRules &rules,
                                         qint64 endMs, QString *error);
std::optional<DaySummary> ReadDaySummary(HistoryFile &file, QDate day, const SummaryRules &rules,
                                         qint64 endMs, QString *error);

// Writes the file; messages (what was written, or why nothing was) go to
// *message, the CSV to out when no file is named.
ExportStatus RunExport(const ExportRequest &request, const QString &programFolder, const SummaryRules &rules,
                       std::FILE *out, QString *message);

} // namespace rt
