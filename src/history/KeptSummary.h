#pragma once

#include "history/DaySummary.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

namespace rt {

class HistoryFile;

// A finished day's figures are reckoned once and kept in the day's own file
// (its table kept_summary), so that a month is read as 31 small rows and
// not as 31 days of positions; the file goes, and its figures with it, when
// the day is pruned. A kept row counts only for the same format, the same
// rules and the same file as it was reckoned from; anything else (a file of
// an older version, a row that does not decode, rules changed in site.ini)
// is reckoned again from the positions.
namespace KeptSummary {

constexpr int Format = 1;

QByteArray encode(const DaySummary &summary);
// nullopt when the bytes are not a whole summary of this format.
std::optional<DaySummary> decode(const QByteArray &bytes);
// The text the rules are kept under.
QString rulesKey(const SummaryRules &rules);

// The kept figures of the file, when they hold for these rules.
std::optional<DaySummary> read(HistoryFile &file, const SummaryRules &rules);
// Keeps the figures in the file (replacing what it kept); false when the
// file may not be written, which costs only the next reckoning.
bool keep(const QString &path, const SummaryRules &rules, const DaySummary &summary);

} // namespace KeptSummary

// Where a day's figures came from.
enum class SummarySource { Kept, Positions };

// The day's figures as of nowMs: a finished day's from what its file keeps
// (reckoned and kept the first time), the day still going from its
// positions. nullopt with *error set when the day has no file or it cannot
// be read.
std::optional<DaySummary> DaySummaryOf(const QString &programFolder, QDate day, const SummaryRules &rules,
                                       qint64 nowMs, QString *error, SummarySource *source = nullptr);

} // namespace rt
