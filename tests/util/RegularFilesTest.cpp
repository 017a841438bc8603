// Saves the disk cuts short, and what a save may write through.
#include "util/RegularFiles.h"
#include "util/IniFile.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace rt;

namespace {

// A save that does not fit leaves the old file as it was, says why, and
// leaves nothing else behind; a save that fits replaces it. The sizes are
// around Qt's write buffer: inside it, the write itself succeeds and only
// the flush at the end fails.
TEST(SaveWholeFile, ACutSaveKeepsTheOldFileAndSaysSo)
{
    constexpr qint64 kRoom = 4096;
    const struct {
        qint64 size;
        bool saved;
    } cases[] = {{kRoom, true}, {kRoom + 1, false}, {10000, false}, {40000, false}};
    for (const auto &c : cases) {
        test::ProgramFolder folder;
        folder.write(QStringLiteral("SQLMTMan.sql"), "the old file\r\n");
        const QByteArray text(c.size, 'x');
        QString error;
        bool saved = false;
        {
            test::FileSizeLimit limit(kRoom);
            saved = SaveWholeFile(folder.file(QStringLiteral("SQLMTMan.sql")), text, &error);
        }
        EXPECT_EQ(saved, c.saved) << c.size;
        EXPECT_EQ(folder.read(QStringLiteral("SQLMTMan.sql")).toStdString(),
                  c.saved ? text.toStdString() : std::string("the old file\r\n"))
            << c.size;
        EXPECT_EQ(error.isEmpty(), c.saved) << c.size << " " << error.toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("SQLMTMan.sql")})
            << c.size;
    }
}

// RIDERTRAK.INI goes the same way: a cut save is a failed one.
TEST(SaveWholeFile, TheSettingsFileToo)
{
    test::ProgramFolder folder;
    folder.write(QStringLiteral("RIDERTRAK.INI"), "[MAP]\r\nMINX=1\r\n");
    IniFile ini(folder.file(QStringLiteral("RIDERTRAK.INI")));
    ini.load();
    ini.setString(QStringLiteral("ON"), QStringLiteral("C_I"), QString(8000, u'a'));
    QString error;
    {
        test::FileSizeLimit limit(4096);
        EXPECT_FALSE(ini.save(&error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.INI")).toStdString(), "[MAP]\r\nMINX=1\r\n");
}

} // namespace
