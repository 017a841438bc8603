/*
 * Runs SQL on the database's connection one row at a time. Prepare binds values either to a
 * statement it compiles itself, which it keeps while the same text comes again, or to a caller's
 * Statement. Open steps to the first row and Next to each later one. The Field readers read the
 * current row until the end is reached. Close drops the binding and the column-name cache.
 */
#include "store/Query.h"

#include "store/Database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace rt {

void Query::Close()
{
    m_bound.reset();
    m_eof = true;
    m_columns.clear();
}

void Query::Prepare(const QString &sql, const QList<QString> &values)
{
    // Closed first, so no earlier binding or column names carry over to the new statement.
    Close();
    // Compiled again only when the text differs; the same SQL reuses the kept statement.
    if (!m_own || sql != m_ownSql) {
        m_own.reset();
        m_ownSql.clear();
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        // The length includes the terminating null that QByteArray keeps after its data.
        if (sqlite3_prepare_v2(m_db.handle(), utf8.constData(), int(utf8.size()) + 1, &prepared, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw std::runtime_error(m_db.errorMessage().toStdString());
        }
        // Text of only blanks or comments compiles to no statement.
        if (!prepared)
            throw std::runtime_error("empty statement");
        m_own.reset(prepared);
        m_ownSql = sql;
    }
    m_bound.emplace(&m_own, values);
}

void Query::Prepare(Statement &statement, SqlValues values)
{
    Close();
    m_bound.emplace(statement, values);
}

bool Query::step()
{
    const int rc = sqlite3_step(stmt());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Read before Close, so the message is the failed step's.
    const std::string message = m_db.errorMessage().toStdString();
    Close();
    throw std::runtime_error(message);
}

void Query::Open()
{
    if (!m_bound)
        throw std::runtime_error("no statement");
    m_eof = !step();
}

void Query::ExecSQL()
{
    if (!m_bound)
        throw std::runtime_error("no statement");
    // Steps through every row, discarding them, then closes.
    while (step()) {
    }
    Close();
}

void Query::Next()
{
    if (stmt() && !m_eof)
        m_eof = !step();
}

int Query::columnIndex(const QString &name) const
{
    // Gathered once per statement and upper-cased, so lookups ignore case; of two equal names, the
    // later column's index wins.
    if (m_columns.isEmpty() && stmt()) {
        const int n = sqlite3_column_count(stmt());
        for (int i = 0; i < n; ++i)
            m_columns.insert(QString::fromUtf8(sqlite3_column_name(stmt(), i)).toUpper(), i);
    }
    return m_columns.value(name.toUpper(), -1);
}

QString Query::FieldByName(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        throw std::runtime_error("Field '" + name.toStdString() + "' not found");
    return Field(i);
}

int Query::FieldCount() const { return stmt() ? sqlite3_column_count(stmt()) : 0; }

QString Query::FieldName(int index) const
{
    return stmt() ? QString::fromUtf8(sqlite3_column_name(stmt(), index)) : QString();
}

QString Query::Field(int index) const
{
    if (!stmt() || m_eof)
        throw std::runtime_error("no current row");
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt(), index));
    // A NULL column reads as a null QString.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt(), index)) : QString();
}

bool Query::FieldEquals(int index, QAnyStringView text) const
{
    if (!stmt() || m_eof)
        throw std::runtime_error("no current row");
    const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(stmt(), index));
    // Compares the UTF-8 bytes in place without building a QString; NULL compares as empty text.
    return QAnyStringView::equal(QUtf8StringView(utf8, utf8 ? sqlite3_column_bytes(stmt(), index) : 0), text);
}

} // namespace rt
