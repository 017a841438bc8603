#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace rt {

// The screen look the operator chose: the day look the monitor always had,
// the night look for dark rooms, or whatever the desktop says.
enum class Theme { Day, Night, System };

// The key as "RIDERTRAK.INI" keeps it: "day", "night", "system".
QString ThemeKey(Theme theme);
// Letter case and blanks around the key do not count; anything else is no
// theme at all.
std::optional<Theme> ThemeFromKey(const QString &key);

// Where the map's own window stood when it was last moved or closed: the
// name of its screen and its frame on the desktop.
struct MapWindowPlace {
    bool detached = false;
    QString screen;
    QRect geometry;
};

// The look settings of "RIDERTRAK.INI", section "look". Each save reads the
// file anew and changes only its own keys, so the other sections (views,
// remembered sign-in) stay as their owners wrote them.
class LookSettings {
public:
    explicit LookSettings(QString iniPath) : m_path(std::move(iniPath)) {}

    // Day when the file has no theme or one the monitor does not know.
    Theme ReadTheme() const;
    bool SaveTheme(Theme theme) const;

    // A place with no usable size reads as none.
    std::optional<MapWindowPlace> ReadMapWindow() const;
    bool SaveMapWindow(const MapWindowPlace &place) const;

private:
    QString m_path;
};

} // namespace rt
