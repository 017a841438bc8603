#include "util/IniFile.h"
#include "support/TestSupport.h"
#include "util/SiteSettings.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace rt;

TEST(IniFile, ReadsWritesAndKeepsOtherLines)
{
    test::ProgramFolder folder;
    folder.write(QStringLiteral("a.ini"),
                 "; comment\r\n[MAP]\r\nMINX=12\r\nminy = abc\r\n\r\n[ON]\r\nC_I=x=y\r\n");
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

// The tracking port is 16 bits: a value outside 1 to 65535 is refused, the
// default is used and the refusal is kept for the log; nothing is silently
// cut down to some other port.
TEST(SiteSettings, PortOutsideTheRangeIsRefused)
{
    const struct {
        const char *line;
        int port;
        bool refused;
    } cases[] = {
        {"Port=26201", 26201, false}, {"Port=1", 1, false},        {"Port=65535", 65535, false},
        {"", 26200, false},           {"Port=99999", 26200, true}, {"Port=65536", 26200, true},
        {"Port=0", 26200, true},      {"Port=-5", 26200, true},    {"Port=port", 26200, true},
    };
    for (const auto &c : cases) {
        test::ProgramFolder folder;
        folder.write(QStringLiteral("site.ini"), QByteArray("[link]\n") + c.line + "\n");
        const SiteSettings s = SiteSettings::load(folder.path());
        EXPECT_EQ(s.linkPort, c.port) << c.line;
        EXPECT_EQ(s.problems.size(), c.refused ? 1 : 0) << c.line;
        if (c.refused) {
            EXPECT_TRUE(s.problems.value(0).contains(QStringLiteral("Port"))) << c.line;
        }
    }
    EXPECT_TRUE(SiteSettings().updatePublicKey.isEmpty()); // no key is built in
}

// A start without the installation's file is told where it looked: absent,
// and a folder under the name, count as missing.
TEST(SiteSettings, MissingFileIsNoted)
{
    test::ProgramFolder folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("site.ini"));
    SiteSettings s = SiteSettings::load(folder.path());
    EXPECT_TRUE(s.fileMissing);
    EXPECT_EQ(s.filePath, path);
    EXPECT_EQ(s.signinBaseUrl, SiteSettings().signinBaseUrl);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("site.ini")));
    EXPECT_TRUE(SiteSettings::load(folder.path()).fileMissing);
    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("site.ini")));
    folder.write(QStringLiteral("site.ini"), "[signin]\nBaseUrl=http://shop.example\n");
    s = SiteSettings::load(folder.path());
    EXPECT_FALSE(s.fileMissing);
    EXPECT_EQ(s.signinBaseUrl, QStringLiteral("http://shop.example"));
    EXPECT_FALSE(SiteSettings().fileMissing); // settings made in code are not a start without the file
}

// The history's settings and the map's scale: read, and a value that is no
// positive number refused for the log with the default kept.
TEST(SiteSettings, HistoryAndMapScale)
{
    test::ProgramFolder folder;
    folder.write(QStringLiteral("site.ini"), "[history]\nEnabled=0\nKeepDays=7\nMaxSpeedKmh=80.5\n"
                                             "TrailMinutes=30\n[map]\nMetresPerUnit=0.25\n");
    SiteSettings s = SiteSettings::load(folder.path());
    EXPECT_FALSE(s.historyEnabled);
    EXPECT_EQ(s.historyKeepDays, 7);
    EXPECT_DOUBLE_EQ(s.historyMaxSpeedKmh, 80.5);
    EXPECT_EQ(s.historyTrailMinutes, 30);
    EXPECT_DOUBLE_EQ(s.metresPerUnit, 0.25);
    EXPECT_TRUE(s.problems.isEmpty());

    folder.write(QStringLiteral("site.ini"),
                 "[history]\nKeepDays=0\nMaxSpeedKmh=fast\n[map]\nMetresPerUnit=-1\n");
    s = SiteSettings::load(folder.path());
    EXPECT_TRUE(s.historyEnabled);
    EXPECT_EQ(s.historyKeepDays, 1); // today at least
    EXPECT_DOUBLE_EQ(s.historyMaxSpeedKmh, 120);
    EXPECT_EQ(s.historyTrailMinutes, 60);
    EXPECT_DOUBLE_EQ(s.metresPerUnit, 1);
    ASSERT_EQ(s.problems.size(), 2);
    EXPECT_TRUE(s.problems[0].contains(QStringLiteral("MaxSpeedKmh=fast")));
    EXPECT_TRUE(s.problems[1].contains(QStringLiteral("MetresPerUnit=-1")));
}
