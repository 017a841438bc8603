#include "util/LookSettings.h"

#include "support/TestSupport.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

using namespace rt;
using namespace Qt::StringLiterals;

namespace {

TEST(LookSettings, ThemeKeys)
{
    const struct {
        QString text;
        std::optional<Theme> theme;
    } cases[] = {
        {u"day"_s, Theme::Day},       {u"night"_s, Theme::Night}, {u" NIGHT "_s, Theme::Night},
        {u"System"_s, Theme::System}, {u""_s, std::nullopt},      {u"dark"_s, std::nullopt},
        {u"night2"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ThemeFromKey(c.text), c.theme) << c.text.toStdString();
    for (Theme t : {Theme::Day, Theme::Night, Theme::System})
        EXPECT_EQ(ThemeFromKey(ThemeKey(t)), t);
}

// The theme and the map window's place share the file with the views and
// the remembered sign-in: a save changes its own keys and nothing else.
TEST(LookSettings, SavesKeepTheOtherSections)
{
    test::ProgramFolder folder;
    folder.write(u"RIDERTRAK.INI"_s, "[MAP]\r\nMAXX=316885\r\n[look]\r\nTheme=sepia\r\n[ON]\r\nC_I=abc\r\n");
    const LookSettings look(folder.file(u"RIDERTRAK.INI"_s));
    EXPECT_EQ(look.ReadTheme(), Theme::Day) << "an unknown theme reads as the day look";
    EXPECT_EQ(look.ReadMapWindow(), std::nullopt);

    ASSERT_TRUE(look.SaveTheme(Theme::Night));
    ASSERT_TRUE(look.SaveMapWindow({true, u"HDMI-1\nTheme=day"_s, QRect(1930, 20, 800, 600)}));
    EXPECT_EQ(look.ReadTheme(), Theme::Night);
    const std::optional<MapWindowPlace> place = look.ReadMapWindow();
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->detached);
    EXPECT_EQ(place->screen, u"HDMI-1 Theme=day"_s);
    EXPECT_EQ(place->geometry, QRect(1930, 20, 800, 600));

    IniFile ini(folder.file(u"RIDERTRAK.INI"_s));
    ini.load();
    EXPECT_EQ(ini.readInteger(u"MAP"_s, u"MAXX"_s, 0), 316885);
    EXPECT_EQ(ini.readString(u"ON"_s, u"C_I"_s, {}), u"abc"_s);
    EXPECT_EQ(folder.read(u"RIDERTRAK.INI"_s).count("\nTheme="), 1)
        << "one theme line, and no line made from a screen name";
}

TEST(LookSettings, AMapWindowTooSmallOrHugeIsNoPlace)
{
    test::ProgramFolder folder;
    const LookSettings look(folder.file(u"RIDERTRAK.INI"_s));
    for (const QRect &r : {QRect(0, 0, 99, 600), QRect(0, 0, 800, 0), QRect(0, 0, 800, 100001)}) {
        ASSERT_TRUE(look.SaveMapWindow({true, u"A"_s, r}));
        EXPECT_EQ(look.ReadMapWindow(), std::nullopt) << r.width() << "x" << r.height();
    }
    ASSERT_TRUE(look.SaveMapWindow({false, u"A"_s, QRect(-1920, 0, 100, 100)}));
    ASSERT_TRUE(look.ReadMapWindow());
    EXPECT_FALSE(look.ReadMapWindow()->detached);
}

} // namespace
