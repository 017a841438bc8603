/*
 * Tests WebUpdate end to end against a local HTTP test server and a temporary program folder. Each
 * test publishes a version, meaning a control file, its signature and the listed files, often
 * after spoiling one part of it, then runs one check in-process. The fixture records the emitted
 * signals, error codes and log lines as plain strings. SetUp must run first: it starts the server,
 * writes the old program and a fake updater script, and points the site settings at the control
 * file and the fixture's public key. Every run builds a new WebUpdate, so only the folder and the
 * server routes carry state from one run to the next.
 */
#include "update/WebUpdate.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePublisher.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <functional>
#include <sodium.h>

using namespace rt;

namespace {

QString u8(const char *s) { return QString::fromUtf8(s); }

// Server path under which every published file is served; the signature lives at kControl plus
// ".sig", as publish sets it up.
const QString kDir = QStringLiteral("/smartupdate/ridertrak/");
const QString kControl = kDir + QStringLiteral("ridertrak.inf");

// Thirty-two random bytes from libsodium, used as a signing seed; each call differs, so a second
// call gives a key the monitor does not hold.
QByteArray randomSeed()
{
    QByteArray seed(32, '\0');
    randombytes_buf(seed.data(), size_t(seed.size()));
    return seed;
}

// The control-file entry for one file: its name, byte count and SHA-256 digest, so "notes" is
// listed with size 5.
UpdateFileEntry entryFor(const QString &name, const QByteArray &content)
{
    return {name, content.size(), QCryptographicHash::hash(content, QCryptographicHash::Sha256)};
}

// The fake updater runs as a separate process and may finish after run returns, so tests poll; a
// missing file also reports size 0, so both missing and empty count as not there yet.
bool waitForFile(const QString &path, int ms = 10000)
{
    return test::waitUntil([&path] { return QFileInfo(path).size() > 0; }, ms);
}

// What one published version consists of; tests spoil one part of it.
struct Publication {
    QString version = QStringLiteral("1.0.0.11");
    // What the control file lists; spoiling this but not served, or the reverse, makes the listing
    // and the download disagree.
    QList<UpdateFileEntry> listed;
    // Answers keyed by full server path, copied into the server's routes by publish.
    QMap<QString, test::HttpAnswer> served;
    QByteArray signingSeed;
    // When set, it is given the control bytes and its result is served as the signature instead of
    // signing with signingSeed.
    std::function<QByteArray(const QByteArray &)> signature; // replaces the real signature
};

class WebUpdateTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // An assertion failure here ends the test before any check runs.
        ASSERT_TRUE(http.start());
        // Any path without a route gets a 404, so files a publication does not serve count as
        // missing.
        http.otherwise = {404, "not here", 0, false, 0, false, "application/octet-stream"};
        // The content expectNothingReplaced looks for afterwards.
        folder.write(u8("ridertrak"), "old program");
        installFakeUpdater(folder.file(u8("ridertrak-updater")));
        // The public key is derived from the fixture seed, which newVersion also signs with, so
        // unspoiled publications verify.
        site.updateUrl = http.url(kControl);
        site.updatePublicKey = UpdatePublicKeyHex(seed);
    }

    // Stands in for the updater: keeps the arguments it was given.
    QByteArray fakeUpdater() const
    {
        // The script writes each argument on its own line to a temporary file and renames it into
        // place, so waitForFile never sees a half-written file; the final newline is why the
        // expected argument list ends with an empty string.
        const QByteArray args = folder.file(u8("updater-args")).toUtf8();
        return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".tmp' && mv '" + args + ".tmp' '" + args +
               "'\n";
    }
    // ASSERT_TRUE here only returns from this helper, not from the test.
    void installFakeUpdater(const QString &path) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fakeUpdater());
        f.close();
        // Owner execute permission lets the monitor start the script as a program.
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }

    // Each file is listed with its true size and hash and served at kDir plus its name with status
    // 200, and the publication is signed with the fixture seed.
    Publication newVersion(const QList<std::pair<QString, QByteArray>> &files) const
    {
        Publication p;
        p.signingSeed = seed;
        for (const auto &[name, content] : files) {
            p.listed << entryFor(name, content);
            p.served[kDir + name] = test::HttpAnswer{200, content};
        }
        return p;
    }

    void publish(const Publication &p)
    {
        // The control file is built from version and listing here, so changes a test makes to the
        // Publication before publish are the ones served.
        const QByteArray control = MakeUpdateControl(p.version, p.listed);
        http.set(kControl, control);
        // A custom signature function takes precedence; otherwise the control bytes are signed
        // with signingSeed, which "another key" replaces.
        http.set(kControl + u8(".sig"),
                 p.signature ? p.signature(control) : SignUpdateControl(control, p.signingSeed));
        // Routes are overwritten path by path and earlier ones stay, which is why looping tests
        // clear http.routes before publishing again.
        for (auto it = p.served.cbegin(); it != p.served.cend(); ++it)
            http.routes[it.key()] = it.value();
    }

    // The step time-out defaults to 5000; refusal tests pass 300 so silent hosts end quickly.
    void run(const QString &runningVersion = u8("1.0.0.10"), bool allowRestart = true, int stepTimeout = 5000)
    {
        WebUpdate update(site, folder.path(), runningVersion);
        update.setStepTimeout(stepTimeout);
        update.setControlDeadline(controlDeadline);
        update.setMinimumRate(minimumRate, rateWindow);
        // Log lines go to logged, which tests read through expectRefusalLogged or directly by
        // count.
        update.setLog([this](const QString &line) { logged << line; });
        // Every connection uses the update itself as context, so no lambda outlives the local
        // WebUpdate.
        QObject::connect(&update, &WebUpdate::Status, &update,
                         [this](const QString &text, int code, int error) {
                             events << QStringLiteral("status %1").arg(code);
                             errors << error;
                             texts << text;
                         });
        QObject::connect(&update, &WebUpdate::FileProgress, &update,
                         [this](const QString &file, qint64 size, qint64 position) {
                             events << QStringLiteral("progress %1 %2/%3").arg(file).arg(position).arg(size);
                         });
        QObject::connect(&update, &WebUpdate::Success, &update, [this] { events << u8("success"); });
        // The monitor hands in a flag to fill in; the lambda records the request and answers with
        // allowRestart.
        QObject::connect(&update, &WebUpdate::AppRestart, &update, [this, allowRestart](bool *allow) {
            events << u8("restart");
            *allow = allowRestart;
        });
        QObject::connect(&update, &WebUpdate::AppDoClose, &update, [this] { events << u8("close"); });
        // DoUpdate returns only when the check is over: all events are recorded by then, and
        // isRunning must be false.
        update.DoUpdate();
        EXPECT_FALSE(update.isRunning());
    }

    // The events without the per-chunk progress lines, which depend on how
    // the bytes happened to arrive.
    QStringList outline() const
    {
        // A progress line is kept only at position 0 or at the full size: "progress ridertrak
        // 0/300000" and "300000/300000" stay, "150000/300000" is dropped, and an empty file's
        // "0/0" stays once.
        QStringList out;
        for (const QString &e : events) {
            if (e.startsWith(u8("progress "))) {
                // The third space-separated field is "position/size".
                const QString fraction = e.section(u' ', 2);
                const QString position = fraction.section(u'/', 0, 0);
                if (position != u8("0") && position != fraction.section(u'/', 1))
                    continue;
            }
            out << e;
        }
        return out;
    }

    // Nothing of the program folder changed and nothing was left behind.
    void expectNothingReplaced() const
    {
        // The program keeps its old content and neither the staging folder nor the journal exists.
        EXPECT_EQ(folder.read(u8("ridertrak")), "old program");
        EXPECT_FALSE(QFileInfo::exists(UpdateStagingFolder(folder.path())));
        EXPECT_FALSE(QFileInfo::exists(UpdateJournalPath(folder.path())));
        EXPECT_FALSE(events.contains(u8("success")));
        EXPECT_FALSE(events.contains(u8("close")));
    }

    // A refused update leaves one line in the log, saying what was refused
    // and why; a check that merely found nothing leaves none.
    void expectRefusalLogged(const char *why) const
    {
        // A null reason means no log line may have been written at all.
        if (!why) {
            EXPECT_EQ(logged, QStringList());
            return;
        }
        // Exactly one single-line entry with the fixed prefix and the given reason; on failure the
        // joined log is printed.
        ASSERT_EQ(logged.size(), 1) << logged.join(u'|').toStdString();
        EXPECT_TRUE(logged.first().startsWith(u8("Update refused: "))) << logged.first().toStdString();
        EXPECT_TRUE(logged.first().contains(u8(why))) << logged.first().toStdString();
        EXPECT_FALSE(logged.first().contains(u'\n'));
    }

    test::ProgramFolder folder;
    test::HttpTestServer http;
    QByteArray seed = randomSeed();
    SiteSettings site;
    QStringList events;
    QList<int> errors;
    QStringList texts;
    QStringList logged;
    // Defaults handed to the monitor by run; ATricklingHostIsGivenUp lowers all three before
    // running.
    int controlDeadline = 30000;
    qint64 minimumRate = 1024;
    int rateWindow = 15000;
};

} // namespace

TEST_F(WebUpdateTest, UnreachableOrMissingControlFileEndsWithTwo)
{
    // A listener takes a free local port and closes when the block ends, so connecting to that
    // port afterwards should be refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const struct {
        const char *why;
        std::function<void(WebUpdateTest &)> prepare;
        int error;
        // Left null, no log line is expected for that case.
        const char *logLine = nullptr; // a refusal, and what its log line says
    } cases[] = {
        {"host unreachable",
         [closedPort](WebUpdateTest &t) {
             t.site.updateUrl =
                 QStringLiteral("http://127.0.0.1:%1/smartupdate/ridertrak/ridertrak.inf").arg(closedPort);
         },
         WebUpdate::Unreachable},
        {"control file missing", [](WebUpdateTest &) {}, WebUpdate::NotFound},
        {"control file refused",
         [](WebUpdateTest &t) {
             // A server error answer is expected to be treated like a missing file.
             t.http.routes[kControl] = {500, "broken"};
         },
         WebUpdate::NotFound},
        {"signature missing", [](WebUpdateTest &t) { t.http.set(kControl, "ridertrak-update 1\n"); },
         WebUpdate::NotFound},
        {"host silent", [](WebUpdateTest &t) { t.http.routes[kControl].silent = true; }, WebUpdate::TimedOut},
        {"control file oversized", [](WebUpdateTest &t) { t.http.set(kControl, QByteArray(70000, 'x')); },
         WebUpdate::SizeMismatch, "70000 bytes"},
    };
    // Recorded state, routes and the address are reset for each case because prepare may change
    // any of them.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        events.clear();
        errors.clear();
        logged.clear();
        http.routes.clear();
        site.updateUrl = http.url(kControl);
        c.prepare(*this);
        // A 300 ms step time-out bounds the silent case.
        run(u8("1.0.0.10"), true, 300);
        EXPECT_EQ(events, QStringList{u8("status 2")});
        EXPECT_EQ(errors, QList<int>{c.error});
        expectRefusalLogged(c.logLine);
        expectNothingReplaced();
    }
}

TEST_F(WebUpdateTest, UnusableAddressEndsWithOne)
{
    // Empty, a non-HTTP scheme, text that is no URL, and HTTP without a host; each must end with
    // status 1.
    for (const char *url : {"", "ftp://127.0.0.1/ridertrak.inf", "not a url", "http:///ridertrak.inf"}) {
        events.clear();
        site.updateUrl = u8(url);
        run();
        EXPECT_EQ(events, QStringList{u8("status 1")}) << url;
    }
    // Checked after all four: none of them may have reached the server.
    EXPECT_TRUE(http.requests.isEmpty());
}

TEST_F(WebUpdateTest, NoNewerVersionEndsWithFour)
{
    // Equal versions, a lower last part, and a lower first part whose later parts are larger all
    // count as no newer version.
    const struct {
        const char *published;
        const char *running;
    } cases[] = {{"1.0.0.10", "1.0.0.10"}, {"1.0.0.9", "1.0.0.10"}, {"0.9.9.99", "1.0.0.0"}};
    for (const auto &c : cases) {
        events.clear();
        http.requests.clear();
        Publication p = newVersion({{u8("ridertrak"), "new program"}});
        p.version = u8(c.published);
        publish(p);
        run(u8(c.running));
        EXPECT_EQ(events, QStringList{u8("status 4")}) << c.published;
        // Only the control file and its signature are fetched, nothing that it lists.
        EXPECT_EQ(http.targets(), (QStringList{kControl, kControl + u8(".sig")}));
        expectNothingReplaced();
    }
}

TEST_F(WebUpdateTest, NewerVersionIsDownloadedAndHandedToTheUpdater)
{
    // 300000 bytes following i*7%251, so a misplaced or dropped chunk changes the hash, and large
    // enough that progress can be reported between start and end.
    QByteArray program(300000, '\0');
    for (int i = 0; i < program.size(); ++i)
        program[i] = char(i * 7 % 251);
    publish(newVersion(
        {{u8("ridertrak"), program}, {u8("empty.dat"), QByteArray()}, {u8("notes.txt"), "notes"}}));

    run(u8("1.0.0.10"));

    // "status 5" comes once, then per file "status 3" with its progress; the empty file has only
    // "0/0", and success, restart and close end the run.
    EXPECT_EQ(outline(), (QStringList{
                             u8("status 5"),
                             u8("status 3"),
                             u8("progress ridertrak 0/300000"),
                             u8("progress ridertrak 300000/300000"),
                             u8("status 3"),
                             u8("progress empty.dat 0/0"),
                             u8("status 3"),
                             u8("progress notes.txt 0/5"),
                             u8("progress notes.txt 5/5"),
                             u8("success"),
                             u8("restart"),
                             u8("close"),
                         }));
    // Progress only moves forward within a file.
    qint64 last = -1;
    // Raw events, not the outline, so every intermediate position is checked.
    for (const QString &e : events) {
        if (!e.startsWith(u8("progress ridertrak ")))
            continue;
        const qint64 position = e.section(u' ', 2).section(u'/', 0, 0).toLongLong();
        EXPECT_GE(position, last);
        last = position;
    }
    // The first request must carry this user agent.
    EXPECT_EQ(http.requests.value(0).headers.value("user-agent"), "TWebUpdate");

    // The new files wait in the staging folder; the program itself is untouched
    // until the updater runs after the monitor has closed.
    const QString staging = UpdateStagingFolder(folder.path());
    EXPECT_EQ(folder.read(u8("ridertrak")), "old program");
    EXPECT_EQ(folder.read(u8(".update-staging/ridertrak")), program);
    EXPECT_EQ(folder.read(u8(".update-staging/notes.txt")), "notes");
    EXPECT_TRUE(QFileInfo::exists(folder.file(u8(".update-staging/empty.dat"))));

    // The script's output file appears only once the updater has been started.
    ASSERT_TRUE(waitForFile(folder.file(u8("updater-args"))));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // Process id, absolute program folder, staging folder and program to restart, one per line,
    // ending with the empty string from the final newline.
    EXPECT_EQ(
        folder.read(u8("updater-args")),
        QStringList({u8("--pid"), pid, u8("--folder"), QDir(folder.path()).absolutePath(), u8("--staging"),
                     staging, u8("--restart"), folder.file(u8("ridertrak")), QString()})
            .join(u'\n')
            .toUtf8());
}

TEST_F(WebUpdateTest, RefusedUpdatesReplaceNothingAndLeadToSignIn)
{
    // 29 bytes long, which the size cases below quote: one chopped byte gives 28.
    const QByteArray program = "new program, version 1.0.0.11";
    const struct {
        const char *why;
        std::function<void(Publication &)> spoil;
        int code;
        int error;
        const char *logLine; // what the refusal's log line says; nothing for a host that failed
    } cases[] = {
        {"bad signature",
         [](Publication &p) {
             // Signs different content with an unrelated key, so the signature does not match.
             p.signature = [](const QByteArray &c) { return SignUpdateControl(c + "x", randomSeed()); };
         },
         2, WebUpdate::BadSignature, "not signed by the update key"},
        {"signature garbled",
         [](Publication &p) { p.signature = [](const QByteArray &) { return QByteArray(128, 'z'); }; }, 2,
         WebUpdate::BadSignature, "not signed by the update key"},
        {"another key", [](Publication &p) { p.signingSeed = randomSeed(); }, 2, WebUpdate::BadSignature,
         "not signed by the update key"},
        {"older version", [](Publication &p) { p.version = u8("1.0.0.9"); }, 4, WebUpdate::NoError,
         "1.0.0.9 is older than the running 1.0.0.10"},
        {"signed but unreadable", [](Publication &p) { p.listed.first().name = u8("../ridertrak"); }, 2,
         WebUpdate::BadControlFile, "bad file name"},
        {"hash mismatch", [](Publication &p) { p.served.first().body[3] = 'X'; }, 2, WebUpdate::HashMismatch,
         "ridertrak does not match its hash"},
        {"longer than listed", [](Publication &p) { p.served.first().body += "and more"; }, 2,
         WebUpdate::SizeMismatch, "ridertrak"},
        {"longer than listed, length not announced",
         [](Publication &p) {
             // The extra bytes go beyond what was listed and the length is not announced, so the
             // monitor must stop on counting alone.
             p.served.first().body += QByteArray(100000, 'x');
             p.served.first().noLength = true;
         },
         2, WebUpdate::SizeMismatch, "longer than 29 bytes"},
        {"shorter than listed", [](Publication &p) { p.served.first().body.chop(1); }, 2,
         WebUpdate::SizeMismatch, "ridertrak has 28 bytes, not 29"},
        {"listed file missing", [](Publication &p) { p.served.clear(); }, 2, WebUpdate::NotFound, nullptr},
        {"listed file silent", [](Publication &p) { p.served.first().silent = true; }, 2, WebUpdate::TimedOut,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        events.clear();
        errors.clear();
        logged.clear();
        http.routes.clear();
        Publication p = newVersion({{u8("ridertrak"), program}});
        c.spoil(p);
        publish(p);
        run(u8("1.0.0.10"), true, 300);
        // Several reports may come; only the last must carry the case's code and error.
        ASSERT_FALSE(events.isEmpty());
        // The last report is one that takes the monitor on to the sign-in.
        EXPECT_EQ(events.last(), QStringLiteral("status %1").arg(c.code));
        EXPECT_EQ(errors.last(), c.error);
        expectRefusalLogged(c.logLine);
        expectNothingReplaced();
    }
    // Over all eleven cases the updater was never started.
    EXPECT_FALSE(QFileInfo::exists(folder.file(u8("updater-args"))));
}

TEST_F(WebUpdateTest, RefusedRestartDropsTheDownload)
{
    publish(newVersion({{u8("ridertrak"), "new program"}}));
    // The restart is refused.
    run(u8("1.0.0.10"), false);
    // Success and the restart request are reported, but no close follows, and the staging folder
    // is gone.
    EXPECT_EQ(outline().mid(outline().size() - 2), (QStringList{u8("success"), u8("restart")}));
    EXPECT_FALSE(QFileInfo::exists(UpdateStagingFolder(folder.path())));
    EXPECT_EQ(folder.read(u8("ridertrak")), "old program");
}

TEST_F(WebUpdateTest, UpdaterComesFromTheDownloadWhenNoneIsInstalled)
{
    // With the installed updater removed, the first run gets as far as downloading and then fails
    // with UpdaterFailed.
    ASSERT_TRUE(QFile::remove(folder.file(u8("ridertrak-updater"))));

    // Without any updater the download cannot be applied.
    publish(newVersion({{u8("ridertrak"), "new program"}}));
    run();
    EXPECT_EQ(events.last(), u8("status 2"));
    EXPECT_EQ(errors.last(), WebUpdate::UpdaterFailed);
    expectNothingReplaced();

    events.clear();
    // The second publication lists the script itself under the updater's name, and that downloaded
    // copy is what runs.
    publish(newVersion({{u8("ridertrak"), "new program"}, {u8("ridertrak-updater"), fakeUpdater()}}));
    run();
    EXPECT_EQ(outline().mid(outline().size() - 3), (QStringList{u8("success"), u8("restart"), u8("close")}));
    EXPECT_TRUE(waitForFile(folder.file(u8("updater-args"))));
}

TEST_F(WebUpdateTest, InterruptedReplacementIsFinishedBeforeTheCheck)
{
    // An updater that died half-way through leaves a journal behind.
    QDir().mkpath(UpdateStagingFolder(folder.path()));
    folder.write(u8(".update-staging/ridertrak"), "new program");
    folder.write(u8(".update-staging/extra.dat"), "extra");
    // Sets up an installer left interrupted, with two staged files and a journal on disk, before
    // the monitor ever runs.
    UpdateInstaller installer(folder.path());
    // Cut short after the first file was swapped in and before the second.
    installer.stepHook = [this] { return !QFileInfo::exists(folder.file(u8("extra.dat"))); };
    // The state the test relies on: the result is Interrupted, the journal exists and ridertrak is
    // still old.
    ASSERT_EQ(installer.Install(UpdateStagingFolder(folder.path())), UpdateInstaller::Result::Interrupted);
    ASSERT_TRUE(QFileInfo::exists(UpdateJournalPath(folder.path())));
    ASSERT_EQ(folder.read(u8("ridertrak")), "old program");

    Publication p = newVersion({{u8("ridertrak"), "new program"}});
    // The published version equals the running one, so the check itself finds nothing newer.
    p.version = u8("1.0.0.10");
    publish(p);
    run(u8("1.0.0.10"));
    // The interrupted replacement is still finished first: journal removed, both staged files in
    // place.
    EXPECT_EQ(events, QStringList{u8("status 4")});
    EXPECT_FALSE(QFileInfo::exists(UpdateJournalPath(folder.path())));
    EXPECT_EQ(folder.read(u8("ridertrak")), "new program");
    EXPECT_EQ(folder.read(u8("extra.dat")), "extra");
}

TEST_F(WebUpdateTest, LeavesTheFolderAloneWhileAnUpdaterIsAtWork)
{
    publish(newVersion({{u8("ridertrak"), "new program"}}));
    QDir().mkpath(UpdateStagingFolder(folder.path()));
    folder.write(u8(".update-staging/ridertrak"), "staged by the updater's monitor");
    {
        // Another holder owns the update lock for the length of this block.
        UpdateLock updater(folder.path());
        ASSERT_TRUE(updater.tryLock());
        run();
        // The monitor ends with UpdaterRunning and leaves the staged file as it found it.
        EXPECT_EQ(events, QStringList{u8("status 2")});
        EXPECT_EQ(errors, QList<int>{WebUpdate::UpdaterRunning});
        EXPECT_EQ(folder.read(u8(".update-staging/ridertrak")), "staged by the updater's monitor");
    }
    // With that lock object gone, the same publication runs through to close.
    events.clear();
    run();
    EXPECT_EQ(outline().last(), u8("close"));
    EXPECT_TRUE(waitForFile(folder.file(u8("updater-args"))));
}

// Without a key of its own publisher the monitor takes no update at all: the
// check ends like a failed one, before anything is fetched, and says why.
TEST_F(WebUpdateTest, NoKeyNoUpdate)
{
    publish(newVersion({{u8("ridertrak"), "new program"}}));
    // Empty and whitespace-only keys are both treated as no key.
    for (const char *key : {"", "   "}) {
        events.clear();
        errors.clear();
        logged.clear();
        site.updatePublicKey = u8(key);
        run();
        EXPECT_EQ(events, QStringList{u8("status 2")});
        EXPECT_EQ(errors, QList<int>{WebUpdate::NoUpdateKey});
        EXPECT_EQ(logged.size(), 1);
        // The log line names the PublicKey setting, and the server sees no request.
        EXPECT_TRUE(logged.value(0).contains(u8("PublicKey"))) << logged.value(0).toStdString();
        EXPECT_TRUE(http.requests.isEmpty());
        expectNothingReplaced();
    }
}

// A signed version whose files do not raise the program's version would
// restart the monitor at every start: it is restarted into only once.
TEST_F(WebUpdateTest, TheSameVersionIsRestartedIntoOnlyOnce)
{
    publish(newVersion({{u8("ridertrak"), "new program"}}));
    run();
    EXPECT_EQ(outline().last(), u8("close"));
    ASSERT_TRUE(waitForFile(folder.file(u8("updater-args"))));
    // The updater would remove staging; the program is not replaced here, so the next run still
    // reports 1.0.0.10.
    QDir(UpdateStagingFolder(folder.path())).removeRecursively(); // what the updater does

    // The next start still runs 1.0.0.10.
    events.clear();
    errors.clear();
    // logged is not cleared, so one line in total means the successful first run logged nothing
    // and the repeat logged one refusal.
    run();
    EXPECT_EQ(events, QStringList{u8("status 2")});
    EXPECT_EQ(errors, QList<int>{WebUpdate::RepeatedVersion});
    EXPECT_EQ(logged.size(), 1);

    // A later version is taken as usual.
    events.clear();
    Publication later = newVersion({{u8("ridertrak"), "newer program"}});
    // A higher version is not blocked by the remembered 1.0.0.11.
    later.version = u8("1.0.0.12");
    publish(later);
    run();
    EXPECT_EQ(outline().last(), u8("close"));
}

// The staging folder is ".update-staging" itself, never what a link there
// points at nor someone else's folder: nothing is deleted or written through
// it, the check ends like a failed one and says why.
TEST_F(WebUpdateTest, AStagingFolderThatIsALinkIsLeftAlone)
{
    publish(newVersion({{u8("ridertrak"), "new program"}}));
    test::ProgramFolder elsewhere;
    elsewhere.write(u8("precious.txt"), "keep me");
    // Staging is a link to another folder that holds a file to be kept.
    ASSERT_TRUE(QFile::link(elsewhere.path(), UpdateStagingFolder(folder.path())));
    run();
    // The check starts, status 5, then stops with UnsafeStaging before anything lands in the
    // linked folder.
    EXPECT_EQ(events, (QStringList{u8("status 5"), u8("status 2")}));
    EXPECT_EQ(errors.last(), WebUpdate::UnsafeStaging);
    EXPECT_EQ(elsewhere.read(u8("precious.txt")), "keep me");
    EXPECT_FALSE(QFileInfo::exists(elsewhere.file(u8("ridertrak"))));
    EXPECT_EQ(folder.read(u8("ridertrak")), "old program");
    EXPECT_EQ(logged.size(), 1);
}

// The step time-out restarts with every byte; a host that trickles is cut
// off by the whole fetch's deadline or, for a file, by the minimum rate.
TEST_F(WebUpdateTest, ATricklingHostIsGivenUp)
{
    // Short enough that a trickling control file or signature hits the deadline well within the
    // 8000 ms bound.
    controlDeadline = 1500;
    // The rate limits only matter for the listed file, which the per-step time-out alone would let
    // through.
    minimumRate = 200;
    rateWindow = 1000;
    const struct {
        const char *what;
        std::function<void(WebUpdateTest &)> spoil;
        QStringList events;
    } cases[] = {
        {"control file", [](WebUpdateTest &t) { t.http.routes[kControl].trickleMs = 100; }, {u8("status 2")}},
        {"signature",
         [](WebUpdateTest &t) { t.http.routes[kControl + u8(".sig")].trickleMs = 100; },
         {u8("status 2")}},
        {"file of the new version",
         [](WebUpdateTest &t) { t.http.routes[kDir + u8("ridertrak")].trickleMs = 100; },
         {u8("status 5"), u8("status 3"), u8("progress ridertrak 0/300"), u8("status 2")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        errors.clear();
        http.routes.clear();
        // Routes were cleared, so each case starts from a fresh, unspoiled publication before its
        // spoil.
        publish(newVersion({{u8("ridertrak"), QByteArray(300, 'p')}}));
        c.spoil(*this);
        QElapsedTimer clock;
        clock.start();
        run(u8("1.0.0.10"), true, 1000); // every byte comes well within the step time-out
        EXPECT_EQ(outline(), c.events);
        EXPECT_EQ(errors.last(), WebUpdate::TimedOut);
        // Giving up must come from the deadline or the rate, not from waiting out the whole
        // trickle.
        EXPECT_LT(clock.elapsed(), 8000);
        expectNothingReplaced();
    }
}

// A journal that cannot be carried out blocks every later update until
// someone looks at it: each start says so in the log, once, and leaves the
// journal for that person.
TEST_F(WebUpdateTest, ABlockingJournalIsLoggedOncePerStart)
{
    publish(newVersion({{u8("ridertrak"), "new program"}}));
    test::ProgramFolder elsewhere;
    // An unrecognised journal, and one naming a staging folder outside the program folder.
    const QByteArray journals[] = {
        "something else\n",
        "ridertrak-update-journal 1\nstate done\nstaging " + elsewhere.path().toUtf8() + "\n",
    };
    for (const QByteArray &journal : journals) {
        SCOPED_TRACE(journal.constData());
        logged.clear();
        folder.write(u8(".update-journal"), journal);
        // logged is kept across both starts, so its size equal to start means one new line per
        // start.
        for (int start = 1; start <= 2; ++start) {
            events.clear();
            errors.clear();
            run();
            EXPECT_EQ(events, QStringList{u8("status 2")});
            EXPECT_EQ(errors, QList<int>{WebUpdate::InterruptedUpdate});
            ASSERT_EQ(logged.size(), start);
            EXPECT_TRUE(logged.last().contains(u8("journal"))) << logged.last().toStdString();
        }
        // The journal is left byte for byte as written.
        EXPECT_EQ(folder.read(u8(".update-journal")), journal);
    }
}

// Links in the place of the update's own names, pointing outside the program
// folder, with an interrupted update to finish and a newer version
// published: the check writes and deletes nothing through them, says which
// name it refused, and ends like a failed check, so the sign-in follows.
class WebUpdateLinkedName : public WebUpdateTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(WebUpdateLinkedName, IsRefusedAndNothingOutsideChanges)
{
    const QString name = u8(GetParam());
    const QString staging = UpdateStagingFolder(folder.path());
    ASSERT_TRUE(QDir().mkpath(staging));
    folder.write(u8(".update-staging/ridertrak"), "new program");
    UpdateInstaller cut(folder.path());
    int steps = 0;
    // The first step is allowed and the second cut short, leaving an interrupted update with a
    // journal.
    cut.stepHook = [&steps] { return steps++ < 1; };
    ASSERT_EQ(cut.Install(staging), UpdateInstaller::Result::Interrupted);
    Publication later = newVersion({{u8("ridertrak"), "newer program"}});
    later.version = u8("1.0.0.12");
    publish(later);

    test::ProgramFolder outside;
    outside.write(u8("precious.txt"), "keep me");
    // The .update-previous names point at a folder, the lock at a file that does not exist yet,
    // the rest at the file to be kept.
    const QString target = name.startsWith(u8(".update-previous")) ? outside.path()
                           : name == u8(".update-lock")            ? outside.file(u8("created")) // dangling
                                                                   : outside.file(u8("precious.txt"));
    ASSERT_TRUE(QFile::link(target, folder.file(name)));

    run();
    EXPECT_EQ(outside.read(u8("precious.txt")), "keep me");
    // Beyond the kept file's content, nothing may have been created in the outside folder.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u8("precious.txt")});
    EXPECT_EQ(folder.read(u8("ridertrak")), "old program");
    EXPECT_FALSE(QFileInfo::exists(folder.file(u8("updater-args"))));
    EXPECT_EQ(events, QStringList{u8("status 2")});
    EXPECT_EQ(errors, QList<int>{WebUpdate::UnsafeFile});
    ASSERT_EQ(logged.size(), 1) << logged.join(u'|').toStdString();
    EXPECT_TRUE(logged.first().startsWith(u8("Update refused: "))) << logged.first().toStdString();
    // The log names the refused link.
    EXPECT_TRUE(logged.first().contains(name)) << logged.first().toStdString();
}

// Each of the five names runs the test once.
INSTANTIATE_TEST_SUITE_P(UpdateNames, WebUpdateLinkedName,
                         ::testing::Values(".update-previous", ".update-previous.new", ".update-journal.tmp",
                                           ".update-attempted", ".update-lock"));
