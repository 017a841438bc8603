#include "support/TestSupport.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

using namespace rt;

TEST(IniFile, ReadsWritesAndKeepsOtherLines)
{
    test::ProgramFolder folder;
    folder.write(QStringLiteral("a.ini"), "; comment\r\n[MAP]\r\nMINX=12\r\nminy = abc\r\n\r\n[ON]\r\nC_I=x=y\r\n");
    IniFile ini(folder.file(QStringLiteral("a.ini")));
    ini.load();
    EXPECT_EQ(ini.readInteger(QStringLiteral("map"), QStringLiteral("MINX"), 5), 12);
    EXPECT_EQ(ini.readInteger(QStringLiteral("MAP"), QStringLiteral("MINY"), 5), 5);
    EXPECT_EQ(ini.readInteger(QStringLiteral("MAP"), QStringLiteral("MAXX"), 7), 7);
    EXPECT_EQ(ini.readString(QStringLiteral("ON"), QStringLiteral("C_I"), {}), QStringLiteral("x=y"));
    ini.setInteger(QStringLiteral("MAP"), QStringLiteral("MAXX"), -3);
    ini.setString(QStringLiteral("NEW"), QStringLiteral("K"), QStringLiteral("한글"));
    ASSERT_TRUE(ini.save());

    IniFile again(folder.file(QStringLiteral("a.ini")));
    again.load();
    EXPECT_EQ(again.readInteger(QStringLiteral("MAP"), QStringLiteral("MAXX"), 0), -3);
    EXPECT_EQ(again.readString(QStringLiteral("NEW"), QStringLiteral("K"), {}), QStringLiteral("한글"));
    const QByteArray text = folder.read(QStringLiteral("a.ini"));
    EXPECT_TRUE(text.startsWith("; comment\r\n[MAP]\r\nMINX=12\r\nminy = abc\r\nMAXX=-3\r\n"));
}

TEST(IniFile, UnwritableFolderReportsFailure)
{
    IniFile ini(QStringLiteral("/proc/no-such-dir/x.ini"));
    ini.load();
    ini.setString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    QString error;
    EXPECT_FALSE(ini.save(&error));
    EXPECT_FALSE(error.isEmpty());
}
