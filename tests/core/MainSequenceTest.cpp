#include "core/MainSequence.h"
#include "core/Monitor.h"
#include "link/ManLink.h"
#include "page/MapPage.h"
#include "riders/RiderBoard.h"
#include "signin/SignInContext.h"
#include "staff/StaffGridModel.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/MonitorParts.h"
#include "support/RecordingPage.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/IniFile.h"
#include "util/SiteSettings.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <climits>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

// The window as the sequence sees it: every call noted, in order. A close
// request is answered as the window answers it.
struct RecordingView : MainView {
    QStringList calls;
    std::function<void(Session &)> signIn;
    MainSequence *seq = nullptr;
    bool closed = false;
    int progressMax = -1, progressValue = -1;

    void SetCaption(const QString &caption) override { calls << u8("caption ") + caption; }
    void ClearDetails() override { calls << u8("details"); }
    void LoadMarkerLook() override { calls << u8("look"); }
    void SetUpMapHidden() override { calls << u8("hidden"); }
    void ShowSignIn(const SignInContext &context) override
    {
        calls << u8("signin");
        if (signIn)
            signIn(context.session);
    }
    void ShowAndNavigate(const QString &url) override { calls << u8("map ") + url; }
    void ShowProgress() override { calls << u8("progress"); }
    void SetProgress(int maximum, int value) override
    {
        progressMax = maximum;
        progressValue = value;
    }
    void SetStaffCount() override { calls << u8("count"); }
    void CloseWindow() override
    {
        calls << u8("close");
        if (!closed)
            closed = seq->CloseRequested();
    }
};

struct Fixture : test::MonitorParts {
    RecordingPage page;
    StaffGridModel grid;
    RiderBoard board{clock};
    RecordingView view;
    Session session;
    std::unique_ptr<MainSequence> seq;

    explicit Fixture(StartHooks hooks = {})
    {
        seq = std::make_unique<MainSequence>(
            MainSequence::Context{basics(QCoreApplication::applicationFilePath()), page, grid, board, view,
                                  session, nullptr, std::move(hooks)});
        view.seq = seq.get();
    }
    // The sequence goes first, then the data module, as the program ends.
    void end()
    {
        seq.reset();
        dm.reset();
    }
    bool disconnectedSaved() const
    {
        return folder.read(u8("SQLMTMan.sql")).contains("'010', NULL, NULL, NULL, NULL, '0'");
    }
};
} // namespace

TEST(MainSequence, ShowStepsInOrder)
{
    Fixture f;
    EXPECT_TRUE(f.seq->session().UpdateBusy);
    EXPECT_FALSE(f.seq->LoginTimer().isActive());
    f.seq->session().LinkAccepted = f.seq->session().LinkConnected = true;
    f.seq->session().ManPanelWidth = 400;
    f.view.calls.clear();
    f.seq->FormShow();
    EXPECT_EQ(f.view.calls, (QStringList{u8("caption 직원 관제 모니터 VER:1.0.0.10"), u8("details"),
                                         u8("look"), u8("hidden")}));
    EXPECT_FALSE(f.seq->session().LinkAccepted);
    EXPECT_FALSE(f.seq->session().LinkConnected);
    EXPECT_EQ(f.seq->session().ManPanelWidth, 229);
}

// The update component's reports lead on to the sign-in, or show the bar.
TEST(MainSequence, UpdateReports)
{
    const struct {
        int code;
        bool busy, timer, progress;
    } cases[] = {
        {1, false, true, false}, {2, false, true, false}, {4, false, true, false},
        {5, true, false, true},  {3, true, false, false}, {9, true, false, false},
    };
    for (const auto &c : cases) {
        Fixture f;
        f.view.calls.clear();
        f.seq->WebUpdate1Status(QString(), c.code, 0);
        EXPECT_EQ(f.seq->session().UpdateBusy, c.busy) << c.code;
        EXPECT_EQ(f.seq->LoginTimer().isActive(), c.timer) << c.code;
        EXPECT_EQ(f.view.calls.contains(u8("progress")), c.progress) << c.code;
    }

    // A finished download leads on as well and leaves the flag as it is.
    Fixture f;
    f.seq->WebUpdate1Status(QString(), 5, 0);
    f.seq->WebUpdate1FileProgress(u8("ridertrak"), qint64(3) << 40, qint64(5) << 20);
    EXPECT_EQ(f.view.progressMax, INT_MAX); // the bar counts kilobytes; past its range it stops at the end
    EXPECT_EQ(f.view.progressValue, 5 * 1024);
    f.seq->WebUpdate1Success();
    EXPECT_TRUE(f.seq->LoginTimer().isActive());
    EXPECT_TRUE(f.seq->session().UpdateBusy);

    // The component asks to close: the window closes without the question.
    f.seq->session().AuthFlag = u8("T");
    f.seq->WebUpdate1AppDoClose();
    EXPECT_TRUE(f.view.closed);
    EXPECT_TRUE(f.messages.shown.isEmpty());
}

// The real check, with no usable update address, ends at once and starts
// the sign-in timer.
TEST(MainSequence, ActivationRunsTheUpdateCheck)
{
    Fixture f;
    f.seq->FormActivate();
    EXPECT_FALSE(f.seq->session().UpdateBusy);
    EXPECT_TRUE(f.seq->LoginTimer().isActive());
}

TEST(MainSequence, SignInStep)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const struct {
        const char *auth;
        int urlLength;
        bool boxShown, started, closed;
    } cases[] = {
        {"T", 9, true, false, false}, // asks before closing (signed in); No keeps it open
        {"T", 10, false, true, false},
        {"C", 30, false, false, true},
        {"F", 5, false, false, true},
    };
    for (const auto &c : cases) {
        Fixture f;
        f.site.linkPort = server.serverPort();
        f.view.signIn = [&](Session &s) {
            s.AuthFlag = u8(c.auth);
            s.SignedIn = s.AuthFlag == u"T";
            s.MemberId = u8("shop01");
            s.MapPageUrl = QString(c.urlLength, u'x');
            s.ServerAddress = u8("127.0.0.1");
        };
        f.seq->session().UpdateBusy = false; // the update check is over
        f.messages.queue(IDOK);
        f.messages.queue(IDNO); // the quit question, when asked
        f.seq->LoginTimer().start();
        f.view.calls.clear();
        f.seq->LoginTimerTimer();
        EXPECT_FALSE(f.seq->LoginTimer().isActive());
        EXPECT_EQ(!f.messages.shown.isEmpty() && f.messages.shown[0].caption == u8("인증실패"), c.boxShown);
        if (c.boxShown) {
            EXPECT_EQ(f.messages.shown[0].text, u8("지도 데이터를 정상적으로 가져올 수 없습니다.\r"
                                                   "동일 문제 발생시 관리지점으로 문의바랍니다."));
        }
        EXPECT_EQ(f.view.calls.first(), u8("signin"));
        EXPECT_EQ(f.view.calls.contains(u8("map ") + QString(10, u'x')), c.started) << c.auth << c.urlLength;
        EXPECT_EQ(f.view.closed, c.closed) << c.auth << c.urlLength;
        if (c.started) {
            // The link connects to the signed-in server.
            EXPECT_TRUE(test::waitUntil([&] { return server.hasPendingConnections(); }));
            delete server.nextPendingConnection();
        }
        EXPECT_FALSE(server.hasPendingConnections());
    }
}

// Without site.ini the sign-in goes to the demo defaults: a box before the
// dialog and the log name the file looked for and the address used.
TEST(MainSequence, StartWithoutInstallationSettingsSaysSo)
{
    for (const bool missing : {true, false}) {
        Fixture f;
        f.site.fileMissing = missing;
        f.site.filePath = u8("/home/kim/.local/share/ridertrak/site.ini");
        f.seq = std::make_unique<MainSequence>(
            MainSequence::Context{f.basics(QCoreApplication::applicationFilePath()),
                                  f.page,
                                  f.grid,
                                  f.board,
                                  f.view,
                                  f.session,
                                  nullptr,
                                  {}});
        f.view.seq = f.seq.get();
        f.view.signIn = [&](Session &) { EXPECT_EQ(f.messages.shown.size(), missing ? 1 : 0); };
        f.messages.queue(IDOK);
        f.seq->LoginTimerTimer();
        const QByteArray log = f.folder.read(u8("RIDERTRAK.LOG"));
        EXPECT_EQ(log.contains("No installation settings: /home/kim/.local/share/ridertrak/site.ini was not "
                               "found. The built-in defaults are used; the sign-in goes to "
                               "http://127.0.0.1:26280."),
                  missing)
            << log.toStdString();
        if (!missing)
            continue;
        ASSERT_FALSE(f.messages.shown.isEmpty());
        EXPECT_EQ(f.messages.shown[0].caption, u8("설치 설정 없음"));
        EXPECT_EQ(f.messages.shown[0].text,
                  u8("설치 설정 파일이 없습니다:\r/home/kim/.local/share/ridertrak/site.ini\r"
                     "기본 설정으로 로그인합니다: http://127.0.0.1:26280\r"
                     "관리자에게 site.ini 설정을 요청하세요."));
    }
}

TEST(MainSequence, QuitQuestionAnswers)
{
    const struct {
        const char *auth;
        bool updateBusy;
        int answer;
        bool asked, closes, disconnected;
    } cases[] = {
        {"T", false, IDYES, true, true, true},
        {"T", false, IDNO, true, false, false},
        {"T", true, IDNO, false, true, false},  // an update is under way
        {"C", false, IDNO, false, true, false}, // never signed in
    };
    for (const auto &c : cases) {
        Fixture f;
        f.addMan(u8("010"), u8("1"));
        f.seq->session().AuthFlag = u8(c.auth);
        f.seq->session().UpdateBusy = c.updateBusy;
        f.messages.queue(c.answer);
        f.view.CloseWindow();
        EXPECT_EQ(f.view.closed, c.closes) << c.auth;
        ASSERT_EQ(f.messages.shown.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(f.messages.shown[0].caption, u8("배달관제모니터"));
            EXPECT_EQ(f.messages.shown[0].text, u8("정말로 종료합니까?"));
            EXPECT_EQ(f.messages.shown[0].icon, MessageIcon::None);
            EXPECT_EQ(f.messages.shown[0].buttons, MessageButtons::YesNo);
        }
        // Nothing starts after the window agreed to close.
        EXPECT_EQ(f.seq->TimerRefresh().isActive(), !c.closes);
        f.end();
        EXPECT_EQ(f.disconnectedSaved(), c.disconnected);
    }
}

TEST(MainSequence, NoReportIsStoredAfterTheQuitIsConfirmed)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    Fixture f;
    f.addMan(u8("010"), u8("1"));
    Session &s = f.seq->session();
    s.AuthFlag = u8("T");
    s.SignedIn = true;
    s.MemberId = u8("shop01");
    s.UpdateBusy = false;
    f.seq->link().Start(u8("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(test::waitUntil([&] { return server.hasPendingConnections() && s.LinkConnected; }));
    QTcpSocket *peer = server.nextPendingConnection();
    f.messages.queue(IDYES);
    f.view.CloseWindow();
    ASSERT_TRUE(f.view.closed);
    // A report that arrives while the close lets events run.
    peer->write("ZM0001||010|kim|316885|550917|1\n");
    peer->flush();
    test::waitUntil([] { return false; }, 200);
    f.end();
    EXPECT_TRUE(f.disconnectedSaved());
}

// The centre read from the page at the close becomes the MAP section, and
// the saved views are written with it; no centre leaves both as they were.
TEST(MainSequence, CloseKeepsThePageCentre)
{
    const struct {
        std::optional<PageCentre> centre;
        int maxx;
        bool viewsWritten;
    } cases[] = {
        {std::nullopt, 316885, false},
        {PageCentre{u8(" 317000 "), u8("551000")}, 317000, true},
        {PageCentre{u8("317000"), u8("  ")}, 316885, false},
    };
    for (const auto &c : cases) {
        Fixture f;
        f.page.centre = c.centre;
        f.seq->session().AuthFlag = u8("C");
        f.dm->SavedViews[2] = {1, 2, 3, 4};
        f.view.CloseWindow();
        ASSERT_TRUE(f.view.closed);
        EXPECT_EQ(f.page.statements, QStringList{u8("getPointCenter2();")});
        f.end();
        IniFile ini(f.folder.file(u8("RIDERTRAK.INI")));
        ini.load();
        EXPECT_EQ(ini.readInteger(u8("MAP"), u8("MAXX"), 0), c.maxx);
        EXPECT_EQ(ini.readString(u8("SAVEMAP2"), u8("MINX"), u8("none")),
                  c.viewsWritten ? u8("1") : u8("none"));
        EXPECT_TRUE(QFile::exists(f.folder.file(u8("SQLMTSetup.sql"))));
    }
}

// The monitor outlives its window: what the sequence asks of the window and
// the page reaches them only while they are attached, and a window made
// again is reached the same way. The start hooks given at construction are
// the steps that run; the ages the grid reads are the monitor's own.
TEST(Monitor, ReachesTheWindowOnlyWhileAttached)
{
    test::MonitorParts parts;
    test::RecordingNotifier notifier;
    int checks = 0;
    Monitor monitor({parts.basics(QCoreApplication::applicationFilePath()), notifier, nullptr,
                     StartHooks{.updateCheck = [&] { ++checks; }}});
    RecordingView view;
    view.seq = &monitor.sequence();
    RecordingPage page;

    monitor.sequence().FormShow();
    monitor.sequence().ManView();
    EXPECT_TRUE(view.calls.isEmpty());
    {
        Monitor::Attachment attached = monitor.Attach(view, page);
        monitor.sequence().FormShow();
        EXPECT_EQ(view.calls.size(), 4) << view.calls.join(u',').toStdString();
        monitor.sequence().SetLinkPanel(true);
        EXPECT_EQ(monitor.awareness().linkLook(), LinkLook::Accepted);
        Monitor::Attachment moved = std::move(attached);
        monitor.sequence().SetLinkPanel(false);
        EXPECT_EQ(monitor.awareness().linkLook(), LinkLook::Down);
        const qsizetype shown = view.calls.size();
        monitor.sequence().FormShow();
        EXPECT_EQ(view.calls.size(), shown + 4) << "reached through the moved attachment";
    }
    const QStringList before = view.calls;
    monitor.sequence().FormShow();
    monitor.sequence().SetLinkPanel(true);
    EXPECT_EQ(view.calls, before);
    EXPECT_EQ(monitor.awareness().linkLook(), LinkLook::Accepted) << "the awareness goes on without a window";

    monitor.sequence().FormActivate();
    EXPECT_EQ(checks, 1);

    monitor.board().Stored(u"0101");
    monitor.grid().SetDataRows({{QString(), u8("김"), u8("0101")}});
    EXPECT_EQ(monitor.grid().LastMs(1), parts.clock.epochMs());
}
