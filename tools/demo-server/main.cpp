// The demo server: every outside system the monitor talks to, on 127.0.0.1.
// The sign-in service, the address-lookup probe, the map page host and the
// update host share one HTTP port; the tracking server has its own.

#include "Accounts.h"
#include "TrackServer.h"
#include "UpdateFolder.h"
#include "WebHost.h"
#include "update/UpdatePublisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTime>

#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace rt::demo;

namespace {

// Both ends of the socket pair made in main: OnSignal writes to end 1 and the notifier watches end
// 0. It is a global because a signal handler can reach only static data; it stays -1 until
// socketpair fills it, and the handlers are installed only after that.
int g_signalPipe[2] = {-1, -1};

// A signal handler may make only a few calls such as write(), so it hands the stop to the event
// loop through the pair instead of calling quit() here.
void OnSignal(int)
{
    const char byte = 1;
    // The result is ignored; one pending byte is enough to wake the notifier.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// Log lines go to stdout at once, so a test or a terminal sees them live.
void Print(const QString &text)
{
    // The newline is added first so that one fwrite puts out the whole line, always as UTF-8
    // whatever the locale.
    const QByteArray line = text.toUtf8() + '\n';
    // The flush is needed because stdout into a pipe is fully buffered.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void Log(const QString &text)
{
    // Stamps each line with local time to the millisecond, e.g. "14:03:07.512 stopping".
    Print(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text);
}

// The first of the candidate paths that exists, or the first candidate.
QString FirstExisting(const QStringList &candidates)
{
    // Empty candidates are skipped, so an empty build path never counts as found.
    for (const QString &c : candidates)
        if (!c.isEmpty() && QFileInfo::exists(c))
            return c;
    // Falling back to the first candidate, even if it is missing, lets the later load name that
    // path in its error; an empty list gives an empty string.
    return candidates.value(0);
}

// When the option is absent this is its default value, or empty if it has none.
QString Opt(const QCommandLineParser &p, const char *name) { return p.value(QString::fromLatin1(name)); }

// Accepts only whole numbers in lo..hi, both ends included; "--riders abc" prints "--riders:
// expected a number from 0 to 100000" and returns false without touching out. An empty value also
// fails, so options without a default are checked only when set.
bool IntOption(const QCommandLineParser &p, const char *name, int lo, int hi, int &out)
{
    bool ok = false;
    const int v = Opt(p, name).toInt(&ok);
    if (!ok || v < lo || v > hi) {
        Print(QStringLiteral("--") + QString::fromLatin1(name) + QStringLiteral(": expected a number from ") +
              QString::number(lo) + QStringLiteral(" to ") + QString::number(hi));
        return false;
    }
    out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before parser.process, which reads its arguments.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ridertrak-demo-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RIDERTRAK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays every outside system of the monitor on 127.0.0.1: the sign-in service, the "
        "address-lookup probe, the map page host and the update host on the HTTP port, and the "
        "tracking server with simulated riders on the tracking port."));
    parser.addHelpOption();
    parser.addVersionOption();
    // An option with a value name takes a value; one with a fallback returns it from value() when
    // not given; options with neither are flags read with isSet.
    auto add = [&parser](const char *name, const char *description, const char *valueName = nullptr,
                         const char *fallback = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(description));
        if (valueName)
            o.setValueName(QString::fromLatin1(valueName));
        if (fallback)
            o.setDefaultValue(QString::fromLatin1(fallback));
        parser.addOption(o);
    };
    add("http-port", "HTTP port of the web services, 26280 (0: any free port).", "port", "26280");
    add("track-port", "Port of the tracking server, 26200 (0: any free port).", "port", "26200");
    add("accounts", "Accounts file (default: accounts.ini beside the program or in its source folder).",
        "file");
    add("request-key", "Request key the sign-in service expects in key1 (ridertrakdm).", "key",
        "ridertrakdm");
    add("date-addend", "Addend of the date token expected in key2 (4321).", "number", "4321");
    add("web-root", "Folder of the map page, served under /map/.", "dir");
    add("update-dir",
        "Folder served by the update host; filled at start when it holds no "
        "ridertrak.inf (default: a temporary folder filled at start).",
        "dir");
    // May be given several times; read later with values(), not value().
    add("program",
        "Program file published by the update host; may be repeated (default: the "
        "build's ridertrak).",
        "file");
    add("update-seed", "Ed25519 seed file that signs the update control file.", "file");
    add("publish-newer", "Publish the next version (same files), so the monitor finds an update.");
    add("riders", "Number of simulated riders per monitor (30).", "n", "30");
    add("rate", "Report rate factor (1): 2 reports twice as often, every 0.5 to 2.5 s.", "factor", "1");
    add("no-offline", "Riders never go offline.");
    add("parked", "Riders report their place on their usual beat but never move.");
    add("clock-factor",
        "The simulation's clock runs this many times faster (1): 60 rides an hour in a minute, "
        "reports included, for a quick day in the monitor's history.",
        "factor", "1");
    add("quiet-riders",
        "This many riders go quiet in turn: they stop reporting for a while without "
        "going offline, then report again (0).",
        "n", "0");
    add("quiet-after", "Seconds a quiet rider reports before each quiet spell (20).", "s", "20");
    add("quiet-for", "Seconds of each quiet spell (90).", "s", "90");
    add("returners",
        "This many riders (the last ones) drive back to the shop now and then and wait there "
        "for 1 to 4 minutes (a fifth of --riders).",
        "n");
    add("seed", "Seed of the simulation (default: random).", "n");
    add("command-interval", "Seconds between map commands, ZM0080, ZM0084, ZM0085 in turn (20).", "s", "20");
    add("no-commands", "Send no map commands.");
    add("flood", "Load run: send this many rider reports a second instead of the simulation.", "n", "0");
    add("flood-seconds", "Length of the load run in seconds (10).", "s", "10");
    add("code-page", "Code page of the tracking link (CP949).", "name", "CP949");
    add("verbose", "Also log every line sent and every file served.");
    add("hash-password",
        "Read a password from standard input, print its verifier for the accounts file and exit.");
    // Ends the program itself on --help, --version or an unknown option.
    parser.process(app);

    // Handled before any other check, so a verifier can be made without an accounts file or free
    // ports; an empty verifier ends with exit code 1.
    if (parser.isSet(QStringLiteral("hash-password"))) {
        QTextStream in(stdin);
        const QString verifier = Accounts::makeVerifier(in.readLine());
        if (verifier.isEmpty())
            return 1;
        Print(QStringLiteral("Password=") + verifier);
        return 0;
    }

    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString sourceDir = QStringLiteral(RIDERTRAK_DEMO_SOURCE_DIR);

    // returners starts at -1 to mark "not given", since 0 is a valid count.
    int httpPort = 0, trackPort = 0, dateAddend = 0, riders = 0, commandSeconds = 0, flood = 0,
        floodSeconds = 0, quietRiders = 0, quietAfter = 0, quietFor = 0, returners = -1;
    // The checks stop at the first bad option; exit code 2 marks a usage error, 1 a failure while
    // starting.
    if (!IntOption(parser, "http-port", 0, 65535, httpPort) ||
        !IntOption(parser, "track-port", 0, 65535, trackPort) ||
        !IntOption(parser, "date-addend", 0, 99999999, dateAddend) ||
        !IntOption(parser, "riders", 0, 100000, riders) ||
        !IntOption(parser, "command-interval", 1, 86400, commandSeconds) ||
        !IntOption(parser, "flood", 0, 10000000, flood) ||
        !IntOption(parser, "flood-seconds", 1, 86400, floodSeconds) ||
        !IntOption(parser, "quiet-riders", 0, 100000, quietRiders) ||
        !IntOption(parser, "quiet-after", 1, 86400, quietAfter) ||
        !IntOption(parser, "quiet-for", 1, 86400, quietFor) ||
        (parser.isSet(QStringLiteral("returners")) && !IntOption(parser, "returners", 0, 100000, returners)))
        return 2;
    // Default of a fifth of the riders, rounded down: 30 riders give 6, 4 riders give 0.
    if (returners < 0)
        returners = riders / 5;
    bool rateOk = false;
    const double rate = Opt(parser, "rate").toDouble(&rateOk);
    // !(rate > 0) also rejects NaN, which compares false to everything; the cap of 1000 is
    // enforced though the message names only the lower bound.
    if (!rateOk || !(rate > 0) || rate > 1000) {
        Print(QStringLiteral("--rate: expected a factor above 0"));
        return 2;
    }
    bool clockOk = false;
    const double clockFactor = Opt(parser, "clock-factor").toDouble(&clockOk);
    // At the cap of 3600 a simulated hour passes in one second.
    if (!clockOk || !(clockFactor > 0) || clockFactor > 3600) {
        Print(QStringLiteral("--clock-factor: expected a factor above 0, at most 3600"));
        return 2;
    }
    // The load run spreads its reports over the riders, so it needs at least one.
    if (flood > 0 && riders < 1) {
        Print(QStringLiteral("--flood needs at least one rider"));
        return 2;
    }
    // The seed is printed at start, so a run can be repeated with --seed; text that is not a
    // number gives seed 0 without a message.
    quint32 seed = std::random_device{}();
    if (parser.isSet(QStringLiteral("seed")))
        seed = Opt(parser, "seed").toUInt();

    // Accounts
    const QString accountsPath = parser.isSet(QStringLiteral("accounts"))
                                     ? Opt(parser, "accounts")
                                     : FirstExisting(
                                           {QDir(exeDir).filePath(QStringLiteral("accounts.ini")),
                                            QDir(sourceDir).filePath(QStringLiteral("accounts.ini"))});
    Accounts accounts;
    QString error;
    // A missing or unreadable accounts file ends the start with exit code 1.
    if (!accounts.load(accountsPath, &error)) {
        Print(QStringLiteral("cannot read the accounts: ") + error);
        return 1;
    }

    // Update host
    const QString version = parser.isSet(QStringLiteral("publish-newer"))
                                ? NextVersion(QStringLiteral(RIDERTRAK_VERSION))
                                : QStringLiteral(RIDERTRAK_VERSION);
    // Made even when --update-dir is given; its folder is removed when main returns, which is why
    // a signal must end through the event loop rather than kill the process.
    QTemporaryDir tempUpdateDir(QDir::temp().filePath(QStringLiteral("ridertrak-demo-update-XXXXXX")));
    const QString updateDir = parser.isSet(QStringLiteral("update-dir")) ? Opt(parser, "update-dir")
                                                                         : tempUpdateDir.path();
    QString updateNote;
    // A folder that already holds ridertrak.inf is served as it is, so no program or seed is
    // needed then.
    if (QFileInfo::exists(QDir(updateDir).filePath(QStringLiteral("ridertrak.inf")))) {
        updateNote = QStringLiteral("serving what the folder holds");
    } else {
        QStringList programs = parser.values(QStringLiteral("program"));
        if (programs.isEmpty()) {
            // The isFile check is needed because FirstExisting returns its first candidate even
            // when nothing exists.
            const QString found = FirstExisting({QDir(exeDir).filePath(QStringLiteral("ridertrak")),
                                                 QStringLiteral(RIDERTRAK_DEMO_PROGRAM_FILE)});
            if (QFileInfo(found).isFile())
                programs << found;
        }
        if (programs.isEmpty()) {
            // Without a program there is nothing to publish; the monitor then
            // finds no control file and goes on to the sign-in.
            updateNote = QStringLiteral("no ridertrak program found, so no control file");
        } else {
            // The seed is looked up only when there is something to sign.
            const QString seedPath =
                parser.isSet(QStringLiteral("update-seed"))
                    ? Opt(parser, "update-seed")
                    : FirstExisting({QDir(exeDir).filePath(QStringLiteral("demo-update-seed.txt")),
                                     QDir(sourceDir).filePath(QStringLiteral("demo-update-seed.txt"))});
            const auto signingSeed = ReadUpdateSeed(seedPath, &error);
            if (!signingSeed) {
                Print(QStringLiteral("cannot read the update seed: ") + error);
                return 1;
            }
            // Publishes the control file for the chosen version, signed with the seed.
            if (!FillUpdateFolder(updateDir, version, programs, signingSeed.value(), &error)) {
                Print(QStringLiteral("cannot publish the update: ") + error);
                return 1;
            }
            // The public key is shown so it can be compared with the key the monitor checks
            // against.
            updateNote = QStringLiteral("version ") + version + QStringLiteral(" of ") +
                         programs.join(QStringLiteral(", ")) + QStringLiteral(", key ") +
                         rt::UpdatePublicKeyHex(signingSeed.value());
        }
    }

    // Web services
    // The HTTP server takes over the listener it is bound to.
    auto httpListener = std::make_unique<QTcpServer>();
    // Bound to the loopback address only; port 0 lets the system pick one.
    if (!httpListener->listen(QHostAddress::LocalHost, quint16(httpPort))) {
        Print(QStringLiteral("cannot listen on 127.0.0.1:") + QString::number(httpPort) +
              QStringLiteral(" for HTTP: ") + httpListener->errorString());
        return 1;
    }
    // Read back so the URLs below carry the real port when 0 was asked for.
    httpPort = httpListener->serverPort();
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(httpPort);

    WebHost::Config web;
    web.signin.requestKey = Opt(parser, "request-key");
    web.signin.dateAddend = dateAddend;
    // The sign-in service hands this URL to the monitor, so it must use the port actually bound.
    web.signin.mapUrl = base + QStringLiteral("/map/index.html");
    web.webRoot = parser.isSet(QStringLiteral("web-root"))
                      ? Opt(parser, "web-root")
                      : FirstExisting({QDir(exeDir).filePath(QStringLiteral("map")),
                                       QStringLiteral(RIDERTRAK_DEMO_WEB_ROOT)});
    web.updateDir = updateDir;
    web.verbose = parser.isSet(QStringLiteral("verbose"));
    // WebHost keeps a reference to accounts, which is declared earlier and so outlives it.
    WebHost webHost(web, accounts, Log);
    // Parenting to webHost makes it delete the listener, so release() below leaves it owned; on
    // the error return above the unique_ptr still deletes it.
    httpListener->setParent(&webHost);
    webHost.bind(httpListener.release());

    // Tracking server
    TrackConfig track;
    track.simulation.riders = riders;
    track.simulation.rate = rate;
    track.clockFactor = clockFactor;
    track.simulation.seed = seed;
    track.simulation.quietRiders = quietRiders;
    track.simulation.quietAfterMs = qint64(quietAfter) * 1000;
    track.simulation.quietForMs = qint64(quietFor) * 1000;
    track.simulation.returners = returners;
    if (parser.isSet(QStringLiteral("no-offline")))
        track.simulation.offlineChance = 0;
    track.simulation.parked = parser.isSet(QStringLiteral("parked"));
    // An interval of 0 means no map commands; at most 86400 s, the product still fits in an int.
    track.commandIntervalMs = parser.isSet(QStringLiteral("no-commands")) ? 0 : commandSeconds * 1000;
    track.floodPerSecond = flood;
    track.floodSeconds = floodSeconds;
    track.codePage = Opt(parser, "code-page");
    track.verbose = web.verbose;
    TrackServer trackServer(track, accounts, Log);
    // On failure error names the cause, and the return 1 ends main before the event loop starts.
    if (!trackServer.listen(QHostAddress::LocalHost, quint16(trackPort), &error)) {
        Print(QStringLiteral("cannot start the tracking server on 127.0.0.1:") + QString::number(trackPort) +
              QStringLiteral(": ") + error);
        return 1;
    }

    // Ctrl+C and SIGTERM end the event loop, so every socket closes cleanly
    // and the temporary update folder is removed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        Print(QStringLiteral("cannot set up signal handling"));
        return 1;
    }
    // Watches the read end from the event loop, so the stop runs in the main thread.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // Draining the byte keeps the notifier from firing again for the same signal.
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        Log(QStringLiteral("stopping"));
        app.quit();
    });
    // Zero-initialised so no stray flags or mask bits are set.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls cut short by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A log reader that went away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    // Marks accounts that differ from the usual case: consent "0" after trimming, or a tracking
    // answer other than "1".
    QStringList accountNotes;
    for (const Account &a : accounts.all()) {
        QString note = a.id;
        if (a.consent.trimmed() == u"0")
            note += QStringLiteral(" (no consent)");
        if (a.trackResult != u"1")
            note += QStringLiteral(" (tracking answers ") + a.trackResult + u')';
        accountNotes << note;
    }
    Print(QStringLiteral("ridertrak demo server ") + QStringLiteral(RIDERTRAK_VERSION));
    // Shows the date token key2 must carry today, made from the current date and the addend.
    Print(QStringLiteral("sign-in service  ") + base +
          QStringLiteral("/appdata/ridertrak/ridertrakload.asp") + QStringLiteral("  key ") +
          web.signin.requestKey + QStringLiteral(", date token ") +
          DateToken(QDate::currentDate(), dateAddend));
    Print(QStringLiteral("probe            ") + base + QStringLiteral("/api/naver/jibun.php"));
    // Warns when the web root has no index.html yet, since the map URL would then find nothing.
    Print(QStringLiteral("map page         ") + web.signin.mapUrl + QStringLiteral("  from ") + web.webRoot +
          (QFileInfo::exists(QDir(web.webRoot).filePath(QStringLiteral("index.html")))
               ? QString()
               : QStringLiteral(" (no index.html there yet)")));
    Print(QStringLiteral("update host      ") + base +
          QStringLiteral("/smartupdate/ridertrak/ridertrak.inf  ") + updateNote + QStringLiteral("  from ") +
          updateDir);
    QString trackNote;
    // A load run and the simulation are described differently; the clock factor shows only when it
    // is not 1.
    if (flood > 0) {
        trackNote = QStringLiteral("load run of ") + QString::number(flood) +
                    QStringLiteral(" reports/s for ") + QString::number(floodSeconds) +
                    QStringLiteral(" s over ") + QString::number(riders) + QStringLiteral(" riders");
    } else {
        trackNote = QString::number(riders) + QStringLiteral(" riders, rate ") + QString::number(rate) +
                    QStringLiteral(", seed ") + QString::number(seed);
        if (clockFactor != 1)
            trackNote += QStringLiteral(", clock ") + QString::number(clockFactor) + QStringLiteral("x");
        trackNote += track.commandIntervalMs > 0
                         ? QString(QStringLiteral(", map commands every ") + QString::number(commandSeconds) +
                                   QStringLiteral(" s"))
                         : QStringLiteral(", no map commands");
    }
    // port() gives the bound port, which differs from the option when 0 was asked for.
    Print(QStringLiteral("tracking server  127.0.0.1:") + QString::number(trackServer.port()) +
          QStringLiteral("  ") + trackNote);
    Print(QStringLiteral("accounts         ") + accountNotes.join(QStringLiteral(", ")) +
          QStringLiteral("  from ") + accountsPath);
    Print(QStringLiteral("listening http 127.0.0.1:") + QString::number(httpPort) +
          QStringLiteral(" track 127.0.0.1:") + QString::number(trackServer.port()));

    // Runs until the signal path calls quit; trackServer, webHost and the temporary folder are
    // destroyed after the return, in reverse order of declaration.
    const int rc = app.exec();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return rc;
}
