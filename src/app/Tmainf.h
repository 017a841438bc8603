#pragma once

#include "page/MapPage.h"
#include "store/Runners.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;

namespace Ui {
class Tmainf;
}

namespace rt {

class Clock;
class ManLink;
class PasswordKeyStore;
class SecretStore;
class MapButtons;
class TWebPost;
class WebMapPage;
class WebUpdate;
class PeriodicRefresh;
class SettingsPanel;
class StaffPanel;
class MessageSink;
class Notifier;
class OperatorAwareness;
class Tdmf;

struct MainContext {
    Tdmf &dm;
    MessageSink &messages;
    const SiteSettings &site;
    const Clock &clock;
    QString programFolder;
    QString programFile; // the monitor's program file, whose version the title shows
};

// The main window: owns every visible control, the timers and the session,
// creates the subsystems and runs the start and end sequence.
class Tmainf : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmainf(MainContext ctx, QWidget *parent = nullptr);
    ~Tmainf() override;

    Session session;

    // The steps of the start sequence that the subsystems fill in; tests may
    // replace them before the window is shown.
    std::function<void()> UpdateCheck;            // run once at the first activation
    std::function<void()> SignInDialog;           // shows the modal sign-in dialog
    std::function<void(const QString &)> NavigateMap; // shows the browser, loads the page
    std::function<void(const QString &)> StartLink;   // connects the tracking link
    std::function<void()> ManView;                    // pushes all connected staff to the page

    MapPage &page() { return *m_page; }
    WebMapPage &webPage() { return *m_web; }
    ManLink &link() { return *m_link; }
    WebUpdate &webUpdate() { return *WebUpdate1; }
    StaffPanel &staffPanel() { return *m_staff; }
    SettingsPanel &settingsPanel() { return *m_settings; }
    MapButtons &mapButtons() { return *m_buttons; }
    PeriodicRefresh &refresh() { return *m_refresh; }
    Runners &runners() { return m_runners; }
    OperatorAwareness &awareness() { return *m_aware; }
    QTimer LoginTimer;
    QTimer TimerRefresh;
    Ui::Tmainf *ui() const { return m_ui.get(); }
    QLabel *statusPanel(int index) const;

    void FormCreate();
    void FormShow();
    void FormActivate();
    void LoginTimerTimer();
    void btncloseClick();
    bool FormCloseQuery();
    void FormClose();
    // pnlconnect: blue once the tracking server accepted the session, red otherwise.
    void SetLinkPanel(bool accepted);

    void WebUpdate1Status(const QString &text, int code, int error);
    void WebUpdate1FileProgress(const QString &file, qint64 size, qint64 position);
    void WebUpdate1Success();
    void WebUpdate1AppRestart(bool *allow);
    void WebUpdate1AppDoClose();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void StopLink();

    MainContext m_ctx;
    std::unique_ptr<Ui::Tmainf> m_ui;
    DiagnosticLog m_log;
    Runners m_runners;
    std::unique_ptr<WebMapPage> m_web;
    MapPage *m_page = nullptr;
    std::unique_ptr<TWebPost> Win_WebPost1;
    std::unique_ptr<TWebPost> mapApi_WebPost1;
    std::unique_ptr<ManLink> m_link;
    std::unique_ptr<WebUpdate> WebUpdate1;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<PasswordKeyStore> m_keys; // one for the run: it tells a missing store once
    bool m_closingForUpdate = false;
    StaffPanel *m_staff = nullptr;
    SettingsPanel *m_settings = nullptr;
    std::unique_ptr<MapButtons> m_buttons;
    std::unique_ptr<PeriodicRefresh> m_refresh;
    QLabel *m_statusPanels[3] = {};
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<OperatorAwareness> m_aware;
    bool m_shown = false;
    bool m_activated = false;
};

} // namespace rt
