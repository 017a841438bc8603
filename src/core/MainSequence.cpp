/*
 * Wires the monitor's start and quit steps together: it builds two form posts and a key store for
 * the sign-in, then the history, with the trail, choice and replay on top of it, then the tracking
 * link, the update component, and the periodic refresh on an 8-second timer. On start, FormCreate
 * marks an update as busy, FormShow resets the link state, and FormActivate runs the update check.
 * The update's status then starts the one-second login timer, whose handler shows the sign-in and,
 * only with a map URL and AuthFlag "T", opens the map and starts the link. Closing runs through
 * CloseRequested, which asks first, then marks all staff disconnected, saves the page centre and
 * stops the timers and the link. Each of the four outward start steps can be replaced by a hook
 * from the context.
 */
#include "core/MainSequence.h"

#include "awareness/OperatorAwareness.h"
#include "core/RiderChoice.h"
#include "history/DayExport.h"
#include "history/History.h"
#include "link/ManLink.h"
#include "map/PeriodicRefresh.h"
#include "page/MapPage.h"
#include "signin/PasswordProtection.h"
#include "signin/SecretStore.h"
#include "signin/SignInContext.h"
#include "signin/WebPost.h"
#include "staff/StaffGridModel.h"
#include "store/Query.h"
#include "store/Store.h"
#include "store/Tdmf.h"
#include "trail/Replay.h"
#include "trail/RiderTrail.h"
#include "update/WebUpdate.h"
#include "util/GlobalModule.h"
#include "util/Guarded.h"
#include "util/MessageSink.h"
#include "util/SiteSettings.h"

#include <QTcpSocket>

#include <algorithm>
#include <climits>

namespace rt {

MainView::~MainView() = default;

// m_session refers to the context's session, and m_runners is built on m_log; both depend on the
// header declaring m_ctx before m_session and m_log before m_runners.
MainSequence::MainSequence(Context ctx)
    : m_ctx(std::move(ctx)), m_session(m_ctx.session), m_log(m_ctx.programFolder, m_ctx.clock),
      m_runners(m_log)
{
    // The login timer fires once, one second after an update status or success starts it, and its
    // handler stops it again, so the sign-in runs once per start.
    m_loginTimer.setSingleShot(true);
    m_loginTimer.setInterval(1000);
    connect(&m_loginTimer, &QTimer::timeout, this, &MainSequence::LoginTimerTimer);

    // Both form posts report their errors to nobody: the callers decide by
    // the result, and a network failure is never shown during the sign-in.
    Win_WebPost1 = std::make_unique<TWebPost>();
    mapApi_WebPost1 = std::make_unique<TWebPost>();
    for (TWebPost *post : {Win_WebPost1.get(), mapApi_WebPost1.get()}) {
        post->Agent = QStringLiteral("WebPost");
        post->Port = 0;
        post->TimeOut = 5000;
    }
    m_secrets = std::make_unique<SecretStore>(QString::fromLatin1(PasswordKeyStore::Service));
    // The key store keeps a pointer to m_secrets; m_secrets is declared before m_keys, so it is
    // destroyed after the key store.
    m_keys = std::make_unique<PasswordKeyStore>(DefaultKeyFolder(), m_secrets.get(), &m_log);

    // The history's notices go to the diagnostic log, and their second text is dropped.
    m_history = std::make_unique<History>(
        m_ctx.programFolder, HistorySettings{m_ctx.site.historyEnabled, m_ctx.site.historyKeepDays});
    connect(m_history.get(), &History::notice, this,
            [this](const QString &log, const QString &) { m_log.WriteLog(log); });

    // The trail holds a reference to m_history, the choice holds one to m_trail, and the replay
    // holds one to m_history, so the construction order here is required; the header declares them
    // in the same order, so each is destroyed before the thing it refers to.
    m_trail = std::make_unique<RiderTrail>(RiderTrail::Context{
        m_ctx.page, *m_history, m_ctx.board, m_ctx.clock, RulesOf(m_ctx.site), m_ctx.site.historyTrailMinutes,
        [this](const QString &text) { m_log.WriteLog(text); }});
    m_choice = std::make_unique<RiderChoice>(RiderChoice::Context{m_ctx.page, *m_trail, m_ctx.grid});
    m_replay = std::make_unique<Replay>(Replay::Context{m_ctx.page, *m_history, m_ctx.clock});

    // The lambdas below reach the grid and the view through these names, and they copy the
    // awareness pointer, which may be null.
    MainView &view = m_ctx.view;
    StaffGridModel &grid = m_ctx.grid;
    OperatorAwareness *awareness = m_ctx.awareness;
    // The link must come after m_trail and m_choice, because its staffStored and centreOnRider
    // callbacks call into them, and it shares m_timerRefresh and m_runners with the refresh.
    m_link = std::make_unique<ManLink>(LinkContext{
        .session = m_session,
        .dm = m_ctx.dm,
        .runners = m_runners,
        .page = m_ctx.page,
        .messages = m_ctx.messages,
        .clock = m_ctx.clock,
        .codePage = m_ctx.site.linkCodePage,
        .TimerRefresh = m_timerRefresh,
        .setPanelAccepted = [this](bool accepted) { SetLinkPanel(accepted); },
        .findListedStaff = [&grid](const QString &phone) { return grid.FindListed(phone); },
        .maxStaff = m_ctx.site.maxStaff,
        .lineReceived =
            [awareness] {
                // Without an awareness, received lines are not reported anywhere.
                if (awareness)
                    awareness->LineReceived();
            },
        .board = &m_ctx.board,
        .staffStored = [this](int rider, QAnyStringView) { m_trail->StaffStored(rider); },
        .history = m_history.get(),
        // The server centres the map on a listed rider: that rider is chosen.
        .centreOnRider =
            [this, &grid](const QString &phone) {
                // A centring on a phone that is not in the listed grid changes nothing; for
                // example, a rider who has dropped off the list stays unchosen.
                if (grid.FindListed(phone))
                    m_choice->Choose(phone);
            },
    });

    // The updater compares against the version text of the running program file, and its five
    // signals go to the WebUpdate1 handlers below.
    WebUpdate1 = std::make_unique<WebUpdate>(m_ctx.site, m_ctx.programFolder,
                                             FileVersionText(m_ctx.programFile));
    WebUpdate1->setLog([this](const QString &text) { m_log.WriteLog(text); });
    connect(WebUpdate1.get(), &WebUpdate::Status, this, &MainSequence::WebUpdate1Status);
    connect(WebUpdate1.get(), &WebUpdate::FileProgress, this, &MainSequence::WebUpdate1FileProgress);
    connect(WebUpdate1.get(), &WebUpdate::Success, this, &MainSequence::WebUpdate1Success);
    connect(WebUpdate1.get(), &WebUpdate::AppRestart, this, &MainSequence::WebUpdate1AppRestart);
    connect(WebUpdate1.get(), &WebUpdate::AppDoClose, this, &MainSequence::WebUpdate1AppDoClose);

    m_refresh = std::make_unique<PeriodicRefresh>(m_session, m_ctx.dm, m_runners, m_ctx.page, grid,
                                                  m_timerRefresh, [&view, awareness](const QString &) {
                                                      // The refresh's own count ("12명") gives way to the
                                                      // fuller one the awareness works out from the rebuilt
                                                      // list.
                                                      if (awareness)
                                                          awareness->StaffListRebuilt();
                                                      view.SetStaffCount();
                                                  });
    // The refresh ticks every 8000 ms from construction onwards, even before the sign-in.
    m_timerRefresh.setInterval(8000);
    connect(&m_timerRefresh, &QTimer::timeout, this, [this] {
        // After EndInput has reset m_refresh, a late tick finds no refresh and does nothing.
        if (m_refresh)
            m_refresh->TimerRefreshTimer();
    });
    m_timerRefresh.start();

    // Each settings problem is logged as its own line; a missing settings file adds one more line
    // naming the path and the sign-in base URL that is used instead.
    for (const QString &problem : m_ctx.site.problems)
        m_log.WriteLog(problem);
    if (m_ctx.site.fileMissing)
        m_log.WriteLog(QStringLiteral("No installation settings: %1 was not found. The built-in defaults "
                                      "are used; the sign-in goes to %2.")
                           .arg(m_ctx.site.filePath, m_ctx.site.signinBaseUrl));

    // FormCreate sets UpdateBusy, so a close before the update check answers is granted without
    // the question.
    FormCreate();
}

MainSequence::~MainSequence() { EndInput(); }

void MainSequence::RunUpdateCheck()
{
    // WebUpdate1AppDoClose sets m_closingForUpdate; while it is set, UpdateBusy stays true, so the
    // update's own close passes FormCloseQuery without asking.
    WebUpdate1->DoUpdate();
    // An update that ended without a restart leaves the monitor to run as
    // usual, so its quit asks the question again.
    if (!m_closingForUpdate)
        m_session.UpdateBusy = false;
}

void MainSequence::ShowSignInDialog() { m_ctx.view.ShowSignIn(signInContext()); }

void MainSequence::NavigateMap(const QString &url) { m_ctx.view.ShowAndNavigate(url); }

// The port comes from the site settings and is narrowed to quint16; once EndInput has dropped the
// link, this does nothing.
void MainSequence::StartLink(const QString &address)
{
    if (m_link)
        m_link->Start(address, quint16(m_ctx.site.linkPort));
}

// The timers stop before the link and the refresh are destroyed, so no tick can reach a
// half-destroyed object; a second call only stops stopped timers and resets empty pointers.
void MainSequence::EndInput()
{
    m_timerRefresh.stop();
    m_loginTimer.stop();
    m_link.reset();
    m_refresh.reset();
}

// A fresh context is built on each call; it refers to members of this object, so it must not be
// kept past this object's life.
SignInContext MainSequence::signInContext()
{
    return SignInContext{m_session,
                         m_ctx.dm,
                         m_runners,
                         m_ctx.messages,
                         m_ctx.site,
                         m_ctx.clock,
                         *Win_WebPost1,
                         *mapApi_WebPost1,
                         DefaultKeyFolder(),
                         5000,
                         15000,
                         m_keys.get(),
                         [this](const QString &text) { m_log.WriteLog(text); }};
}

void MainSequence::ManView()
{
    if (m_link)
        m_link->ManView();
}

// Without an awareness, the acceptance is dropped and the link panel is not repainted.
void MainSequence::SetLinkPanel(bool accepted)
{
    if (m_ctx.awareness)
        m_ctx.awareness->LinkPanelChanged(accepted);
}

// The login timer is stopped so that no sign-in begins before the update check reports.
void MainSequence::FormCreate()
{
    m_session.UpdateBusy = true;
    m_loginTimer.stop();
}

void MainSequence::FormShow()
{
    m_ctx.view.SetCaption(QStringLiteral("직원 관제 모니터") + QStringLiteral(" VER:") +
                          FileVersionText(m_ctx.programFile));
    // Every show starts with the link neither accepted nor connected, and the client socket is
    // aborted to match; this dereferences m_link, so it needs the link that EndInput removes.
    m_session.LinkAccepted = false;
    m_session.LinkConnected = false;
    m_link->ManClientSocket().abort();
    m_ctx.view.ClearDetails();
    m_session.ManPanelWidth = 229;
    m_ctx.view.LoadMarkerLook();
    RunGuarded("FormShow: SetUpMapHidden", [this] { m_ctx.view.SetUpMapHidden(); });
}

// Codes 1, 2 and 4 end the check: UpdateBusy is cleared and the login timer starts, so the sign-in
// follows a second later. Code 5 shows the progress bar and keeps the close unasked, and code 3 or
// any code outside the enum matches no action.
void MainSequence::WebUpdate1Status(const QString &, int code, int)
{
    RunGuarded("WebUpdate1Status", [&] {
        switch (UpdateStatus(code)) {
        case UpdateStatus::NoSession:
        case UpdateStatus::NotFound:
        case UpdateStatus::NoNewVersion:
            m_session.UpdateBusy = false;
            m_loginTimer.start();
            break;
        case UpdateStatus::NewVersion:
            m_ctx.view.ShowProgress();
            m_session.UpdateBusy = true;
            break;
        case UpdateStatus::Progress: break;
        }
    });
}

// For example, a size of 5000000 bytes and a position of 2500000 give a maximum of 4883 and a
// value of 2441; the +1 keeps the maximum above zero for an empty file.
void MainSequence::WebUpdate1FileProgress(const QString &, qint64 size, qint64 position)
{
    // The bar counts kilobytes so that files past 2 GiB still fit its range.
    m_ctx.view.SetProgress(int(std::min<qint64>(size / 1024 + 1, INT_MAX)),
                           int(std::min<qint64>(position / 1024, INT_MAX)));
}

// A finished update also leads to the sign-in, through the login timer.
void MainSequence::WebUpdate1Success() { m_loginTimer.start(); }

// The allow flag is left untouched, so the restart decision stays with the update component.
void MainSequence::WebUpdate1AppRestart(bool *) {}

void MainSequence::WebUpdate1AppDoClose()
{
    // The flag is set before the close request, so RunUpdateCheck leaves UpdateBusy set and
    // FormCloseQuery grants the close without asking.
    m_closingForUpdate = true;
    m_ctx.view.CloseWindow();
}

void MainSequence::FormActivate()
{
    // A given hook fully replaces the update check; the login timer then starts only if the hook
    // itself leads to it.
    if (m_ctx.hooks.updateCheck)
        m_ctx.hooks.updateCheck();
    else
        RunUpdateCheck();
}

void MainSequence::LoginTimerTimer()
{
    // The timer is stopped first, so the handler cannot run again while the modal sign-in dialog
    // is open.
    m_loginTimer.stop();
    RunGuarded("LoginTimerTimer", [this] {
        const StartHooks &hooks = m_ctx.hooks;
        // Without the installation's settings the sign-in goes to the demo
        // defaults, and its failure would read as a network or password
        // fault: the user is told before the dialog.
        if (m_ctx.site.fileMissing)
            ShowMessageKind(m_ctx.messages, QStringLiteral("설치 설정 없음"), 2,
                            QStringLiteral("설치 설정 파일이 없습니다:") + u'\r' + m_ctx.site.filePath +
                                u'\r' + QStringLiteral("기본 설정으로 로그인합니다: ") +
                                m_ctx.site.signinBaseUrl + u'\r' +
                                QStringLiteral("관리자에게 site.ini 설정을 요청하세요."));
        if (hooks.signInDialog)
            hooks.signInDialog();
        else
            ShowSignInDialog();
        // A map URL shorter than 10 characters counts as none, and the window closes: for example,
        // after a cancelled dialog with an empty URL and AuthFlag not "T", it closes without a
        // message.
        if (m_session.MapPageUrl.size() < 10) {
            if (m_session.AuthFlag == u"T")
                ShowMessageKind(m_ctx.messages, QStringLiteral("인증실패"), 1,
                                QStringLiteral("지도 데이터를 정상적으로 가져올 수 없습니다.") + u'\r' +
                                    QStringLiteral("동일 문제 발생시 관리지점으로 문의바랍니다."));
            m_ctx.view.CloseWindow();
            return;
        }
        // With a usable URL but a failed sign-in, the window closes without a message.
        if (m_session.AuthFlag != u"T") {
            m_ctx.view.CloseWindow();
            return;
        }
        RunGuarded("LoginTimerTimer: map", [&] {
            if (hooks.navigateMap)
                hooks.navigateMap(m_session.MapPageUrl);
            else
                NavigateMap(m_session.MapPageUrl);
        });
        // The sign-in is recorded in the history at the clock's epoch milliseconds before the link
        // starts, so it comes before any event the link causes.
        m_history->event(LinkEvent::SignIn, m_ctx.clock.epochMs());
        if (hooks.startLink)
            hooks.startLink(m_session.ServerAddress);
        else
            StartLink(m_session.ServerAddress);
    });
}

// Returning true lets the window close; while an update runs, or when no sign-in has succeeded,
// the close is granted without asking.
bool MainSequence::FormCloseQuery()
{
    if (m_session.UpdateBusy)
        return true;
    if (m_session.AuthFlag != u"T")
        return true;
    const int answer = m_ctx.messages.show({QStringLiteral("배달관제모니터"),
                                            QStringLiteral("정말로 종료합니까?"), MessageIcon::None,
                                            MessageButtons::YesNo});
    // Any answer other than Yes keeps the window open and leaves the link running.
    if (answer != IDYES)
        return false;
    // No report may come in after the staff are marked disconnected: reading
    // the page centre below lets events run, and a report handled then
    // would be saved as connected.
    StopLink();
    RunGuarded("FormCloseQuery: disconnect all", [this] {
        Query q(m_ctx.dm.db());
        q.Prepare(m_ctx.dm.store().disconnectAll, {});
        q.ExecSQL();
    });
    return true;
}

// StopQuietly keeps the link object in place; only EndInput destroys it.
void MainSequence::StopLink()
{
    if (!m_link)
        return;
    m_link->StopQuietly();
}

// When both coordinates of the page centre are non-blank, the current view collapses to that one
// point: a centre of "500" and "300" gives MINX = MAXX = 500 and MINY = MAXY = 300, which is then
// saved. With no page attached, nothing is saved.
void MainSequence::FormClose()
{
    RunGuarded("FormClose", [this] {
        const std::optional<PageCentre> centre = m_ctx.page.ReadPageCentre();
        if (centre && !Trim(centre->x).isEmpty() && !Trim(centre->y).isEmpty()) {
            MapView &v = m_ctx.dm.CurrentView;
            const int x = int(TextToInt(centre->x));
            const int y = int(TextToInt(centre->y));
            v.MINX = x;
            v.MAXX = x;
            v.MINY = y;
            v.MAXY = y;
            m_ctx.dm.SaveViews();
        }
    });
}

// The page centre is saved while the page is still reachable, the quit is recorded, and only then
// do the timers and the link stop.
bool MainSequence::CloseRequested()
{
    if (!FormCloseQuery())
        return false;
    FormClose();
    m_history->event(LinkEvent::Quit, m_ctx.clock.epochMs());
    // Nothing may start after the window has agreed to close.
    m_loginTimer.stop();
    m_timerRefresh.stop();
    StopLink();
    return true;
}

} // namespace rt
