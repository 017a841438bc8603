// The updater program as the monitor runs it: a separate process that waits
// for the monitor, swaps the files and starts the monitor again.

#include "support/TestSupport.h"
#include "update/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <unistd.h>

using namespace rt;

namespace {

QString u8(const char *s) { return QString::fromUtf8(s); }

const QString kUpdater = QStringLiteral(RIDERTRAK_UPDATER_PROGRAM);

// The dummy monitor: says which version it is in a marker file beside itself.
QByteArray program(const char *version)
{
    return QByteArray("#!/bin/sh\necho ") + version + " > \"$(dirname \"$0\")/marker\"\n";
}

void writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray waitForFile(const QString &path, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const QByteArray data = readFile(path);
        if (!data.isEmpty())
            return data;
        QThread::msleep(20);
    }
    return {};
}

} // namespace

TEST(UpdaterProgram, WaitsForTheMonitorSwapsFilesAndStartsItAgain)
{
    test::ProgramFolder folder;
    const QString staging = UpdateStagingFolder(folder.path());
    ASSERT_TRUE(QDir().mkpath(staging));
    writeFile(folder.file(u8("ridertrak")), program("old"), true);
    // The installed updater runs and is itself replaced while it runs.
    ASSERT_TRUE(QFile::copy(kUpdater, folder.file(u8("ridertrak-updater"))));
    ASSERT_TRUE(QFile::copy(kUpdater, QDir(staging).filePath(u8("ridertrak-updater"))));
    writeFile(QDir(staging).filePath(u8("ridertrak")), program("new"));

    QProcess monitor;
    monitor.start(u8("sleep"), {u8("60")});
    ASSERT_TRUE(monitor.waitForStarted());

    QProcess updater;
    updater.setProgram(folder.file(u8("ridertrak-updater")));
    updater.setArguments({u8("--pid"), QString::number(monitor.processId()), u8("--folder"), folder.path(),
                          u8("--staging"), staging, u8("--restart"), folder.file(u8("ridertrak"))});
    updater.start();
    ASSERT_TRUE(updater.waitForReadyRead(10000));
    EXPECT_TRUE(updater.readAllStandardOutput().startsWith("waiting for process"));
    // While the monitor runs nothing is touched.
    EXPECT_EQ(readFile(folder.file(u8("ridertrak"))), program("old"));
    EXPECT_FALSE(QFileInfo::exists(UpdateJournalPath(folder.path())));

    monitor.kill();
    monitor.waitForFinished();
    ASSERT_TRUE(updater.waitForFinished(30000));
    EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardError().toStdString();

    EXPECT_EQ(waitForFile(folder.file(u8("marker"))), "new\n");
    EXPECT_EQ(readFile(folder.file(u8("ridertrak"))), program("new"));
    EXPECT_TRUE(QFileInfo(folder.file(u8("ridertrak"))).isExecutable());
    EXPECT_TRUE(QFileInfo(folder.file(u8("ridertrak-updater"))).isExecutable());
    EXPECT_EQ(readFile(QDir(UpdateBackupFolder(folder.path())).filePath(u8("ridertrak"))), program("old"));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(UpdateJournalPath(folder.path())));
}

// SIGKILL at random moments of a real run; after the recovery the next start
// performs, one whole version is in place, and the program runs at every
// point in between.
TEST(UpdaterProgram, KilledAtRandomMomentsLeavesARunnableVersion)
{
    constexpr int kDataFiles = 40;
    const QByteArray oldData(64 * 1024, 'o');
    const QByteArray newData(64 * 1024, 'n');

    struct Scene {
        test::ProgramFolder folder;
        QString staging;
    };
    auto prepare = [&](Scene &s) {
        s.staging = UpdateStagingFolder(s.folder.path());
        QDir().mkpath(s.staging);
        writeFile(s.folder.file(u8("ridertrak")), program("old"), true);
        writeFile(QDir(s.staging).filePath(u8("ridertrak")), program("new"));
        for (int i = 0; i < kDataFiles; ++i) {
            const QString name = QStringLiteral("data%1.bin").arg(i, 2, 10, QChar(u'0'));
            writeFile(s.folder.file(name), oldData);
            writeFile(QDir(s.staging).filePath(name), newData);
        }
        // Flushed here, so the updater's own syncs are quick and the kills
        // spread over the phases that change the folder.
        ::sync();
    };
    auto versionOf = [&](const Scene &s) -> QString {
        const QByteArray prog = readFile(s.folder.file(u8("ridertrak")));
        const QByteArray &data = prog == program("new") ? newData : oldData;
        for (int i = 0; i < kDataFiles; ++i) {
            if (readFile(s.folder.file(QStringLiteral("data%1.bin").arg(i, 2, 10, QChar(u'0')))) != data)
                return u8("mixed");
        }
        return prog == program("new") ? u8("new") : prog == program("old") ? u8("old") : u8("broken");
    };
    auto arguments = [](const Scene &s) {
        return QStringList{u8("--folder"), s.folder.path(), u8("--staging"), s.staging};
    };

    // How long an uninterrupted run takes, start-up included.
    qint64 fullRunUs = 0;
    {
        Scene s;
        prepare(s);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(QProcess::execute(kUpdater, arguments(s)), 0);
        fullRunUs = clock.nsecsElapsed() / 1000;
        ASSERT_EQ(versionOf(s), u8("new"));
    }

    // Kills during the program's start-up show nothing new, so the moments
    // are drawn from after it.
    qint64 startUs = 0;
    {
        test::ProgramFolder empty;
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(QProcess::execute(kUpdater, {u8("--recover"), u8("--folder"), empty.path()}), 0);
        startUs = qMin(clock.nsecsElapsed() / 1000 * 8 / 10, fullRunUs);
    }

    std::map<std::string, int> cutIn; // where the kills landed
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Scene s;
        prepare(s);
        QProcess updater;
        updater.start(kUpdater, arguments(s));
        ASSERT_TRUE(updater.waitForStarted());
        QThread::usleep(quint64(startUs) +
                        QRandomGenerator::global()->bounded(quint32(fullRunUs - startUs) + 1));
        updater.kill();
        updater.waitForFinished();

        // Whatever was cut, the program is a whole file that runs.
        QFile::remove(s.folder.file(u8("marker")));
        ASSERT_EQ(QProcess::execute(s.folder.file(u8("ridertrak")), {}), 0);
        const QByteArray marker = readFile(s.folder.file(u8("marker")));
        ASSERT_TRUE(marker == "old\n" || marker == "new\n") << marker.toStdString();

        const QByteArray journal = readFile(UpdateJournalPath(s.folder.path()));
        std::string where = versionOf(s) == u8("new") ? "after" : "before";
        for (const QByteArray &line : journal.split('\n')) {
            if (line.startsWith("state "))
                where = line.mid(6).toStdString();
        }
        cutIn[where]++;

        const int recovered = QProcess::execute(kUpdater, {u8("--recover"), u8("--folder"), s.folder.path()});
        ASSERT_TRUE(recovered == 0 || recovered == 2) << recovered;
        const QString v = versionOf(s);
        ASSERT_TRUE(v == u8("new") || v == u8("old")) << v.toStdString();
        ASSERT_FALSE(QFileInfo::exists(UpdateJournalPath(s.folder.path())));
        // Only a run cut before it wrote its journal keeps the old version.
        if (v == u8("old")) {
            ASSERT_EQ(journal, QByteArray());
        }
    }
    std::cout << "start-up " << startUs << " us, full run " << fullRunUs << " us; kills landed:";
    for (const auto &[where, count] : cutIn)
        std::cout << ' ' << where << '=' << count;
    std::cout << std::endl;
}

// The updater moves files only out of ".update-staging" in the program
// folder and deletes nothing else: not a folder a journal names, not one
// given on the command line, not what a link in the staging folder's place
// points at. It says why in the monitor's log.
TEST(UpdaterProgram, TouchesNoFolderButItsOwnStaging)
{
    const struct {
        const char *what;
        bool recover;
        bool link;    // .update-staging is a link to the other folder
        bool journal; // a journal names the other folder
    } cases[] = {
        {"journal naming another folder, --recover", true, false, true},
        {"journal naming another folder, install", false, false, true},
        {"--staging naming another folder", false, false, false},
        {".update-staging a link to another folder", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        QTemporaryDir other;
        writeFile(QDir(folder.path()).filePath(u8("ridertrak")), program("old"), true);
        writeFile(QDir(other.path()).filePath(u8("ridertrak")), program("planted"), true);
        writeFile(QDir(other.path()).filePath(u8("precious.txt")), "keep me");
        const QString staging = UpdateStagingFolder(folder.path());
        if (c.link) {
            ASSERT_TRUE(QFile::link(other.path(), staging));
        }
        if (c.journal)
            writeFile(UpdateJournalPath(folder.path()),
                      "ridertrak-update-journal 1\nstate done\nstaging " + other.path().toUtf8() + "\n");

        QStringList args = {u8("--folder"), folder.path()};
        if (c.recover)
            args.prepend(u8("--recover"));
        else
            args << u8("--staging") << (c.link || c.journal ? staging : other.path());
        QProcess updater;
        updater.start(kUpdater, args);
        ASSERT_TRUE(updater.waitForFinished(30000));
        EXPECT_NE(updater.exitCode(), 0);

        EXPECT_EQ(readFile(QDir(other.path()).filePath(u8("precious.txt"))), "keep me");
        EXPECT_EQ(readFile(QDir(other.path()).filePath(u8("ridertrak"))), program("planted"));
        EXPECT_EQ(readFile(QDir(folder.path()).filePath(u8("ridertrak"))), program("old"));
        const QByteArray log = readFile(QDir(folder.path()).filePath(u8("RIDERTRAK.LOG")));
        EXPECT_TRUE(log.contains("staging folder")) << log.constData();
    }
}

// A link under one of the updater's own names: nothing outside the program
// folder changes, the monitor's log names what was refused, and the monitor
// is started again, still the old version, as after any failed update.
TEST(UpdaterProgram, RefusesItsOwnNamesAsLinksAndRestartsTheMonitor)
{
    const struct {
        const char *name;
        const char *target; // inside the outside folder; empty for the folder itself
    } cases[] = {
        {".update-previous", ""},
        {".update-previous.new", ""},
        {".update-journal.tmp", "precious.txt"},
        {".update-lock", "created"}, // dangling
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QTemporaryDir outside;
        const auto in = [&folder](const char *name) { return QDir(folder.path()).filePath(u8(name)); };
        const QString staging = UpdateStagingFolder(folder.path());
        ASSERT_TRUE(QDir().mkpath(staging));
        writeFile(in("ridertrak"), program("old"), true);
        writeFile(QDir(staging).filePath(u8("ridertrak")), program("new"));
        writeFile(QDir(outside.path()).filePath(u8("precious.txt")), "keep me");
        ASSERT_TRUE(QFile::link(QDir(outside.path()).filePath(u8(c.target)), in(c.name)));

        QProcess updater;
        updater.start(kUpdater, {u8("--folder"), folder.path(), u8("--staging"), staging, u8("--restart"),
                                 in("ridertrak")});
        ASSERT_TRUE(updater.waitForFinished(30000));
        EXPECT_NE(updater.exitCode(), 0);

        EXPECT_EQ(waitForFile(in("marker")), "old\n");
        EXPECT_EQ(readFile(QDir(outside.path()).filePath(u8("precious.txt"))), "keep me");
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u8("precious.txt")});
        const QByteArray log = readFile(in("RIDERTRAK.LOG"));
        EXPECT_TRUE(log.contains(c.name)) << log.constData();
    }
}
