#pragma once

#include "store/Runners.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <functional>
#include <memory>

namespace rt {

class Clock;
class History;
class ManLink;
class MapPage;
class RiderChoice;
class RiderTrail;
class Replay;
class RiderBoard;
class MessageSink;
class OperatorAwareness;
class PasswordKeyStore;
class PeriodicRefresh;
class SecretStore;
class StaffGridModel;
class TWebPost;
class Tdmf;
class WebUpdate;
struct SignInContext;
struct SiteSettings;

// The first number of the update component's status report, as far as the
// monitor reacts to it; other codes (progress messages) are passed over.
enum class UpdateStatus {
    NoSession = 1,    // it could not open its network session
    NotFound = 2,     // no control file or file, no reachable host, or a refusal
    Progress = 3,     // a plain progress message
    NoNewVersion = 4, // the published version is not newer
    NewVersion = 5,   // a newer version is being fetched
};

// What the start and quit sequence asks of the main window. The window is
// the real one; tests record the calls. Every call returns at once except
// ShowSignIn, which returns when the modal dialog has closed.
class MainView {
public:
    virtual ~MainView();
    virtual void SetCaption(const QString &caption) = 0;
    // The staff details block: name, number and time cleared.
    virtual void ClearDetails() = 0;
    // The settings panel on its default lists, placed and hidden; then the
    // marker look from its settings row.
    virtual void LoadMarkerLook() = 0;
    // The browser fills the map panel and stays hidden.
    virtual void SetUpMapHidden() = 0;
    virtual void ShowSignIn(const SignInContext &context) = 0;
    // The browser is shown and loads the map page.
    virtual void ShowAndNavigate(const QString &url) = 0;
    virtual void ShowProgress() = 0;
    virtual void SetProgress(int maximum, int value) = 0;
    // The list was rebuilt and the count below it shown anew.
    virtual void SetStaffCount() = 0;
    // Asks the window to close, the same request as the quit button; the
    // window answers through CloseRequested.
    virtual void CloseWindow() = 0;
};

// What the monitor runs on, as the program's start gives it to the monitor.
struct MonitorBasics {
    Tdmf &dm;
    MessageSink &messages;
    const SiteSettings &site;
    const Clock &clock;
    QString programFolder;
    QString programFile; // the monitor's program file, whose version the title shows
};

// The steps of the start that reach outside the monitor. An empty one is
// the real step (the update component, the window's sign-in dialog and
// browser, the link); a test or a load run gives its own at the start.
struct StartHooks {
    std::function<void()> updateCheck = {};
    std::function<void()> signInDialog = {};
    std::function<void(const QString &url)> navigateMap = {};
    std::function<void(const QString &address)> startLink = {};
};

// The start and quit sequence of the monitor, with no widget of its own:
// LoginTimer and TimerRefresh over the monitor's session, the form posts of
// the sign-in, the tracking link, the periodic refresh, the history and the
// update component. It reaches the window only through MainView, so every
// step runs in tests without a display.
class MainSequence : public QObject {
    Q_OBJECT
public:
    struct Context : MonitorBasics {
        MapPage &page;
        StaffGridModel &grid;
        RiderBoard &board;
        MainView &view;
        Session &session;
        // Told of every line, and of the link's acceptance, which it alone
        // paints on the link panel; none: nobody watches.
        OperatorAwareness *awareness = nullptr;
        StartHooks hooks = {};
    };

    explicit MainSequence(Context ctx);
    ~MainSequence() override;

    Session &session() { return m_ctx.session; }
    QTimer &LoginTimer() { return m_loginTimer; }
    QTimer &TimerRefresh() { return m_timerRefresh; }

    // The real steps behind the start hooks, for a hook that wraps one.
    void RunUpdateCheck();
    void ShowSignInDialog();
    void NavigateMap(const QString &url);
    void StartLink(const QString &address);

    ManLink &link() { return *m_link; }
    WebUpdate &webUpdate() { return *WebUpdate1; }
    PeriodicRefresh &refresh() { return *m_refresh; }
    Runners &runners() { return m_runners; }
    DiagnosticLog &log() { return m_log; }
    History &history() { return *m_history; }
    // The selected rider's trail on the map.
    RiderTrail &trail() { return *m_trail; }
    // The one rider chosen, whose trail the map draws.
    RiderChoice &choice() { return *m_choice; }
    // A day played back on the map.
    Replay &replay() { return *m_replay; }

    void FormCreate();
    void FormShow();
    void FormActivate();
    void LoginTimerTimer();
    bool FormCloseQuery();
    void FormClose();
    // The window was asked to close: the question, then the close steps;
    // false when the window stays open. Nothing starts after a yes.
    bool CloseRequested();
    // Pushes all connected staff to the page.
    void ManView();
    // pnlconnect follows the session's acceptance, through the awareness.
    void SetLinkPanel(bool accepted);
    // Stops the link and the refresh for good, before the panels they feed go.
    void EndInput();

    void WebUpdate1Status(const QString &text, int code, int error);
    void WebUpdate1FileProgress(const QString &file, qint64 size, qint64 position);
    void WebUpdate1Success();
    void WebUpdate1AppRestart(bool *allow);
    void WebUpdate1AppDoClose();

private:
    SignInContext signInContext();
    void StopLink();

    Context m_ctx;
    Session &m_session;
    QTimer m_loginTimer;
    QTimer m_timerRefresh;
    DiagnosticLog m_log;
    Runners m_runners;
    std::unique_ptr<TWebPost> Win_WebPost1;
    std::unique_ptr<TWebPost> mapApi_WebPost1;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<PasswordKeyStore> m_keys; // one for the run: it tells a missing store once
    std::unique_ptr<WebUpdate> WebUpdate1;
    std::unique_ptr<PeriodicRefresh> m_refresh;
    std::unique_ptr<History> m_history;
    std::unique_ptr<RiderTrail> m_trail;
    std::unique_ptr<RiderChoice> m_choice;
    std::unique_ptr<Replay> m_replay;
    // Ended first, by EndInput in the destructor: no report is handled while
    // the rest goes.
    std::unique_ptr<ManLink> m_link;
    bool m_closingForUpdate = false;
};

} // namespace rt
