/*
 * The Look functions give fixed colours, a dark palette and a style sheet. LookSwitcher keeps the
 * desktop palette and picks night or day from the saved or chosen theme. It sets the palette and
 * the sheet application-wide and emits changed. Switching back to day restores that palette with
 * only the placeholder colour altered.
 */
#include "window/NightLook.h"

#include <QApplication>
#include <QWidget>

namespace rt {

namespace Look {

QColor StaleText(bool night) { return night ? QColor(0x9c, 0xa3, 0xad) : QColor(0x6b, 0x6b, 0x6b); }

QColor FocusRing(bool night) { return night ? QColor(0xff, 0xd5, 0x4a) : QColor(0x1a, 0x5f, 0xb4); }

QPalette NightPalette()
{
    const QColor ground(0x1e, 0x22, 0x28);
    const QColor field(0x15, 0x19, 0x1e);
    const QColor button(0x2b, 0x31, 0x3a);
    const QColor text(0xe8, 0xea, 0xed);
    QPalette p;
    p.setColor(QPalette::Window, ground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, button);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x6f, 0xb8));
    p.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, StaleText(true));
    p.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    p.setColor(QPalette::Light, QColor(0x4a, 0x52, 0x5c));
    p.setColor(QPalette::Midlight, QColor(0x3a, 0x41, 0x4b));
    p.setColor(QPalette::Mid, QColor(0x33, 0x39, 0x42));
    p.setColor(QPalette::Dark, QColor(0x10, 0x13, 0x17));
    p.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    // setColor without a group sets every group, so this loop overrides only the Disabled group of
    // the three text roles with a dimmer grey.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x8a, 0x90, 0x99));
    return p;
}

QString NightStyleSheet()
{
    // The focus ring is drawn by the sheet, since the platform style draws
    // its own thin one in a colour of its choosing.
    return QStringLiteral(
        "QPushButton { background-color: #2b313a; color: #e8eaed; border: 1px solid #8a94a0;"
        " border-radius: 3px; padding: 2px 6px; }"
        "QPushButton:pressed { background-color: #3a414b; }"
        "QPushButton:focus { border: 2px solid #ffd54a; }"
        "QLineEdit, QComboBox { background-color: #15191e; color: #e8eaed; border: 1px solid #8a94a0;"
        " padding: 1px 3px; }"
        "QLineEdit:focus, QComboBox:focus, QCheckBox:focus { border: 2px solid #ffd54a; }"
        "QComboBox QAbstractItemView { background-color: #15191e; color: #e8eaed;"
        " selection-background-color: #3d6fb8; selection-color: #ffffff; }"
        "QTableView { background-color: #15191e; color: #e8eaed; gridline-color: #3a414b;"
        " border: 1px solid #3a414b; }"
        "QTableView:focus { border: 2px solid #ffd54a; }"
        "QHeaderView::section { background-color: #2b313a; color: #e8eaed; border: 0;"
        " border-right: 1px solid #4a525c; border-bottom: 1px solid #4a525c; }"
        "QToolTip { background-color: #2b313a; color: #e8eaed; border: 1px solid #8a94a0; }"
        "QStatusBar QLabel { color: #e8eaed; }");
}

} // namespace Look

namespace {
// The desktop's palette as the program found it, before any look was set.
const QPalette &platformPalette()
{
    // A function-local static is captured once, at the first call. Every later LookSwitcher gets
    // this same first palette, even if a night palette has been set since.
    static const QPalette platform = QApplication::palette();
    return platform;
}
} // namespace

LookSwitcher::LookSwitcher(const LookSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_platform(platformPalette())
{
}

LookSwitcher::~LookSwitcher()
{
    // Only the night look needs undoing. The day look is already the desktop palette apart from
    // its placeholder colour.
    if (m_night) {
        QApplication::setPalette(m_platform);
        qApp->setStyleSheet(QString());
    }
}

// Dark when the window background is less light than its text. A desktop with dark windows and
// light text counts as dark, and a light desktop does not.
bool LookSwitcher::systemIsDark() const
{
    return m_platform.color(QPalette::Window).lightness() <
           m_platform.color(QPalette::WindowText).lightness();
}

void LookSwitcher::ApplySaved()
{
    m_theme = m_settings.ReadTheme();
    // Reads the theme but never saves it, unlike SetTheme.
    apply(m_theme == Theme::Night || (m_theme == Theme::System && systemIsDark()));
}

void LookSwitcher::SetTheme(Theme theme)
{
    m_theme = theme;
    m_settings.SaveTheme(theme);
    apply(theme == Theme::Night || (theme == Theme::System && systemIsDark()));
}

// Goes by the look on screen, not the stored theme: System showing night switches to Day, not to
// System.
void LookSwitcher::Toggle() { SetTheme(m_night ? Theme::Day : Theme::Night); }

void LookSwitcher::apply(bool night)
{
    // m_applied forces the first call through even when night equals the initial false. After
    // that, a theme change that keeps the same look saves the theme but sets no palette and emits
    // no changed.
    if (m_applied && night == m_night)
        return;
    m_applied = true;
    m_night = night;
    QPalette palette = night ? Look::NightPalette() : m_platform;
    if (!night)
        palette.setColor(QPalette::PlaceholderText, Look::StaleText(false));
    QApplication::setPalette(palette);
    // An empty sheet in the day look removes the whole night sheet, focus rings included.
    qApp->setStyleSheet(night ? Look::NightStyleSheet() : QString());
    Q_EMIT changed(night);
}

} // namespace rt
