// The program's options, run as a user would over a shell without a display:
// no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM, so that a window
// system opened too early makes the program fail instead of answering.
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// What one finished run gave back. The exit code stays -1 when the program did not end by itself,
// so any expected code, even 0, then fails.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program with the caller's environment minus the display variables and waits up to 60
// s for it. The default program is the path the build gives as RIDERTRAK_PROGRAM; ExportsADay
// passes a copy of it instead.
Outcome runProgram(const QStringList &arguments,
                   const QString &programFile = QString::fromUtf8(RIDERTRAK_PROGRAM))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With none of these three set, the toolkit finds no window system. A program that opens one
    // before answering its options then fails or warns, and the checks below catch that.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    // A read from standard input sees end of file at once instead of waiting on the shell that
    // runs the tests.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(programFile, arguments);
    Outcome run;
    // A run that times out or ends by a crash is killed and waited for, so the process never
    // outlives this call. It returns with exit code -1 and empty texts.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    // Both outputs are read as UTF-8, so Korean names and messages compare as text.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One row of the option table. inOut and inError are looked for as parts of the output, so ""
// matches any output.
struct Case {
    const char *name;
    QStringList arguments;
    int exitCode;
    const char *inOut;   // text the standard output holds
    const char *inError; // text the error output holds
};

// Lets gtest print a failing parameter as the shell line it stands for, e.g. "--export-day
// 2000-01-01", instead of raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.arguments.join(u' ').toStdString(); }

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersWithoutADisplay)
{
    const Case &c = GetParam();
    const Outcome run = runProgram(c.arguments);
    // Each check streams the other output, so a failure shows what the program said.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.inOut))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.inError))) << run.err.toStdString();
    // A success must leave the error output wholly empty, so even a platform warning fails it. A
    // failure must print nothing to the standard output, so usage errors go to the error output
    // only.
    if (c.exitCode == 0)
        EXPECT_EQ(run.err, QString()); // no platform warnings either
    else
        EXPECT_EQ(run.out, QString());
}

// Each test is named by Case::name through the lambda at the end. The exit codes are 0 for an
// answer, 2 for a usage error and 1 for an export that found no history. 2000-01-01 is taken as a
// day with no history beside the built program.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    testing::Values(
        Case{"Version", {QStringLiteral("--version")}, 0, "ridertrak " RIDERTRAK_VERSION "\n", ""},
        Case{"ShortVersion", {QStringLiteral("-v")}, 0, "ridertrak " RIDERTRAK_VERSION "\n", ""},
        Case{"Help", {QStringLiteral("--help")}, 0, "Usage: ", ""},
        Case{"ShortHelp", {QStringLiteral("-h")}, 0, "--version", ""},
        Case{"UnknownOption", {QStringLiteral("--bogus")}, 2, "", "ridertrak: Unknown option 'bogus'."},
        Case{"UnknownShortOption", {QStringLiteral("-x")}, 2, "", "Unknown option 'x'"},
        Case{"ValueToAFlag", {QStringLiteral("--version=1")}, 2, "", "ridertrak: "},
        Case{"Argument", {QStringLiteral("site.ini")}, 2, "", "unexpected argument 'site.ini'"},
        // Options the parser knows of itself but the program does not
        // document, and the end-of-options mark, are usage errors too.
        Case{"HelpAll", {QStringLiteral("--help-all")}, 2, "", "Try 'ridertrak --help' for the options."},
        Case{"EndOfOptions", {QStringLiteral("--")}, 2, "", "Try 'ridertrak --help' for the options."},
        Case{"ArgumentAfterEnd",
             {QStringLiteral("--"), QStringLiteral("--version")},
             2,
             "",
             "Try 'ridertrak --help' for the options."},
        // The export: a wrong option is 2, a day without history 1.
        Case{"ExportBadDate",
             {QStringLiteral("--export-day"), QStringLiteral("2026-13-01")},
             2,
             "",
             "'2026-13-01' is not a date as YYYY-MM-DD"},
        Case{"ExportTrackWithoutDay",
             {QStringLiteral("--export-track"), QStringLiteral("010-1")},
             2,
             "",
             "--export-track needs --day"},
        Case{"ExportNoHistory",
             {QStringLiteral("--export-day"), QStringLiteral("2000-01-01")},
             1,
             "",
             "no history of 2000-01-01"},
        // The range takes its last day as the one argument after it.
        Case{"RangeNoHistory",
             {QStringLiteral("--export-range"), QStringLiteral("2000-01-01"), QStringLiteral("2000-01-07")},
             1,
             "",
             "no history of 2000-01-01~2000-01-07"},
        Case{"RangeWithoutTo",
             {QStringLiteral("--export-range"), QStringLiteral("2000-01-01")},
             2,
             "",
             "--export-range needs FROM and TO"},
        Case{"RangeExtraArgument",
             {QStringLiteral("--export-range"), QStringLiteral("2000-01-01"), QStringLiteral("2000-01-07"),
              QStringLiteral("x")},
             2,
             "",
             "unexpected argument 'x'"},
        Case{"DayAndArgument",
             {QStringLiteral("--export-day"), QStringLiteral("2000-01-01"), QStringLiteral("2000-01-07")},
             2,
             "",
             "unexpected argument '2000-01-07'"},
        Case{"FormatUnknown",
             {QStringLiteral("--export-day"), QStringLiteral("2000-01-01"), QStringLiteral("--format"),
              QStringLiteral("ods")},
             2,
             "",
             "--format is csv or xlsx"},
        Case{"QuestionMarkHelp", {QStringLiteral("-?")}, 2, "", "Unknown option '?'"},
        Case{"FolderWithoutExport",
             {QStringLiteral("--folder"), QStringLiteral("/tmp")},
             2,
             "",
             "--folder goes with --export-day, --export-track or --export-range"},
        // An option the program does not know stops it, even beside a known one.
        Case{"UnknownBesideKnown",
             {QStringLiteral("--help"), QStringLiteral("--bogus")},
             2,
             "",
             "Unknown option 'bogus'"}),
    [](const testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

// Every documented option must appear with its value placeholder, e.g. "--out <FILE>". The
// toolkit's --help-all and -? must not appear, since the table above expects both to be usage
// errors.
TEST(CommandLine, HelpListsTheOptions)
{
    const Outcome run = runProgram({QStringLiteral("--help")});
    ASSERT_EQ(run.exitCode, 0);
    for (const char *text : {"-h, --help", "-v, --version", "site.ini", "--export-day <YYYY-MM-DD>",
                             "--export-track <PHONE>", "--out <FILE>", "--folder <DIR>"})
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(text))) << text;
    // Only what works: the toolkit's own help options are not offered.
    for (const char *text : {"--help-all", "-?"})
        EXPECT_FALSE(run.out.contains(QString::fromUtf8(text))) << text;
}

// A day of history beside a copy of the program, exported to a file and to
// the standard output.
TEST(CommandLine, ExportsADay)
{
    // The program is copied into a fresh folder, so the history written below sits beside the
    // program that reads it.
    rt::test::ProgramFolder folder;
    const QString program = folder.file(QStringLiteral("ridertrak"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(RIDERTRAK_PROGRAM), program));
    const QDate day(2026, 12, 15);
    {
        // The braces end the writer's life before the program is started. keepDays is set far
        // above the day's distance from now.
        rt::HistoryWriter::Options o;
        o.folder = rt::HistoryFile::folder(folder.path());
        o.keepDays = 100000;
        rt::HistoryWriter w(std::move(o));
        // One named rider at index 0, then one Position entry for it at 01:00, which is 3600'000
        // ms after the day's start, with the values 1, 1, 1.
        w.pushRider(rt::RiderName{0, QStringLiteral("010-1"), QStringLiteral("김철수")});
        w.push(rt::HistoryEntry{day.startOfDay().toMSecsSinceEpoch() + 3600'000, rt::HistoryEntry::Position,
                                0, 1, 1, 1});
    }
    // With --out the rows go to the file and the standard output gets a count. The file begins
    // with the UTF-8 byte order mark EF BB BF, then the Korean header.
    const QString out = folder.file(QStringLiteral("day.csv"));
    Outcome run = runProgram(
        {QStringLiteral("--export-day"), QStringLiteral("2026-12-15"), QStringLiteral("--out"), out},
        program);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("1 rows written to"))) << run.out.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("day.csv")).startsWith("\xEF\xBB\xBF이름,전화,"));

    // Without --out the track is written to the standard output: phone, name, then the entry's
    // values.
    run = runProgram({QStringLiteral("--export-track"), QStringLiteral("010-1"), QStringLiteral("--day"),
                      QStringLiteral("2026-12-15")},
                     program);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("010-1,김철수,1,1,1"))) << run.out.toStdString();

    // The same day as a workbook, and as the range of that one day.
    run = runProgram({QStringLiteral("--export-day"), QStringLiteral("2026-12-15"),
                      QStringLiteral("--format"), QStringLiteral("xlsx"), QStringLiteral("--out"),
                      folder.file(QStringLiteral("day.xlsx"))},
                     program);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // An xlsx workbook is a zip archive, and every zip file begins with "PK".
    EXPECT_TRUE(folder.read(QStringLiteral("day.xlsx")).startsWith("PK"));
    // A one-day range writes the named file with one row per rider. It also writes a second file,
    // named with "-날짜별" added, with one row per day.
    run = runProgram({QStringLiteral("--export-range"), QStringLiteral("2026-12-15"),
                      QStringLiteral("2026-12-15"), QStringLiteral("--out"),
                      folder.file(QStringLiteral("range.csv"))},
                     program);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("range.csv")).contains("김철수,010-1,1,"));
    EXPECT_TRUE(folder.read(QStringLiteral("range-날짜별.csv")).contains("2026-12-15,1,"));
}

// The phone as a person writes it finds the rider however the server wrote
// it, and --folder points the export at another program folder's history
// (the demo's, say) while the program runs from its own.
TEST(CommandLine, ExportTakesThePhoneAsWrittenFromAnyFolder)
{
    // This folder only holds history. The program runs from the build location and reaches the
    // folder through --folder.
    rt::test::ProgramFolder folder;
    const QDate day(2026, 12, 15);
    {
        rt::HistoryWriter::Options o;
        o.folder = rt::HistoryFile::folder(folder.path());
        o.keepDays = 100000;
        rt::HistoryWriter w(std::move(o));
        // The two phones are stored in different forms, one with dashes and one digits only, as a
        // server may write them.
        w.pushRider(rt::RiderName{0, QStringLiteral("010-2000-0001"), QStringLiteral("김철수")});
        w.pushRider(rt::RiderName{1, QStringLiteral("01020000002"), QStringLiteral("이영희")});
        const qint64 at = day.startOfDay().toMSecsSinceEpoch() + 3600'000;
        w.push(rt::HistoryEntry{at, rt::HistoryEntry::Position, 0, 1, 1, 1});
        w.push(rt::HistoryEntry{at, rt::HistoryEntry::Position, 1, 1, 2, 2});
    }
    // Each case gives the phone as typed, the expected exit code and a row the output must hold.
    // Dashes, spaces, padding or no separators all find either stored form. An unknown phone exits
    // 1, and its "" row matches any output.
    const struct {
        const char *typed;
        int exitCode;
        const char *row;
    } cases[] = {
        {"010-2000-0001", 0, "010-2000-0001,김철수,"},
        {"01020000001", 0, "010-2000-0001,김철수,"},
        {" 010 2000 0001 ", 0, "010-2000-0001,김철수,"},
        {"010-2000-0002", 0, "01020000002,이영희,"},
        {"010-2000-0003", 1, ""},
    };
    for (const auto &c : cases) {
        const Outcome run = runProgram({QStringLiteral("--folder"), folder.path(),
                                        QStringLiteral("--export-track"), QString::fromUtf8(c.typed),
                                        QStringLiteral("--day"), QStringLiteral("2026-12-15")});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.typed << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.row))) << c.typed << run.out.toStdString();
    }
    // --folder here comes after the export option, so the order of options does not matter. The
    // day's summary must name the second rider as well.
    const Outcome summary = runProgram({QStringLiteral("--export-day"), QStringLiteral("2026-12-15"),
                                        QStringLiteral("--folder"), folder.path()});
    EXPECT_EQ(summary.exitCode, 0) << summary.err.toStdString();
    EXPECT_TRUE(summary.out.contains(QStringLiteral("이영희"))) << summary.out.toStdString();
}

} // namespace
