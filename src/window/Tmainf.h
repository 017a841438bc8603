#pragma once

#include "core/MainSequence.h"
#include "core/Monitor.h"
#include "desktop/LinkPanel.h"
#include "page/MapPage.h"
#include "util/EchoSurface.h"
#include "util/SiteSettings.h"

#include <QDate>
#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;

namespace Ui {
class Tmainf;
}

namespace rt {

class Clock;
class DayHistoryWindow;
class ReplayPanel;
class MapButtons;
class DeferredWebPage;
class WebMapPage;
class SettingsPanel;
class ShiftSupport;
class StaffPanel;
class MessageSink;
class NearestDialog;
class Tdmf;

struct MainContext {
    // Makes the map page for the map panel. Empty: the embedded browser.
    std::function<std::unique_ptr<MapPage>(QWidget *pnlmap)> makePage = {};
};

// The main window: builds every visible control over what the monitor holds
// (the session, the grid's cells, the awareness) and shows what it tells;
// the monitor's start and quit sequence reaches the window through MainView
// while the window is attached.
class Tmainf : public QMainWindow, private MainView, public EchoSurface {
    Q_OBJECT
public:
    explicit Tmainf(Monitor &monitor, MainContext ctx = {}, QWidget *parent = nullptr);
    ~Tmainf() override;

    Monitor &monitor() { return m_monitor; }
    MainSequence &sequence() { return m_monitor.sequence(); }
    MapPage &page() { return *m_page; }
    // The browser bridge, made now when it is not there yet; null when the
    // page was made by MainContext::makePage.
    WebMapPage *webPage();
    StaffPanel &staffPanel() { return *m_staff; }
    SettingsPanel &settingsPanel() { return *m_settings; }
    MapButtons &mapButtons() { return m_monitor.mapButtons(); }
    OperatorAwareness &awareness() { return m_monitor.awareness(); }
    RiderBoard &board() { return m_monitor.board(); }
    LinkPanel &linkPanel() { return *m_linkPanel; }
    ShiftSupport &shift() { return *m_shift; }
    Ui::Tmainf *ui() const { return m_ui.get(); }
    QLabel *statusPanel(int index) const;
    // The window "하루 기록", made at its first showing; null before.
    DayHistoryWindow *historyWindow() const { return m_history; }

    void btncloseClick();
    // "가까운 기사" (and Ctrl+N): the riders nearest to the map's centre.
    void btnnearestClick();
    // The open "가까운 기사" list, null when none is open.
    NearestDialog *nearestDialog() const;
    // The status bar's alarm panel: the last alarm's time and text.
    QLabel *alarmPanel() const { return m_alarmPanel; }
    // The top-bar button "하루 기록" and Ctrl+H.
    void btnhistoryClick();
    // The replay of a day, one rider (phone) or all (empty); its panel.
    void ShowReplay(QDate day, const QString &phone);
    ReplayPanel *replayPanel() const { return m_replayPanel; }
    // EchoSurface: the second status panel; the window has no page control.
    void EchoStatusText(const QString &text) override;
    QString ActivePageCaption() const override;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // MainView
    void SetCaption(const QString &caption) override;
    void ClearDetails() override;
    void LoadMarkerLook() override;
    void SetUpMapHidden() override;
    void ShowSignIn(const SignInContext &context) override;
    void ShowAndNavigate(const QString &url) override;
    void ShowProgress() override;
    void SetProgress(int maximum, int value) override;
    void SetStaffCount() override;
    void CloseWindow() override;

    void Activated();
    void placeOnFirstShow(QWidget *window);

    const MonitorContext &basics() const { return m_monitor.context(); }

    Monitor &m_monitor;
    MainContext m_ctx;
    std::unique_ptr<Ui::Tmainf> m_ui;
    std::unique_ptr<MapPage> m_ownPage;
    DeferredWebPage *m_web = nullptr; // m_ownPage, when it is the browser
    MapPage *m_page = nullptr;
    StaffPanel *m_staff = nullptr;
    SettingsPanel *m_settings = nullptr;
    QLabel *m_statusPanels[3] = {};
    QLabel *m_alarmPanel = nullptr;
    std::unique_ptr<LinkPanel> m_linkPanel;
    DayHistoryWindow *m_history = nullptr;
    // Keys, looks, the map's own window and the screen reader.
    std::unique_ptr<ShiftSupport> m_shift;
    ReplayPanel *m_replayPanel = nullptr;
    bool m_shown = false;
    bool m_activated = false;
    // Last, so that it goes first: nothing reaches the window while it goes.
    Monitor::Attachment m_attachment;
};

} // namespace rt
