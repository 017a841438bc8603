#include "history/DayExport.h"

#include "history/CsvWriter.h"
#include "history/DayReader.h"
#include "history/HistoryFile.h"
#include "util/RegularFiles.h"
#include "util/SiteSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace rt {

SummaryRules RulesOf(const SiteSettings &site)
{
    SummaryRules rules;
    rules.staleAfterMs = qint64(site.staleAfterSeconds) * 1000;
    rules.maxSpeedKmh = site.historyMaxSpeedKmh;
    rules.metresPerUnit = site.metresPerUnit;
    return rules;
}

namespace {

std::optional<QDate> dateOf(const QString &text)
{
    const QDate day = QDate::fromString(text, u"yyyy-MM-dd");
    if (!day.isValid() || text.size() != 10)
        return std::nullopt;
    return day;
}

} // namespace

std::optional<DaySummary> ReadDaySummary(const QString &programFolder, QDate day, const SummaryRules &rules,
                                         qint64 endMs, QString *error)
{
    const QString path = QDir(HistoryFile::folder(programFolder)).filePath(HistoryFile::fileName(day));
    const std::unique_ptr<HistoryFile> file = HistoryFile::openForReading(path, error);
    if (!file)
        return std::nullopt;
    DaySummary summary;
    const qint64 start = dayStartMs(day);
    if (!DayReader::forEachRider(
            *file, day, QString(),
            [&](RiderTrack &track) {
                summary.rows.push_back(SummariseRider(track, rules));
                summary.chart.addRider(track, start, rules);
            },
            error))
        return std::nullopt;
    summary.chart.addEvents(DayReader::events(*file, day), endMs);
    return summary;
}

std::variant<ExportRequest, QString> ParseExport(const QString *exportDay, const QString *exportTrack,
                                                 const QString *day, const QString *out)
{
    ExportRequest request;
    if (exportDay && exportTrack)
        return QStringLiteral("--export-day and --export-track go one at a time");
    if (exportDay) {
        if (day)
            return QStringLiteral("--day goes with --export-track; --export-day takes its date itself");
        const std::optional<QDate> d = dateOf(*exportDay);
        if (!d)
            return QStringLiteral("'%1' is not a date as YYYY-MM-DD").arg(*exportDay);
        request.kind = ExportRequest::Summary;
        request.day = *d;
    } else if (exportTrack) {
        request.kind = ExportRequest::Track;
        request.phone = exportTrack->trimmed();
        if (request.phone.isEmpty())
            return QStringLiteral("--export-track needs a phone number");
        if (!day)
            return QStringLiteral("--export-track needs --day YYYY-MM-DD");
        const std::optional<QDate> d = dateOf(*day);
        if (!d)
            return QStringLiteral("'%1' is not a date as YYYY-MM-DD").arg(*day);
        request.day = *d;
    } else {
        return QStringLiteral("--day and --out go with --export-day or --export-track");
    }
    if (out) {
        if (out->isEmpty())
            return QStringLiteral("--out needs a file name");
        request.out = *out;
    }
    return request;
}

ExportStatus RunExport(const ExportRequest &request, const QString &programFolder, const SummaryRules &rules,
                       std::FILE *out, QString *message)
{
    const QString dayText = request.day.toString(u"yyyy-MM-dd");
    QString error;
    // The summary is summed a rider at a time, the track read whole.
    std::optional<DaySummary> summary;
    std::optional<DayRecord> track;
    const qint64 end = std::min(QDateTime::currentMSecsSinceEpoch(), dayStartMs(request.day.addDays(1)));
    if (request.kind == ExportRequest::Summary)
        summary = ReadDaySummary(programFolder, request.day, rules, end, &error);
    else
        track = DayReader::read(programFolder, request.day, request.phone, &error);
    if (!summary && !track) {
        const QString path =
            QDir(HistoryFile::folder(programFolder)).filePath(HistoryFile::fileName(request.day));
        *message = QFileInfo::exists(path)
                       ? QStringLiteral("the history of %1 cannot be read (%2): %3").arg(dayText, error, path)
                       : QStringLiteral("no history of %1 (no file %2)").arg(dayText, path);
        return ExportNothing;
    }
    if (summary ? summary->rows.empty() : track->riders.empty()) {
        *message = track ? QStringLiteral("no position of %1 on %2").arg(request.phone, dayText)
                         : QStringLiteral("no rider reported on %1").arg(dayText);
        return ExportNothing;
    }
    const QByteArray csv = summary ? SummaryCsv(*summary) : TrackCsv(*track);
    const qsizetype rows = csv.count('\n') - 1;
    if (request.out.isEmpty()) {
        if (std::fwrite(csv.constData(), 1, size_t(csv.size()), out) != size_t(csv.size()) ||
            std::fflush(out) != 0) {
            *message = QStringLiteral("cannot write the standard output");
            return ExportNothing;
        }
        *message = QString();
        return ExportDone;
    }
    // Whole or not at all: a file cut short by a full disk would look like
    // a day with fewer riders.
    if (const QString problem = LinkedOutputProblem(request.out); !problem.isEmpty()) {
        *message = QStringLiteral("not written: %1; name the file itself").arg(problem);
        return ExportNothing;
    }
    if (!SaveWholeFile(request.out, csv, &error)) {
        *message = QStringLiteral("cannot write %1: %2").arg(request.out, error);
        return ExportNothing;
    }
    *message = QStringLiteral("%1: %2 rows written to %3").arg(dayText).arg(rows).arg(request.out);
    return ExportDone;
}

} // namespace rt
