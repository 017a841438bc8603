/*
 * Installs a staged set of program files into the program folder so that an attempt cut off at any
 * point can be finished or undone on the next start. Install checks the staging folder and the
 * fixed update names, settles any earlier attempt through Recover, records the staged files in a
 * journal, and runs the backup and replace phases, then cleanup, with rollback after a failed
 * replace. The journal's state line names the phase to resume from, and files and folders are
 * synced before the journal moves on. Between actions, step consults stepHook; a false answer
 * returns Interrupted and leaves the journal for Recover.
 */
#include "update/UpdateInstaller.h"

#include "util/OwnRegularFile.h"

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

// readJournal refuses any journal whose first line is not exactly this text, so changing it makes
// journals that are already written unreadable.
const char kJournalHeader[] = "ridertrak-update-journal 1";

// QFile::encodeName gives the local 8-bit form that the POSIX calls below need.
QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool exists(const QString &path)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
QString systemError() { return systemError(errno); }

// Always returns false, so callers can write return setError(...) in a single line.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A journal names one line per file; this is far above any version we ship.
constexpr qint64 kJournalLimit = qint64(4) << 20;

// A rename or link is only durable once the folder holding the name is synced.
void syncFolder(const QString &folder)
{
    // A folder that cannot be opened is skipped, and the result of fsync is not checked here.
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

// A second name for the same file where the file system allows it (no bytes
// copied, nothing to lose half-way); a synced copy otherwise.
bool linkOrCopy(const QString &from, const QString &to)
{
    ::unlink(native(to).constData());
    // link fails across file systems or where hard links are not supported; the copy then takes
    // over. The unlink above is needed because neither link nor QFile::copy replaces an existing
    // name.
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
    // The default 0644 is used for a new file that is not a program; masking with 07777 keeps the
    // permission and special bits and drops the file-type bits.
    mode_t mode = 0644;
    struct stat st;
    if (::stat(native(currentPath).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        QFile f(stagedPath);
        if (f.open(QIODevice::ReadOnly)) {
            // Only the first four bytes are read: the ELF magic or a leading "#!" marks the file
            // as a program.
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
    // The order must match the State values, since writeJournal and readJournal index this array
    // by int(state), from 0 up to State::Done.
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
    // Both sides are made absolute and cleaned, so a relative path or one with "./" in it still
    // compares equal to the fixed staging path.
    const QString expected = QDir::cleanPath(
        QFileInfo(UpdateStagingFolder(programFolder)).absoluteFilePath());
    const QString given = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (path.isEmpty() || given != expected)
        return QStringLiteral("the staging folder must be %1, not %2").arg(expected, path);
    struct stat st;
    // A staging folder that does not exist yet passes; any other lstat failure is reported.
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

QString UpdateEntryProblem(const QString &path, bool folder)
{
    struct stat st;
    // A missing entry is no problem: only what is actually at the name is checked.
    if (::lstat(native(path).constData(), &st) != 0)
        return errno == ENOENT ? QString() : QStringLiteral("cannot look at %1: %2").arg(path, systemError());
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (folder && !S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (!folder && !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a plain file").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    return {};
}

QString UpdateNamesProblem(const QString &programFolder)
{
    // Every fixed name that the installer creates or reads in the program folder, each with
    // whether a folder is expected there; this includes the .tmp names that WriteUpdateFile writes
    // through.
    static const struct {
        const char *name;
        bool folder;
    } names[] = {
        {".update-lock", false},          {".update-previous", true},     {".update-previous.new", true},
        {".update-journal", false},       {".update-journal.tmp", false}, {".update-attempted", false},
        {".update-attempted.tmp", false},
    };
    for (const auto &n : names) {
        // Stops at the first name with a problem and returns only that one.
        const QString problem = UpdateEntryProblem(QDir(programFolder).filePath(QString::fromLatin1(n.name)),
                                                   n.folder);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

bool RemoveUpdateFolder(const QString &path, QString *error)
{
    if (const QString problem = UpdateEntryProblem(path, true); !problem.isEmpty())
        return setError(error, problem);
    // Only the top can be a link followed: inside, removeRecursively removes
    // a link as a link.
    if (!QDir(path).removeRecursively())
        return setError(error, QStringLiteral("cannot remove ") + path);
    return true;
}

bool WriteUpdateFile(const QString &path, const QByteArray &data, QString *error)
{
    // Writing to a temporary file and renaming it over the target means the name holds either the
    // old bytes or all of the new ones.
    const QString temp = path + QStringLiteral(".tmp");
    for (const QString &name : {path, temp}) {
        if (const QString problem = UpdateEntryProblem(name, false); !problem.isEmpty())
            return setError(error, problem);
    }
    // A temporary file left by a run that died is ours and goes; the new one
    // is created afresh, so nothing put there in between is written through.
    const QByteArray tempName = native(temp);
    if (::unlink(tempName.constData()) != 0 && errno != ENOENT)
        return setError(error, QStringLiteral("cannot remove %1: %2").arg(temp, systemError()));
    // O_EXCL together with O_NOFOLLOW makes the open fail if anything, a link included, appeared
    // at the temporary name after the unlink.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return setError(error, QStringLiteral("cannot create %1: %2").arg(temp, systemError()));
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // An interrupted write is retried; a zero-byte write counts as a failure, so the loop
        // cannot spin without progress.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = QStringLiteral("cannot write %1: %2").arg(temp, systemError());
            ::close(fd);
            ::unlink(tempName.constData());
            return setError(error, why);
        }
        done += n;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // fsync comes before rename, so the name is never switched to bytes that are not yet on disk.
    if (!synced || ::rename(tempName.constData(), native(path).constData()) != 0) {
        const QString why = QStringLiteral("cannot write %1: %2").arg(path, systemError());
        ::unlink(tempName.constData());
        return setError(error, why);
    }
    // The rename is made durable by syncing the folder that holds the name.
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool ReadUpdateFile(const QString &path, qint64 limit, QByteArray *data, QString *error)
{
    // data is cleared first, so a missing file returns true with empty data.
    data->clear();
    const OwnFileOpen opened = OpenOwnRegularFile(path, OwnFileMode::Read);
    switch (opened.problem) {
    case OwnFileOpen::Problem::None: break;
    case OwnFileOpen::Problem::Missing: return true;
    case OwnFileOpen::Problem::Link:
        return setError(error, QStringLiteral("%1 is a symbolic link").arg(path));
    case OwnFileOpen::Problem::Failed:
        return setError(error, QStringLiteral("cannot open %1: %2").arg(path, systemError(opened.error)));
    case OwnFileOpen::Problem::NotRegular:
    case OwnFileOpen::Problem::OtherUser:
        return setError(error, QStringLiteral("%1 is not a plain file of this user's").arg(path));
    }
    const int fd = opened.fd;
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor from then on; only when open fails is
    // it closed by hand here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return setError(error, QStringLiteral("cannot read ") + path);
    }
    *data = file.read(limit);
    return true;
}

bool CreateUpdateFile(QFile &file, const QString &path, QString *error)
{
    // The new file is created exclusively and without following a link; the 0666 mode is still
    // reduced by the umask.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0)
        return setError(error, QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    file.setFileName(path);
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return setError(error, QStringLiteral("cannot write ") + path);
    }
    return true;
}

bool IsPlainFileName(QStringView name)
{
    // A leading dot keeps staged names away from the .update-* names and the hidden .restore
    // names; slashes and ".." keep them inside the folder. Example: "a..b" is refused too.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u".."))
        return false;
    for (QChar c : name) {
        // Control characters are refused because a newline inside a name would split its journal
        // line in two.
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

// The descriptor is opened once and kept until the destructor, so repeated calls only call flock
// again.
bool UpdateLock::take(int operation)
{
    m_error.clear();
    if (m_fd < 0) {
        // A dangling link here would have the lock file created wherever it
        // points; the check names the problem, O_NOFOLLOW closes the gap
        // after it, and fstat sees what was opened.
        m_error = UpdateEntryProblem(m_path, false);
        if (!m_error.isEmpty())
            return false;
        const OwnFileOpen opened = OpenOwnRegularFile(m_path, OwnFileMode::ReadWrite, 0644);
        // Failed and Link are both reported with opened.error, since those two cases carry a
        // system error.
        if (opened.problem == OwnFileOpen::Problem::Failed || opened.problem == OwnFileOpen::Problem::Link) {
            m_error = QStringLiteral("cannot open %1: %2").arg(m_path, systemError(opened.error));
            return false;
        }
        if (opened.problem != OwnFileOpen::Problem::None) {
            m_error = QStringLiteral("%1 is not a plain file of this user's").arg(m_path);
            return false;
        }
        m_fd = opened.fd;
    }
    int r;
    do {
        r = ::flock(m_fd, operation);
    } while (r != 0 && errno == EINTR);
    // With LOCK_NB, EWOULDBLOCK means another process holds the lock: the result is false with
    // m_error left empty, which lets callers tell a busy lock from an error.
    if (r != 0 && errno != EWOULDBLOCK)
        m_error = QStringLiteral("cannot lock %1: %2").arg(m_path, systemError());
    return r == 0;
}

bool UpdateLock::tryLock() { return take(LOCK_EX | LOCK_NB); }
bool UpdateLock::lock() { return take(LOCK_EX); }

bool WaitForProcessExit(qint64 pid, int timeoutMs)
{
    // A pid of zero or less is treated as already gone, since kill would address process groups
    // for such values.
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
            // The command name in parentheses can contain spaces or ')', so the state letter is
            // found after the last ')'. Example: in "123 (a) b) Z 1", close points at the second
            // ')' and close + 2 holds 'Z'.
            const qsizetype close = text.lastIndexOf(')');
            if (close >= 0 && close + 2 < text.size()) {
                const char state = text.at(close + 2);
                if (state == 'Z' || state == 'X')
                    return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        // The process is checked every 50 ms until it is gone or the deadline has passed.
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

// Without a hook every step goes on; a hook returning false stops the run at that point as if the
// process had died.
bool UpdateInstaller::step() { return !stepHook || stepHook(); }

bool UpdateInstaller::fail(const QString &text)
{
    m_error = text;
    return false;
}

// Checked before anything is changed, so a refused name stops the work
// where it can simply be left as it is.
bool UpdateInstaller::namesSafe()
{
    const QString problem = UpdateNamesProblem(m_folder);
    // fail always returns false, so this is true only when there is no problem.
    return problem.isEmpty() || fail(problem);
}

// The temporary names a rollback restores files through.
bool UpdateInstaller::restoreNamesSafe()
{
    // Only files that existed are restored through ".name.restore"; new files are simply removed
    // by rollback.
    for (const Entry &e : m_entries) {
        if (!e.existed)
            continue;
        const QString problem = UpdateEntryProblem(
            path(QStringLiteral(".") + e.name + QStringLiteral(".restore")), false);
        if (!problem.isEmpty())
            return fail(problem);
    }
    return true;
}

bool UpdateInstaller::writeJournal(State state)
{
    // Example journal: the header line, then "state replace", "staging <folder>/.update-staging"
    // and one line such as "file app 1" for each file.
    QByteArray text = QByteArray(kJournalHeader) + '\n';
    text += QByteArray("state ") + stateWord(int(state)) + '\n';
    text += "staging " + m_staging.toUtf8() + '\n';
    for (const Entry &e : m_entries)
        text += "file " + e.name.toUtf8() + (e.existed ? " 1\n" : " 0\n");
    QString why;
    if (!WriteUpdateFile(UpdateJournalPath(m_folder), text, &why))
        return fail(QStringLiteral("cannot write the journal: ") + why);
    return true;
}

bool UpdateInstaller::readJournal(State *state)
{
    QByteArray text;
    QString why;
    if (!ReadUpdateFile(UpdateJournalPath(m_folder), kJournalLimit, &text, &why))
        return fail(QStringLiteral("cannot read the journal: ") + why);
    const QList<QByteArray> lines = text.split('\n');
    // An empty or missing journal splits into a single empty line and fails here.
    if (lines.isEmpty() || lines.first() != kJournalHeader)
        return fail(QStringLiteral("the journal has an unknown format"));
    bool haveState = false;
    m_entries.clear();
    m_staging.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.startsWith("state ")) {
            const QByteArray word = line.mid(6);
            // When several state lines are present, the last recognised one wins.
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
            // Exactly three space-separated fields are needed; with fewer the name is left empty
            // and refused before the third field is read.
            const QString name = parts.size() == 3 ? QString::fromUtf8(parts.at(1)) : QString();
            if (!IsPlainFileName(name) || (parts.at(2) != "0" && parts.at(2) != "1"))
                return fail(QStringLiteral("the journal names a bad file"));
            m_entries << Entry{name, parts.at(2) == "1"};
        } else if (!line.isEmpty()) {
            return fail(QStringLiteral("the journal has an unknown line"));
        }
    }
    // Without a state line or a staging line the journal cannot say what to resume.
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
    if (!namesSafe())
        return Result::Failed;
    // An earlier attempt is settled first; only its Failed or Interrupted result stops this
    // install.
    const Result earlier = Recover();
    if (earlier == Result::Failed || earlier == Result::Interrupted)
        return earlier;

    // The error is cleared again because settling an earlier attempt can leave a message behind
    // even on success.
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
        // Whether each target already exists is recorded now, before anything changes, since
        // rollback depends on it.
        m_entries << Entry{fi.fileName(), exists(path(fi.fileName()))};
    }
    // An empty staging folder writes no journal and changes nothing.
    if (m_entries.isEmpty())
        return Result::Nothing;
    if (!restoreNamesSafe())
        return Result::Failed;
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
    // Without a journal there is no earlier attempt to finish.
    if (!exists(UpdateJournalPath(m_folder)))
        return Result::Nothing;
    if (!namesSafe())
        return Result::Failed;
    State state = State::Backup;
    if (!readJournal(&state) || !restoreNamesSafe())
        return Result::Failed;
    if (state == State::Backup) {
        // Nothing has been replaced yet. Go on only when every staged file is
        // still there; otherwise drop the attempt and keep the current version.
        for (const Entry &e : m_entries) {
            // In the backup state no file has been replaced yet, so a missing staged file only
            // drops the attempt, and the current version stays.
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
        // backup reports Installed to mean that its phase finished and replace can run.
        const Result r = backup();
        if (r == Result::Failed) {
            // Nothing was replaced yet: drop this attempt rather than leave a
            // journal that fails the same way at every start.
            const QString why = m_error;
            // If dropping the attempt fails as well, the cleanup error stands instead of the
            // backup error.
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
        // Installed and Interrupted are returned as they are; only a failure triggers a rollback.
        if (r != Result::Failed)
            return r;
        const QString why = m_error;
        const Result back = rollback();
        // After a successful rollback, the error message still says why the replace failed.
        if (back == Result::RolledBack)
            m_error = why;
        return back;
    }
    // A resumed rollback starts again from its first file, which is possible because each of its
    // steps can be repeated.
    case State::Rollback: return rollback();
    case State::Done: return cleanup(Result::Installed);
    }
    // Reached only for a value outside the State enumeration.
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
    QString why;
    if (!RemoveUpdateFolder(fresh, &why)) {
        fail(why);
        return Result::Failed;
    }
    // Created here and now, so it is no link and nobody else's.
    if (::mkdir(native(fresh).constData(), 0777) != 0) {
        fail(QStringLiteral("cannot create the backup folder %1: %2").arg(fresh, systemError()));
        return Result::Failed;
    }
    for (const Entry &e : m_entries) {
        if (!e.existed)
            continue;
        if (!step())
            return Result::Interrupted;
        // Files are linked into the .new folder first, so an interruption leaves the previous
        // backup whole.
        if (!linkOrCopy(path(e.name), QDir(fresh).filePath(e.name))) {
            fail(QStringLiteral("cannot back up ") + e.name + QStringLiteral(": ") + systemError());
            return Result::Failed;
        }
    }
    syncFolder(fresh);
    if (!step())
        return Result::Interrupted;
    // If the process stops between this removal and the rename, a rerun of the backup removes .new
    // and builds it again from the current files, which are unchanged.
    if (!RemoveUpdateFolder(target, &why)) {
        fail(why);
        return Result::Failed;
    }
    if (!step())
        return Result::Interrupted;
    if (::rename(native(fresh).constData(), native(target).constData()) != 0) {
        fail(QStringLiteral("cannot keep the backup folder: ") + systemError());
        return Result::Failed;
    }
    syncFolder(m_folder);
    if (!step())
        return Result::Interrupted;
    // The journal moves to Replace only after the backup folder is in place, so rollback always
    // finds it.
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
            // A staged file that is gone while its target is present counts as moved earlier; that
            // holds for new files too.
            if (exists(path(e.name)))
                continue;
            fail(QStringLiteral("staged file lost: ") + e.name);
            return Result::Failed;
        }
        if (!step())
            return Result::Interrupted;
        // The mode is set on the staged file before the rename, so the name appears with its final
        // permissions.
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
    // Done is written before cleanup, so an interrupted cleanup resumes as Installed.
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
    // The journal records Rollback first, so a restart goes on rolling back instead of replacing
    // again.
    if (!writeJournal(State::Rollback))
        return Result::Failed;
    for (const Entry &e : m_entries) {
        if (!step())
            return Result::Interrupted;
        if (e.existed) {
            const QString temp = path(QStringLiteral(".") + e.name + QStringLiteral(".restore"));
            // The backup is linked or copied, not moved, to the temporary name, and the rename
            // then replaces the name in one step; the backup stays whole for a repeated rollback.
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
    // The staging folder is removed only when it passes the checks, and a failure to remove it is
    // ignored.
    if (StagingFolderProblem(m_folder, m_staging).isEmpty())
        RemoveUpdateFolder(m_staging, nullptr);
    QString why;
    // A .new folder left by an interrupted backup is removed; the completed backup folder is kept.
    if (!RemoveUpdateFolder(UpdateBackupFolder(m_folder) + QStringLiteral(".new"), &why)) {
        fail(why);
        return Result::Failed;
    }
    if (!step())
        return Result::Interrupted;
    // The journal goes last, so an interruption before this point repeats the cleanup on the next
    // Recover.
    if (::unlink(native(UpdateJournalPath(m_folder)).constData()) != 0 && errno != ENOENT) {
        fail(QStringLiteral("cannot remove the journal: ") + systemError());
        return Result::Failed;
    }
    syncFolder(m_folder);
    return outcome;
}

} // namespace rt
