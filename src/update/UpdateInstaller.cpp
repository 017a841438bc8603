#include "update/UpdateInstaller.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {

const char kJournalHeader[] = "ridertrak-update-journal 1";

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A rename or link is only durable once the folder holding the name is synced.
void syncFolder(const QString &folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool syncFile(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes the whole file under a temporary name, syncs it and renames it over
// the target, so readers see the old or the new contents and nothing between.
bool writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QString temp = path + QStringLiteral(".tmp");
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(native(temp).constData());
            return false;
        }
        done += n;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(native(temp).constData(), native(path).constData()) != 0) {
        ::unlink(native(temp).constData());
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

// A second name for the same file where the file system allows it (no bytes
// copied, nothing to lose half-way); a synced copy otherwise.
bool linkOrCopy(const QString &from, const QString &to)
{
    ::unlink(native(to).constData());
    if (::link(native(from).constData(), native(to).constData()) == 0)
        return true;
    if (!QFile::copy(from, to))
        return false;
    return syncFile(to);
}

// A file that replaces one of ours keeps that file's permissions, so the
// program stays executable. A file new to the folder is made executable when
// it is a program (ELF or a script) and left read-write otherwise.
bool setModeFor(const QString &stagedPath, const QString &currentPath)
{
    mode_t mode = 0644;
    struct stat st;
    if (::stat(native(currentPath).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        QFile f(stagedPath);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(4);
            if (head == QByteArray("\x7f"
                                   "ELF",
                                   4) ||
                head.startsWith("#!"))
                mode = 0755;
        }
    }
    return ::chmod(native(stagedPath).constData(), mode) == 0;
}

const char *stateWord(int state)
{
    static const char *const words[] = {"backup", "replace", "rollback", "done"};
    return words[state];
}

} // namespace

QString UpdateStagingFolder(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral(".update-staging"));
}

QString UpdateBackupFolder(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral(".update-previous"));
}

QString UpdateJournalPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral(".update-journal"));
}

QString StagingFolderProblem(const QString &programFolder, const QString &path)
{
    const QString expected = QDir::cleanPath(
        QFileInfo(UpdateStagingFolder(programFolder)).absoluteFilePath());
    const QString given = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (path.isEmpty() || given != expected)
        return QStringLiteral("the staging folder must be %1, not %2").arg(expected, path);
    struct stat st;
    if (::lstat(native(expected).constData(), &st) != 0)
        return errno == ENOENT ? QString() : QStringLiteral("cannot look at ") + expected;
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("the staging folder %1 is a symbolic link").arg(expected);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("the staging folder %1 is not a folder").arg(expected);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the staging folder %1 belongs to another user").arg(expected);
    return {};
}

bool IsPlainFileName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u".."))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

UpdateLock::UpdateLock(const QString &programFolder)
    : m_path(QDir(programFolder).filePath(QStringLiteral(".update-lock")))
{
}

UpdateLock::~UpdateLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool UpdateLock::take(int operation)
{
    if (m_fd < 0)
        m_fd = ::open(native(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    int r;
    do {
        r = ::flock(m_fd, operation);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool UpdateLock::tryLock() { return take(LOCK_EX | LOCK_NB); }
bool UpdateLock::lock() { return take(LOCK_EX); }

bool WaitForProcessExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
    QDeadlineTimer deadline(timeoutMs);
    const QString statPath = QStringLiteral("/proc/%1/stat").arg(pid);
    for (;;) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return true;
        // A process that has ended but whose parent has not collected it yet
        // still answers kill(); its state letter tells it is gone.
        QFile stat(statPath);
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            if (close >= 0 && close + 2 < text.size()) {
                const char state = text.at(close + 2);
                if (state == 'Z' || state == 'X')
                    return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

UpdateInstaller::UpdateInstaller(QString programFolder) : m_folder(QDir(programFolder).absolutePath()) {}

QString UpdateInstaller::path(const QString &name) const { return QDir(m_folder).filePath(name); }
QString UpdateInstaller::staged(const QString &name) const { return QDir(m_staging).filePath(name); }
QString UpdateInstaller::saved(const QString &name) const
{
    return QDir(UpdateBackupFolder(m_folder)).filePath(name);
}

bool UpdateInstaller::step() { return !stepHook || stepHook(); }

bool UpdateInstaller::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool UpdateInstaller::writeJournal(State state)
{
    QByteArray text = QByteArray(kJournalHeader) + '\n';
    text += QByteArray("state ") + stateWord(int(state)) + '\n';
    text += "staging " + m_staging.toUtf8() + '\n';
    for (const Entry &e : m_entries)
        text += "file " + e.name.toUtf8() + (e.existed ? " 1\n" : " 0\n");
    if (!writeFileAtomically(UpdateJournalPath(m_folder), text))
        return fail(QStringLiteral("cannot write the journal: ") + systemError());
    return true;
}

bool UpdateInstaller::readJournal(State *state)
{
    QFile file(UpdateJournalPath(m_folder));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the journal"));
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != kJournalHeader)
        return fail(QStringLiteral("the journal has an unknown format"));
    bool haveState = false;
    m_entries.clear();
    m_staging.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.startsWith("state ")) {
            const QByteArray word = line.mid(6);
            for (int s = 0; s <= int(State::Done); ++s) {
                if (word == stateWord(s)) {
                    *state = State(s);
                    haveState = true;
                }
            }
        } else if (line.startsWith("staging ")) {
            m_staging = QString::fromUtf8(line.mid(8));
        } else if (line.startsWith("file ")) {
            const QList<QByteArray> parts = line.split(' ');
            const QString name = parts.size() == 3 ? QString::fromUtf8(parts.at(1)) : QString();
            if (!IsPlainFileName(name) || (parts.at(2) != "0" && parts.at(2) != "1"))
                return fail(QStringLiteral("the journal names a bad file"));
            m_entries << Entry{name, parts.at(2) == "1"};
        } else if (!line.isEmpty()) {
            return fail(QStringLiteral("the journal has an unknown line"));
        }
    }
    if (!haveState || m_staging.isEmpty())
        return fail(QStringLiteral("the journal is incomplete"));
    // The journal is only a file in the program folder: it names no folder
    // of its own choosing for us to move files from or delete.
    if (const QString problem = StagingFolderProblem(m_folder, m_staging); !problem.isEmpty())
        return fail(QStringLiteral("the journal is refused: ") + problem);
    return true;
}

UpdateInstaller::Result UpdateInstaller::Install(const QString &stagingFolder)
{
    m_error.clear();
    if (const QString problem = StagingFolderProblem(m_folder, stagingFolder); !problem.isEmpty()) {
        fail(problem);
        return Result::Failed;
    }
    const Result earlier = Recover();
    if (earlier == Result::Failed || earlier == Result::Interrupted)
        return earlier;

    m_error.clear();
    m_staging = QDir(stagingFolder).absolutePath();
    m_entries.clear();
    const QFileInfoList found = QDir(m_staging).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : found) {
        // Only plain files that the download put there; anything else means
        // the folder is not what we staged, and nothing is touched.
        if (fi.isSymLink() || !fi.isFile() || !IsPlainFileName(fi.fileName())) {
            fail(QStringLiteral("unexpected entry in the staging folder: ") + fi.fileName());
            return Result::Failed;
        }
        m_entries << Entry{fi.fileName(), exists(path(fi.fileName()))};
    }
    if (m_entries.isEmpty())
        return Result::Nothing;
    // The staged bytes must be on disk before the journal promises to move them.
    for (const Entry &e : m_entries) {
        if (!syncFile(staged(e.name))) {
            fail(QStringLiteral("cannot sync ") + e.name + QStringLiteral(": ") + systemError());
            return Result::Failed;
        }
    }
    if (!step())
        return Result::Interrupted;
    if (!writeJournal(State::Backup))
        return Result::Failed;
    return runFrom(State::Backup);
}

UpdateInstaller::Result UpdateInstaller::Recover()
{
    m_error.clear();
    if (!exists(UpdateJournalPath(m_folder)))
        return Result::Nothing;
    State state = State::Backup;
    if (!readJournal(&state))
        return Result::Failed;
    if (state == State::Backup) {
        // Nothing has been replaced yet. Go on only when every staged file is
        // still there; otherwise drop the attempt and keep the current version.
        for (const Entry &e : m_entries) {
            if (!exists(staged(e.name)))
                return cleanup(Result::RolledBack);
        }
    }
    return runFrom(state);
}

UpdateInstaller::Result UpdateInstaller::runFrom(State state)
{
    switch (state) {
    case State::Backup: {
        const Result r = backup();
        if (r == Result::Failed) {
            // Nothing was replaced yet: drop this attempt rather than leave a
            // journal that fails the same way at every start.
            const QString why = m_error;
            const Result dropped = cleanup(Result::RolledBack);
            if (dropped == Result::RolledBack)
                m_error = why;
            return dropped;
        }
        if (r != Result::Installed)
            return r;
        [[fallthrough]];
    }
    case State::Replace: {
        const Result r = replace();
        if (r != Result::Failed)
            return r;
        const QString why = m_error;
        const Result back = rollback();
        if (back == Result::RolledBack)
            m_error = why;
        return back;
    }
    case State::Rollback: return rollback();
    case State::Done: return cleanup(Result::Installed);
    }
    return Result::Failed;
}

// Links every current file into a fresh backup folder that then takes the
// place of the previous one. The program folder is not changed here, so this
// phase can be redone from the start after an interruption.
UpdateInstaller::Result UpdateInstaller::backup()
{
    const QString target = UpdateBackupFolder(m_folder);
    const QString fresh = target + QStringLiteral(".new");
    if (!step())
        return Result::Interrupted;
    QDir(fresh).removeRecursively();
    if (!QDir().mkpath(fresh)) {
        fail(QStringLiteral("cannot create the backup folder"));
        return Result::Failed;
    }
    for (const Entry &e : m_entries) {
        if (!e.existed)
            continue;
        if (!step())
            return Result::Interrupted;
        if (!linkOrCopy(path(e.name), QDir(fresh).filePath(e.name))) {
            fail(QStringLiteral("cannot back up ") + e.name + QStringLiteral(": ") + systemError());
            return Result::Failed;
        }
    }
    syncFolder(fresh);
    if (!step())
        return Result::Interrupted;
    QDir(target).removeRecursively();
    if (!step())
        return Result::Interrupted;
    if (::rename(native(fresh).constData(), native(target).constData()) != 0) {
        fail(QStringLiteral("cannot keep the backup folder: ") + systemError());
        return Result::Failed;
    }
    syncFolder(m_folder);
    if (!step())
        return Result::Interrupted;
    if (!writeJournal(State::Replace))
        return Result::Failed;
    return Result::Installed;
}

// Renames each staged file over its name. A staged file that is gone was
// moved by an earlier, interrupted run.
UpdateInstaller::Result UpdateInstaller::replace()
{
    for (const Entry &e : m_entries) {
        const QString from = staged(e.name);
        if (!exists(from)) {
            if (exists(path(e.name)))
                continue;
            fail(QStringLiteral("staged file lost: ") + e.name);
            return Result::Failed;
        }
        if (!step())
            return Result::Interrupted;
        if (!setModeFor(from, path(e.name))) {
            fail(QStringLiteral("cannot set the mode of ") + e.name + QStringLiteral(": ") + systemError());
            return Result::Failed;
        }
        if (!step())
            return Result::Interrupted;
        if (::rename(native(from).constData(), native(path(e.name)).constData()) != 0) {
            fail(QStringLiteral("cannot replace ") + e.name + QStringLiteral(": ") + systemError());
            return Result::Failed;
        }
    }
    syncFolder(m_folder);
    if (!step())
        return Result::Interrupted;
    if (!writeJournal(State::Done))
        return Result::Failed;
    return cleanup(Result::Installed);
}

// Puts the backed-up files back under their names and removes files that the
// new version added. Each step can be repeated, so an interrupted rollback is
// simply run again.
UpdateInstaller::Result UpdateInstaller::rollback()
{
    if (!step())
        return Result::Interrupted;
    if (!writeJournal(State::Rollback))
        return Result::Failed;
    for (const Entry &e : m_entries) {
        if (!step())
            return Result::Interrupted;
        if (e.existed) {
            const QString temp = path(QStringLiteral(".") + e.name + QStringLiteral(".restore"));
            if (!exists(saved(e.name)) || !linkOrCopy(saved(e.name), temp) ||
                ::rename(native(temp).constData(), native(path(e.name)).constData()) != 0) {
                fail(QStringLiteral("cannot restore ") + e.name + QStringLiteral(": ") + systemError());
                return Result::Failed;
            }
        } else if (::unlink(native(path(e.name)).constData()) != 0 && errno != ENOENT) {
            fail(QStringLiteral("cannot remove ") + e.name + QStringLiteral(": ") + systemError());
            return Result::Failed;
        }
    }
    syncFolder(m_folder);
    return cleanup(Result::RolledBack);
}

UpdateInstaller::Result UpdateInstaller::cleanup(Result outcome)
{
    if (!step())
        return Result::Interrupted;
    if (StagingFolderProblem(m_folder, m_staging).isEmpty())
        QDir(m_staging).removeRecursively();
    QDir(UpdateBackupFolder(m_folder) + QStringLiteral(".new")).removeRecursively();
    if (!step())
        return Result::Interrupted;
    if (::unlink(native(UpdateJournalPath(m_folder)).constData()) != 0 && errno != ENOENT) {
        fail(QStringLiteral("cannot remove the journal: ") + systemError());
        return Result::Failed;
    }
    syncFolder(m_folder);
    return outcome;
}

} // namespace rt
