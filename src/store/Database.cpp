#include "store/Database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace rt {

Database::Database()
{
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open the in-memory database");
    // No statement may change the schema tables or the file format behind
    // the engine's back, whatever a script file holds.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

Database::~Database()
{
    clearPool();
    sqlite3_close_v2(m_db);
}

QString Database::errorMessage() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

sqlite3_stmt *Database::prepare(const QString &sql, QString *error)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, &tail) != SQLITE_OK) {
        if (error)
            *error = errorMessage();
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (!stmt && error)
        *error = QStringLiteral("empty statement");
    return stmt;
}

sqlite3_stmt *Database::borrow(const QString &sql, QString *error)
{
    auto it = m_idle.find(sql);
    if (it != m_idle.end() && !it->isEmpty())
        return it->takeLast();
    return prepare(sql, error);
}

sqlite3_stmt *Database::borrow(const QString &sql, int planId, QString *error)
{
    if (planId >= 0 && size_t(planId) < m_idleByPlan.size() && !m_idleByPlan[size_t(planId)].isEmpty())
        return m_idleByPlan[size_t(planId)].takeLast();
    return prepare(sql, error);
}

void Database::keep(QList<sqlite3_stmt *> &idle, sqlite3_stmt *stmt)
{
    // The bindings are left as they are: they point into the closed query's
    // buffer, but every borrower binds all parameters before it steps.
    sqlite3_reset(stmt);
    // A handful of spares per text covers any nesting depth seen in practice.
    if (idle.size() < 4)
        idle << stmt;
    else
        sqlite3_finalize(stmt);
}

void Database::giveBack(sqlite3_stmt *stmt)
{
    if (stmt)
        giveBack(stmt, QString::fromUtf8(sqlite3_sql(stmt)));
}

void Database::giveBack(sqlite3_stmt *stmt, const QString &sql)
{
    if (stmt)
        keep(m_idle[sql.isEmpty() ? QString::fromUtf8(sqlite3_sql(stmt)) : sql], stmt);
}

void Database::giveBack(sqlite3_stmt *stmt, int planId)
{
    if (!stmt)
        return;
    if (planId < 0) {
        giveBack(stmt);
        return;
    }
    if (size_t(planId) >= m_idleByPlan.size())
        m_idleByPlan.resize(size_t(planId) + 1);
    keep(m_idleByPlan[size_t(planId)], stmt);
}

void Database::clearPool()
{
    for (auto &list : m_idle)
        for (sqlite3_stmt *s : list)
            sqlite3_finalize(s);
    m_idle.clear();
    for (auto &list : m_idleByPlan) {
        for (sqlite3_stmt *s : list)
            sqlite3_finalize(s);
        list.clear();
    }
}

bool Database::exec(const QString &sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = message ? QString::fromUtf8(message) : errorMessage();
    sqlite3_free(message);
    return false;
}

} // namespace rt
