#include "app/DrawingPath.h"
#include "app/QuietStart.h"
#include "core/Monitor.h"
#include "desktop/BeepSound.h"
#include "desktop/QtKorean.h"
#include "desktop/QtMessageSink.h"
#include "desktop/TrayNotifier.h"
#include "history/DayExport.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/SiteSettings.h"
#include "window/Tmainf.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>

namespace {

// Exit status for a command line the program does not take, as the shells'
// own tools use it for a wrong usage.
constexpr int kUsageError = 2;

// The monitor takes no arguments for its work; the options tell about the
// program or export a day of the history. They are read with a core
// application alone, before any window system is opened, so that they work
// over a shell without a display. Returns the exit status when the program
// is to end here.
std::optional<int> ReadCommandLine(int &argc, char **argv)
{
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ridertrak"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RIDERTRAK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Staff control monitor for delivery shops: riders on the map, live from the "
        "tracking server. It takes no arguments; its settings are in site.ini beside "
        "the program. The export options write a day of the history kept beside the "
        "program (or in --folder), or a range of days, as CSV (UTF-8) or as a spreadsheet (--format "
        "xlsx) and end: 0 when written, 1 when the day has no history, 2 for a wrong option."));
    // Not addHelpOption: it also takes --help-all and -?, which would list
    // the toolkit's own options, none of which this program offers.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print these options and exit."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption exportDay(QStringLiteral("export-day"),
                                       QStringLiteral("Export the summary of a day, one row per rider."),
                                       QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption exportTrack(
        QStringLiteral("export-track"),
        QStringLiteral("Export every position of one rider on --day; the phone "
                       "with or without dashes or spaces."),
        QStringLiteral("PHONE"));
    const QCommandLineOption exportRange(
        QStringLiteral("export-range"),
        QStringLiteral("Export the report of the days FROM to TO (given after it): one row per rider, and "
                       "one per day (a second sheet, or a second CSV file named FILE-날짜별)."),
        QStringLiteral("FROM TO"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("csv (the default) or xlsx, a spreadsheet with typed cells."),
        QStringLiteral("csv|xlsx"));
    const QCommandLineOption day(QStringLiteral("day"), QStringLiteral("The day of --export-track."),
                                 QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Write the export to FILE instead of the standard output."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption folderOption(
        QStringLiteral("folder"),
        QStringLiteral("Export from the history of the program folder DIR (the monitor's files and its "
                       "history/) instead of this program's own folder."),
        QStringLiteral("DIR"));
    parser.addOptions({exportDay, exportTrack, exportRange, day, out, format, folderOption});
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "ridertrak: %s\nTry 'ridertrak --help' for the options.\n",
                     qPrintable(parser.errorText()));
        return kUsageError;
    }
    // "--" ends the options and brings only arguments, which the program
    // takes none of; the mark alone is no different.
    if (QCoreApplication::arguments().mid(1).contains(QStringLiteral("--"))) {
        std::fprintf(stderr,
                     "ridertrak: unexpected argument '--'\nTry 'ridertrak --help' for the options.\n");
        return kUsageError;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version))
        parser.showVersion(); // exits
    // --export-range takes its last day as the one argument after it.
    QStringList arguments = parser.positionalArguments();
    std::optional<QString> rangeTo;
    if (parser.isSet(exportRange) && !arguments.isEmpty())
        rangeTo = arguments.takeFirst();
    if (!arguments.isEmpty()) {
        std::fprintf(stderr, "ridertrak: unexpected argument '%s'\nTry 'ridertrak --help' for the options.\n",
                     qPrintable(arguments.constFirst()));
        return kUsageError;
    }
    if (parser.isSet(folderOption) && !parser.isSet(exportDay) && !parser.isSet(exportTrack) &&
        !parser.isSet(exportRange)) {
        std::fprintf(stderr, "ridertrak: --folder goes with --export-day, --export-track or --export-range\n"
                             "Try 'ridertrak --help' for the options.\n");
        return kUsageError;
    }
    if (parser.isSet(exportDay) || parser.isSet(exportTrack) || parser.isSet(exportRange) ||
        parser.isSet(day) || parser.isSet(out) || parser.isSet(format)) {
        const auto given = [&parser](const QCommandLineOption &option) -> std::optional<QString> {
            if (!parser.isSet(option))
                return std::nullopt;
            return parser.value(option);
        };
        const std::optional<QString> d = given(exportDay), t = given(exportTrack), r = given(exportRange),
                                     dd = given(day), o = given(out), f = given(format);
        rt::ExportOptions options;
        options.exportDay = d ? &*d : nullptr;
        options.exportTrack = t ? &*t : nullptr;
        options.exportRange = r ? &*r : nullptr;
        options.rangeTo = rangeTo ? &*rangeTo : nullptr;
        options.day = dd ? &*dd : nullptr;
        options.out = o ? &*o : nullptr;
        options.format = f ? &*f : nullptr;
        const auto request = rt::ParseExport(options);
        if (const QString *problem = std::get_if<QString>(&request)) {
            std::fprintf(stderr, "ridertrak: %s\nTry 'ridertrak --help' for the options.\n",
                         qPrintable(*problem));
            return kUsageError;
        }
        const QString folder = parser.isSet(folderOption) ? parser.value(folderOption)
                                                          : QCoreApplication::applicationDirPath();
        QString message;
        const int rc = rt::RunExport(std::get<rt::ExportRequest>(request), folder,
                                     rt::RulesOf(rt::SiteSettings::load(folder)), stdout, &message);
        if (rc != rt::ExportDone)
            std::fprintf(stderr, "ridertrak: %s\n", qPrintable(message));
        else if (!message.isEmpty())
            std::printf("%s\n", qPrintable(message));
        return rc;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    // The embedded browser shares its rendering context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (const std::optional<int> rc = ReadCommandLine(argc, argv))
        return *rc;
    rt::QuietEngineNotes();
    QApplication app(argc, argv);
    // Before the first window and before the browser starts.
    rt::ChooseDrawingPath();
    rt::LoadQtKorean();
    const QString folder = QCoreApplication::applicationDirPath();
    const rt::SiteSettings site = rt::SiteSettings::load(folder);
    rt::QtMessageSink messages;
    // The data module lives longer than the window, which works on its tables
    // to the end.
    rt::Tdmf dm(folder, messages);
    rt::TrayNotifier notifier;
    rt::BeepSound sound;
    int rc = 0;
    {
        // The monitor holds the session, the link and what the window shows;
        // it is built before the window and taken down after it.
        rt::Monitor monitor(
            {{dm, messages, site, rt::systemClock(), folder, QCoreApplication::applicationFilePath()},
             notifier,
             &sound});
        rt::Tmainf window(monitor);
        window.showMaximized();
        rc = app.exec();
        // The window has closed: the staff are marked and the centre read.
        // The tables and the map section are written now, before the window
        // and its browser are taken down, so that a fault on the way out
        // cannot lose them.
        dm.DataModuleDestroy();
    }
    return rc;
}
