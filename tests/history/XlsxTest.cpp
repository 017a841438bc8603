// The spreadsheets read back cell by cell, with their types and formats, by
// a reader of their own (openpyxl): what a spreadsheet program is given.
#include "history/DaySummary.h"
#include "history/RangeReport.h"
#include "history/ReportTable.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace rt {
namespace {

// Every cell of every sheet as [value, type, number format], and each
// sheet's frozen pane, filter, bold header and column widths.
const char *const kReader = R"(
import json, sys, datetime
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = []
for ws in book.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if isinstance(v, datetime.datetime):
                v = v.isoformat()
            elif isinstance(v, (datetime.time, datetime.timedelta, datetime.date)):
                v = str(v)
            cells.append([v, c.data_type, c.number_format])
        rows.append(cells)
    widths = [ws.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width
              for i in range(ws.max_column)]
    out.append({"name": ws.title, "rows": rows, "freeze": ws.freeze_panes,
                "filter": ws.auto_filter.ref, "bold": all(c.font.b for c in ws[1]),
                "widths": widths})
print(json.dumps(out))
)";

// The python3 with openpyxl: the one on the path, or Debian's own (a
// python of a developer's own may come first on the path without it).
QString pythonWithOpenpyxl()
{
    QStringList candidates{QStandardPaths::findExecutable(QStringLiteral("python3")),
                           QStringLiteral("/usr/bin/python3")};
    for (const QString &python : candidates) {
        if (python.isEmpty() || !QFileInfo(python).isExecutable())
            continue;
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return python;
    }
    return QString();
}

std::optional<QJsonArray> readBack(const QString &path, QString *why)
{
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty()) {
        *why = QStringLiteral("no python3 with openpyxl (Debian's python3-openpyxl) to read the workbook");
        return std::nullopt;
    }
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
    reader.waitForFinished(60000);
    const QByteArray out = reader.readAllStandardOutput();
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).array();
}

QString textOf(const QJsonValue &cell) { return cell.toArray().at(0).toString(); }
QString typeOf(const QJsonValue &cell) { return cell.toArray().at(1).toString(); }
QString formatOf(const QJsonValue &cell) { return cell.toArray().at(2).toString(); }
double numberOf(const QJsonValue &cell) { return cell.toArray().at(0).toDouble(); }

TEST(Xlsx, DayCellsTypedHeaderFrozenAndFilteredWireTextNeverAFormula)
{
    const QDate day(2026, 12, 15);
    DaySummary summary;
    RiderSummary r;
    r.name = QStringLiteral("=HYPERLINK(\"http://example.invalid\",\"눌러\")");
    r.phone = QStringLiteral("01020000001");
    r.firstMs = QDateTime(day, QTime(9, 0, 5)).toMSecsSinceEpoch();
    r.lastMs = QDateTime(day, QTime(23, 59, 59)).toMSecsSinceEpoch();
    r.onlineMs = (25 * 3600 + 41) * 1000 + 999; // hours past 24 stay hours; whole seconds
    r.distanceKm = 12.346;
    r.stops = 3;
    r.longestSilenceMs = 0; // no gap: its start stays empty
    r.runs = DeliveryRuns{true, 7, 1, 6 * 600'000, 900'000, 3'600'000};
    summary.rows.push_back(r);
    RiderSummary noOffice;
    noOffice.name = QStringLiteral("박영희");
    noOffice.phone = QStringLiteral("+82 10");
    summary.rows.push_back(noOffice);

    test::ProgramFolder folder;
    QString error;
    const std::optional<QByteArray> book = XlsxOf({SummaryTable(summary, day)}, &error);
    ASSERT_TRUE(book) << error.toStdString();
    const QString path = folder.file(QStringLiteral("day.xlsx"));
    folder.write(QStringLiteral("day.xlsx"), *book);
    QString why;
    const std::optional<QJsonArray> sheets = readBack(path, &why);
    if (!sheets)
        GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(sheets->size(), 1);
    const QJsonObject sheet = sheets->at(0).toObject();
    EXPECT_EQ(sheet[u"name"].toString(), QStringLiteral("2026-12-15"));
    EXPECT_EQ(sheet[u"freeze"].toString(), QStringLiteral("A2"));
    EXPECT_EQ(sheet[u"filter"].toString(), QStringLiteral("A1:N3"));
    EXPECT_TRUE(sheet[u"bold"].toBool());
    const QJsonArray rows = sheet[u"rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonArray header = rows[0].toArray();
    EXPECT_EQ(textOf(header[0]), QStringLiteral("이름"));
    EXPECT_EQ(textOf(header[9]), QStringLiteral("배달 횟수"));
    // Wide enough for the Hangul caption: "가장 긴 무응답" is 13 columns.
    EXPECT_GE(sheet[u"widths"].toArray()[7].toDouble(), 13);

    const QJsonArray row = rows[1].toArray();
    struct Expect {
        int column;
        const char *type; // openpyxl's: s text, n number, d a number it shows as a time
        const char *format;
        double number; // for numbers
    };
    const Expect cells[] = {
        {2, "d", "hh:mm:ss", (9 * 3600 + 5) / 86400.0},
        {3, "d", "hh:mm:ss", (86400 - 1) / 86400.0},
        {4, "d", "[h]:mm:ss", (25 * 3600 + 41) / 86400.0},
        {5, "n", "0.00", 12.346},
        {6, "n", "0", 3},
        {7, "d", "[h]:mm:ss", 0},
        {9, "n", "0", 7},
        {10, "d", "[h]:mm:ss", 600 / 86400.0},
        {11, "d", "[h]:mm:ss", 900 / 86400.0},
        {12, "d", "[h]:mm:ss", 3600 / 86400.0},
        {13, "n", "0", 1},
    };
    for (const Expect &e : cells) {
        const QJsonValue cell = row[e.column];
        EXPECT_EQ(typeOf(cell), QString::fromUtf8(e.type)) << e.column;
        EXPECT_EQ(formatOf(cell), QString::fromUtf8(e.format)) << e.column;
        // openpyxl gives times and durations as its own types: compare the
        // raw number only where it keeps one.
        if (cell.toArray().at(0).isDouble()) {
            EXPECT_NEAR(numberOf(cell), e.number, 1e-9) << e.column;
        }
    }
    EXPECT_EQ(textOf(row[4]), QStringLiteral("1 day, 1:00:41")); // 25:00:41, not 01:00:41
    EXPECT_EQ(textOf(row[2]), QStringLiteral("09:00:05"));
    // The texts as they came: a string cell, leading zero kept, no apostrophe.
    EXPECT_EQ(typeOf(row[0]), QStringLiteral("s"));
    EXPECT_EQ(textOf(row[0]), r.name);
    EXPECT_EQ(typeOf(row[1]), QStringLiteral("s"));
    EXPECT_EQ(textOf(row[1]), QStringLiteral("01020000001"));
    EXPECT_TRUE(row[8].toArray().at(0).isNull()); // no silence: no start
    // A day without an office position: its runs are empty, not 0.
    const QJsonArray second = rows[2].toArray();
    for (int c = 9; c < 14; ++c)
        EXPECT_TRUE(second[c].toArray().at(0).isNull()) << c;
}

TEST(Xlsx, RangeHasARiderSheetNamedAfterTheRangeAndADaySheet)
{
    RangeReport report;
    report.from = QDate(2026, 12, 1);
    report.to = QDate(2026, 12, 7);
    RangeRider rider;
    rider.name = QStringLiteral("김철수");
    rider.phone = QStringLiteral("010-1");
    rider.days = 5;
    rider.onlineMs = 40 * 3600'000;
    report.riders.push_back(rider);
    RangeDay read;
    read.state = RangeDay::Read;
    read.day = report.from;
    read.riders = 1;
    RangeDay missing;
    missing.day = report.from.addDays(1);
    report.days = {read, missing};

    test::ProgramFolder folder;
    QString error;
    const std::optional<QByteArray> book = XlsxOf(RangeTables(report), &error);
    ASSERT_TRUE(book) << error.toStdString();
    folder.write(QStringLiteral("range.xlsx"), *book);
    QString why;
    const std::optional<QJsonArray> sheets = readBack(folder.file(QStringLiteral("range.xlsx")), &why);
    if (!sheets)
        GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(sheets->size(), 2);
    EXPECT_EQ(sheets->at(0)[u"name"].toString(), QStringLiteral("2026-12-01~2026-12-07"));
    EXPECT_EQ(sheets->at(1)[u"name"].toString(), QStringLiteral("날짜별"));
    const QJsonArray riderRow = sheets->at(0)[u"rows"].toArray()[1].toArray();
    EXPECT_EQ(textOf(riderRow[3]), QStringLiteral("1 day, 16:00:00"));
    EXPECT_EQ(formatOf(riderRow[3]), QStringLiteral("[h]:mm:ss"));
    const QJsonArray days = sheets->at(1)[u"rows"].toArray();
    EXPECT_EQ(formatOf(days[1].toArray()[0]), QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(textOf(days[1].toArray()[0]), QStringLiteral("2026-12-01T00:00:00"));
    EXPECT_EQ(textOf(days[2].toArray().last()), QStringLiteral("기록 없음"));
}

} // namespace
} // namespace rt
