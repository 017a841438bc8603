/*
 * Builds ReportTables (a sheet name, captions and rows of typed ReportCells) from a day's summary,
 * a day's track or a range report, and writes tables out as CSV or as an xlsx workbook. Each
 * builder appends exactly as many cells per row as it has captions, so columns line up in every
 * output. XlsxOf turns each cell kind into a number with a display format, sizes the columns from
 * captions and cells, and writes the workbook to a temporary folder before reading it back whole.
 */
#include "history/ReportTable.h"

#include "history/CsvWriter.h"
#include "history/DayRecord.h"
#include "history/DaySummary.h"
#include "history/RangeReport.h"
#include "history/ReportTableModel.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace rt {

namespace {

std::vector<QString> captions(std::initializer_list<const char *> titles)
{
    std::vector<QString> out;
    for (const char *t : titles)
        out.push_back(QString::fromUtf8(t));
    return out;
}

// Always appends five cells, one per kRunCaptions entry, so the run columns stay aligned whether
// or not runs are known.
void addRuns(std::vector<ReportCell> &row, const DeliveryRuns &runs)
{
    if (!runs.known) {
        // No office position that day: no zone, so nothing to count.
        row.insert(row.end(), 5, ReportCell::blank());
        return;
    }
    row.push_back(ReportCell::count(runs.runs));
    // Average and longest are shown only when closed() is above zero; waiting time and open runs
    // are shown even then.
    row.push_back(runs.closed() > 0 ? ReportCell::duration(runs.averageMs()) : ReportCell::blank());
    row.push_back(runs.closed() > 0 ? ReportCell::duration(runs.longestMs) : ReportCell::blank());
    row.push_back(ReportCell::duration(runs.waitingMs));
    row.push_back(ReportCell::count(runs.open));
}

constexpr std::initializer_list<const char *> kRunCaptions = {"배달 횟수", "평균 배달", "가장 긴 배달",
                                                              "대기 시간", "미귀환 배달"};

// The width a caption or a text takes, in the spreadsheet's character
// widths: a Hangul syllable (or any wide character) takes two.
double widthOf(const QString &text)
{
    // Each UTF-16 unit at or above 0x1100 counts two: a caption of four Hangul syllables measures
    // 8, and the caller adds 2 for a width of 10.
    double w = 0;
    for (const QChar c : text)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

// Text and blank cells fall to 6 here; XlsxOf measures text cells with widthOf instead.
double minimumWidth(ReportCell::Kind kind)
{
    switch (kind) {
    case ReportCell::Clock: return 9;
    case ReportCell::Duration: return 10;
    case ReportCell::Km: return 8;
    case ReportCell::Count: return 6;
    case ReportCell::Date: return 11;
    case ReportCell::Stamp: return 23;
    case ReportCell::Text:
    case ReportCell::Blank: break;
    }
    return 6;
}

// The library takes C strings; the returned array has to outlive every pointer taken from it.
QByteArray utf8z(const QString &s)
{
    QByteArray b = s.toUtf8();
    b.append('\0');
    return b;
}

} // namespace

ReportTable SummaryTable(const DaySummary &summary, QDate day)
{
    ReportTable t;
    t.sheet = day.toString(u"yyyy-MM-dd");
    // Nine captions plus the five run captions: each row below has nine cells and addRuns appends
    // the other five.
    t.captions = captions({"이름", "전화", "첫 보고", "마지막 보고", "접속 시간", "거리(km)", "정지",
                           "가장 긴 무응답", "무응답 시작"});
    for (const char *c : kRunCaptions)
        t.captions.push_back(QString::fromUtf8(c));
    t.rows.reserve(summary.rows.size());
    for (const RiderSummary &r : summary.rows) {
        std::vector<ReportCell> row{ReportCell::of(r.name),
                                    ReportCell::of(r.phone),
                                    ReportCell::clock(r.firstMs),
                                    ReportCell::clock(r.lastMs),
                                    ReportCell::duration(r.onlineMs),
                                    ReportCell::km(r.distanceKm),
                                    ReportCell::count(r.stops),
                                    ReportCell::duration(r.longestSilenceMs),
                                    r.longestSilenceMs > 0 ? ReportCell::clock(r.silenceStartMs)
                                                           : ReportCell::blank()};
        addRuns(row, r.runs);
        t.rows.push_back(std::move(row));
    }
    return t;
}

ReportTable TrackTable(const DayRecord &record)
{
    ReportTable t;
    t.sheet = record.day.toString(u"yyyy-MM-dd");
    // One row per track point, riders in the record's order; a negative state is written as a
    // blank.
    t.captions = captions({"시각", "전화", "이름", "X", "Y", "접속여부"});
    for (const RiderTrack &track : record.riders)
        for (const TrackPoint &p : track.points)
            t.rows.push_back({ReportCell::stamp(p.ms), ReportCell::of(track.phone),
                              ReportCell::of(track.name), ReportCell::count(p.x), ReportCell::count(p.y),
                              p.state >= 0 ? ReportCell::count(p.state) : ReportCell::blank()});
    return t;
}

std::vector<ReportTable> RangeTables(const RangeReport &report)
{
    ReportTable riders;
    riders.sheet = RangeName(report.from, report.to);
    // The rider sheet has six captions, the five run captions and the longest silence last, twelve
    // columns in all; each row follows that same order.
    riders.captions = captions({"이름", "전화", "보고한 날", "접속 시간", "거리(km)", "정지"});
    for (const char *c : kRunCaptions)
        riders.captions.push_back(QString::fromUtf8(c));
    riders.captions.push_back(QStringLiteral("가장 긴 무응답"));
    for (const RangeRider &r : report.riders) {
        std::vector<ReportCell> row{ReportCell::of(r.name),       ReportCell::of(r.phone),
                                    ReportCell::count(r.days),    ReportCell::duration(r.onlineMs),
                                    ReportCell::km(r.distanceKm), ReportCell::count(r.stops)};
        addRuns(row, r.runs);
        row.push_back(ReportCell::duration(r.longestSilenceMs));
        riders.rows.push_back(std::move(row));
    }

    ReportTable days;
    days.sheet = QStringLiteral("날짜별");
    days.captions = captions({"날짜", "기사 수", "접속 시간", "거리(km)", "정지"});
    for (const char *c : kRunCaptions)
        days.captions.push_back(QString::fromUtf8(c));
    days.captions.push_back(QStringLiteral("비고"));
    // Each day row has eleven cells: the date, four figures, five run cells and a note, matching
    // the five, five and one captions.
    for (const RangeDay &d : report.days) {
        std::vector<ReportCell> row{ReportCell::date(d.day)};
        if (d.state == RangeDay::Read) {
            row.insert(row.end(), {ReportCell::count(d.riders), ReportCell::duration(d.onlineMs),
                                   ReportCell::km(d.distanceKm), ReportCell::count(d.stops)});
            addRuns(row, d.runs);
            row.push_back(ReportCell::blank());
        } else {
            // An unread day gets blanks for its four figures and five run cells; only the note
            // says why.
            row.insert(row.end(), 4 + kRunCaptions.size(), ReportCell::blank());
            row.push_back(ReportCell::of(d.state == RangeDay::NoFile
                                             ? QStringLiteral("기록 없음")
                                             : QStringLiteral("읽을 수 없음: %1").arg(d.error)));
        }
        days.rows.push_back(std::move(row));
    }
    return {riders, days};
}

QByteArray CsvOf(const ReportTable &table)
{
    CsvWriter csv;
    for (const QString &c : table.captions)
        csv.value(c);
    csv.endRecord();
    for (const std::vector<ReportCell> &row : table.rows) {
        // Text cells go through text(); every other kind goes through the model's cellText, so the
        // CSV shows numbers as the window does.
        for (const ReportCell &c : row) {
            if (c.kind == ReportCell::Text)
                csv.text(c.text);
            else
                csv.value(ReportTableModel::cellText(c));
        }
        csv.endRecord();
    }
    return csv.bytes();
}

std::optional<QByteArray> XlsxOf(const std::vector<ReportTable> &tables, QString *error)
{
    // The library writes a file (its version here has no memory target):
    // the workbook is made in a folder of its own and read back, so that
    // the caller saves it as it saves any export, whole or not at all.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(dir.errorString());
        return std::nullopt;
    }
    const QString path = dir.filePath(QStringLiteral("report.xlsx"));
    // tmp is held in a variable because options.tmpdir points into it for as long as the workbook
    // is open.
    QByteArray tmp = utf8z(dir.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    // The library's row files go in the same temporary folder, which QTemporaryDir removes when
    // dir goes out of scope.
    options.tmpdir = tmp.data();
    lxw_workbook *book = workbook_new_opt(utf8z(path).constData(), &options);
    if (!book) {
        *error = QStringLiteral("cannot start the workbook");
        return std::nullopt;
    }
    lxw_format *header = workbook_add_format(book);
    format_set_bold(header);
    lxw_format *clock = workbook_add_format(book);
    format_set_num_format(clock, "hh:mm:ss");
    lxw_format *duration = workbook_add_format(book);
    format_set_num_format(duration, "[h]:mm:ss");
    lxw_format *km = workbook_add_format(book);
    format_set_num_format(km, "0.00");
    lxw_format *count = workbook_add_format(book);
    format_set_num_format(count, "0");
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format *stamp = workbook_add_format(book);
    format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss.000");
    lxw_format *text = workbook_add_format(book);
    format_set_num_format(text, "@");

    // Excel's day 0 is 1899-12-30 (its serial numbers count from there).
    const qint64 excelEpoch = QDate(1899, 12, 30).toJulianDay();
    // failed keeps only the first error; later calls still run, and the first failure is the one
    // reported.
    lxw_error failed = LXW_NO_ERROR;
    auto check = [&failed](lxw_error e) {
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR)
            failed = e;
    };
    for (const ReportTable &table : tables) {
        // Sheet names are cut to 31 characters; a null sheet, for instance a cut name already
        // used, stops the loop.
        lxw_worksheet *sheet = workbook_add_worksheet(book, utf8z(table.sheet.left(31)).constData());
        if (!sheet) {
            failed = LXW_ERROR_SHEETNAME_ALREADY_USED;
            break;
        }
        // Column count comes from the captions: cells beyond it are still written but do not widen
        // any column.
        const lxw_col_t cols = lxw_col_t(table.captions.size());
        // Widths first: the captions in Hangul, the texts as long as they
        // come (to a point), the numbers as their format shows them.
        std::vector<double> widths(cols);
        for (lxw_col_t c = 0; c < cols; ++c)
            widths[c] = widthOf(table.captions[c]) + 2;
        // Text widens its column up to 40; other kinds take their minimum plus 1, for example 24
        // for a stamp column.
        for (const std::vector<ReportCell> &row : table.rows)
            for (lxw_col_t c = 0; c < cols && c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].kind == ReportCell::Text
                                                    ? std::min(40.0, widthOf(row[c].text) + 2)
                                                    : minimumWidth(row[c].kind) + 1);
        for (lxw_col_t c = 0; c < cols; ++c)
            check(worksheet_set_column(sheet, c, c, widths[c], nullptr));
        for (lxw_col_t c = 0; c < cols; ++c)
            check(worksheet_write_string(sheet, 0, c, utf8z(table.captions[c]).constData(), header));
        lxw_row_t r = 1;
        for (const std::vector<ReportCell> &row : table.rows) {
            for (lxw_col_t c = 0; c < lxw_col_t(row.size()); ++c) {
                const ReportCell &cell = row[c];
                switch (cell.kind) {
                case ReportCell::Blank: break;
                case ReportCell::Text:
                    // A string cell whatever it says: "=HYPERLINK(...)" from
                    // the wire stays the text it is.
                    if (!cell.text.isEmpty())
                        check(worksheet_write_string(sheet, r, c, utf8z(cell.text).constData(), text));
                    break;
                case ReportCell::Clock: {
                    // The time of day in local time as a fraction of a day: 12:00:00 is written as
                    // 0.5.
                    const QTime t = QDateTime::fromMSecsSinceEpoch(qint64(cell.number)).time();
                    check(
                        worksheet_write_number(sheet, r, c, t.msecsSinceStartOfDay() / 86'400'000.0, clock));
                    break;
                }
                case ReportCell::Duration:
                    // Whole seconds, as the CSV and the window show them.
                    check(worksheet_write_number(
                        sheet, r, c, std::floor(std::max(0.0, cell.number) / 1000) / 86'400, duration));
                    break;
                case ReportCell::Km: check(worksheet_write_number(sheet, r, c, cell.number, km)); break;
                case ReportCell::Count: check(worksheet_write_number(sheet, r, c, cell.number, count)); break;
                case ReportCell::Date:
                    // A date cell's number is a Julian day, so subtracting the epoch gives Excel's
                    // serial: 1900-01-01 becomes 2.
                    check(worksheet_write_number(sheet, r, c, cell.number - double(excelEpoch), date));
                    break;
                case ReportCell::Stamp: {
                    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(cell.number));
                    // Whole days since the epoch plus the fraction of the day, so the stamp keeps
                    // its milliseconds.
                    check(worksheet_write_number(sheet, r, c,
                                                 double(t.date().toJulianDay() - excelEpoch) +
                                                     t.time().msecsSinceStartOfDay() / 86'400'000.0,
                                                 stamp));
                    break;
                }
                }
            }
            ++r;
        }
        // Freezes the caption row so it stays in view while scrolling.
        worksheet_freeze_panes(sheet, 1, 0);
        if (cols > 0)
            check(worksheet_autofilter(sheet, 0, 0, r - 1 > 0 ? r - 1 : 0, cols - 1));
    }
    // The workbook is closed even after a failure so the library frees it; an earlier error still
    // takes precedence over the close result.
    const lxw_error closed = workbook_close(book);
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        *error = QString::fromUtf8(lxw_strerror(failed));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    // The whole file is read back; the temporary folder goes with it on return.
    return file.readAll();
}

} // namespace rt
