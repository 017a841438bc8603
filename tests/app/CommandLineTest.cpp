// The program's options, run as a user would over a shell without a display:
// no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM, so that a window
// system opened too early makes the program fail instead of answering.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome runProgram(const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QString::fromUtf8(RIDERTRAK_PROGRAM), arguments);
    Outcome run;
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitCode();
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

struct Case {
    const char *name;
    QStringList arguments;
    int exitCode;
    const char *inOut;   // text the standard output holds
    const char *inError; // text the error output holds
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.arguments.join(u' ').toStdString(); }

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersWithoutADisplay)
{
    const Case &c = GetParam();
    const Outcome run = runProgram(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.inOut))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.inError))) << run.err.toStdString();
    if (c.exitCode == 0)
        EXPECT_EQ(run.err, QString()); // no platform warnings either
    else
        EXPECT_EQ(run.out, QString());
}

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
        // An option the program does not know stops it, even beside a known one.
        Case{"UnknownBesideKnown",
             {QStringLiteral("--help"), QStringLiteral("--bogus")},
             2,
             "",
             "Unknown option 'bogus'"}),
    [](const testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

TEST(CommandLine, HelpListsTheOptions)
{
    const Outcome run = runProgram({QStringLiteral("--help")});
    ASSERT_EQ(run.exitCode, 0);
    for (const char *text : {"-h, --help", "-v, --version", "site.ini"})
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(text))) << text;
}

} // namespace
