#include "core/Monitor.h"
#include "desktop/BeepSound.h"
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
    parser.setApplicationDescription(
        QStringLiteral("Staff control monitor for delivery shops: riders on the map, live from the "
                       "tracking server. It takes no arguments; its settings are in site.ini beside "
                       "the program. The export options write a day of the history kept beside the "
                       "program as CSV (UTF-8) and end: 0 when written, 1 when the day has no "
                       "history, 2 for a wrong option."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption exportDay(QStringLiteral("export-day"),
                                       QStringLiteral("Export the summary of a day, one row per rider."),
                                       QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption exportTrack(QStringLiteral("export-track"),
                                         QStringLiteral("Export every position of one rider on --day."),
                                         QStringLiteral("PHONE"));
    const QCommandLineOption day(QStringLiteral("day"), QStringLiteral("The day of --export-track."),
                                 QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Write the export to FILE instead of the standard output."),
                                 QStringLiteral("FILE"));
    parser.addOptions({exportDay, exportTrack, day, out});
    // The names the usage text lists; the parser also takes some of its own
    // (--help-all), which the program does not offer.
    const QStringList documented = help.names() + version.names() + exportDay.names() + exportTrack.names() +
                                   day.names() + out.names();
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "ridertrak: %s\nTry 'ridertrak --help' for the options.\n",
                     qPrintable(parser.errorText()));
        return kUsageError;
    }
    for (const QString &name : parser.optionNames()) {
        if (!documented.contains(name)) {
            std::fprintf(stderr, "ridertrak: Unknown option '%s'.\nTry 'ridertrak --help' for the options.\n",
                         qPrintable(name));
            return kUsageError;
        }
    }
    // "--" ends the options and brings only arguments, which the program
    // takes none of; the mark alone is no different.
    if (QCoreApplication::arguments().mid(1).contains(QStringLiteral("--"))) {
        std::fprintf(stderr,
                     "ridertrak: unexpected argument '--'\nTry 'ridertrak --help' for the options.\n");
        return kUsageError;
    }
    if (parser.isSet(help))
        parser.showHelp(0); // exits
    if (parser.isSet(version))
        parser.showVersion(); // exits
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "ridertrak: unexpected argument '%s'\nTry 'ridertrak --help' for the options.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return kUsageError;
    }
    if (parser.isSet(exportDay) || parser.isSet(exportTrack) || parser.isSet(day) || parser.isSet(out)) {
        const auto given = [&parser](const QCommandLineOption &option) -> std::optional<QString> {
            if (!parser.isSet(option))
                return std::nullopt;
            return parser.value(option);
        };
        const std::optional<QString> d = given(exportDay), t = given(exportTrack), dd = given(day),
                                     o = given(out);
        const auto request = rt::ParseExport(d ? &*d : nullptr, t ? &*t : nullptr, dd ? &*dd : nullptr,
                                             o ? &*o : nullptr);
        if (const QString *problem = std::get_if<QString>(&request)) {
            std::fprintf(stderr, "ridertrak: %s\nTry 'ridertrak --help' for the options.\n",
                         qPrintable(*problem));
            return kUsageError;
        }
        const QString folder = QCoreApplication::applicationDirPath();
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
    QApplication app(argc, argv);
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
