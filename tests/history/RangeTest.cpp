// "기간 보고" over day files made by the writer: a finished day's figures
// kept in its file and read back from there, a damaged file or kept row, the
// command line's range export.
#include "history/DayExport.h"
#include "history/DayReader.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "history/KeptSummary.h"
#include "history/RangeReport.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace rt {
namespace {

using test::ProgramFolder;

constexpr qint64 S = 1000;
// The first of the four test days; every range below starts here and runs through
// kFirst.addDays(3).
const QDate kFirst(2026, 12, 14);

// Milliseconds since the epoch for a wall-clock hour and seconds on a day, counted from
// dayStartMs, so at(d, 9, 20) is dayStartMs(d) + 32,400,000 + 20,000.
qint64 at(QDate day, int hour, qint64 seconds = 0) { return dayStartMs(day) + hour * 3600 * S + seconds * S; }

// Two days of two riders, the first with its office and one run of rider
// 010-1; a third day's file is not a database; the fourth day has none.
void makeDays(const ProgramFolder &folder)
{
    {
        HistoryWriter::Options o;
        o.folder = HistoryFile::folder(folder.path());
        // A keep of 100000 days so these fixed days are not pruned away.
        o.keepDays = 100000;
        // The writer lives only in this block, so it is gone before the stray file is written and
        // any day is read.
        HistoryWriter w(std::move(o));
        w.pushRider(RiderName{0, QStringLiteral("010-1"), QStringLiteral("김철수")});
        // A name that starts with '=' so the export test can check that such a cell is written as
        // text.
        w.pushRider(RiderName{1, QStringLiteral("010-2"), QStringLiteral("=HYPERLINK(\"x\")")});
        const QDate d1 = kFirst;
        w.push(HistoryEntry{at(d1, 9), HistoryEntry::Event, 0, 1000, 1000, int(LinkEvent::Office)});
        // Kim is in at 0 and 20 s, out at 60 and 80 s (x 2000, 1000 m away) and back at 300 and
        // 320 s, which makes one run out from 60 s to 300 s.
        for (const auto &[t, x] : std::vector<std::pair<qint64, int>>{
                 {0, 1000}, {20, 1000}, {60, 2000}, {80, 2000}, {300, 1000}, {320, 1000}})
            w.push(HistoryEntry{at(d1, 9, t), HistoryEntry::Position, 0, x, 1000, 1});
        // Rider 1 has points only on the first day, which is why its report counts one day.
        w.push(HistoryEntry{at(d1, 10), HistoryEntry::Position, 1, 5000, 5000, 1});
        w.push(HistoryEntry{at(d1, 10, 30), HistoryEntry::Position, 1, 5000, 5000, 1});
        const QDate d2 = kFirst.addDays(1);
        // On the second day only Kim reports, and no Office event is pushed, so that day's runs
        // are not known.
        w.push(HistoryEntry{at(d2, 9), HistoryEntry::Position, 0, 3000, 3000, 1});
        w.push(HistoryEntry{at(d2, 9, 40), HistoryEntry::Position, 0, 3000, 3000, 1});
    }
    // The third day's file holds text, not a database, so it must read as Unreadable; the fourth
    // day gets no file at all.
    QDir().mkpath(HistoryFile::folder(folder.path()));
    folder.write(QStringLiteral("history/") + HistoryFile::fileName(kFirst.addDays(2)),
                 QByteArray("not a history file at all, but long enough to be looked at as one"));
}

// Compares the per-rider totals of two reports field by field, labelling each failure with what.
void expectSameRiders(const RangeReport &a, const RangeReport &b, const char *what)
{
    ASSERT_EQ(a.riders.size(), b.riders.size()) << what;
    for (size_t i = 0; i < a.riders.size(); ++i) {
        EXPECT_EQ(a.riders[i].phone, b.riders[i].phone) << what;
        EXPECT_EQ(a.riders[i].days, b.riders[i].days) << what;
        EXPECT_EQ(a.riders[i].onlineMs, b.riders[i].onlineMs) << what;
        EXPECT_EQ(a.riders[i].runs.runs, b.riders[i].runs.runs) << what;
        EXPECT_EQ(a.riders[i].runs.closedMs, b.riders[i].runs.closedMs) << what;
        EXPECT_DOUBLE_EQ(a.riders[i].distanceKm, b.riders[i].distanceKm) << what;
    }
}

TEST(Range, FinishedDaysKeptAndReadBackDamageReckonedAgain)
{
    ProgramFolder folder;
    makeDays(folder);
    const SummaryRules rules;
    // Ten days past the first, so every day in the range is already finished.
    const qint64 later = at(kFirst.addDays(10), 12);
    const RangeReport first = ReadRange(folder.path(), kFirst, kFirst.addDays(3), rules, later);
    // The first read finds no kept figures and works each day out from its positions.
    EXPECT_EQ(first.kept, 0);
    ASSERT_EQ(first.days.size(), 4u);
    EXPECT_EQ(first.days[0].state, RangeDay::Read);
    EXPECT_EQ(first.days[1].state, RangeDay::Read);
    EXPECT_EQ(first.days[2].state, RangeDay::Unreadable);
    EXPECT_FALSE(first.days[2].error.isEmpty());
    EXPECT_EQ(first.days[3].state, RangeDay::NoFile);
    EXPECT_EQ(first.days[0].riders, 2);
    EXPECT_EQ(first.days[0].runs.runs, 1);
    EXPECT_FALSE(first.days[1].runs.known); // no office that day

    ASSERT_EQ(first.riders.size(), 2u);
    const RangeRider &kim = first.riders[0];
    EXPECT_EQ(kim.phone, QStringLiteral("010-1"));
    EXPECT_EQ(kim.days, 2);
    // Online time is 80 s in the morning plus 20 s after the return (100 s), then 40 s on the
    // second day: 140 s.
    EXPECT_EQ(kim.onlineMs, 100 * S + 40 * S); // the 220 s out of touch is no online time
    EXPECT_TRUE(kim.runs.known);
    EXPECT_EQ(kim.runs.runs, 1);
    // Out at 60 s and back at 300 s: 240 s.
    EXPECT_EQ(kim.runs.longestMs, 240 * S);
    EXPECT_EQ(first.riders[1].days, 1);

    // The second time both days come from their kept figures, the same.
    const RangeReport second = ReadRange(folder.path(), kFirst, kFirst.addDays(3), rules, later);
    // Only the two readable days count as kept; the unreadable day and the day without a file add
    // nothing.
    EXPECT_EQ(second.kept, 2);
    expectSameRiders(first, second, "kept");

    // A kept row that does not decode is reckoned again from the positions.
    {
        const QString path = QDir(HistoryFile::folder(folder.path())).filePath(HistoryFile::fileName(kFirst));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // Cuts every kept blob down to its first 40 bytes so it can no longer decode.
        EXPECT_EQ(
            sqlite3_exec(db, "UPDATE kept_summary SET data = substr(data, 1, 40)", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    const RangeReport mended = ReadRange(folder.path(), kFirst, kFirst.addDays(3), rules, later);
    // Only the first day's row was damaged here, so the second day still comes from its kept
    // figures.
    EXPECT_EQ(mended.kept, 1);
    expectSameRiders(first, mended, "damaged row");

    // Other rules in site.ini: the kept figures no longer hold.
    SummaryRules wider = rules;
    // With a 5000 m zone, Kim's furthest point (1000 m from the office) lies inside it, so no run
    // is ever started.
    wider.zoneMetres = 5000;
    const RangeReport other = ReadRange(folder.path(), kFirst, kFirst.addDays(1), wider, later, 1);
    // The rules differ from those the kept rows were made with, so nothing kept is used.
    EXPECT_EQ(other.kept, 0);
    EXPECT_EQ(other.riders[0].runs.runs, 0);
}

TEST(Range, TheDayStillGoingIsNeverKept)
{
    ProgramFolder folder;
    makeDays(folder);
    // Noon on this day is "now", so the day is still going; the second pass shows the first pass
    // kept nothing either.
    const QDate today = kFirst.addDays(1);
    for (int i = 0; i < 2; ++i) {
        // Seeded with Kept so that the check proves DaySummaryOf overwrote it.
        SummarySource source = SummarySource::Kept;
        QString error;
        const std::optional<DaySummary> s = DaySummaryOf(folder.path(), today, SummaryRules{}, at(today, 12),
                                                         &error, &source);
        ASSERT_TRUE(s) << error.toStdString();
        EXPECT_EQ(source, SummarySource::Positions);
    }
    // A kept row of a file from elsewhere is never trusted as bytes.
    EXPECT_FALSE(KeptSummary::decode(QByteArray()));
    QByteArray huge = KeptSummary::encode(DaySummary{});
    huge[11] = char(0x7f); // a row count far beyond the bytes there are
    EXPECT_FALSE(KeptSummary::decode(huge));
}

struct RangeOptions {
    const char *name;
    const char *from;
    const char *to; // nullptr: not given
    const char *format;
    // The message must contain this text; an empty string means the parse must yield an
    // ExportRequest.
    const char *error; // empty: a request
};

TEST(Range, CommandLineOptions)
{
    // TooLong covers almost two years, far past the 366-day limit.
    const RangeOptions cases[] = {
        {"Week", "2026-12-01", "2026-12-07", nullptr, ""},
        {"OneDay", "2026-12-01", "2026-12-01", "xlsx", ""},
        {"NoTo", "2026-12-01", nullptr, nullptr, "needs FROM and TO"},
        {"Backwards", "2026-12-07", "2026-12-01", nullptr, "ends"},
        {"BadTo", "2026-12-01", "next week", nullptr, "'next week' is not a date"},
        {"TooLong", "2025-01-01", "2026-12-01", nullptr, "at most 366 days"},
        {"BadFormat", "2026-12-01", "2026-12-07", "ods", "csv or xlsx"},
    };
    for (const RangeOptions &c : cases) {
        const QString from = QString::fromUtf8(c.from);
        // ExportOptions holds pointers, so these strings must outlive the parse; nullptr marks an
        // option that was not given.
        const QString to = c.to ? QString::fromUtf8(c.to) : QString();
        const QString format = c.format ? QString::fromUtf8(c.format) : QString();
        ExportOptions given;
        given.exportRange = &from;
        given.rangeTo = c.to ? &to : nullptr;
        given.format = c.format ? &format : nullptr;
        const auto parsed = ParseExport(given);
        // A non-empty expected error means the parse must fail.
        if (*c.error) {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << c.name;
            EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromUtf8(c.error)))
                << c.name << ": " << std::get<QString>(parsed).toStdString();
        } else {
            ASSERT_TRUE(std::holds_alternative<ExportRequest>(parsed)) << c.name;
            EXPECT_EQ(std::get<ExportRequest>(parsed).kind, ExportRequest::Range) << c.name;
        }
    }
    // The argument after the options only goes with --export-range.
    const QString day = QStringLiteral("2026-12-01");
    ExportOptions stray;
    stray.exportDay = &day;
    // A TO given with --export-day instead of --export-range must be refused.
    stray.rangeTo = &day;
    EXPECT_TRUE(std::holds_alternative<QString>(ParseExport(stray)));
}

TEST(Range, ExportWritesBothTablesWithTheDayExportsExitCodes)
{
    ProgramFolder folder;
    makeDays(folder);
    QString message;
    // The rider file goes to week.csv; the per-day table goes beside it.
    ExportRequest request{ExportRequest::Range, kFirst, {}, folder.file(QStringLiteral("week.csv"))};
    request.to = kFirst.addDays(3);
    ASSERT_EQ(RunExport(request, folder.path(), SummaryRules{}, stdout, &message), ExportDone)
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("2 riders over 2 days"))) << message.toStdString();
    // 2026-12-16 is the third day, whose file is not a database.
    EXPECT_TRUE(message.contains(QStringLiteral("cannot be read: 2026-12-16"))) << message.toStdString();
    const QList<QByteArray> riders = folder.read(QStringLiteral("week.csv")).split('\n');
    // A header, two rider rows and the empty piece after the last line break.
    ASSERT_EQ(riders.size(), 4);
    // The file starts with a UTF-8 byte order mark.
    EXPECT_TRUE(riders[0].startsWith("\xEF\xBB\xBF이름,전화,보고한 날,접속 시간,거리(km),정지,배달 횟수,"));
    // 0:02:20 is Kim's 140 s online and 2.00 km the 1000 m out and back; rows end in CRLF, so '\r'
    // stays after the split.
    EXPECT_EQ(riders[1], QByteArray("김철수,010-1,2,0:02:20,2.00,0,1,0:04:00,0:04:00,0:01:20,0,0:03:40\r"));
    // Doubled quotes and a leading apostrophe keep the name from being taken as a formula.
    EXPECT_TRUE(riders[2].startsWith("\"'=HYPERLINK(\"\"x\"\")\"")) << riders[2].toStdString();
    const QList<QByteArray> days = folder.read(QStringLiteral("week-날짜별.csv")).split('\n');
    ASSERT_EQ(days.size(), 6);
    // The fourth row is 2026-12-17, the day with no file: empty figures and "기록 없음".
    EXPECT_TRUE(days[4].startsWith("2026-12-17,,")) << days[4].toStdString();
    EXPECT_TRUE(days[4].endsWith(QStringLiteral("기록 없음\r").toUtf8())) << days[4].toStdString();

    request.format = ExportRequest::Xlsx;
    request.out = folder.file(QStringLiteral("week.xlsx"));
    ASSERT_EQ(RunExport(request, folder.path(), SummaryRules{}, stdout, &message), ExportDone)
        << message.toStdString();
    // An xlsx file is a zip archive, so it begins with "PK".
    EXPECT_TRUE(folder.read(QStringLiteral("week.xlsx")).startsWith("PK"));

    // Nothing in the range: 1, as a day without history.
    request.day = request.to = kFirst.addDays(-5);
    EXPECT_EQ(RunExport(request, folder.path(), SummaryRules{}, stdout, &message), ExportNothing);
    EXPECT_TRUE(message.contains(QStringLiteral("no history"))) << message.toStdString();
}

} // namespace
} // namespace rt
