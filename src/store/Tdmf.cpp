#include "store/Tdmf.h"

#include "store/TableScript.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/IniFile.h"
#include "util/MessageSink.h"
#include "util/RegularFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rt {

namespace {
const MapView kDefaultView;

const char *const kOfficeMan =
    "CREATE TABLE IF NOT EXISTS [OFFICEMAN] ("
    "[직원전화] VARCHAR(15) NOT NULL, [직원이름] VARCHAR(50), [접속시간] VARCHAR(20), "
    "[X] VARCHAR(15), [Y] VARCHAR(15), [접속여부] VARCHAR(1), "
    "CONSTRAINT [PrimaryKey] PRIMARY KEY ([직원전화]))";

const char *const kSetup = "CREATE TABLE IF NOT EXISTS [SETUP] ("
                           "[구분] VARCHAR(40) NOT NULL, "
                           "[값1] VARCHAR(50), [값2] VARCHAR(50), [값3] VARCHAR(50), [값4] VARCHAR(50), "
                           "[값5] VARCHAR(50), [값6] VARCHAR(50), [값7] VARCHAR(50), [값8] VARCHAR(50), "
                           "[값9] VARCHAR(50), [값10] VARCHAR(50), [값11] VARCHAR(255), "
                           "CONSTRAINT [PrimaryKey] PRIMARY KEY ([구분]))";

QString sectionName(int slot) { return QStringLiteral("SAVEMAP") + QString::number(slot); }

// The script files, SETUP first; the index is that of Tdmf::m_failed.
const struct {
    const char *file;
    const char *table;
} kScripts[] = {{"SQLMTSetup.sql", "SETUP"}, {"SQLMTMan.sql", "OFFICEMAN"}};
} // namespace

Tdmf::Tdmf(const QString &programFolder, MessageSink &messages)
    : m_folder(programFolder), m_messages(messages)
{
    DataModuleCreate();
}

Tdmf::~Tdmf()
{
    if (!m_destroyed)
        DataModuleDestroy();
}

QString Tdmf::iniPath() const { return QDir(m_folder).filePath(QStringLiteral("RIDERTRAK.INI")); }

void Tdmf::showError(const QString &text)
{
    m_messages.show({QStringLiteral("ridertrak"), text, MessageIcon::Error, MessageButtons::Ok});
}

void Tdmf::DataModuleCreate()
{
    ReadViews();
    DefineTables();
    LoadTables();
}

void Tdmf::ReadViews()
{
    IniFile ini(iniPath());
    ini.load();
    auto read = [&ini](const QString &section, MapView &v) {
        v.MINX = ini.readInteger(section, QStringLiteral("MINX"), kDefaultView.MINX);
        v.MINY = ini.readInteger(section, QStringLiteral("MINY"), kDefaultView.MINY);
        v.MAXX = ini.readInteger(section, QStringLiteral("MAXX"), kDefaultView.MAXX);
        v.MAXY = ini.readInteger(section, QStringLiteral("MAXY"), kDefaultView.MAXY);
    };
    read(QStringLiteral("MAP"), CurrentView);
    for (int slot = 1; slot <= 5; ++slot)
        read(sectionName(slot), SavedViews[slot]);
    // Only the centre at the last close treats 0 as "never recorded".
    if (CurrentView.MINX == 0)
        CurrentView.MINX = kDefaultView.MINX;
    if (CurrentView.MINY == 0)
        CurrentView.MINY = kDefaultView.MINY;
    if (CurrentView.MAXX == 0)
        CurrentView.MAXX = kDefaultView.MAXX;
    if (CurrentView.MAXY == 0)
        CurrentView.MAXY = kDefaultView.MAXY;
}

void Tdmf::DefineTables()
{
    m_setup.SetOpen(false);
    m_db.exec(QString::fromUtf8(kOfficeMan));
    m_db.exec(QString::fromUtf8(kSetup));
}

void Tdmf::LoadTables()
{
    // Each file on its own: one that fails leaves its table as defined and
    // does not keep the other from loading.
    for (size_t i = 0; i < std::size(kScripts); ++i) {
        const QString table = QString::fromLatin1(kScripts[i].table);
        const QString path = QDir(m_folder).filePath(QString::fromLatin1(kScripts[i].file));
        QFile file(path);
        const QFileInfo info(path);
        bool loaded = true;
        QString error;
        if ((info.exists() || info.isSymLink()) && !info.isFile()) {
            // A pipe or a device would hold the start on its first read, and
            // a folder or a dangling link reads as nothing: none of them is a
            // script.
            loaded = false;
            error = QStringLiteral("일반 파일이 아닙니다.");
        } else if (file.exists()) {
            loaded = file.open(QIODevice::ReadOnly);
            if (!loaded)
                error = file.errorString();
            else
                loaded = RunTableScript(m_db, table, file.readAll(), &error);
        }
        if (loaded) {
            if (table == u"SETUP")
                m_setup.SetOpen(true);
            continue;
        }
        const QString kept = keepAside(path);
        m_failed[i] = FailedLoad{!kept.isEmpty(), TableScriptText(m_db, table)};
        QString text = QString::fromLatin1(kScripts[i].file) + QStringLiteral(": ") + error + u'\n';
        if (!kept.isEmpty())
            text +=
                QStringLiteral("읽지 못한 파일은 %1 에 보관했습니다.").arg(QDir::toNativeSeparators(kept));
        else
            text += QStringLiteral(
                "읽지 못한 파일을 따로 보관하지 못했습니다. 종료할 때 이 파일을 덮어쓰지 않습니다.");
        showError(text);
    }
}

QString Tdmf::keepAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A second start within the same second must not lose the first copy.
    QString kept = stem;
    for (int n = 2; QFileInfo::exists(kept); ++n) {
        if (n > 99)
            return {};
        kept = stem + u'-' + QString::number(n);
    }
    // What is no regular file is moved aside as it is, never read: a copy
    // would read the pipe or device.
    const QFileInfo info(path);
    if (!info.isFile())
        return QDir().rename(path, kept) ? kept : QString();
    return QFile::copy(path, kept) ? kept : QString();
}

void Tdmf::DataModuleDestroy()
{
    m_destroyed = true;
    SaveMapSection();
    SaveTables();
}

void Tdmf::SaveMapSection()
{
    IniFile ini(iniPath());
    ini.load();
    ini.setInteger(QStringLiteral("MAP"), QStringLiteral("MINX"), CurrentView.MINX);
    ini.setInteger(QStringLiteral("MAP"), QStringLiteral("MINY"), CurrentView.MINY);
    ini.setInteger(QStringLiteral("MAP"), QStringLiteral("MAXX"), CurrentView.MAXX);
    ini.setInteger(QStringLiteral("MAP"), QStringLiteral("MAXY"), CurrentView.MAXY);
    ini.save();
}

void Tdmf::SaveViews()
{
    if (CurrentView.MINX <= 0 || CurrentView.MINY <= 0 || CurrentView.MAXX <= 0 || CurrentView.MAXY <= 0)
        return;
    WriteSavedViews();
}

bool Tdmf::WriteSavedViews()
{
    IniFile ini(iniPath());
    ini.load();
    for (int slot = 1; slot <= 5; ++slot) {
        const QString section = sectionName(slot);
        ini.setInteger(section, QStringLiteral("MINX"), SavedViews[slot].MINX);
        ini.setInteger(section, QStringLiteral("MINY"), SavedViews[slot].MINY);
        ini.setInteger(section, QStringLiteral("MAXX"), SavedViews[slot].MAXX);
        ini.setInteger(section, QStringLiteral("MAXY"), SavedViews[slot].MAXY);
    }
    return ini.save();
}

void Tdmf::SaveTables()
{
    for (size_t i = 0; i < std::size(kScripts); ++i) {
        // Written beside the old file and renamed over it, so a crash or a
        // full disk in the middle leaves the previous tables loadable.
        const QString path = QDir(m_folder).filePath(QString::fromLatin1(kScripts[i].file));
        const QString script = TableScriptText(m_db, QString::fromLatin1(kScripts[i].table));
        // An empty table must not replace rows that only failed to load.
        if (m_failed[i] && (!m_failed[i]->keptAside || script == m_failed[i]->untouched))
            continue;
        QString error;
        if (!SaveWholeFile(path, script.toUtf8(), &error)) {
            // The log as well: the box goes with the window at quit, and a
            // file left from the run before is all the next start will find.
            const QString text = path + QStringLiteral(": ") + error;
            DiagnosticLog(m_folder, systemClock())
                .WriteLog(QStringLiteral("Tables not saved; the file stays as the last save left it: ") +
                          text);
            showError(text);
            return;
        }
    }
}

} // namespace rt
