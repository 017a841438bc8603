#pragma once

#include <QHash>
#include <QList>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace rt {

// The in-memory database "MEMORY". Prepared statements are pooled by their
// text: a query object borrows one for its task and gives it back when it is
// closed, so the same statement run for every report is compiled once, while
// a nested handler that needs the same text while the first is still open
// gets a statement of its own.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString errorMessage() const;

    // Borrow a prepared statement for sql; nullptr with *error set on failure.
    sqlite3_stmt *borrow(const QString &sql, QString *error);
    // The same, pooled under key, which stands for sql for as long as the
    // program runs (the address of a kept statement plan).
    sqlite3_stmt *borrow(const QString &sql, const void *key, QString *error);
    void giveBack(sqlite3_stmt *stmt, const void *key);
    void giveBack(sqlite3_stmt *stmt);
    // The same, with the text it was borrowed for, which saves reading it
    // back from the statement.
    void giveBack(sqlite3_stmt *stmt, const QString &sql);
    // Drops every pooled statement (needed before the schema is replaced).
    void clearPool();

    // Runs statements without results; false with *error set on failure.
    bool exec(const QString &sql, QString *error = nullptr);

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *prepare(const QString &sql, QString *error);
    void keep(QList<sqlite3_stmt *> &idle, sqlite3_stmt *stmt);

    QHash<QString, QList<sqlite3_stmt *>> m_idle;
    QHash<const void *, QList<sqlite3_stmt *>> m_idleByKey;
};

} // namespace rt
