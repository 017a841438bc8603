// Lays down a past day of the demo shop in a program folder's history, so
// that "하루 기록", the replay and the exports have a full day to show on the
// first run of the demo.
#include "DemoDay.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // QCoreApplication::arguments below needs the application object.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a past day of the demo shop (riders out to customers and back, stops, a "
                       "break offline, a silence, a lost link) into DIR/history/, in the monitor's own "
                       "day files. A day that is there already is left alone."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print these options and exit."));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("The program folder."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption day(QStringLiteral("day"), QStringLiteral("The day (default: yesterday)."),
                                 QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption riders(QStringLiteral("riders"), QStringLiteral("Riders (default 30)."),
                                    QStringLiteral("N"));
    parser.addOptions({help, folder, day, riders});
    // parse is used rather than process, so a bad option gets this tool's own message and exit
    // status 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "ridertrak-demo-day: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // Help is checked before the other options are validated, so it works even with nothing else
    // given.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    rt::demo::DemoDayConfig config;
    // A --day that is not in YYYY-MM-DD form gives an invalid QDate, which is turned away below.
    // Without --day, the day before today is written.
    config.day = parser.isSet(day) ? QDate::fromString(parser.value(day), Qt::ISODate)
                                   : QDate::currentDate().addDays(-1);
    // ok stays true when --riders is absent, which keeps the config's default of 30.
    bool ok = true;
    if (parser.isSet(riders))
        config.riders = parser.value(riders).toInt(&ok);
    // Usage problems exit with 2, a failed write exits with 1 and success exits with 0.
    if (!parser.isSet(folder) || !config.day.isValid() || !ok || config.riders < 1 || config.riders > 1000) {
        std::fprintf(stderr,
                     "ridertrak-demo-day: give --folder DIR, and a valid --day and --riders (1 to 1000)\n");
        return 2;
    }
    QString error;
    // WriteDemoDay works out the history folder and the day's file name from the program folder.
    const auto written = rt::demo::WriteDemoDay(parser.value(folder), config, &error);
    if (!written) {
        std::fprintf(stderr, "ridertrak-demo-day: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ridertrak-demo-day: %s: %d riders, %lld positions\n", qPrintable(written->file),
                written->riders, written->positions);
    return 0;
}
