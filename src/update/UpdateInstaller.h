#pragma once

// Replacing the program's files with a downloaded version, so that a runnable
// version is in the program folder at every moment, even when the process
// doing it is killed half-way.
//
// Every file is swapped in with one rename over the old name, so each name
// always holds a whole file, old or new. The old files are hard-linked into a
// backup folder first (the previous version is kept there), and a journal in
// the program folder records how far the work got. The next start reads the
// journal and finishes the swap or puts the previous version back, so the
// folder never stays a mix of two versions.

#include <QList>
#include <QString>

class QFile;

#include <functional>

namespace rt {

// Bookkeeping names inside the program folder. They start with a dot, which
// no file of a published version may do, so a download can never overwrite
// them.
QString UpdateStagingFolder(const QString &programFolder); // ".update-staging"
QString UpdateBackupFolder(const QString &programFolder);  // ".update-previous"
QString UpdateJournalPath(const QString &programFolder);   // ".update-journal"

// Why path cannot be used as the staging folder of programFolder, or an
// empty text when it can. Only ".update-staging" inside the program folder
// is ever used, and only while it is a real folder owned by this user (or not
// there yet): a symbolic link or someone else's folder would have the update
// delete or write files elsewhere.
QString StagingFolderProblem(const QString &programFolder, const QString &path);

// True for a file name that stays inside the folder it is joined to: not
// empty, no "/", no "..", no control characters and no leading dot.
bool IsPlainFileName(QStringView name);

// Why the update may not write or remove what is at path, or an empty text
// when it may: nothing there, or a real file (a real folder when folder is
// true) owned by this user. Through a symbolic link the update would write
// or delete whatever the link points at, and someone else's entry is not
// ours to change.
QString UpdateEntryProblem(const QString &path, bool folder);

// The first problem among every name the update keeps in the program folder
// besides the staging folder: ".update-lock", ".update-previous" and
// ".update-previous.new", ".update-journal" and ".update-journal.tmp",
// ".update-attempted" and ".update-attempted.tmp". Both the updater and the
// update check refuse to start while there is one, so neither finds it
// half-way.
QString UpdateNamesProblem(const QString &programFolder);

// Removes the folder at path with what it holds, once UpdateEntryProblem has
// nothing against it; a link in its place is never followed. True when
// nothing is there any more.
bool RemoveUpdateFolder(const QString &path, QString *error);

// Writes data as the whole of the file at path: into path + ".tmp", created
// afresh without following a link, synced, then renamed over path. Both
// names must pass UpdateEntryProblem.
bool WriteUpdateFile(const QString &path, const QByteArray &data, QString *error);

// The first limit bytes of the file at path, opened without following a
// link and only when it is a real file of this user's. An absent file reads
// as empty; false with error set otherwise.
bool ReadUpdateFile(const QString &path, qint64 limit, QByteArray *data, QString *error);

// Opens file, at path, as a new file for writing: created, never opened
// through a link or over something already there.
bool CreateUpdateFile(QFile &file, const QString &path, QString *error);

// An exclusive lock on ".update-lock" in the program folder, held by the
// updater for its whole run and by the update check while it stages files,
// so a monitor started again by hand never stages or recovers while an
// updater is at work. The system drops it when its holder dies.
class UpdateLock {
public:
    explicit UpdateLock(const QString &programFolder);
    ~UpdateLock();
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;

    bool tryLock(); // false when another holder has it
    bool lock();    // waits for it
    // Why the lock could not be taken other than being held by another: the
    // lock file is a link or not this user's file, or cannot be opened.
    // Empty when the lock is merely held.
    QString errorText() const { return m_error; }

private:
    bool take(int operation);
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

// Waits until the process with this id has ended (a zombie counts as ended),
// at most timeoutMs. True when it has ended.
bool WaitForProcessExit(qint64 pid, int timeoutMs);

class UpdateInstaller {
public:
    enum class Result {
        Nothing,     // no journal, or nothing staged
        Installed,   // every staged file is in place
        RolledBack,  // the previous version is back in place
        Failed,      // neither could be done; the journal is kept for the next try
        Interrupted, // the step hook stopped the work (tests only)
    };

    explicit UpdateInstaller(QString programFolder);

    // Finishes an interrupted earlier run first, then moves every file of the
    // staging folder into the program folder.
    Result Install(const QString &stagingFolder);
    // Completes or rolls back what the journal describes.
    Result Recover();

    QString errorText() const { return m_error; }

    // Called before each step that changes a file or the journal; returning
    // false stops the work right there, as a killed process would.
    std::function<bool()> stepHook;

private:
    struct Entry {
        QString name;
        bool existed = false; // the program folder had a file of this name
    };
    enum class State { Backup, Replace, Rollback, Done };

    bool step();
    bool writeJournal(State state);
    bool readJournal(State *state);
    Result runFrom(State state);
    Result backup();
    Result replace();
    Result rollback();
    Result cleanup(Result outcome);
    bool fail(const QString &text);
    bool namesSafe();
    bool restoreNamesSafe();

    QString path(const QString &name) const;
    QString staged(const QString &name) const;
    QString saved(const QString &name) const;

    QString m_folder;
    QString m_staging;
    QList<Entry> m_entries;
    QString m_error;
};

} // namespace rt
