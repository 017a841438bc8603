#pragma once

#include "store/Statement.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct sqlite3_stmt;

namespace rt {

class Database;

// A query object (SQLMQ): created by its caller for one task and closed and
// freed by it. Runs a statement of the store or one of its own, and reads
// columns by name, as text.
class Query {
public:
    explicit Query(Database &db) : m_db(db) {}
    ~Query() { Close(); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void Close();
    // A statement of its own, bound in order; kept while the next one has
    // the same text. Throws std::runtime_error with the database's message.
    void Prepare(const QString &sql, const QList<QString> &values);
    // A statement of the store with its values; throws as above.
    void Prepare(Statement &statement, SqlValues values);
    // Runs to the first row (Open) or to the end (ExecSQL); throws on error.
    void Open();
    void ExecSQL();

    bool Active() const { return m_bound.has_value(); }
    bool Eof() const { return m_eof; }
    void Next();
    QString FieldByName(const QString &name) const;
    // The position of a column by name, -1 when there is none; for loops
    // that read many rows.
    int FieldIndex(const QString &name) const { return columnIndex(name); }
    int FieldCount() const;
    QString FieldName(int index) const;
    QString Field(int index) const;
    // Whether the column reads as text, compared where the engine holds it:
    // no copy of the column is made.
    bool FieldEquals(int index, QAnyStringView text) const;

private:
    int columnIndex(const QString &name) const;
    bool step();
    sqlite3_stmt *stmt() const { return m_bound ? m_bound->handle() : nullptr; }

    Database &m_db;
    PreparedStatement m_own; // the statement of its own, while not bound
    QString m_ownSql;        // its text
    std::optional<BoundStatement> m_bound;
    bool m_eof = true;
    mutable QHash<QString, int> m_columns;
};

} // namespace rt
