#include "store/TableScript.h"

#include "store/Database.h"
#include "store/Query.h"

#include <sqlite3.h>

#include <cstring>

namespace rt {

namespace {
// Names go in square brackets, as the files have always had them. The engine
// knows no escape for "]" inside brackets, so a name holding one (a column
// of a script file made elsewhere) is written in double quotes instead.
QString bracket(const QString &name)
{
    if (!name.contains(u']'))
        return u'[' + name + u']';
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString literal(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL: return QStringLiteral("NULL");
    case SQLITE_INTEGER: return QString::number(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return QString::number(sqlite3_column_double(stmt, i), 'g', 17);
    case SQLITE_BLOB: {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(stmt, i));
        return QStringLiteral("X'") +
               QString::fromLatin1(QByteArray(p, sqlite3_column_bytes(stmt, i)).toHex()) + u'\'';
    }
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        const int bytes = sqlite3_column_bytes(stmt, i);
        // The engine reads a quoted literal only up to a NUL, so text that
        // holds one (a name from a reply can) is written as its bytes.
        if (bytes > 0 && std::memchr(p, 0, size_t(bytes)))
            return QStringLiteral("CAST(X'") + QString::fromLatin1(QByteArray(p, bytes).toHex()) +
                   QStringLiteral("' AS TEXT)");
        QString t = QString::fromUtf8(p, bytes);
        return u'\'' + t.replace(u'\'', QStringLiteral("''")) + u'\'';
    }
    }
}

struct AuthContext {
    QByteArray table;
};

bool sameName(const char *a, const QByteArray &b) { return a && qstricmp(a, b.constData()) == 0; }

bool isSchemaTable(const char *name)
{
    return sameName(name, "sqlite_master") || sameName(name, "sqlite_schema");
}

int authorize(void *user, int action, const char *a1, const char *a2, const char *db, const char *)
{
    const auto *ctx = static_cast<const AuthContext *>(user);
    const bool mainDb = !db || qstrcmp(db, "main") == 0;
    switch (action) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_TABLE: return mainDb && sameName(a1, ctx->table) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_CREATE_INDEX:
    case SQLITE_DROP_INDEX: return mainDb && sameName(a2, ctx->table) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_REINDEX: // the engine asks for it while it builds a new index
        return mainDb ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_DELETE:
    case SQLITE_UPDATE:
    case SQLITE_READ:
        // The schema table is written by the engine itself for create and drop.
        return mainDb && (sameName(a1, ctx->table) || isSchemaTable(a1)) ? SQLITE_OK : SQLITE_DENY;
    default: return SQLITE_DENY;
    }
}
} // namespace

QString TableScriptText(Database &db, const QString &table)
{
    QString out;
    Query schema(db);
    schema.Prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_master "
                                  "WHERE tbl_name = ? AND sql IS NOT NULL ORDER BY type DESC, rowid"),
                   {table});
    schema.Open();
    QStringList indexes;
    bool haveTable = false;
    for (; !schema.Eof(); schema.Next()) {
        if (schema.Field(0) == u"table") {
            out += QStringLiteral("DROP TABLE IF EXISTS ") + bracket(table) + QStringLiteral(";\n") +
                   schema.Field(2) + QStringLiteral(";\n");
            haveTable = true;
        } else {
            indexes << QStringLiteral("DROP INDEX IF EXISTS ") + bracket(schema.Field(1)) +
                           QStringLiteral(";\n") + schema.Field(2) + QStringLiteral(";\n");
        }
    }
    schema.Close();
    if (!haveTable)
        return {};
    for (const QString &i : indexes)
        out += i;

    // Generated columns are computed by the table itself and refuse an
    // insert (a script file made elsewhere can define them); only the stored
    // columns are written.
    QStringList stored;
    {
        Query columns(db);
        columns.Prepare(QStringLiteral("SELECT name FROM pragma_table_xinfo(?) WHERE hidden = 0"), {table});
        columns.Open();
        for (; !columns.Eof(); columns.Next())
            stored << bracket(columns.Field(0));
    }
    const QByteArray select = (QStringLiteral("SELECT ") + stored.join(QStringLiteral(", ")) +
                               QStringLiteral(" FROM ") + bracket(table))
                                  .toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), select.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return {};
    const int n = sqlite3_column_count(stmt);
    QString head = QStringLiteral("INSERT INTO ") + bracket(table) + QStringLiteral(" (");
    for (int i = 0; i < n; ++i)
        head += (i ? QStringLiteral(", ") : QString()) +
                bracket(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    head += QStringLiteral(") VALUES (");
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        out += head;
        for (int i = 0; i < n; ++i) {
            if (i)
                out += QStringLiteral(", ");
            out += literal(stmt, i);
        }
        out += QStringLiteral(");\n");
    }
    sqlite3_finalize(stmt);
    return out;
}

namespace {
// Whether bytes are well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, surrogates or values above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const uchar b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        qsizetype n = 0;
        char32_t min = 0;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1, min = 0x80, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2, min = 0x800, c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3, min = 0x10000, c = b & 0x07;
        } else {
            return false;
        }
        if (end - p <= n)
            return false;
        for (qsizetype k = 1; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}
} // namespace

bool RunTableScript(Database &db, const QString &table, const QString &script, QString *error)
{
    return RunTableScript(db, table, script.toUtf8(), error);
}

bool RunTableScript(Database &db, const QString &table, const QByteArray &bytes, QString *error)
{
    // A damaged file is read as its text form would read it; a sound one,
    // nearly always, goes to the engine without two conversions. (A byte
    // array ends with a NUL, which the engine is given below.)
    const QByteArray utf8 = isValidUtf8(bytes) ? bytes : QString::fromUtf8(bytes).toUtf8();
    if (!db.exec(QStringLiteral("BEGIN"), error))
        return false;
    AuthContext ctx{table.toUtf8()};
    sqlite3_set_authorizer(db.handle(), authorize, &ctx);
    const char *at = utf8.constData();
    const char *end = at + utf8.size();
    bool ok = true;
    while (ok && at < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        // The length includes the terminating NUL, or the engine copies the
        // rest of the script for every statement.
        if (sqlite3_prepare_v2(db.handle(), at, int(end - at) + 1, &stmt, &tail) != SQLITE_OK) {
            ok = false;
        } else if (stmt) {
            const int rc = sqlite3_step(stmt);
            ok = rc == SQLITE_DONE;
        }
        if (!ok && error)
            *error = db.errorMessage();
        sqlite3_finalize(stmt);
        if (!tail || tail <= at)
            break;
        at = tail;
    }
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    if (ok) {
        // The script must leave its table in place.
        Query check(db);
        check.Prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                      {table});
        check.Open();
        ok = !check.Eof();
        check.Close();
        if (!ok && error)
            *error = QStringLiteral("the script does not create the table ") + table;
    }
    if (ok)
        ok = db.exec(QStringLiteral("COMMIT"), error);
    if (!ok)
        db.exec(QStringLiteral("ROLLBACK"));
    return ok;
}

} // namespace rt
