/*
 * Reads and writes single rows of SETUP. FindKey loads the row whose 구분 matches into m_row along
 * with its rowid. Edit or Append then starts a change, SetField records the new values in
 * m_changed, and Post writes them as an UPDATE by rowid or as an INSERT, merging them back into
 * m_row. Every public method first requires the open flag.
 */
#include "store/SetupTable.h"

#include "store/Database.h"
#include "store/Query.h"

#include <sqlite3.h>

#include <stdexcept>

namespace rt {

namespace {
QStringList tableColumns(Database &db)
{
    Query q(db);
    q.Prepare(QStringLiteral("SELECT name FROM pragma_table_info('SETUP')"), {});
    q.Open();
    QStringList names;
    for (; !q.Eof(); q.Next())
        names << q.Field(0);
    return names;
}

QString columnName(Database &db, const QString &column)
{
    // Column names go into the statement text, so only the table's own
    // columns are accepted.
    for (const QString &c : tableColumns(db))
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return c;
    throw std::runtime_error("Field '" + column.toStdString() + "' not found");
}
} // namespace

void SetupTable::requireOpen() const
{
    if (!m_open)
        throw std::runtime_error("SQLMTSetup: Cannot perform this operation on a closed dataset");
}

bool SetupTable::FindKey(const QString &key)
{
    requireOpen();
    m_mode = Mode::Browse;
    m_changed.clear();
    Query q(m_db);
    // rowid is selected first, so the loop below starts at column 1 and keys only the table's own
    // columns by name.
    q.Prepare(QStringLiteral("SELECT rowid, * FROM SETUP WHERE 구분 = ?"), {key});
    q.Open();
    // When no row matches, the previous row, its rowid and m_hasRow stay as they were, and the
    // mode is Browse.
    if (q.Eof())
        return false;
    m_row.clear();
    m_rowid = q.Field(0).toLongLong();
    for (int i = 1; i < q.FieldCount(); ++i)
        m_row.insert(q.FieldName(i), q.Field(i));
    m_hasRow = true;
    return true;
}

QString SetupTable::FieldByName(const QString &column) const
{
    requireOpen();
    for (auto it = m_row.begin(); it != m_row.end(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    throw std::runtime_error("Field '" + column.toStdString() + "' not found");
}

void SetupTable::Edit()
{
    requireOpen();
    if (!m_hasRow)
        throw std::runtime_error("SQLMTSetup: no current row");
    m_mode = Mode::Edit;
    m_changed.clear();
}

void SetupTable::Append()
{
    requireOpen();
    m_mode = Mode::Insert;
    m_changed.clear();
}

void SetupTable::SetField(const QString &column, const QString &value)
{
    requireOpen();
    if (m_mode == Mode::Browse)
        throw std::runtime_error("SQLMTSetup: dataset not in edit or insert mode");
    // columnName reads the table's columns again on every call and throws for a name SETUP does
    // not have.
    m_changed.insert(columnName(m_db, column), value);
}

void SetupTable::Post()
{
    requireOpen();
    if (m_mode == Mode::Browse)
        return;
    QStringList columns;
    QList<QString> values;
    for (auto it = m_changed.begin(); it != m_changed.end(); ++it) {
        columns << u'[' + it.key() + u']';
        values << it.value();
    }
    QString sql;
    if (m_mode == Mode::Edit) {
        QStringList sets;
        for (const QString &c : columns)
            sets << c + QStringLiteral(" = ?");
        // An Edit with nothing set returns to Browse without running a statement.
        if (sets.isEmpty()) {
            m_mode = Mode::Browse;
            return;
        }
        sql = QStringLiteral("UPDATE SETUP SET ") + sets.join(QStringLiteral(", ")) +
              QStringLiteral(" WHERE rowid = ?");
        // The rowid is bound last, to match the final ? after the SET list.
        values << QString::number(m_rowid);
    } else {
        QStringList marks;
        // One ? per column. Values were appended in the same QMap key order as the column names.
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO SETUP (") + columns.join(QStringLiteral(", ")) +
              QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')';
    }
    Query q(m_db);
    q.Prepare(sql, values);
    q.ExecSQL();
    if (m_mode == Mode::Insert)
        m_rowid = sqlite3_last_insert_rowid(m_db.handle());
    // Written values are copied into m_row, so FieldByName reads them without loading the row
    // again.
    for (auto it = m_changed.begin(); it != m_changed.end(); ++it)
        m_row.insert(it.key(), it.value());
    m_hasRow = true;
    m_mode = Mode::Browse;
    m_changed.clear();
}

} // namespace rt
