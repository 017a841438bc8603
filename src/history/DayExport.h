#pragma once

#include "history/DaySummary.h"

#include <QDate>
#include <QString>

#include <cstdio>
#include <optional>
#include <variant>

namespace rt {

struct SiteSettings;

// The figures' rules as the installation sets them.
SummaryRules RulesOf(const SiteSettings &site);

// The export from the command line, without a display:
//   --export-day DATE [--out FILE]               the day's summary
//   --export-track PHONE --day DATE [--out FILE] every position of one rider
struct ExportRequest {
    enum Kind { Summary, Track } kind = Summary;
    QDate day;
    QString phone;
    QString out; // empty: standard output
};

// Exit status of the export: as the shells' own tools use them.
enum ExportStatus : int { ExportDone = 0, ExportNothing = 1, ExportBadArgument = 2 };

// The options as given (null: not given) made into a request, or the text
// of what is wrong with them.
std::variant<ExportRequest, QString> ParseExport(const QString *exportDay, const QString *exportTrack,
                                                 const QString *day, const QString *out);

// The day's figures from its file, one rider at a time; nullopt with *error
// set when the day has no file or it cannot be read. Spells still open end
// at endMs (now, or the day's end).
std::optional<DaySummary> ReadDaySummary(const QString &programFolder, QDate day, const SummaryRules &rules,
                                         qint64 endMs, QString *error);

// Writes the file; messages (what was written, or why nothing was) go to
// *message, the CSV to out when no file is named.
ExportStatus RunExport(const ExportRequest &request, const QString &programFolder, const SummaryRules &rules,
                       std::FILE *out, QString *message);

} // namespace rt
