/*
 * Turns the command line's export options into a request, reads the day or days of history it
 * names, and writes the result as CSV or as a workbook, either to a file or to the standard
 * output. ParseExport checks the options and yields a request or the text that rejects them.
 * RunExport then sends a range to runRange, and otherwise reads a day's summary or one rider's
 * track, formats it and writes it. Named files go through saveWhole, and the standard output
 * through writeOut. Each outcome leaves in *message what was written or why nothing was.
 */
#include "history/DayExport.h"

#include "history/CsvWriter.h"
#include "history/DayReader.h"
#include "history/HistoryFile.h"
#include "history/KeptSummary.h"
#include "history/RangeReport.h"
#include "history/ReportTable.h"
#include "util/RegularFiles.h"
#include "util/SiteSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace rt {

SummaryRules RulesOf(const SiteSettings &site)
{
    SummaryRules rules;
    // Seconds become milliseconds. The cast to qint64 comes before the multiplication, so a large
    // setting cannot overflow int.
    rules.staleAfterMs = qint64(site.staleAfterSeconds) * 1000;
    rules.maxSpeedKmh = site.historyMaxSpeedKmh;
    rules.metresPerUnit = site.metresPerUnit;
    rules.zoneMetres = site.zoneMetres;
    // A negative settle time counts as none: -5 seconds gives 0 ms.
    rules.zoneSettleMs = qint64(std::max(0, site.zoneSettleSeconds)) * 1000;
    return rules;
}

namespace {

std::optional<QDate> dateOf(const QString &text)
{
    // Besides being a valid date, the text must be exactly ten characters long, so only the full
    // YYYY-MM-DD form passes.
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
    return ReadDaySummary(*file, day, rules, endMs, error);
}

std::optional<DaySummary> ReadDaySummary(HistoryFile &file, QDate day, const SummaryRules &rules,
                                         qint64 endMs, QString *error)
{
    DaySummary summary;
    const qint64 start = dayStartMs(day);
    // The events first: the runs are counted towards the office of the time.
    const std::vector<DayEvent> events = DayReader::events(file, day);
    // The same event list serves twice: once for the offices in force over the day, and once for
    // the chart after all the riders.
    const std::vector<OfficeAt> offices = OfficesOf(events);
    if (!DayReader::forEachRider(
            file, day, QString(),
            [&](RiderTrack &track) {
                // Each rider is summarised and charted while the reader hands it over, so only one
                // rider's points are held at a time.
                summary.rows.push_back(SummariseRider(track, rules, nullptr, offices));
                summary.chart.addRider(track, start, rules);
            },
            error))
        return std::nullopt;
    // Events go on the chart only once every rider has been read. If reading fails, the function
    // has already returned without a summary.
    summary.chart.addEvents(events, endMs);
    return summary;
}

// This form sets only the day and track options. The range, its end and the format stay unset, so
// through it the format is always csv and a range cannot be asked for.
std::variant<ExportRequest, QString> ParseExport(const QString *exportDay, const QString *exportTrack,
                                                 const QString *day, const QString *out)
{
    ExportOptions given;
    given.exportDay = exportDay;
    given.exportTrack = exportTrack;
    given.day = day;
    given.out = out;
    return ParseExport(given);
}

std::variant<ExportRequest, QString> ParseExport(const ExportOptions &given)
{
    ExportRequest request;
    // The export options given are counted, so any two of them, or all three, are refused before
    // anything else is checked.
    if (int(given.exportDay != nullptr) + int(given.exportTrack != nullptr) +
            int(given.exportRange != nullptr) >
        1)
        return QStringLiteral("--export-day, --export-track and --export-range go one at a time");
    // A TO without --export-range has nothing to belong to, so it is reported as a stray argument.
    if (given.rangeTo && !given.exportRange)
        return QStringLiteral("unexpected argument '%1'").arg(*given.rangeTo);
    if (given.exportDay) {
        if (given.day)
            return QStringLiteral("--day goes with --export-track; --export-day takes its date itself");
        const std::optional<QDate> d = dateOf(*given.exportDay);
        if (!d)
            return QStringLiteral("'%1' is not a date as YYYY-MM-DD").arg(*given.exportDay);
        request.kind = ExportRequest::Summary;
        request.day = *d;
    } else if (given.exportTrack) {
        request.kind = ExportRequest::Track;
        // The phone is trimmed first, so one made only of spaces counts as missing.
        request.phone = given.exportTrack->trimmed();
        if (request.phone.isEmpty())
            return QStringLiteral("--export-track needs a phone number");
        if (!given.day)
            return QStringLiteral("--export-track needs --day YYYY-MM-DD");
        const std::optional<QDate> d = dateOf(*given.day);
        if (!d)
            return QStringLiteral("'%1' is not a date as YYYY-MM-DD").arg(*given.day);
        request.day = *d;
    } else if (given.exportRange) {
        if (given.day)
            return QStringLiteral("--day goes with --export-track; --export-range takes FROM TO");
        if (!given.rangeTo)
            return QStringLiteral("--export-range needs FROM and TO, each YYYY-MM-DD");
        const std::optional<QDate> from = dateOf(*given.exportRange);
        const std::optional<QDate> to = dateOf(*given.rangeTo);
        // When both dates are bad, the message names FROM, because from is tested first. When only
        // TO is bad, it names TO.
        if (!from || !to)
            return QStringLiteral("'%1' is not a date as YYYY-MM-DD")
                .arg(from ? *given.rangeTo : *given.exportRange);
        if (*to < *from)
            return QStringLiteral("the range ends (%1) before it starts (%2)")
                .arg(*given.rangeTo, *given.exportRange);
        // daysTo counts the steps between the two days. A range to the same day 365 days later
        // gives 365 and passes, covering 366 days. One more day gives 366 and is refused.
        if (from->daysTo(*to) >= MaxRangeDays)
            return QStringLiteral("a range takes at most %1 days").arg(MaxRangeDays);
        request.kind = ExportRequest::Range;
        request.day = *from;
        request.to = *to;
    } else {
        return QStringLiteral(
            "--day, --out and --format go with --export-day, --export-track or --export-range");
    }
    if (given.out) {
        // An --out given as empty is refused rather than taken as the standard output, which only
        // a missing --out means.
        if (given.out->isEmpty())
            return QStringLiteral("--out needs a file name");
        request.out = *given.out;
    }
    if (given.format) {
        // The format name must match exactly, so "CSV" or "XLSX" is refused.
        if (*given.format == u"csv")
            request.format = ExportRequest::Csv;
        else if (*given.format == u"xlsx")
            request.format = ExportRequest::Xlsx;
        else
            return QStringLiteral("--format is csv or xlsx, not '%1'").arg(*given.format);
    }
    return request;
}

QString DaysCsvPath(const QString &out)
{
    const QFileInfo info(out);
    const QString suffix = info.suffix();
    // The suffix is what follows the last dot: "a.b.csv" keeps the stem "a.b", and the tag goes
    // before ".csv". A name without a dot gets the tag at its end and no suffix. The new file
    // stays in out's folder.
    const QString stem = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    const QString name = stem + QStringLiteral("-날짜별") + (suffix.isEmpty() ? QString() : u'.' + suffix);
    return info.dir().filePath(name);
}

namespace {

// A file of the command line: whole or not at all (a file cut short by a
// full disk would look like a day with fewer riders), and never through a
// link that another user could have planted.
bool saveWhole(const QString &path, const QByteArray &bytes, QString *message)
{
    // Whatever LinkedOutputProblem reports stops the save before SaveWholeFile is tried, and its
    // text goes into the message.
    if (const QString problem = LinkedOutputProblem(path); !problem.isEmpty()) {
        *message = QStringLiteral("not written: %1; name the file itself").arg(problem);
        return false;
    }
    QString error;
    if (SaveWholeFile(path, bytes, &error))
        return true;
    *message = QStringLiteral("cannot write %1: %2").arg(path, error);
    return false;
}

bool writeOut(std::FILE *out, const QByteArray &bytes, QString *message)
{
    // A short write and a failed flush both count as failure. Flushing here lets a stream error
    // show up before the export reports success.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) != size_t(bytes.size()) ||
        std::fflush(out) != 0) {
        *message = QStringLiteral("cannot write the standard output");
        return false;
    }
    return true;
}

ExportStatus runRange(const ExportRequest &request, const QString &programFolder, const SummaryRules &rules,
                      std::FILE *out, QString *message)
{
    const QString name = RangeName(request.day, request.to);
    const RangeReport report = ReadRange(programFolder, request.day, request.to, rules,
                                         QDateTime::currentMSecsSinceEpoch());
    // read counts the days whose file was read. Each unreadable day is listed with its date and
    // its error, for the message.
    int read = 0;
    QStringList unreadable;
    for (const RangeDay &d : report.days) {
        read += d.state == RangeDay::Read;
        if (d.state == RangeDay::Unreadable)
            unreadable << QStringLiteral("%1 (%2)").arg(d.day.toString(u"yyyy-MM-dd"), d.error);
    }
    // With no rider at all, the message tells days read with nobody on them apart from no readable
    // history at all. The unreadable days are added either way, and nothing is written.
    if (report.riders.empty()) {
        *message = read > 0 ? QStringLiteral("no rider reported in %1").arg(name)
                            : QStringLiteral("no history of %1").arg(name);
        if (!unreadable.isEmpty())
            *message += QStringLiteral("; cannot be read: %1").arg(unreadable.join(QStringLiteral(", ")));
        return ExportNothing;
    }
    // The CSV main file takes only the first table, while the workbook takes every table.
    const std::vector<ReportTable> tables = RangeTables(report);
    QByteArray main;
    if (request.format == ExportRequest::Xlsx) {
        QString error;
        const std::optional<QByteArray> book = XlsxOf(tables, &error);
        if (!book) {
            *message = QStringLiteral("cannot make the workbook: %1").arg(error);
            return ExportNothing;
        }
        main = *book;
    } else {
        main = CsvOf(tables[0]);
    }
    // The standard output gets only the main table, even for CSV, and a successful write leaves
    // the message empty.
    if (request.out.isEmpty()) {
        if (!writeOut(out, main, message))
            return ExportNothing;
        message->clear();
        return ExportDone;
    }
    // The main file is saved first. The per-day CSV beside it is written only for the CSV format,
    // since the workbook already holds every table.
    if (!saveWhole(request.out, main, message))
        return ExportNothing;
    QString written = request.out;
    if (request.format == ExportRequest::Csv) {
        const QString days = DaysCsvPath(request.out);
        if (!saveWhole(days, CsvOf(tables[1]), message))
            return ExportNothing;
        written += QStringLiteral(" and ") + days;
    }
    *message = QStringLiteral("%1: %2 riders over %3 days with history written to %4")
                   .arg(name)
                   .arg(report.riders.size())
                   .arg(read)
                   .arg(written);
    // Unreadable days are listed even after a successful export, so a range with gaps does not
    // pass unnoticed.
    if (!unreadable.isEmpty())
        *message += QStringLiteral("; cannot be read: %1").arg(unreadable.join(QStringLiteral(", ")));
    return ExportDone;
}

} // namespace

ExportStatus RunExport(const ExportRequest &request, const QString &programFolder, const SummaryRules &rules,
                       std::FILE *out, QString *message)
{
    // A range has its own path. Past this point the request is a single day's summary or track.
    if (request.kind == ExportRequest::Range)
        return runRange(request, programFolder, rules, out, message);
    const QString dayText = request.day.toString(u"yyyy-MM-dd");
    QString error;
    // The summary is summed a rider at a time, the track read whole.
    std::optional<DaySummary> summary;
    std::optional<DayRecord> track;
    // Only one of summary and track is filled, chosen by kind, and the tests below on summary tell
    // the two exports apart. For a track, the typed phone is first turned into the form the day's
    // file stores, so a number typed with or without dashes still finds its rider.
    if (request.kind == ExportRequest::Summary)
        summary = DaySummaryOf(programFolder, request.day, rules, QDateTime::currentMSecsSinceEpoch(),
                               &error);
    else
        track = DayReader::read(programFolder, request.day,
                                DayReader::storedPhone(programFolder, request.day, request.phone), &error);
    // When neither could be read, whether the day's file exists picks the message. An existing
    // file that fails gives the error and the path. A missing one means there is no history.
    if (!summary && !track) {
        const QString path =
            QDir(HistoryFile::folder(programFolder)).filePath(HistoryFile::fileName(request.day));
        *message = QFileInfo::exists(path)
                       ? QStringLiteral("the history of %1 cannot be read (%2): %3").arg(dayText, error, path)
                       : QStringLiteral("no history of %1 (no file %2)").arg(dayText, path);
        return ExportNothing;
    }
    // A readable day with no rider, or a phone with no position that day, is reported, and nothing
    // is written.
    if (summary ? summary->rows.empty() : track->riders.empty()) {
        *message = track ? QStringLiteral("no position of %1 on %2").arg(request.phone, dayText)
                         : QStringLiteral("no rider reported on %1").arg(dayText);
        return ExportNothing;
    }
    QByteArray bytes;
    qsizetype rows = 0;
    if (request.format == ExportRequest::Xlsx) {
        // For the workbook, the count of rows comes from the table itself.
        const ReportTable table = summary ? SummaryTable(*summary, request.day) : TrackTable(*track);
        rows = qsizetype(table.rows.size());
        const std::optional<QByteArray> book = XlsxOf({table}, &error);
        if (!book) {
            *message = QStringLiteral("cannot make the workbook: %1").arg(error);
            return ExportNothing;
        }
        bytes = *book;
    } else {
        bytes = summary ? SummaryCsv(*summary) : TrackCsv(*track);
        // For CSV, the rows are the line breaks minus the header's: a header and three riders end
        // in four CR LF, giving 3.
        rows = bytes.count('\n') - 1;
    }
    // Output to the standard output leaves the message empty on success, so that nothing but the
    // file reaches that stream.
    if (request.out.isEmpty()) {
        if (!writeOut(out, bytes, message))
            return ExportNothing;
        *message = QString();
        return ExportDone;
    }
    // The message names the day, the row count and the file, for example "…: 3 rows written to
    // day.csv".
    if (!saveWhole(request.out, bytes, message))
        return ExportNothing;
    *message = QStringLiteral("%1: %2 rows written to %3").arg(dayText).arg(rows).arg(request.out);
    return ExportDone;
}

} // namespace rt
