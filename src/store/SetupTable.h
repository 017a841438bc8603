#pragma once

#include <QMap>
#include <QString>

namespace rt {

class Database;

// Direct row access on the SETUP table (SQLMTSetup): find a row by its key,
// edit it or append a new one, set columns from text, post. Every operation
// throws std::runtime_error while the table is not open, as after a failed
// load; the callers ignore that.
class SetupTable {
public:
    explicit SetupTable(Database &db) : m_db(db) {}

    void SetOpen(bool open) { m_open = open; }
    bool IsOpen() const { return m_open; }

    bool FindKey(const QString &key);
    QString FieldByName(const QString &column) const;
    void Edit();
    void Append();
    void SetField(const QString &column, const QString &value);
    void Post();

private:
    enum class Mode { Browse, Edit, Insert };
    void requireOpen() const;

    Database &m_db;
    bool m_open = false;
    Mode m_mode = Mode::Browse;
    bool m_hasRow = false;
    qint64 m_rowid = 0;
    QMap<QString, QString> m_row;     // values of the current row
    QMap<QString, QString> m_changed; // columns set since Edit/Append
};

} // namespace rt
