#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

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
    // The same, pooled under planId, which stands for sql for as long as the
    // program runs (the number of a kept statement plan, from 0 up).
    sqlite3_stmt *borrow(const QString &sql, int planId, QString *error);
    void giveBack(sqlite3_stmt *stmt, int planId);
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
    // Indexed by plan number: the statements run for every report are found
    // without hashing their text.
    std::vector<QList<sqlite3_stmt *>> m_idleByPlan;
};

} // namespace rt
