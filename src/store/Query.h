#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <array>

struct sqlite3_stmt;

namespace rt {

class Database;

// A query object (SQLMQ): created by its caller for one task and closed and
// freed by it. Reads columns by name, as text.
class Query {
public:
    explicit Query(Database &db) : m_db(db) {}
    ~Query() { Close(); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void Close();
    // Prepares and binds; throws std::runtime_error with the database's message.
    void Prepare(const QString &sql, const QList<QString> &values);
    // The same for a planned statement; a shared plan keys the prepared
    // statement by its address instead of by its text.
    void Prepare(const class Sql &sql);
    // Runs to the first row (Open) or to the end (ExecSQL); throws on error.
    void Open();
    void ExecSQL();

    bool Active() const { return m_stmt != nullptr; }
    bool Eof() const { return m_eof; }
    void Next();
    QString FieldByName(const QString &name) const;
    // The position of a column by name, -1 when there is none; for loops
    // that read many rows.
    int FieldIndex(const QString &name) const { return columnIndex(name); }
    int FieldCount() const;
    QString FieldName(int index) const;
    QString Field(int index) const;
    // The column's UTF-8 bytes, valid until the next step; no copy is made.
    QByteArrayView FieldUtf8(int index) const;

private:
    int columnIndex(const QString &name) const;
    bool step();

    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;            // the pool's key of m_stmt
    int m_planId = -1;        // or this one
    QList<QByteArray> m_bound; // bound values, alive until the statement is reset
    // The same for a planned statement, all in one buffer; a report's values
    // fit without a heap allocation.
    std::array<char, 512> m_boundInline;
    QByteArray m_boundHeap; // when they do not fit there
    bool m_eof = true;
    mutable QHash<QString, int> m_columns;
};

} // namespace rt
