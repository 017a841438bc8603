#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace rt {

// One day of history: a SQLite file of its own in the history folder,
// named after its local date ("2026-12-15.sqlite"). A day in a file of its
// own is pruned by deleting the file, which writes nothing, where deleting
// a day's 4 million rows from one shared file would write them all again;
// and a time kept as milliseconds since the day's start fits 4 bytes.
//
// Positions arrive in time order for all riders at once, but are read rider
// by rider. A commit each second straight into the table keyed by
// (rider, t) would touch one page per rider each second, so they go first
// to `journal`, appended at its end (a few pages a second), and are folded
// into `positions` every few minutes, where each rider's minutes then fill
// pages of their own.
class HistoryFile {
public:
    static constexpr int ApplicationId = 0x52544859; // "RTHY"
    static constexpr int SchemaVersion = 1;

    ~HistoryFile();
    HistoryFile(const HistoryFile &) = delete;
    HistoryFile &operator=(const HistoryFile &) = delete;

    // Opens or makes the file for the writer (WAL). A damaged or foreign
    // file is moved aside as <name>.damaged-YYYYMMDD-HHMMSS (stamp = local
    // time now) and a new one starts; *movedTo then names the copy. Null
    // with *error set when the file can be neither opened nor made.
    static std::unique_ptr<HistoryFile> openForWriting(const QString &path, const QDateTime &stamp,
                                                       QString *error, QString *movedTo);
    // Opens an existing file to read; null when it is missing or not ours.
    static std::unique_ptr<HistoryFile> openForReading(const QString &path, QString *error);
    // Opens an existing file of ours to add to it (the figures of a finished
    // day); null when it is missing, not ours, or may not be written.
    static std::unique_ptr<HistoryFile> openForKeeping(const QString &path, QString *error);

    sqlite3 *handle() const { return m_db; }
    const QString &path() const { return m_path; }
    QString errorMessage() const;
    // Runs statements without results; false with *error set.
    bool exec(const char *sql, QString *error = nullptr);

    // The history folder of a program folder, and a day's file in it.
    static QString folder(const QString &programFolder);
    static QString fileName(QDate day);
    // The day a history file name (or its damaged copy's) stands for.
    static std::optional<QDate> dayOfFileName(const QString &name);
    // The name a damaged file is moved aside to.
    static QString damagedName(const QString &path, const QDateTime &stamp);
    // The history holds where each rider was, so it is the user's alone
    // whatever the umask: the folder is made 0700, and what an earlier run
    // left readable by others (the folder, the files of the user's own in
    // it) is made 0700 and 0600. The number of entries changed; -1 with
    // *error set when the folder cannot be made.
    static int makePrivateFolder(const QString &folder, QString *error);

private:
    HistoryFile(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}
    // Empty when the file is ours and whole; else what is wrong with it.
    QString checkOurs(bool quick);
    bool makeSchema(QString *error);

    sqlite3 *m_db;
    QString m_path;
    bool m_new = false; // it had no page when opened
};

// A prepared statement with one owner.
class HistoryStatement {
public:
    HistoryStatement(sqlite3 *db, const char *sql);
    ~HistoryStatement();
    HistoryStatement(const HistoryStatement &) = delete;
    HistoryStatement &operator=(const HistoryStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }
    void bind(int index, qint64 value);
    void bind(int index, const QString &text);
    void bindBlob(int index, const QByteArray &bytes);
    // SQLITE_ROW, SQLITE_DONE or an error code; reset() before the next run.
    int step();
    void reset();
    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace rt
