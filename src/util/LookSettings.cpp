#include "util/LookSettings.h"

#include "util/IniFile.h"

namespace rt {

namespace {
const QString kSection = QStringLiteral("look");
const QString kTheme = QStringLiteral("Theme");
const QString kMapDetached = QStringLiteral("MapDetached");
const QString kMapScreen = QStringLiteral("MapScreen");
const QString kMapX = QStringLiteral("MapX");
const QString kMapY = QStringLiteral("MapY");
const QString kMapWidth = QStringLiteral("MapWidth");
const QString kMapHeight = QStringLiteral("MapHeight");
// A window smaller than this cannot show the map; a hand-edited file that
// asks for one gets the default place instead.
constexpr int kMinSide = 100;
constexpr int kMaxSide = 100000;
constexpr int kMaxCorner = 1000000;
} // namespace

QString ThemeKey(Theme theme)
{
    switch (theme) {
    case Theme::Night: return QStringLiteral("night");
    case Theme::System: return QStringLiteral("system");
    case Theme::Day: break;
    }
    return QStringLiteral("day");
}

std::optional<Theme> ThemeFromKey(const QString &key)
{
    const QString k = key.trimmed().toLower();
    for (Theme t : {Theme::Day, Theme::Night, Theme::System})
        if (k == ThemeKey(t))
            return t;
    return std::nullopt;
}

Theme LookSettings::ReadTheme() const
{
    IniFile ini(m_path);
    ini.load();
    return ThemeFromKey(ini.readString(kSection, kTheme, QString())).value_or(Theme::Day);
}

bool LookSettings::SaveTheme(Theme theme) const
{
    IniFile ini(m_path);
    ini.load();
    ini.setString(kSection, kTheme, ThemeKey(theme));
    return ini.save();
}

std::optional<MapWindowPlace> LookSettings::ReadMapWindow() const
{
    IniFile ini(m_path);
    ini.load();
    MapWindowPlace place;
    place.detached = ini.readInteger(kSection, kMapDetached, 0) == 1;
    place.screen = ini.readString(kSection, kMapScreen, QString());
    const int x = ini.readInteger(kSection, kMapX, 0);
    const int y = ini.readInteger(kSection, kMapY, 0);
    const int width = ini.readInteger(kSection, kMapWidth, 0);
    const int height = ini.readInteger(kSection, kMapHeight, 0);
    const auto usable = [](int side) { return side >= kMinSide && side <= kMaxSide; };
    // A corner far beyond any desktop is no place either, and its far side
    // would not fit an int.
    const auto onADesktop = [](int at) { return at >= -kMaxCorner && at <= kMaxCorner; };
    if (!usable(width) || !usable(height) || !onADesktop(x) || !onADesktop(y))
        return std::nullopt;
    place.geometry = QRect(x, y, width, height);
    return place;
}

bool LookSettings::SaveMapWindow(const MapWindowPlace &place) const
{
    IniFile ini(m_path);
    ini.load();
    ini.setInteger(kSection, kMapDetached, place.detached ? 1 : 0);
    // A screen's name comes from the window system: a line break in it must
    // not start a line of its own in the file.
    QString screen = place.screen;
    screen.replace(u'\r', u' ').replace(u'\n', u' ');
    ini.setString(kSection, kMapScreen, screen);
    ini.setInteger(kSection, kMapX, place.geometry.x());
    ini.setInteger(kSection, kMapY, place.geometry.y());
    ini.setInteger(kSection, kMapWidth, place.geometry.width());
    ini.setInteger(kSection, kMapHeight, place.geometry.height());
    return ini.save();
}

} // namespace rt
