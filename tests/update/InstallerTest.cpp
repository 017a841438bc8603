#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace rt;
using Result = UpdateInstaller::Result;

namespace {

QString u8(const char *s) { return QString::fromUtf8(s); }

const QByteArray kOldProgram = "#!/bin/sh\necho old > \"$(dirname \"$0\")/marker\"\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new > \"$(dirname \"$0\")/marker\"\n";

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void writeFile(const QString &path, const QByteArray &data, int mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A temporary program folder on a memory file system where there is one: the
// interruption test runs the replacement a few hundred times, and what it
// checks does not depend on the disk's syncs.
class SceneFolder {
public:
    SceneFolder()
        : dir(QFileInfo(u8("/dev/shm")).isWritable() ? QTemporaryDir(u8("/dev/shm/rt-update-XXXXXX"))
                                                     : QTemporaryDir())
    {
        EXPECT_TRUE(dir.isValid());
    }
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return QDir(dir.path()).filePath(name); }

private:
    QTemporaryDir dir;
};

// A program folder with the installed version and a staging folder holding
// the next one: the program and a data file change, a file and a program are
// added, and a file outside the update stays as it is.
struct UpdateScene {
    SceneFolder folder;
    QString staging = UpdateStagingFolder(folder.path());

    UpdateScene()
    {
        writeFile(folder.file(u8("ridertrak")), kOldProgram, 0755);
        writeFile(folder.file(u8("data.txt")), "old data", 0640);
        writeFile(folder.file(u8("keep.txt")), "untouched", 0600);
        QDir().mkpath(staging);
        writeFile(QDir(staging).filePath(u8("ridertrak")), kNewProgram, 0600);
        writeFile(QDir(staging).filePath(u8("data.txt")), "new data", 0600);
        writeFile(QDir(staging).filePath(u8("extra.txt")), "extra", 0600);
        writeFile(QDir(staging).filePath(u8("tool")), "#!/bin/sh\nexit 0\n", 0600);
    }

    QByteArray read(const char *name) const { return readFile(folder.file(u8(name))); }

    // "old" or "new" when the folder holds one whole version, "mixed" otherwise.
    QString version() const
    {
        EXPECT_EQ(read("keep.txt"), "untouched");
        if (read("ridertrak") == kOldProgram && read("data.txt") == "old data" &&
            read("extra.txt") == "<missing>" && read("tool") == "<missing>")
            return u8("old");
        if (read("ridertrak") == kNewProgram && read("data.txt") == "new data" &&
            read("extra.txt") == "extra" && read("tool") == "#!/bin/sh\nexit 0\n")
            return u8("new");
        return u8("mixed");
    }

    // The program is a whole file of one version and can be run.
    bool runnable() const
    {
        const QByteArray program = read("ridertrak");
        return (program == kOldProgram || program == kNewProgram) &&
               (modeOf(folder.file(u8("ridertrak"))) & 0100);
    }

    bool clean() const
    {
        return !QFileInfo::exists(UpdateJournalPath(folder.path())) && !QFileInfo::exists(staging) &&
               !QFileInfo::exists(UpdateBackupFolder(folder.path()) + u8(".new"));
    }
};

} // namespace

TEST(UpdateInstaller, SwapsFilesKeepingModesAndThePreviousVersion)
{
    UpdateScene s;
    UpdateInstaller installer(s.folder.path());
    ASSERT_EQ(installer.Install(s.staging), Result::Installed) << installer.errorText().toStdString();
    EXPECT_EQ(s.version(), u8("new"));
    EXPECT_TRUE(s.clean());
    // A replaced file keeps the mode of the one it replaced; a new program is
    // executable and a new data file is not.
    EXPECT_EQ(modeOf(s.folder.file(u8("ridertrak"))), 0755);
    EXPECT_EQ(modeOf(s.folder.file(u8("data.txt"))), 0640);
    EXPECT_EQ(modeOf(s.folder.file(u8("tool"))), 0755);
    EXPECT_EQ(modeOf(s.folder.file(u8("extra.txt"))), 0644);

    const QString previous = UpdateBackupFolder(s.folder.path());
    EXPECT_EQ(readFile(QDir(previous).filePath(u8("ridertrak"))), kOldProgram);
    EXPECT_EQ(readFile(QDir(previous).filePath(u8("data.txt"))), "old data");
    EXPECT_EQ(QDir(previous).entryList(QDir::Files).size(), 2);

    // The next update keeps only the version it replaces.
    QDir().mkpath(s.staging);
    writeFile(QDir(s.staging).filePath(u8("data.txt")), "third data", 0600);
    ASSERT_EQ(installer.Install(s.staging), Result::Installed);
    EXPECT_EQ(s.read("data.txt"), "third data");
    EXPECT_EQ(QDir(previous).entryList(QDir::Files), QStringList{u8("data.txt")});
    EXPECT_EQ(readFile(QDir(previous).filePath(u8("data.txt"))), "new data");

    EXPECT_EQ(installer.Recover(), Result::Nothing);
    EXPECT_EQ(installer.Install(s.staging), Result::Nothing);
}

// Stops the replacement before each of its steps in turn, as a killed updater
// would, then stops the recovery before each of its steps, then recovers for
// good: the program stays runnable throughout and the folder ends with one
// whole version.
TEST(UpdateInstaller, EveryInterruptionLeavesARunnableVersion)
{
    int total = 0;
    {
        UpdateScene s;
        UpdateInstaller counter(s.folder.path());
        counter.stepHook = [&total] { return ++total, true; };
        ASSERT_EQ(counter.Install(s.staging), Result::Installed);
    }
    ASSERT_GT(total, 10);
    RecordProperty("steps", total);

    QStringList outcomes;
    for (int cut = 0; cut < total; ++cut) {
        for (int recoveryCut = 0;; ++recoveryCut) {
            SCOPED_TRACE(
                QStringLiteral("cut at %1, recovery cut at %2").arg(cut).arg(recoveryCut).toStdString());
            UpdateScene s;
            int steps = 0;
            UpdateInstaller first(s.folder.path());
            first.stepHook = [&steps, cut] { return steps++ < cut; };
            ASSERT_EQ(first.Install(s.staging), Result::Interrupted);
            ASSERT_TRUE(s.runnable());

            steps = 0;
            UpdateInstaller second(s.folder.path());
            second.stepHook = [&steps, recoveryCut] { return steps++ < recoveryCut; };
            const Result partial = second.Recover();
            ASSERT_TRUE(s.runnable());
            ASSERT_NE(partial, Result::Failed) << second.errorText().toStdString();

            UpdateInstaller last(s.folder.path());
            const Result r = last.Recover();
            ASSERT_TRUE(r == Result::Installed || r == Result::RolledBack || r == Result::Nothing)
                << last.errorText().toStdString();
            ASSERT_TRUE(s.runnable());
            const QString v = s.version();
            if (cut == 0) {
                // Stopped before the journal: nothing was promised or changed.
                ASSERT_EQ(v, u8("old"));
                ASSERT_FALSE(QFileInfo::exists(UpdateJournalPath(s.folder.path())));
            } else {
                // Once the journal exists every staged file is kept until it is
                // moved, so the update is carried through rather than dropped.
                ASSERT_EQ(v, u8("new"));
                ASSERT_TRUE(s.clean());
            }
            outcomes << v;
            if (partial != Result::Interrupted)
                break;
        }
    }
    EXPECT_EQ(outcomes.count(u8("old")), 1);
}

TEST(UpdateInstaller, FailedReplacementPutsThePreviousVersionBack)
{
    UpdateScene s;
    UpdateInstaller installer(s.folder.path());
    // Once the program has been swapped in, the staged "tool" disappears.
    bool spoiled = false;
    installer.stepHook = [&] {
        if (!spoiled && readFile(s.folder.file(u8("ridertrak"))) == kNewProgram) {
            spoiled = QFile::remove(QDir(s.staging).filePath(u8("tool")));
        }
        return true;
    };
    EXPECT_EQ(installer.Install(s.staging), Result::RolledBack);
    EXPECT_TRUE(spoiled);
    EXPECT_FALSE(installer.errorText().isEmpty());
    EXPECT_EQ(s.version(), u8("old"));
    EXPECT_EQ(modeOf(s.folder.file(u8("ridertrak"))), 0755);
    EXPECT_TRUE(s.clean());
}

TEST(UpdateInstaller, UnexpectedStagingContentChangesNothing)
{
    UpdateScene s;
    QDir().mkpath(QDir(s.staging).filePath(u8("subfolder")));
    UpdateInstaller installer(s.folder.path());
    EXPECT_EQ(installer.Install(s.staging), Result::Failed);
    EXPECT_TRUE(installer.errorText().contains(u8("subfolder")));
    EXPECT_EQ(s.version(), u8("old"));
    EXPECT_FALSE(QFileInfo::exists(UpdateJournalPath(s.folder.path())));

    // A journal we cannot read is left for a person to look at.
    writeFile(UpdateJournalPath(s.folder.path()), "something else\n", 0644);
    EXPECT_EQ(installer.Recover(), Result::Failed);
    EXPECT_EQ(s.version(), u8("old"));
}

// A careless or hostile installation can put a link to a folder or file
// elsewhere under one of the update's own names. The update then refuses to
// start, says which name and why, and nothing outside the program folder
// changes, whether it installs afresh or finishes a run that was cut short.
TEST(UpdateInstaller, RefusesItsOwnNamesAsLinks)
{
    for (const char *name : {".update-previous", ".update-previous.new", ".update-journal.tmp"}) {
        for (const bool interrupted : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(u8(name), interrupted ? u8("recovery") : u8("install"))
                             .toStdString());
            UpdateScene s;
            QTemporaryDir outside;
            writeFile(QDir(outside.path()).filePath(u8("precious.txt")), "keep me", 0644);
            if (interrupted) {
                // Cut short once the journal promised the swap, before any file moved.
                UpdateInstaller first(s.folder.path());
                int steps = 0;
                first.stepHook = [&steps] { return steps++ < 1; };
                ASSERT_EQ(first.Install(s.staging), Result::Interrupted);
                ASSERT_TRUE(QFileInfo::exists(UpdateJournalPath(s.folder.path())));
            }
            const bool folder = QByteArray(name).startsWith(".update-previous");
            ASSERT_TRUE(
                QFile::link(folder ? outside.path() : QDir(outside.path()).filePath(u8("precious.txt")),
                            s.folder.file(u8(name))));

            UpdateInstaller installer(s.folder.path());
            EXPECT_EQ(interrupted ? installer.Recover() : installer.Install(s.staging), Result::Failed);
            EXPECT_TRUE(installer.errorText().contains(u8(name))) << installer.errorText().toStdString();
            EXPECT_EQ(readFile(QDir(outside.path()).filePath(u8("precious.txt"))), "keep me");
            EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{u8("precious.txt")});
            EXPECT_EQ(s.version(), u8("old"));
            EXPECT_TRUE(QFileInfo(s.folder.file(u8(name))).isSymLink());
        }
    }
}

// A dangling link in the lock's place would have the lock file created
// wherever it points.
TEST(UpdateLock, RefusesALinkInItsPlace)
{
    SceneFolder folder;
    QTemporaryDir outside;
    const QString target = QDir(outside.path()).filePath(u8("created"));
    ASSERT_TRUE(QFile::link(target, folder.file(u8(".update-lock"))));
    UpdateLock lock(folder.path());
    EXPECT_FALSE(lock.tryLock());
    EXPECT_FALSE(lock.lock());
    EXPECT_TRUE(lock.errorText().contains(u8(".update-lock"))) << lock.errorText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// The same refusal for a name that is not the kind of entry the update
// keeps there, or that belongs to someone else: a FIFO as the journal would
// hang the start on reading it, another user's backup folder is not ours to
// empty.
TEST(UpdateInstaller, RefusesItsOwnNamesOfTheWrongKindOrOwner)
{
    {
        UpdateScene s;
        const QString journal = UpdateJournalPath(s.folder.path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        UpdateInstaller installer(s.folder.path());
        EXPECT_EQ(installer.Recover(), Result::Failed);
        EXPECT_EQ(installer.Install(s.staging), Result::Failed);
        EXPECT_TRUE(installer.errorText().contains(u8("not a plain file")))
            << installer.errorText().toStdString();
        EXPECT_EQ(s.version(), u8("old"));
    }
    {
        SceneFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.file(u8(".update-lock"))));
        UpdateLock lock(folder.path());
        EXPECT_FALSE(lock.tryLock());
        EXPECT_TRUE(lock.errorText().contains(u8("not a plain file"))) << lock.errorText().toStdString();
    }
    // Only root can hand a folder to another user.
    if (::geteuid() == 0) {
        UpdateScene s;
        const QString previous = UpdateBackupFolder(s.folder.path());
        ASSERT_TRUE(QDir().mkpath(previous));
        writeFile(QDir(previous).filePath(u8("theirs.txt")), "theirs", 0644);
        ASSERT_EQ(::chown(QFile::encodeName(previous).constData(), 65534, 65534), 0);
        UpdateInstaller installer(s.folder.path());
        EXPECT_EQ(installer.Install(s.staging), Result::Failed);
        EXPECT_TRUE(installer.errorText().contains(u8("another user")))
            << installer.errorText().toStdString();
        EXPECT_EQ(readFile(QDir(previous).filePath(u8("theirs.txt"))), "theirs");
        EXPECT_EQ(s.version(), u8("old"));
    }
}
