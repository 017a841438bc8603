#pragma once

#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/TestSupport.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace rt::test {

// Runs one statement with its ? values on the store; throws as Query does.
inline void exec(Tdmf &dm, const QString &sql, const QList<QString> &values = {})
{
    Query q(dm.db());
    q.Prepare(sql, values);
    q.ExecSQL();
}

// Every row a query gives, its fields as text.
inline QList<QStringList> rows(Tdmf &dm, const QString &sql, const QList<QString> &values = {})
{
    Query q(dm.db());
    q.Prepare(sql, values);
    q.Open();
    QList<QStringList> out;
    for (; !q.Eof(); q.Next()) {
        QStringList row;
        for (int i = 0; i < q.FieldCount(); ++i)
            row << q.Field(i);
        out << row;
    }
    return out;
}

// The store with its tables, in a temporary program folder of its own;
// message boxes are answered and kept.
struct StoreFixture {
    ProgramFolder folder;
    ScriptedMessages messages;
    Tdmf dm{folder.path(), messages};

    void exec(const QString &sql, const QList<QString> &values = {}) { test::exec(dm, sql, values); }
    QList<QStringList> rows(const QString &sql, const QList<QString> &values = {})
    {
        return test::rows(dm, sql, values);
    }
};

} // namespace rt::test
