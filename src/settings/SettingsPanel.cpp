/*
 * A frame that shows the four marker lists, the alarm mute toggle and the theme list. It turns
 * list items into keys (the text before ':') for MarkerLook, and stored keys back into items. The
 * mute toggle and the theme list act at once, through alarmMuteChanged and themeChosen. The marker
 * lists take effect only on submit.
 */
#include "settings/SettingsPanel.h"

#include "ui_settingspanel.h"
#include "util/GlobalModule.h"

#include <QSignalBlocker>

namespace rt {

SettingsPanel::SettingsPanel(Session &session, Tdmf &dm, MapPage &page, std::function<void()> manView,
                             QWidget *parent)
    : QFrame(parent), m_look(session, dm, page, std::move(manView)),
      m_ui(std::make_unique<Ui::SettingsPanel>())
{
    m_ui->setupUi(this);
    connect(m_ui->btn_setup_hide, &QPushButton::clicked, this, &SettingsPanel::btn_setup_hideClick);
    connect(m_ui->btn_setup_submit, &QPushButton::clicked, this, &SettingsPanel::btn_setup_submitClick);
    // The toggle stands apart from "입 력": it takes effect and is kept at once.
    connect(m_ui->cbx_alarm_mute, &QCheckBox::toggled, this, [this](bool muted) {
        if (alarmMuteChanged)
            alarmMuteChanged(muted);
    });
    // activated fires only on the user's choice, so ShowTheme's setCurrentIndex emits nothing. An
    // item whose key names no theme is ignored.
    connect(m_ui->cbx_theme, &QComboBox::activated, this, [this](int item) {
        if (const std::optional<Theme> theme = ThemeFromKey(ItemKey(m_ui->cbx_theme->itemText(item), u':')))
            Q_EMIT themeChosen(*theme);
    });
    hide();
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::ShowTheme(Theme theme)
{
    // There is no break, so the last matching item wins; no match leaves the selection as it was.
    for (int item = 0; item < m_ui->cbx_theme->count(); ++item)
        if (ItemKey(m_ui->cbx_theme->itemText(item), u':') == ThemeKey(theme))
            m_ui->cbx_theme->setCurrentIndex(item);
}

QComboBox *SettingsPanel::list(int index) const
{
    // index must be 0 to 3, in the same order as MarkerLook's values.
    QComboBox *lists[] = {m_ui->cbx_imansize, m_ui->cbx_fmancolor, m_ui->cbx_fmansize, m_ui->cbx_fmanweight};
    return lists[index];
}

void SettingsPanel::SettingsLoad()
{
    // Default items are chosen first because the matching below only moves a list whose value it
    // finds.
    for (int i = 0; i < MarkerLook::Count; ++i)
        list(i)->setCurrentIndex(MarkerLook::DefaultItems[size_t(i)]);
    move(104, 35);
    hide();
    m_look.Load();
    // A value that matches no item is still used; the list then shows its
    // default item.
    const MarkerLook::Values values = m_look.current();
    for (int i = 0; i < MarkerLook::Count; ++i) {
        for (int item = 0; item < list(i)->count(); ++item) {
            if (ItemKey(list(i)->itemText(item), u':') == values[size_t(i)]) {
                list(i)->setCurrentIndex(item);
                break;
            }
        }
    }
}

void SettingsPanel::btn_setup_showClick()
{
    setGeometry(104, 35, 360, 140);
    raise();
    show();
}

void SettingsPanel::btn_setup_hideClick() { hide(); }

void SettingsPanel::ShowAlarmMuted(bool muted)
{
    // The blocker keeps toggled from firing, so showing the kept state does not hand it back to
    // alarmMuteChanged.
    const QSignalBlocker quiet(m_ui->cbx_alarm_mute);
    m_ui->cbx_alarm_mute->setChecked(muted);
}

void SettingsPanel::btn_setup_submitClick()
{
    MarkerLook::Values keys;
    for (int i = 0; i < MarkerLook::Count; ++i)
        keys[size_t(i)] = ItemKey(list(i)->currentText(), u':');
    // The panel stays open when Submit ended early, so the same choice can be sent again.
    if (m_look.Submit(keys))
        hide();
}

} // namespace rt
