#include "util/LookSettings.h"

#include "support/TestSupport.h"
#include "util/IniFile.h"
#include "util/ScreenPlace.h"

#include <gtest/gtest.h>

using namespace rt;

namespace {

TEST(LookSettings, ThemeKeys)
{
    const struct {
        QString text;
        std::optional<Theme> theme;
    } cases[] = {
        {QStringLiteral("day"), Theme::Day},       {QStringLiteral("night"), Theme::Night},
        {QStringLiteral(" NIGHT "), Theme::Night}, {QStringLiteral("System"), Theme::System},
        {QStringLiteral(""), std::nullopt},        {QStringLiteral("dark"), std::nullopt},
        {QStringLiteral("night2"), std::nullopt},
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
    folder.write(QStringLiteral("RIDERTRAK.INI"),
                 "[MAP]\r\nMAXX=316885\r\n[look]\r\nTheme=sepia\r\n[ON]\r\nC_I=abc\r\n");
    const LookSettings look(folder.file(QStringLiteral("RIDERTRAK.INI")));
    EXPECT_EQ(look.ReadTheme(), Theme::Day) << "an unknown theme reads as the day look";
    EXPECT_EQ(look.ReadMapWindow(), std::nullopt);

    ASSERT_TRUE(look.SaveTheme(Theme::Night));
    ASSERT_TRUE(look.SaveMapWindow({true, QStringLiteral("HDMI-1\nTheme=day"), QRect(1930, 20, 800, 600)}));
    EXPECT_EQ(look.ReadTheme(), Theme::Night);
    const std::optional<MapWindowPlace> place = look.ReadMapWindow();
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->detached);
    EXPECT_EQ(place->screen, QStringLiteral("HDMI-1 Theme=day"));
    EXPECT_EQ(place->geometry, QRect(1930, 20, 800, 600));

    IniFile ini(folder.file(QStringLiteral("RIDERTRAK.INI")));
    ini.load();
    EXPECT_EQ(ini.readInteger(QStringLiteral("MAP"), QStringLiteral("MAXX"), 0), 316885);
    EXPECT_EQ(ini.readString(QStringLiteral("ON"), QStringLiteral("C_I"), {}), QStringLiteral("abc"));
    EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.INI")).count("\nTheme="), 1)
        << "one theme line, and no line made from a screen name";
}

TEST(LookSettings, AMapWindowTooSmallOrHugeIsNoPlace)
{
    test::ProgramFolder folder;
    const LookSettings look(folder.file(QStringLiteral("RIDERTRAK.INI")));
    for (const QRect &r : {QRect(0, 0, 99, 600), QRect(0, 0, 800, 0), QRect(0, 0, 800, 100001)}) {
        ASSERT_TRUE(look.SaveMapWindow({true, QStringLiteral("A"), r}));
        EXPECT_EQ(look.ReadMapWindow(), std::nullopt) << r.width() << "x" << r.height();
    }
    // A corner whose far side would not fit an int, as only a hand can write it.
    folder.write(QStringLiteral("RIDERTRAK.INI"), "[look]\r\nMapDetached=1\r\nMapX=2147483000\r\nMapY=0\r\n"
                                                  "MapWidth=800\r\nMapHeight=600\r\n");
    EXPECT_EQ(look.ReadMapWindow(), std::nullopt);
    ASSERT_TRUE(look.SaveMapWindow({false, QStringLiteral("A"), QRect(-1920, 0, 100, 100)}));
    ASSERT_TRUE(look.ReadMapWindow());
    EXPECT_FALSE(look.ReadMapWindow()->detached);
}

} // namespace

// A saved place is taken only where it fits the screen's free area in size
// and lies mostly on it; the rest gets the default place.
TEST(ScreenPlace, TakenOnlyWhereItFitsTheScreen)
{
    const QRect screen(0, 0, 1920, 1050); // a 1920 x 1080 screen less its panel
    const QRect second(1920, 0, 1280, 1024);
    const struct {
        QRect place;
        QRect available;
        bool fits;
    } cases[] = {
        {QRect(50, 60, 640, 480), screen, true},
        {screen, screen, true},                       // maximised
        {QRect(0, 0, 100000, 100000), screen, false}, // a hand-edited size
        {QRect(0, 0, 1921, 600), screen, false},      // one pixel too wide
        {QRect(0, 0, 600, 1051), screen, false},      // one pixel too high
        {QRect(1500, 0, 800, 600), screen, true},     // 420 of 800 on it
        {QRect(1520, 0, 800, 600), screen, false},    // half on it is not most
        {QRect(1520, 0, 800, 600), second, false},    // nor on the other
        {QRect(2000, 100, 800, 600), second, true},
        {QRect(-5000, -5000, 640, 480), screen, false}, // a screen that went
        {QRect(50, 60, 0, 480), screen, false},
        {QRect(50, 60, 640, 480), QRect(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlaceFitsScreen(c.place, c.available), c.fits)
            << c.place.x() << "," << c.place.y() << " " << c.place.width() << "x" << c.place.height();
}
