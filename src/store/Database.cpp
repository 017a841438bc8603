#include "store/Database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace rt {

int configureSqlite()
{
    static const bool configured = [] {
        // Only possible before the engine starts; later it is refused,
        // harmlessly, and the statistics stay on.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)configured;
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
}

Database::Database()
{
    if (sqlite3_open_v2(":memory:", &m_db, configureSqlite(), nullptr) != SQLITE_OK) {
        sqlite3_close_v2(m_db);
        throw std::runtime_error("cannot open the in-memory database");
    }
    // No statement may change the schema tables or the file format behind
    // the engine's back, whatever a script file holds.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

Database::~Database() { sqlite3_close_v2(m_db); }

QString Database::errorMessage() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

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
