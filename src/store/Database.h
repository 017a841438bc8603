#pragma once

#include <QString>

struct sqlite3;

namespace rt {

// The in-memory database "MEMORY". Only the user-interface thread uses it,
// so the connection is opened without a mutex of its own, and the engine
// keeps no memory statistics (which would take a global mutex for every
// allocation). Statements belong to their users (Statement, Query).
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString errorMessage() const;

    // Runs statements without results; false with *error set on failure.
    bool exec(const QString &sql, QString *error = nullptr);

private:
    sqlite3 *m_db = nullptr;
};

// The engine's process-wide settings, set once before it first starts; a
// connection of ours opens with the flags returned. Anything that opens a
// connection to compare with ours (a measured floor) uses the same.
int configureSqlite();

} // namespace rt
