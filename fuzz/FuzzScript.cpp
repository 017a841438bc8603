// The table script loader: whatever a script file holds, the load either
// succeeds with the table in place or fails and leaves the database as the
// define step made it; nothing outside the table is ever touched.
#include "store/Database.h"
#include "store/Query.h"
#include "store/TableScript.h"

#include <cstdint>
#include <cstdlib>

using namespace rt;

namespace {
int count(Database &db, const char *sql)
{
    Query q(db);
    q.Prepare(QString::fromUtf8(sql), {});
    q.Open();
    return q.Field(0).toInt();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Database db;
    db.exec(QStringLiteral("CREATE TABLE [SETUP] ([구분] VARCHAR(40) NOT NULL, [값1] VARCHAR(50), "
                           "CONSTRAINT [PrimaryKey] PRIMARY KEY ([구분]))"));
    db.exec(QStringLiteral("CREATE TABLE [OFFICEMAN] ([직원전화] VARCHAR(15) NOT NULL)"));
    db.exec(QStringLiteral("INSERT INTO OFFICEMAN VALUES ('keep')"));
    const QString script = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const bool ok = RunTableScript(db, QStringLiteral("SETUP"), script, &error);
    if (ok != error.isEmpty() && ok)
        std::abort();
    // The other table and the schema beyond SETUP are untouched either way.
    if (count(db, "SELECT count(*) FROM OFFICEMAN WHERE 직원전화 = 'keep'") != 1)
        std::abort();
    if (count(db, "SELECT count(*) FROM sqlite_master WHERE tbl_name NOT IN ('SETUP', 'OFFICEMAN')") != 0)
        std::abort();
    if (count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'SETUP'") != 1)
        std::abort();
    if (!ok && count(db, "SELECT count(*) FROM SETUP") != 0)
        std::abort();
    // A script made from the loaded table loads again.
    if (ok) {
        const QString again = TableScriptText(db, QStringLiteral("SETUP"));
        if (!RunTableScript(db, QStringLiteral("SETUP"), again, &error))
            std::abort();
    }
    return 0;
}
