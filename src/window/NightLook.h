#pragma once

#include "util/LookSettings.h"

#include <QColor>
#include <QObject>
#include <QPalette>

namespace rt {

// The two looks of every window the monitor shows. The day look is the
// platform's own palette, as the monitor always looked; the night look is a
// dark palette with a style sheet for the parts a palette does not reach
// (focus rings, header sections, tool tips). Both hold text at 4.5:1 or more
// against its ground and focus rings at 3:1 or more.
namespace Look {
// Text on a stale rider's row: still grey, but readable in either look.
QColor StaleText(bool night);
// The ring around the control that has the keyboard focus.
QColor FocusRing(bool night);
QPalette NightPalette();
QString NightStyleSheet();
} // namespace Look

// Holds the chosen theme, applies it to the whole application at once and
// saves it at once. "system" follows the desktop where the platform tells:
// its palette at start, dark when its windows are darker than their text.
class LookSwitcher : public QObject {
    Q_OBJECT
public:
    explicit LookSwitcher(const LookSettings &settings, QObject *parent = nullptr);
    // The look belongs to the window: with it goes the night look.
    ~LookSwitcher() override;

    Theme theme() const { return m_theme; }
    bool night() const { return m_night; }
    // Applies the theme to every window and saves it; a theme already in
    // place is saved but not applied again.
    void SetTheme(Theme theme);
    // The key: night when the screen shows day, day when it shows night.
    void Toggle();
    // Applies what the file holds, without writing it.
    void ApplySaved();
    bool systemIsDark() const;

Q_SIGNALS:
    // After the palette changed; night is the look now shown.
    void changed(bool night);

private:
    void apply(bool night);

    LookSettings m_settings;
    QPalette m_platform;
    Theme m_theme = Theme::Day;
    bool m_night = false;
    bool m_applied = false;
};

} // namespace rt
