/*
 * Tests Tdmf. When constructed over a program folder it loads the SETUP and OFFICEMAN tables from
 * SQLMTSetup.sql and SQLMTMan.sql and the map views from RIDERTRAK.INI; it writes the scripts and
 * settings back on DataModuleDestroy or when destroyed. Each test makes a fresh ProgramFolder and
 * a ScriptedMessages that records every message box, builds a Tdmf over them, and checks the
 * tables, the boxes and the files left behind. Many tests build a second Tdmf on the same folder
 * to see what the first one saved.
 */
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

using test::rows;

void insertMan(Tdmf &dm, const QString &phone, const QString &name, const QString &state)
{
    // All six values are bound, so quotes and line breaks in a name are stored as given. A failed
    // insert throws std::runtime_error, which the duplicate-key check in
    // RoundTripAcrossTwoLifetimes relies on.
    test::exec(
        dm, u8("INSERT INTO OFFICEMAN (직원전화, 직원이름, 접속시간, X, Y, 접속여부) VALUES (?,?,?,?,?,?)"),
        {phone, name, u8("2024-01-01 00:00:00"), u8("316885"), u8("550917"), state});
}
} // namespace

TEST(Store, FirstStartInEmptyFolder)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    {
        Tdmf dm(folder.path(), messages);
        EXPECT_TRUE(dm.SQLMTSetup().IsOpen());
        EXPECT_TRUE(rows(dm, u8("SELECT * FROM OFFICEMAN")).isEmpty());
        // With no settings file, the current view and the saved views start from built-in
        // defaults.
        EXPECT_EQ(dm.CurrentView.MAXX, 316885);
        EXPECT_EQ(dm.SavedViews[5].MINY, 548917);
    }
    EXPECT_TRUE(messages.shown.isEmpty());
    // Both scripts are written when the Tdmf is destroyed, even when their tables are empty.
    EXPECT_FALSE(folder.read(u8("SQLMTSetup.sql")).isEmpty());
    EXPECT_FALSE(folder.read(u8("SQLMTMan.sql")).isEmpty());
    IniFile ini(folder.file(u8("RIDERTRAK.INI")));
    ini.load();
    // The MAP section is written with the current view's defaults, while the SAVEMAP sections are
    // not.
    EXPECT_EQ(ini.readInteger(u8("MAP"), u8("MINX"), 0), 314885);
    // The saved views are written only by SaveViews.
    EXPECT_EQ(ini.readString(u8("SAVEMAP1"), u8("MINX"), u8("none")), u8("none"));
}

TEST(Store, RoundTripAcrossTwoLifetimes)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    QList<QStringList> before;
    {
        Tdmf dm(folder.path(), messages);
        // Each name holds a quote, a double quote, a semicolon, comment dashes, a newline and
        // U+2028, so the saved script must reproduce every one exactly for the two row lists to
        // match.
        for (int i = 0; i < 1000; ++i)
            insertMan(dm, QString::number(1010000000 + i),
                      u8("직원 O'Brien \"q\"; --\n") + QString::number(i) + QChar(0x2028), u8("1"));
        SetupTable &t = dm.SQLMTSetup();
        t.Append();
        t.SetField(u8("구분"), u8("모니터설정"));
        t.SetField(u8("값1"), u8("34"));
        // SQLite does not enforce a VARCHAR width, so the 300 characters must come back whole
        // after the save and load.
        t.SetField(u8("값11"), QString(300, u'긴')); // longer than the column: kept whole
        t.Post();
        before = rows(dm, u8("SELECT * FROM OFFICEMAN ORDER BY 직원전화"));
    }
    // This second lifetime has only the scripts written by the first.
    Tdmf dm(folder.path(), messages);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(rows(dm, u8("SELECT * FROM OFFICEMAN ORDER BY 직원전화")), before);
    ASSERT_TRUE(dm.SQLMTSetup().FindKey(u8("모니터설정")));
    EXPECT_EQ(dm.SQLMTSetup().FieldByName(u8("값1")), u8("34"));
    EXPECT_EQ(dm.SQLMTSetup().FieldByName(u8("값11")), QString(300, u'긴'));
    // The primary key came back with the table.
    EXPECT_THROW(insertMan(dm, u8("1010000000"), u8("dup"), u8("1")), std::runtime_error);
}

TEST(Store, BytesThatAreNotUtf8LoadAsReplacementCharacters)
{
    // A script file edited by hand or damaged on disk may hold bytes that are
    // not UTF-8; each such byte reads as U+FFFD and the rest as written.
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    {
        Tdmf dm(folder.path(), messages);
        insertMan(dm, u8("0101"), u8("김MARK철"), u8("1"));
    }
    QByteArray script = folder.read(u8("SQLMTMan.sql"));
    ASSERT_TRUE(script.contains("MARK"));
    // Three bytes that are not valid UTF-8 must become three U+FFFD characters, which the hex
    // below checks.
    script.replace("MARK", "\xff\xc0\x80");
    folder.write(u8("SQLMTMan.sql"), script);
    Tdmf dm(folder.path(), messages);
    EXPECT_TRUE(messages.shown.isEmpty());
    // As stored, not only as read back: the engine holds well-formed text.
    const QString hex = QString::fromLatin1(u8("김\uFFFD\uFFFD\uFFFD철").toUtf8().toHex().toUpper());
    EXPECT_EQ(rows(dm, u8("SELECT hex(직원이름) FROM OFFICEMAN")), QList<QStringList>{{hex}});
}

TEST(Store, EarlierLayoutComesBack)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    // A script with an extra column and an index that the built-in layout lacks, and a doubled
    // quote in a literal.
    folder.write(u8("SQLMTMan.sql"),
                 "DROP TABLE IF EXISTS [OFFICEMAN];\n"
                 "CREATE TABLE [OFFICEMAN] ([직원전화] VARCHAR(15) NOT NULL, [메모] VARCHAR(9), "
                 "CONSTRAINT [PrimaryKey] PRIMARY KEY ([직원전화]));\n"
                 "DROP INDEX IF EXISTS [ByMemo];\n"
                 "CREATE INDEX [ByMemo] ON [OFFICEMAN] ([메모]);\n"
                 "INSERT INTO [OFFICEMAN] ([직원전화], [메모]) VALUES ('010', 'x''y');\n");
    {
        Tdmf dm(folder.path(), messages);
        ASSERT_TRUE(messages.shown.isEmpty()) << messages.shown.value(0).text.toStdString();
        EXPECT_EQ(rows(dm, u8("SELECT 메모 FROM OFFICEMAN")), QList<QStringList>{{u8("x'y")}});
    }
    // The save keeps the index and column as loaded, instead of writing a fixed layout.
    const QByteArray saved = folder.read(u8("SQLMTMan.sql"));
    EXPECT_TRUE(saved.contains("CREATE INDEX [ByMemo]"));
    EXPECT_TRUE(saved.contains("[메모] VARCHAR(9)"));
}

TEST(Store, DamagedOrTamperedScriptsFailTheLoad)
{
    const char *scripts[] = {
        "garbage that is not sql",
        "DROP TABLE IF EXISTS [SETUP];\nCREATE TABLE [SETUP] ([구분] VARCHAR(40));\n"
        "ATTACH DATABASE '/tmp/evil.db' AS evil;\n",
        "PRAGMA writable_schema = 1;\n",
        "CREATE TABLE [OTHER] (a);\n",
        "DROP TABLE IF EXISTS [SETUP];\nCREATE TABLE [SETUP] ([구분] VARCHAR(40));\n"
        "CREATE TRIGGER t AFTER INSERT ON [SETUP] BEGIN DELETE FROM [SETUP]; END;\n",
        "DROP TABLE IF EXISTS [SETUP];\nCREATE TABLE [SETUP] ([구분] VARCHAR(40));\n"
        "INSERT INTO [SETUP] SELECT load_extension('x');\n",
        "COMMIT;\nDROP TABLE [SETUP];\n",
        "DROP TABLE [SETUP];\n", // leaves no table behind
    };
    for (const char *script : scripts) {
        test::ProgramFolder folder;
        test::ScriptedMessages messages;
        folder.write(u8("SQLMTSetup.sql"), script);
        // A valid one-column OFFICEMAN script, so the test can see that the second script still
        // loads after the first fails.
        folder.write(u8("SQLMTMan.sql"),
                     "DROP TABLE IF EXISTS [OFFICEMAN];\nCREATE TABLE [OFFICEMAN] ([직원전화]);\n");
        Tdmf dm(folder.path(), messages);
        ASSERT_EQ(messages.shown.size(), 1) << script;
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
        EXPECT_FALSE(messages.shown[0].text.isEmpty());
        // The defined SETUP stays, and the second script still ran.
        EXPECT_FALSE(dm.SQLMTSetup().IsOpen());
        // SETUP keeps its built-in 12 columns, and nothing the failed script created is left,
        // beyond SQLite's own automatic indexes.
        EXPECT_EQ(rows(dm, u8("SELECT count(*) FROM pragma_table_info('SETUP')")),
                  QList<QStringList>{{u8("12")}})
            << script;
        EXPECT_EQ(rows(dm, u8("SELECT count(*) FROM pragma_table_info('OFFICEMAN')")),
                  QList<QStringList>{{u8("1")}});
        EXPECT_EQ(rows(dm, u8("SELECT count(*) FROM sqlite_master WHERE name NOT IN "
                              "('SETUP','OFFICEMAN') AND name NOT LIKE 'sqlite_autoindex%'")),
                  QList<QStringList>{{u8("0")}});
        // The SETUP table stays closed after the failed load, so a lookup throws.
        EXPECT_THROW(dm.SQLMTSetup().FindKey(u8("x")), std::runtime_error);
    }
}

// A pipe, a link to one, a dangling link or a folder named like a script or
// the settings file never holds the start, and a save never writes through
// it: the script is refused with the usual box and moved aside as it is, the
// settings read as empty, and the save at quit puts regular files in their
// place. What a link pointed at is left as it was. (Never a link to a real
// device here: a save through it, as root, would replace the device.)
TEST(Store, FilesThatAreNoRegularFilesAreNotRead)
{
    // The pipe lives outside the program folder, so the test can later check that it was left as
    // it was.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString pipe = outside.filePath(u8("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto mkfifoAt = [](const QString &path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    // The four ways of putting an entry that is not a regular file at the script's path and at the
    // settings file's path.
    const struct {
        const char *what;
        std::function<bool(const QString &)> make;
    } kinds[] = {
        {"a pipe", mkfifoAt},
        {"a link to a pipe", [&](const QString &path) { return QFile::link(pipe, path); }},
        {"a dangling link",
         [&](const QString &path) {
             // Points at a name in the outside folder that never exists, so the check at 705 also
             // shows that no file was created through the link.
             return QFile::link(outside.filePath(QFileInfo(path).fileName()), path);
         }},
        {"a folder", [](const QString &path) { return QDir().mkdir(path); }},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        test::ProgramFolder folder;
        test::ScriptedMessages messages;
        ASSERT_TRUE(kind.make(folder.file(u8("SQLMTMan.sql"))));
        ASSERT_TRUE(kind.make(folder.file(u8("RIDERTRAK.INI"))));
        {
            Tdmf dm(folder.path(), messages);
            // Only the script gets a box; the settings file reads as empty without one.
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
            EXPECT_TRUE(messages.shown[0].text.startsWith(u8("SQLMTMan.sql: 일반 파일이 아닙니다.")))
                << messages.shown[0].text.toStdString();
            EXPECT_TRUE(messages.shown[0].text.contains(u8("에 보관했습니다")))
                << messages.shown[0].text.toStdString();
            // QDir::System is needed for entryList to list pipes and dangling links, which is what
            // the moved entry may be.
            const QStringList aside = QDir(folder.path())
                                          .entryList({u8("SQLMTMan.sql.damaged-*")},
                                                     QDir::AllEntries | QDir::System | QDir::Hidden);
            EXPECT_EQ(aside.size(), 1);
            EXPECT_TRUE(dm.SQLMTSetup().IsOpen()); // the other script loaded
            // Gives the save something to write in place of the moved entry.
            test::exec(dm, u8("INSERT INTO OFFICEMAN (직원전화, 직원이름) VALUES ('0101', 'kim')"));
            dm.DataModuleDestroy();
        }
        // Regular files where the script and, but for the folder, the
        // settings were; nothing written where a link pointed.
        EXPECT_TRUE(QFileInfo(folder.file(u8("SQLMTMan.sql"))).isFile());
        // A folder named RIDERTRAK.INI stays a folder, so only the other kinds end with a regular
        // settings file.
        EXPECT_TRUE(QFileInfo(folder.file(u8("RIDERTRAK.INI"))).isFile() ||
                    std::string_view(kind.what) == "a folder");
        struct stat st {};
        // The pipe is still a FIFO and is still the only entry outside, so nothing was written
        // through any link.
        ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{u8("pipe")});
        test::ScriptedMessages again;
        // A new start from the saved files shows no box and reads the row back.
        Tdmf dm(folder.path(), again);
        EXPECT_TRUE(again.shown.isEmpty());
        EXPECT_EQ(rows(dm, u8("SELECT 직원이름 FROM OFFICEMAN")), QList<QStringList>{{u8("kim")}});
    }
}

TEST(Store, MapViewRules)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    folder.write(u8("RIDERTRAK.INI"), "[MAP]\r\nMINX=0\r\nMINY=-5\r\nMAXX=abc\r\nMAXY=7\r\n"
                                      "[SAVEMAP3]\r\nMINX=0\r\nMAXX=1.5\r\n");
    {
        Tdmf dm(folder.path(), messages);
        EXPECT_EQ(dm.CurrentView.MINX, 314885); // 0 is taken as never recorded
        EXPECT_EQ(dm.CurrentView.MINY, -5);
        EXPECT_EQ(dm.CurrentView.MAXX, 316885); // not an integer
        EXPECT_EQ(dm.CurrentView.MAXY, 7);
        EXPECT_EQ(dm.SavedViews[3].MINX, 0); // kept in a saved view
        EXPECT_EQ(dm.SavedViews[3].MAXX, 316885);
        // This change is dropped along with the rest, because the current view is checked first.
        dm.SavedViews[2] = {1, 2, 3, 4};
        dm.SaveViews(); // MINY is negative: nothing written
        IniFile ini(dm.iniPath());
        ini.load();
        EXPECT_EQ(ini.readString(u8("SAVEMAP2"), u8("MINX"), u8("none")), u8("none"));
        // With a valid current view, SaveViews writes every saved view, including the untouched
        // SAVEMAP5 with its default.
        dm.CurrentView = {10, 20, 10, 20};
        dm.SaveViews();
        ini.load();
        EXPECT_EQ(ini.readInteger(u8("SAVEMAP2"), u8("MAXY"), 0), 4);
        EXPECT_EQ(ini.readInteger(u8("SAVEMAP5"), u8("MAXX"), 0), 316885);
    }
    // After the Tdmf is destroyed, the MAP section holds the current view as set at 733.
    IniFile ini(folder.file(u8("RIDERTRAK.INI")));
    ini.load();
    EXPECT_EQ(ini.readInteger(u8("MAP"), u8("MINX"), 0), 10);
    EXPECT_EQ(ini.readInteger(u8("MAP"), u8("MAXY"), 0), 20);
}

TEST(Store, UnwritableFolderReportsTheSave)
{
    test::ScriptedMessages messages;
    {
        // The folder can never be created, and the only box that comes out is the save's.
        Tdmf dm(u8("/proc/no-such-dir"), messages);
    }
    ASSERT_EQ(messages.shown.size(), 1); // SQLMTSetup.sql failed, SQLMTMan.sql not tried
    EXPECT_TRUE(messages.shown[0].text.contains(u8("SQLMTSetup.sql")));
}

// A quit on a nearly full disk: the staff script does not fit, and the
// file of the last run stays as it was instead of being cut short. The box
// says which file, and so does the log; the settings, which fit, are saved.
TEST(Store, SaveTheDiskCutsShortKeepsTheOldFile)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    {
        Tdmf dm(folder.path(), messages);
        // A small script from the first lifetime, kept to compare against after the failed save.
        insertMan(dm, u8("010"), u8("old"), u8("1"));
    }
    const QByteArray old = folder.read(u8("SQLMTMan.sql"));
    {
        Tdmf dm(folder.path(), messages);
        // About 9 KB, short of the write buffer.
        for (int i = 0; i < 80; ++i)
            insertMan(dm, QString::number(2000000 + i), u8("new"), u8("1"));
        // Caps the size of files this process may write while the limit lives, so the staff script
        // cannot be written in full but the smaller files can.
        test::FileSizeLimit limit(4096);
        dm.DataModuleDestroy();
    }
    const QByteArray now = folder.read(u8("SQLMTMan.sql"));
    // Byte for byte the old file, not a shortened new one.
    EXPECT_TRUE(now == old) << "SQLMTMan.sql holds " << now.size() << " bytes, " << old.size() << " before";
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    // The box names the full path of the file that could not be saved.
    EXPECT_TRUE(messages.shown[0].text.contains(folder.file(u8("SQLMTMan.sql"))))
        << messages.shown[0].text.toStdString();
    EXPECT_TRUE(QString::fromUtf8(folder.read(u8("RIDERTRAK.LOG"))).contains(messages.shown[0].text))
        << folder.read(u8("RIDERTRAK.LOG")).toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.file(u8("SQLMTSetup.sql"))));
    // Only the two scripts match, so no partial or temporary file with a .sql name is left beside
    // them.
    EXPECT_EQ(QDir(folder.path()).entryList({u8("*.sql*")}, QDir::Files | QDir::Hidden),
              QStringList({u8("SQLMTMan.sql"), u8("SQLMTSetup.sql")}));
}

TEST(Store, SaveKilledMidWriteLeavesOldFileLoadable)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    {
        Tdmf dm(folder.path(), messages);
        insertMan(dm, u8("010"), u8("old"), u8("1"));
    }
    const QByteArray old = folder.read(u8("SQLMTMan.sql"));
    for (int round = 0; round < 20; ++round) {
        // The child loads, inserts 20000 rows and saves, and the parent kills it at a random
        // moment between 20 and 200 ms.
        const pid_t child = fork();
        if (child == 0) {
            test::ScriptedMessages quiet;
            Tdmf dm(folder.path(), quiet);
            Query q(dm.db());
            for (int i = 0; i < 20000; ++i)
                insertMan(dm, QString::number(2000000 + i), u8("new"), u8("1"));
            dm.DataModuleDestroy();
            _exit(0);
        }
        usleep(QRandomGenerator::global()->bounded(20000, 200000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        Tdmf dm(folder.path(), messages);
        EXPECT_TRUE(messages.shown.isEmpty());
        // Either the old script with its one row or the complete new one with 20001 rows; a partly
        // written script would fail this check or the box check above.
        const auto n = rows(dm, u8("SELECT count(*) FROM OFFICEMAN")).value(0).value(0).toInt();
        EXPECT_TRUE(n == 1 || n == 20001) << n;
        dm.DataModuleDestroy();
        // Puts the old script back so that every round starts from one row.
        folder.write(u8("SQLMTMan.sql"), old);
    }
}

TEST(SetupTable, FindEditAppendPost)
{
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    Tdmf dm(folder.path(), messages);
    SetupTable &t = dm.SQLMTSetup();
    // An empty table finds nothing, so a row is added with Append, SetField and Post.
    EXPECT_FALSE(t.FindKey(u8("모니터설정")));
    t.Append();
    t.SetField(u8("구분"), u8("모니터설정"));
    t.SetField(u8("값2"), u8("blue"));
    t.Post();
    ASSERT_TRUE(t.FindKey(u8("모니터설정")));
    // Edit changes the row that was found, so SETUP still holds a single row.
    t.Edit();
    t.SetField(u8("값2"), u8("green"));
    t.Post();
    EXPECT_EQ(rows(dm, u8("SELECT 값2 FROM SETUP")), QList<QStringList>{{u8("green")}});
    t.Append();
    // A field name that is not a column is refused with an exception.
    EXPECT_THROW(t.SetField(u8("no such; DROP TABLE SETUP"), u8("x")), std::runtime_error);
}
