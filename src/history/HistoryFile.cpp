#include "history/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace rt {

namespace {

const char *const kSchema = R"(
BEGIN;
PRAGMA application_id = 1381255257;
PRAGMA user_version = 1;
CREATE TABLE IF NOT EXISTS riders(
  id INTEGER PRIMARY KEY, phone TEXT NOT NULL UNIQUE, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS journal(
  rider INTEGER NOT NULL, t INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL,
  state INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS positions(
  rider INTEGER NOT NULL, t INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL,
  state INTEGER NOT NULL, PRIMARY KEY (rider, t)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS events(
  t INTEGER NOT NULL, kind INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL);
COMMIT;
)";
static_assert(HistoryFile::ApplicationId == 1381255257);

void harden(sqlite3 *db)
{
    // A file from elsewhere is data, never code: no triggers or views of
    // its schema run with our rights, no extension loads.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_busy_timeout(db, 2000);
}

qint64 pragmaInteger(sqlite3 *db, const char *sql, bool *ok)
{
    HistoryStatement s(db, sql);
    if (!s.ok() || s.step() != SQLITE_ROW) {
        *ok = false;
        return 0;
    }
    *ok = true;
    return s.integer(0);
}

} // namespace

HistoryFile::~HistoryFile() { sqlite3_close_v2(m_db); }

QString HistoryFile::errorMessage() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

bool HistoryFile::exec(const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = message ? QString::fromUtf8(message) : errorMessage();
    sqlite3_free(message);
    return false;
}

QString HistoryFile::folder(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("history"));
}

QString HistoryFile::fileName(QDate day) { return day.toString(u"yyyy-MM-dd") + QStringLiteral(".sqlite"); }

std::optional<QDate> HistoryFile::dayOfFileName(const QString &name)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})\.sqlite(\.damaged-\d{8}-\d{6})?$)"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(m.captured(1), u"yyyy-MM-dd");
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QString HistoryFile::damagedName(const QString &path, const QDateTime &stamp)
{
    return path + QStringLiteral(".damaged-") + stamp.toString(u"yyyyMMdd-HHmmss");
}

QString HistoryFile::checkOurs(bool quick)
{
    bool ok = false;
    const qint64 pages = pragmaInteger(m_db, "PRAGMA page_count", &ok);
    if (!ok)
        return errorMessage();
    m_new = pages == 0;
    if (m_new)
        return QString();
    const qint64 app = pragmaInteger(m_db, "PRAGMA application_id", &ok);
    if (!ok)
        return errorMessage();
    if (app != ApplicationId)
        return QStringLiteral("not a history file of this monitor");
    const qint64 version = pragmaInteger(m_db, "PRAGMA user_version", &ok);
    if (!ok || version != SchemaVersion)
        return QStringLiteral("history file of another version");
    if (quick) {
        HistoryStatement check(m_db, "PRAGMA quick_check(1)");
        if (!check.ok() || check.step() != SQLITE_ROW)
            return errorMessage();
        const QString result = check.text(0);
        if (result != u"ok")
            return result;
    }
    return QString();
}

bool HistoryFile::makeSchema(QString *error)
{
    if (exec(kSchema, error))
        return true;
    exec("ROLLBACK");
    return false;
}

std::unique_ptr<HistoryFile> HistoryFile::openForWriting(const QString &path, const QDateTime &stamp,
                                                         QString *error, QString *movedTo)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        std::unique_ptr<HistoryFile> file(new HistoryFile(db, path));
        if (rc != SQLITE_OK) {
            *error = file->errorMessage();
            return nullptr;
        }
        harden(db);
        QString problem = file->checkOurs(true);
        if (problem.isEmpty()) {
            QString step;
            if (!file->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
                            "PRAGMA cache_size=-8192;",
                            &step) ||
                (file->m_new && !file->makeSchema(&step))) {
                // A full disk or a folder we may not write: not the file's
                // fault, so it stays where it is.
                const int code = sqlite3_errcode(db) & 0xff;
                if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
                    *error = step;
                    return nullptr;
                }
                problem = step;
            }
        }
        if (problem.isEmpty())
            return file;
        file.reset();
        // Kept for whoever wants to mend it; its journal goes with it, so
        // that the new file never takes in pages of the old one.
        const QString moved = damagedName(path, stamp);
        if (!QFile::rename(path, moved)) {
            *error = QStringLiteral("%1 (%2), and it cannot be moved aside").arg(problem, path);
            return nullptr;
        }
        QFile::rename(path + QStringLiteral("-wal"), moved + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        *movedTo = moved;
        *error = problem;
    }
    return nullptr;
}

std::unique_ptr<HistoryFile> HistoryFile::openForReading(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("no such file");
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    std::unique_ptr<HistoryFile> file(new HistoryFile(db, path));
    if (rc != SQLITE_OK) {
        *error = file->errorMessage();
        return nullptr;
    }
    harden(db);
    // A day is read through once: mapped, it is not copied page by page.
    file->exec("PRAGMA mmap_size=268435456");
    const QString problem = file->checkOurs(false);
    if (!problem.isEmpty()) {
        *error = problem;
        return nullptr;
    }
    return file;
}

std::unique_ptr<HistoryFile> HistoryFile::openForKeeping(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("no such file");
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<HistoryFile> file(new HistoryFile(db, path));
    if (rc != SQLITE_OK) {
        *error = file->errorMessage();
        return nullptr;
    }
    harden(db);
    const QString problem = file->checkOurs(false);
    if (!problem.isEmpty() || file->m_new) {
        *error = problem.isEmpty() ? QStringLiteral("empty file") : problem;
        return nullptr;
    }
    return file;
}

HistoryStatement::HistoryStatement(sqlite3 *db, const char *sql)
{
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

HistoryStatement::~HistoryStatement() { sqlite3_finalize(m_stmt); }

void HistoryStatement::bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }

void HistoryStatement::bind(int index, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void HistoryStatement::bindBlob(int index, const QByteArray &bytes)
{
    sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

int HistoryStatement::step() { return sqlite3_step(m_stmt); }

void HistoryStatement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

qint64 HistoryStatement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

QString HistoryStatement::text(int column) const
{
    const auto *bytes = static_cast<const char *>(
        static_cast<const void *>(sqlite3_column_text(m_stmt, column)));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
}

} // namespace rt

namespace rt {

QByteArray HistoryStatement::blob(int column) const
{
    const void *bytes = sqlite3_column_blob(m_stmt, column);
    return QByteArray(static_cast<const char *>(bytes), sqlite3_column_bytes(m_stmt, column));
}

} // namespace rt
