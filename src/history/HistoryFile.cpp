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

// What SQLite keeps beside a day file in WAL mode: its journal and index.
const char *const kBeside[] = {"-wal", "-shm"};

// Whether an entry at path, if there is one, is a regular file (a link to
// one counts). A pipe would hold the first read of it for ever, on the
// thread that reads the day; a device or a folder is no day either.
bool regularOrAbsent(const QString &path)
{
    const QFileInfo info(path);
    return !(info.exists() || info.isSymLink()) || info.isFile();
}

const QString kNotRegular = QStringLiteral("not a regular file");

// Empty when a day file there and its journal and index are regular files
// or absent; else which of them is not.
QString notRegularDay(const QString &path)
{
    QStringList entries{path};
    for (const char *suffix : kBeside)
        entries << path + QLatin1StringView(suffix);
    for (const QString &entry : entries)
        if (!regularOrAbsent(entry))
            return QStringLiteral("%1 is %2").arg(QFileInfo(entry).fileName(), kNotRegular);
    return {};
}

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerFolder = kOwnerFile | QFile::ExeOwner;
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Made the owner's alone, when it is a file of the user's: a link is left
// as it is, and so is what it leads to. True when it was readable by others.
bool ownerOnly(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || !(info.permissions() & kOthers))
        return false;
    // Fails for a file of another user, which is not ours to change.
    return QFile::setPermissions(path, kOwnerFile);
}

// The folder, made 0700 when it is not there (its parents are the
// program's folders, as the umask makes them). True when it was made.
bool makeFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() || info.isSymLink())
        return false;
    QDir().mkpath(info.absolutePath());
    if (!QDir(info.absolutePath()).mkdir(info.fileName(), kOwnerFolder))
        return false;
    QFile::setPermissions(folder, kOwnerFolder); // the umask may take from the owner too
    return true;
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

int HistoryFile::makePrivateFolder(const QString &folder, QString *error)
{
    if (makeFolder(folder))
        return 0;
    const QFileInfo info(folder);
    if (!info.isDir()) {
        *error = info.exists() ? QStringLiteral("not a folder") : QStringLiteral("it cannot be made");
        return -1;
    }
    int changed = 0;
    if (!info.isSymLink() && (info.permissions() & kOthers) && QFile::setPermissions(folder, kOwnerFolder))
        ++changed;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        if (ownerOnly(dir.filePath(name)))
            ++changed;
    return changed;
}

std::unique_ptr<HistoryFile> HistoryFile::openForWriting(const QString &path, const QDateTime &stamp,
                                                         QString *error, QString *movedTo)
{
    makeFolder(QFileInfo(path).absolutePath());
    // A journal or an index that is no regular file held nothing of the
    // day: the entry itself goes, never what it may lead to.
    for (const char *suffix : kBeside)
        if (const QString beside = path + QLatin1StringView(suffix); !regularOrAbsent(beside))
            QFile::remove(beside);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!regularOrAbsent(path)) {
            // Never opened: moved aside as it is, like a damaged file.
            const QString moved = damagedName(path, stamp);
            if (!QFile::rename(path, moved)) {
                *error = QStringLiteral("%1 (%2), and it cannot be moved aside").arg(kNotRegular, path);
                return nullptr;
            }
            *movedTo = moved;
            *error = kNotRegular;
            continue;
        }
        // A new day starts as an empty file of the owner's alone; SQLite
        // gives its journal and index the same permissions.
        if (QFile day(path); day.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile)) {
            day.close();
            QFile::setPermissions(path, kOwnerFile); // whatever the umask
        }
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
        if (problem.isEmpty()) {
            // Under an odd umask, or made by an older run.
            ownerOnly(path);
            for (const char *suffix : kBeside)
                ownerOnly(path + QLatin1StringView(suffix));
            return file;
        }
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
    if (const QString problem = notRegularDay(path); !problem.isEmpty()) {
        *error = problem;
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
    if (const QString problem = notRegularDay(path); !problem.isEmpty()) {
        *error = problem;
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
