#pragma once

#include "settings/MarkerLook.h"
#include "util/LookSettings.h"

#include <QFrame>

#include <functional>
#include <memory>

class QComboBox;

namespace Ui {
class SettingsPanel;
}

namespace rt {

class MapPage;
class Tdmf;
struct Session;

// The settings panel for the look of the staff markers: icon size, label
// colour, size and weight. It shows the lists and hands the choices to its
// MarkerLook, which keeps them.
class SettingsPanel : public QFrame {
    Q_OBJECT
public:
    SettingsPanel(Session &session, Tdmf &dm, MapPage &page, std::function<void()> manView,
                  QWidget *parent = nullptr);
    ~SettingsPanel() override;

    Ui::SettingsPanel *ui() const { return m_ui.get(); }
    MarkerLook &look() { return m_look; }

    // Part of the main window's start: default items, then the stored row
    // (created with the defaults when missing).
    void SettingsLoad();
    void btn_setup_showClick();
    void btn_setup_hideClick();
    void btn_setup_submitClick();

    // The alarm sound's mute toggle: shown as given, and every change by
    // the user handed to alarmMuteChanged, which keeps it.
    void ShowAlarmMuted(bool muted);
    std::function<void(bool muted)> alarmMuteChanged;
    // The screen look list, which takes effect as soon as an item is chosen,
    // not with "입 력": the operator sees at once what was chosen.
    void ShowTheme(Theme theme);

Q_SIGNALS:
    void themeChosen(rt::Theme theme);

private:
    QComboBox *list(int index) const;

    MarkerLook m_look;
    std::unique_ptr<Ui::SettingsPanel> m_ui;
};

} // namespace rt
