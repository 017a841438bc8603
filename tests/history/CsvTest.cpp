// The CSV files: RFC 4180 quoting, the byte-order mark, cells a spreadsheet
// would run as formulas, Hangul.
#include "history/CsvWriter.h"
#include "history/DaySummary.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

// Checks CsvWriter and SummaryCsv byte for byte, with u8 wrapping a literal as a QByteArray so
// that expected output is compared as raw UTF-8. field quotes a value holding a comma, quote, CR
// or LF, and doubles the quotes inside it. neutralised puts an apostrophe before text that starts
// with =, +, -, @, tab or CR. A writer's bytes start with the UTF-8 byte-order mark EF BB BF, and
// every record ends in CR LF, which the line splitting below relies on.
QByteArray u8(const char *s) { return QByteArray(s); }

TEST(Csv, FieldsQuotedAsRfc4180Asks)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"", ""},
        {"김철수", "김철수"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvWriter::field(QString::fromUtf8(c.in)), u8(c.out)) << c.in;
}

TEST(Csv, FormulaCellsFromPeersAreNeutralised)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+82-10", "'+82-10"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"a=b", "a=b"},
        {"010-1234", "010-1234"},
    };
    // Only the first character counts: "a=b" and "010-1234" pass unchanged, but "-1+2" is
    // prefixed.
    for (const auto &c : cases)
        EXPECT_EQ(CsvWriter::neutralised(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // A value of our own (a negative coordinate) stays a number.
    CsvWriter csv;
    // text neutralises its cell and value does not, so the record reads '=1+1 followed by a plain
    // -5.
    csv.text(QStringLiteral("=1+1")).value(QStringLiteral("-5"));
    csv.endRecord();
    EXPECT_EQ(csv.bytes(), u8("\xEF\xBB\xBF'=1+1,-5\r\n"));
}

TEST(Csv, SummaryFileStartsWithTheMarkAndKeepsHangul)
{
    DaySummary summary;
    RiderSummary r;
    r.name = QStringLiteral("김, \"번개\"");
    r.phone = QStringLiteral("010-1234-5678");
    r.firstMs = QDateTime(QDate(2026, 12, 15), QTime(9, 0, 5)).toMSecsSinceEpoch();
    r.lastMs = QDateTime(QDate(2026, 12, 15), QTime(18, 30)).toMSecsSinceEpoch();
    // 3 h 5 min 9 s is 11109000 ms, printed as 3:05:09.
    r.onlineMs = (3 * 3600 + 5 * 60 + 9) * 1000;
    r.distanceKm = 12.346;
    r.stops = 2;
    r.longestSilenceMs = 600'000;
    r.silenceStartMs = QDateTime(QDate(2026, 12, 15), QTime(12, 0)).toMSecsSinceEpoch();
    summary.rows.push_back(r);
    const QByteArray csv = SummaryCsv(summary);
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    // mid(3) drops the mark, and splitting on LF leaves a CR at the end of each line plus one
    // empty piece after the last CR LF, so two records give three pieces.
    const QList<QByteArray> lines = csv.mid(3).split('\n');
    ASSERT_EQ(lines.size(), 3); // two records, each ended by CR LF
    EXPECT_EQ(lines[0],
              u8("이름,전화,첫 보고,마지막 보고,접속 시간,거리(km),정지,가장 긴 무응답,무응답 시작\r"));
    EXPECT_EQ(lines[1],
              u8("\"김, \"\"번개\"\"\",010-1234-5678,09:00:05,18:30:00,3:05:09,12.35,2,0:10:00,12:00:00\r"));
    EXPECT_EQ(lines[2], QByteArray());
}

} // namespace
} // namespace rt
