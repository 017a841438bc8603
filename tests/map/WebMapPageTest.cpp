#include "map/WebMapPage.h"
#include "page/PageScript.h"

#include "link/LinkFixture.h"
#include "link/ManLink.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/HttpTestServer.h"
#include "support/PageAnswer.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"
#include <QSet>

#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>
#include <unistd.h>

// Readable failure messages.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace rt;
using namespace Qt::StringLiterals;
namespace PS = rt::PageScript;

namespace {

// Messages the engine passes on from page consoles, which the monitor must
// keep to itself.
QStringList g_jsMessages;
QtMessageHandler g_previousHandler = nullptr;

void CatchJsMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category).startsWith("js"))
        g_jsMessages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Caught from before main() runs, so the first page's messages count too.
struct CatchJsMessagesFromStart {
    CatchJsMessagesFromStart() { g_previousHandler = qInstallMessageHandler(CatchJsMessages); }
} catchJsMessagesFromStart;

// The browser is slow to start: a longer bound than the usual one.
bool WaitUntil(const std::function<bool()> &done, int limitMs = 20000)
{
    return test::waitUntil(done, limitMs);
}

// Pages over HTTP on 127.0.0.1, as the map page comes: files of a folder by
// their path. A path listed in `hang` is read and never answered, so a page
// that needs it never finishes loading.
struct PageServer {
    explicit PageServer(const QString &root) : folder(root)
    {
        EXPECT_TRUE(server.start());
        server.respond = [this](const test::HttpRequest &request) {
            const QString path = request.path().mid(1);
            requested << path;
            if (hang.contains(path))
                return test::HttpAnswer{200, {}, 0, true}; // the connection stays open and silent
            return test::fileAnswer(folder, path);
        };
    }

    QString url(const QString &path) const { return server.url(u'/' + path); }

    QString folder;
    test::HttpTestServer server;
    QStringList hang;
    QStringList requested;
};

QString ReferencePageUrl()
{
    static PageServer reference(QStringLiteral(RT_WEB_MAP_DIR));
    return reference.url(u"index.html"_s);
}

// Adds the page's read-only views (web/map/test/hooks.js, which the page
// itself never loads) to a loaded reference page.
const QString kAddHooks = QStringLiteral(
    "(function(){var s=document.createElement('script');s.type='module';s.src='test/hooks.js';"
    "document.head.appendChild(s);})()");

// pnlmap with the bridge in it, as the main window holds them.
struct MapHost {
    MapHost()
    {
        pnlmap.resize(900, 700);
        pnlmap.show();
        page = new WebMapPage(&pnlmap, &pnlmap);
    }

    // Loads the page and waits for the engine to report the load.
    bool Load(const QString &url)
    {
        bool finished = false;
        bool ok = false;
        QObject::connect(
            page->WB1()->page(), &QWebEnginePage::loadFinished, &pnlmap,
            [&](bool result) {
                finished = true;
                ok = result;
            },
            Qt::SingleShotConnection);
        page->ShowAndNavigate(url);
        return WaitUntil([&] { return finished; }) && ok;
    }

    // Evaluates an expression in the page after every statement issued so far.
    QVariant Eval(const QString &expression)
    {
        // The bridge hands over what it collected at the next turn of the
        // event loop; deliver that first so the expression comes after it.
        QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
        auto result = std::make_shared<std::optional<QVariant>>();
        page->WB1()->page()->runJavaScript(expression, 0, [result](const QVariant &v) { *result = v; });
        EXPECT_TRUE(WaitUntil([&] { return result->has_value(); })) << qPrintable(expression);
        return result->value_or(QVariant());
    }

    // Loads the reference page with its read-only views added.
    bool LoadReference()
    {
        if (!Load(ReferencePageUrl()))
            return false;
        Eval(kAddHooks);
        const bool ok = WaitUntil([&] { return Eval(u"window.__hooksReady===true"_s).toBool(); });
        // What stopped the page, from its own count of errors.
        EXPECT_TRUE(ok) << qPrintable(Eval(u"JSON.stringify(window.pageErrors)"_s).toString());
        return ok;
    }

    QJsonValue EvalJson(const QString &expression)
    {
        const QString text = Eval(u"JSON.stringify("_s + expression + u")"_s).toString();
        return QJsonDocument::fromJson(u"["_s.append(text).append(u"]"_s).toUtf8()).array().at(0);
    }

    QWidget pnlmap;
    QPointer<WebMapPage> page;
};

// A page in a temporary folder, served over HTTP.
struct TempPage {
    explicit TempPage(const QString &body) : server(dir.path())
    {
        QFile file(dir.filePath(QStringLiteral("page.html")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"_s + body +
                    u"</body></html>"_s)
                       .toUtf8());
    }
    QString url() const { return server.url(u"page.html"_s); }

    QTemporaryDir dir;
    PageServer server;
};

const QString kLogScript = QStringLiteral("<script>window.__log=[];function mark(v){window.__log.push(v);}"
                                          "function boom(){throw new Error('boom');}</script>");

bool AnyDialogShown()
{
    if (QApplication::activeModalWidget())
        return true;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        if (w->isVisible() && qobject_cast<QDialog *>(w))
            return true;
    }
    return false;
}

// A free port on the loopback that nothing listens on.
quint16 ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// ---------------------------------------------------------------------------

// Closing the main window before any sign-in reads the centre and may make
// page calls: none of them may wait for a page that was never requested.
TEST(WebMapPage, WithoutPageEverythingReturnsAtOnce)
{
    auto host = std::make_unique<MapHost>();
    host->page->SetUpHidden();
    EXPECT_FALSE(host->page->WB1()->isVisible());
    EXPECT_EQ(host->page->WB1()->parentWidget(), &host->pnlmap);

    // An event posted before the calls would run if any of them waited.
    bool eventsRan = false;
    QTimer::singleShot(0, &host->pnlmap, [&] { eventsRan = true; });
    host->page->RunPageScript(PS::setPointCenterCompact(u"1"_s, u"2"_s));
    EXPECT_FALSE(host->page->ReadPageCentre().has_value());
    host->page->FocusMap();
    host->page->ShowAndNavigate(QString()); // nothing that could load
    host->page->RunPageScript(PS::getPointCenter1());
    EXPECT_FALSE(host->page->ReadPageCentre().has_value());
    EXPECT_FALSE(eventsRan);
    host.reset();
    EXPECT_FALSE(eventsRan);
}

TEST(WebMapPage, AfterFailedLoadStatementsAreDroppedAtOnce)
{
    MapHost host;
    const QString url = u"http://127.0.0.1:%1/map.html"_s.arg(ClosedPort());
    // Issued while the doomed load runs: returns when it fails.
    host.page->ShowAndNavigate(url);
    host.page->RunPageScript(PS::getPointCenter1());
    EXPECT_FALSE(host.page->ReadPageCentre().has_value());

    bool eventsRan = false;
    QTimer::singleShot(0, &host.pnlmap, [&] { eventsRan = true; });
    host.page->RunPageScript(PS::getPointCenter1());
    EXPECT_FALSE(host.page->ReadPageCentre().has_value());
    EXPECT_FALSE(eventsRan);
    EXPECT_TRUE(host.page->WB1()->isVisible());
    EXPECT_FALSE(AnyDialogShown());
}

// A missing function, a throwing one, and statements that do not even parse:
// each fails alone, silently, and the statements after it still run in order.
TEST(WebMapPage, FailingStatementsNeverStopTheNextOnes)
{
    TempPage file(kLogScript + u"<input><input>"_s);
    MapHost host;
    ASSERT_TRUE(host.Load(file.url()));
    g_jsMessages.clear();

    const QStringList statements = {
        u"noSuchFunction( 'x', 'y' );"_s,
        u"mark('a');"_s,
        u"boom();"_s,
        u"mark('b');"_s,
        u"mark('c'"_s, // syntax error
        u"mark('d');"_s,
        u"mark('e'); // note"_s, // not a plain call: runs on its own
        u"window.noSuch.prop = 1;"_s,
        u"mark('f');"_s,
        PS::setMarkerHouse(u"1"_s, u"2"_s, u"shop01"_s, u"상사"_s), // this page has no map
        u"mark('g');"_s,
    };
    for (const QString &s : statements)
        host.page->RunPageScript(s);
    EXPECT_EQ(host.Eval(u"window.__log.join()"_s).toString(), u"a,b,d,e,f,g"_s);
    EXPECT_FALSE(AnyDialogShown());
    EXPECT_TRUE(g_jsMessages.isEmpty()) << qPrintable(g_jsMessages.join(u'\n'));
}

// A page from the server that predates trails: the trail's calls do nothing
// there, quietly, the statements around them run, and asking the page tells
// the monitor that it has no trails (asked while loading: answered after).
TEST(WebMapPage, APageWithoutTrailsRunsTheirCallsAsNothing)
{
    TempPage file(kLogScript + u"<input><input>"_s);
    MapHost host;
    std::optional<bool> hasTrails;
    host.page->ShowAndNavigate(file.url());
    host.page->HasFunction(u"setTrail"_s, [&](bool has) { hasTrails = has; });
    ASSERT_TRUE(WaitUntil([&] { return host.page->isLoaded(); }));
    g_jsMessages.clear();
    host.page->RunPageScript(u"mark('a');"_s);
    host.page->RunPageScript(PS::setTrail(u"010"_s, u"1,2,3|"_s));
    host.page->RunPageScript(u"mark('b');"_s);
    host.page->RunPageScript(PS::clearTrail());
    host.page->RunPageScript(u"mark('c');"_s);
    EXPECT_EQ(host.Eval(u"window.__log.join()"_s).toString(), u"a,b,c"_s);
    ASSERT_TRUE(WaitUntil([&] { return hasTrails.has_value(); }));
    EXPECT_FALSE(*hasTrails);

    std::optional<bool> hasMark;
    host.page->HasFunction(u"mark"_s, [&](bool has) { hasMark = has; });
    ASSERT_TRUE(WaitUntil([&] { return hasMark.has_value(); }));
    EXPECT_TRUE(*hasMark);
    // Only a plain name is asked about; anything else is never answered.
    bool answered = false;
    host.page->HasFunction(u"mark||alert"_s, [&](bool) { answered = true; });
    host.Eval(u"1"_s);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(AnyDialogShown());
    EXPECT_TRUE(g_jsMessages.isEmpty()) << qPrintable(g_jsMessages.join(u'\n'));
}

// Statements issued while the page loads run once it completes, in the order
// issued, also those made by events handled meanwhile; none of them waits.
TEST(WebMapPage, StatementsIssuedDuringLoadingRunAfterItInOrder)
{
    MapHost host;
    test::HttpTestServer server;
    ASSERT_TRUE(server.start());
    const QByteArray body =
        (u"<!DOCTYPE html><html><body><input><input>"_s + kLogScript + u"</body></html>"_s).toUtf8();
    int pageRequests = 0;
    server.respond = [&](const test::HttpRequest &request) {
        const bool isPage = request.target == "/map.html";
        if (isPage && ++pageRequests == 1) {
            // A link message handled while the page loads.
            host.page->RunPageScript(u"mark('n1');"_s);
            host.page->RunPageScript(u"mark('n2');"_s);
        }
        return isPage ? test::HttpAnswer{200, body} : test::HttpAnswer{404, {}};
    };

    host.page->ShowAndNavigate(server.url(u"/map.html"_s));
    host.page->RunPageScript(u"mark('a');"_s);
    EXPECT_EQ(pageRequests, 0); // returned without waiting for the page
    ASSERT_TRUE(WaitUntil([&] { return host.page->isLoaded(); }));
    host.page->RunPageScript(u"mark('b');"_s);
    EXPECT_EQ(host.Eval(u"window.__log.join()"_s).toString(), u"a,n1,n2,b"_s);
}

// The window closes while the page still loads and statements wait for it.
TEST(WebMapPage, ClosingWhileThePageLoadsLeavesNothingBehind)
{
    auto host = std::make_unique<MapHost>();
    QTcpServer server; // answers nothing: the page stays loading
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    host->page->ShowAndNavigate(u"http://127.0.0.1:%1/map.html"_s.arg(server.serverPort()));
    host->page->RunPageScript(PS::getPointCenter1());
    EXPECT_FALSE(host->page->ReadPageCentre().has_value());
    host.reset();
    QCoreApplication::processEvents();
}

// A page that never finishes loading is given up after the load limit: what
// waited for it is dropped, and so is what comes later, without any wait.
TEST(WebMapPage, APageThatNeverLoadsIsGivenUpOnce)
{
    TempPage file(kLogScript + u"<input><input><script src=\"never.js\"></script>"_s);
    file.server.hang << u"never.js"_s;
    MapHost host;
    host.page->setLoadLimit(500);
    host.page->ShowAndNavigate(file.url());
    host.page->RunPageScript(u"mark('a');"_s);
    ASSERT_TRUE(WaitUntil([&] { return file.server.requested.contains(u"never.js"_s); }));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil([&] { return clock.elapsed() > 1000; }));
    host.page->RunPageScript(u"mark('b');"_s);
    EXPECT_FALSE(host.page->ReadPageCentre().has_value());
    EXPECT_FALSE(host.page->isLoaded());
    EXPECT_EQ(host.Eval(u"String(window.__log.length)"_s).toString(), u"0"_s);
}

// Only web addresses load as the map page. A local file could read this
// computer's files and hand them to the tracking server in the centre.
TEST(WebMapPage, OnlyHttpAndHttpsAddressesLoad)
{
    QTemporaryDir dir;
    QFile local(dir.filePath(u"map.html"_s));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("<input value=\"1\"><input value=\"2\">");
    local.close();
    TempPage web(u"<input value=\"1\"><input value=\"2\">"_s);

    const struct {
        QString url;
        bool loads;
    } cases[] = {
        {QUrl::fromLocalFile(local.fileName()).toString(), false},
        {local.fileName(), false}, // a bare path is a local file too
        {u"data:text/html,<input value=1><input value=2>"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"ftp://127.0.0.1/map.html"_s, false},
        {web.url(), true},
        {web.url().replace(u"http:"_s, u"HTTP:"_s), true},
    };
    for (const auto &c : cases) {
        MapHost host;
        QStringList logged;
        host.page->setLog([&](const QString &line) { logged << line; });
        bool finished = false;
        QObject::connect(host.page->WB1()->page(), &QWebEnginePage::loadFinished, &host.pnlmap,
                         [&] { finished = true; });
        host.page->ShowAndNavigate(c.url);
        if (c.loads) {
            EXPECT_TRUE(WaitUntil([&] { return host.page->isLoaded(); })) << qPrintable(c.url);
            EXPECT_TRUE(logged.isEmpty()) << qPrintable(c.url);
            EXPECT_TRUE(host.page->ReadPageCentre().has_value()) << qPrintable(c.url);
        } else {
            WaitUntil([&] { return finished; }, 1500);
            EXPECT_FALSE(finished) << qPrintable(c.url);
            EXPECT_EQ(host.page->WB1()->url(), QUrl()) << qPrintable(c.url);
            EXPECT_EQ(logged.size(), 1) << qPrintable(c.url);
            EXPECT_FALSE(host.page->ReadPageCentre().has_value()) << qPrintable(c.url);
        }
    }
}

// A page loaded from the web reaches no local file, even by address.
TEST(WebMapPage, ThePageReadsNoLocalFiles)
{
    MapHost host;
    const QWebEngineSettings *settings = host.page->WB1()->page()->settings();
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
}

// ---------------------------------------------------------------------------
// The tracking link beside a hostile page.

// A link over a real store with the real bridge as its page.
struct LinkBesidePage {
    LinkBesidePage()
    {
        session.MemberId = u"shop01"_s;
        session.SignedIn = true;
    }

    int storedRows()
    {
        Query q(dm.db());
        q.Prepare(u"SELECT COUNT(*) FROM OFFICEMAN"_s, {});
        q.Open();
        return q.Eof() ? -1 : q.Field(0).toInt();
    }

    rt::test::ProgramFolder folder;
    rt::test::ScriptedMessages messages;
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(14, 5, 9))};
    Tdmf dm{folder.path(), messages};
    DiagnosticLog log{folder.path(), clock};
    Runners runners{log};
    Session session;
    QTimer refresh;
    MapHost host;
    ManLink link{LinkContext{.session = session,
                             .dm = dm,
                             .runners = runners,
                             .page = *host.page,
                             .messages = messages,
                             .clock = clock,
                             .codePage = u"CP949"_s,
                             .TimerRefresh = refresh,
                             .setPanelAccepted = [](bool) {},
                             .findListedStaff = [](const QString &) { return std::optional<PageCentre>(); }}};
};

// With a page whose script never comes, or one that opens dialogs while it
// loads, the link goes on handling its lines: a ZM0080 sent right after the
// reports is answered within 2 s, with no centre while the page is not there,
// and no dialog is ever shown.
TEST(HostilePage, TheLinkKeepsAnsweringWhileThePageLoads)
{
    const struct {
        const char *what;
        QString body;
        bool loads;
    } cases[] = {
        {"a script that never loads", u"<input><input><script src=\"never.js\"></script>"_s, false},
        {"dialogs while loading",
         u"<input><input><script>alert('stop');window.__c=confirm('go on?');"
         "window.__p=prompt('name','x');</script>"_s,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempPage file(kLogScript + u"<script>function setMarkerMan(x,y,p,n){mark(p);}</script>"_s + c.body);
        file.server.hang << u"never.js"_s;
        LinkBesidePage f;
        // A dialog that shows is closed again after a while, so that a
        // failure ends instead of hanging.
        int dialogs = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                ++dialogs;
                modal->close();
            }
        });
        closer.start(500);

        rt::test::TrackingServer tracking;
        f.host.page->ShowAndNavigate(file.url());
        f.link.Start(u"127.0.0.1"_s, tracking.port());
        ASSERT_TRUE(tracking.accept());
        ASSERT_FALSE(tracking.readLine().isEmpty()); // CONN
        QByteArray reports;
        for (int i = 1; i <= 6; ++i)
            reports += u"ZM0001||0101111000%1|rider|31688%1|55091%1|1\n"_s.arg(i).toLatin1();
        QElapsedTimer clock;
        clock.start();
        tracking.send(reports + "ZM0080|srv||x\n");
        const QByteArray reply = tracking.readLine();
        const qint64 answeredMs = clock.elapsed();
        EXPECT_EQ(reply, QByteArray("ZM0080|shop01|1||0|0\n"));
        EXPECT_LT(answeredMs, 2000);
        EXPECT_EQ(f.storedRows(), 6);
        if (c.loads) {
            ASSERT_TRUE(WaitUntil([&] { return f.host.page->isLoaded(); }));
            EXPECT_EQ(f.host.Eval(u"window.__log.join()"_s).toString(),
                      u"01011110001,01011110002,01011110003,01011110004,01011110005,01011110006"_s);
            EXPECT_EQ(f.host.Eval(u"String(window.__c)+','+String(window.__p)"_s).toString(),
                      u"false,null"_s);
        } else {
            EXPECT_FALSE(f.host.page->isLoaded());
        }
        EXPECT_EQ(dialogs, 0);
        EXPECT_FALSE(AnyDialogShown());
    }
}

TEST(WebMapPage, ReadPageCentreTakesTheFirstTwoInputElements)
{
    const struct {
        const char *what;
        QString body;
        std::optional<PageCentre> expected;
    } cases[] = {
        {"no input element", u"<p>map</p>"_s, std::nullopt},
        {"one input element", u"<input value=\"5\">"_s, std::nullopt},
        {"two inputs, no getPointCenter2: values as they stand, untrimmed",
         u"<input value=\"12\"><input value=\" 34 \">"_s, PageCentre{u"12"_s, u" 34 "_s}},
        {"two empty inputs", u"<input><input type=\"hidden\">"_s, PageCentre{QString(), QString()}},
        {"getPointCenter2 fills them first",
         u"<input><input><script>function getPointCenter2(){var l=document.getElementsByTagName('input');"
         "l[0].value='316885';l[1].value='550917';}</script>"_s,
         PageCentre{u"316885"_s, u"550917"_s}},
        {"getPointCenter2 throws: the read goes on",
         u"<input value=\"7\"><input value=\"8\"><script>function getPointCenter2(){throw 1;}</script>"_s,
         PageCentre{u"7"_s, u"8"_s}},
        {"other controls do not count, inputs anywhere do",
         u"<textarea>1</textarea><select><option>2</option></select><div><input value=\"x\"></div>"
         "<p><input value=\"y\"><input value=\"z\"></p>"_s,
         PageCentre{u"x"_s, u"y"_s}},
    };
    for (const auto &c : cases) {
        TempPage file(c.body);
        MapHost host;
        ASSERT_TRUE(host.Load(file.url())) << c.what;
        const std::optional<PageCentre> got = host.page->ReadPageCentre();
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->x, c.expected->x) << c.what;
            EXPECT_EQ(got->y, c.expected->y) << c.what;
        }
    }
}

// A page that does not answer a centre read holds one ZM0080 for the read's
// limit, not every one after it: the next reads answer at once without a
// centre, until the page has answered, and then read the centre again.
TEST(HostilePage, AnUnansweredCentreReadHoldsOnlyOneZm0080)
{
    TempPage file(u"<input><input><script>var busy=true;function getPointCenter2(){"
                  "var l=document.getElementsByTagName('input');if(busy){busy=false;"
                  "var end=Date.now()+6000;while(Date.now()<end){}}l[0].value='11';l[1].value='22';}"
                  "</script>"_s);
    LinkBesidePage f;
    rt::test::TrackingServer tracking;
    ASSERT_TRUE(f.host.Load(file.url()));
    f.link.Start(u"127.0.0.1"_s, tracking.port());
    ASSERT_TRUE(tracking.accept());
    ASSERT_FALSE(tracking.readLine().isEmpty()); // CONN

    QElapsedTimer clock;
    clock.start();
    tracking.send("ZM0080|srv||1\nZM0080|srv||2\nZM0080|srv||3\nZM0080|srv||4\nZM0080|srv||5\n");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tracking.readLine(), QByteArray("ZM0080|shop01|1||0|0\n")) << i;
    // The first read waits its second; the four after it do not wait.
    EXPECT_LT(clock.elapsed(), 2500);

    // Once the page is free again it has answered the read it was given.
    EXPECT_EQ(f.host.Eval(u"6*7"_s), QVariant(42));
    tracking.send("ZM0080|srv||6\n");
    EXPECT_EQ(tracking.readLine(), QByteArray("ZM0080|shop01|1||11|22\n"));
}

// ---------------------------------------------------------------------------
// Asking the page with a time limit, as the end-to-end benchmark does.

// A caller that asks and returns, as such a check is written: its frame is
// gone once the answer is late.
[[gnu::noinline]] std::optional<QVariant> AskWithin(QWebEnginePage &page, const QString &script, int ms)
{
    return test::PageAnswer(page, script, ms);
}

// Runs action with the stack below the caller filled with a pattern first:
// the frames of calls that have returned lay there, so a late write into
// them shows. True when the pattern is whole afterwards.
[[gnu::noinline]] bool StackUntouchedAcross(const std::function<void()> &action)
{
    constexpr unsigned char kPattern = 0xA5;
    volatile unsigned char region[32 * 1024];
    for (auto &b : region)
        b = kPattern;
    action();
    for (const auto &b : region)
        if (b != kPattern)
            return false;
    return true;
}

// A page that answers after the wait gave up, or is destroyed with the
// question pending (the engine then answers it empty), must not write into
// the frame that asked: the end-to-end run crashed in the main window's
// destruction that way.
TEST(PageAnswer, ALateAnswerTouchesNothingOfTheCaller)
{
    TempPage file(u"<p>map</p>"_s);
    {
        MapHost host;
        ASSERT_TRUE(host.Load(file.url()));
        EXPECT_EQ(AskWithin(*host.page->WB1()->page(), u"6*7"_s, 20000), QVariant(42));
    }
    const struct {
        const char *what;
        bool destroyPage; // otherwise the answer comes once the page is free
    } cases[] = {{"answered late", false}, {"page destroyed first", true}};
    for (const auto &c : cases) {
        MapHost host;
        ASSERT_TRUE(host.Load(file.url())) << c.what;
        QWebEnginePage &page = *host.page->WB1()->page();
        page.runJavaScript(u"var end=Date.now()+2000;while(Date.now()<end){}"_s);
        EXPECT_FALSE(AskWithin(page, u"6*7"_s, 100).has_value()) << c.what;
        EXPECT_TRUE(StackUntouchedAcross([&] {
            if (c.destroyPage) {
                delete host.page->WB1();
                return;
            }
            QEventLoop loop;
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            loop.exec();
        })) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The reference page.

class ReferencePage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(RT_WEB_MAP_DIR "/node_modules/leaflet/dist/leaflet.js")))
            << "Leaflet is not installed in web/map; run scripts/setup";
        ASSERT_TRUE(host.LoadReference());
    }

    MapHost host;
};

TEST_F(ReferencePage, DrawsTheOfficeAndTheStaff)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerHouse(u"316885"_s, u"550917"_s, u"shop01"_s, u"샘플상사"_s));
    page.RunPageScript(PS::setMarkerMan(u"316900"_s, u"550950"_s, u"01012345678"_s, u"직원A"_s));
    // Two staff from a list: entries end in "|"; the "0" entry has no position.
    page.RunPageScript(PS::setAllMarkerMan(u"317000|0|316000|"_s, u"551000|0|550000|"_s,
                                           u"01011112222|01033334444|01012345678|"_s,
                                           u"직원B|직원C|직원A2|"_s));

    const QJsonObject house = host.EvalJson(u"window.__house()"_s).toObject();
    EXPECT_EQ(house.value(u"x"_s).toInt(), 316885);
    EXPECT_EQ(house.value(u"y"_s).toInt(), 550917);
    EXPECT_EQ(house.value(u"id"_s).toString(), u"shop01"_s);
    EXPECT_EQ(house.value(u"label"_s).toString(), u"샘플상사"_s);

    const QJsonArray staff = host.EvalJson(u"window.__markers()"_s).toArray();
    ASSERT_EQ(staff.size(), 2);
    QJsonObject a = staff.at(0).toObject(), b = staff.at(1).toObject();
    if (a.value(u"phone"_s).toString() != u"01012345678"_s)
        std::swap(a, b);
    EXPECT_EQ(a.value(u"phone"_s).toString(), u"01012345678"_s);
    EXPECT_EQ(a.value(u"name"_s).toString(), u"직원A2"_s); // moved and renamed by the list
    EXPECT_EQ(a.value(u"x"_s).toInt(), 316000);
    EXPECT_EQ(b.value(u"phone"_s).toString(), u"01011112222"_s);
    EXPECT_EQ(b.value(u"name"_s).toString(), u"직원B"_s);
    EXPECT_EQ(b.value(u"y"_s).toInt(), 551000);

    // Moves reach the screen at the next frame.
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(u"window.__markers().every(function(m){return m.shownX===m.x&&m.shownY===m.y;})"_s)
            .toBool();
    }));

    // The office is a marker of its own; each rider's icon is drawn by the
    // riders' layer at its spot (8 px left of its middle is the blue of the
    // badge), and nothing between them.
    EXPECT_EQ(host.Eval(u"document.querySelectorAll('.house-marker').length"_s).toInt(), 1);
    const auto pixel = [&](const QString &args) {
        return host.EvalJson(u"window.__pixel("_s + args + u")"_s).toArray();
    };
    for (const QString &at : {u"316000,550000,-8,0"_s, u"317000,551000,-8,0"_s}) {
        const QJsonArray rgba = pixel(at);
        EXPECT_GT(rgba.at(3).toInt(), 200) << qPrintable(at);
        EXPECT_GT(rgba.at(2).toInt(), rgba.at(0).toInt() + 100) << qPrintable(at);
    }
    EXPECT_EQ(pixel(u"316500,550500"_s).at(3).toInt(), 0);
}

TEST_F(ReferencePage, RidersAtOneSpotShareABadgeThatListsThemAndNamesDoNotCover)
{
    WebMapPage &page = *host.page;
    // Three riders on the very same spot; a row of riders 100 units apart,
    // closer at the default zoom than their names are wide.
    for (int i = 0; i < 3; ++i)
        page.RunPageScript(PS::setMarkerMan(u"316885"_s, u"550917"_s, u"0100"_s + QString::number(i),
                                            u"같은곳"_s + QString::number(i)));
    for (int i = 0; i < 12; ++i)
        page.RunPageScript(PS::setMarkerMan(QString::number(316000 + 100 * i), u"550500"_s,
                                            u"0200"_s + QString::number(10 + i),
                                            u"줄지어선직원"_s + QString::number(i)));
    // Names are placed at the next frame, and again whenever the view
    // changes (the window is still being laid out here); placed now, for a
    // view that holds still.
    host.Eval(u"new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"_s);
    host.Eval(u"window.__placeLabels()"_s);

    const auto markers = [&] {
        std::map<QString, QJsonObject> byPhone;
        for (const QJsonValue &v : host.EvalJson(u"window.__markers()"_s).toArray())
            byPhone[v.toObject().value(u"phone"_s).toString()] = v.toObject();
        return byPhone;
    };
    // The three of one spot share a badge once the riders are grouped.
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(u"window.__clusters()"_s).toInt() == 1; }));
    host.Eval(u"window.__placeLabels()"_s);
    std::map<QString, QJsonObject> m = markers();
    ASSERT_EQ(m.size(), 15u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m[u"0100"_s + QString::number(i)].value(u"single"_s).toBool()) << i;
    EXPECT_EQ(host.Eval(u"window.__clusters()"_s).toInt(), 1);
    int named = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(m[u"0200"_s + QString::number(10 + i)].value(u"single"_s).toBool()) << i;
        named += m[u"0200"_s + QString::number(10 + i)].value(u"nameShown"_s).toBool();
    }
    EXPECT_GE(named, 6); // below and above their badges
    const QJsonArray boxes = host.EvalJson(u"window.__labelBoxes()"_s).toArray();
    ASSERT_EQ(boxes.size(), named);
    for (qsizetype a = 0; a < boxes.size(); ++a) {
        for (qsizetype b = a + 1; b < boxes.size(); ++b) {
            const QJsonObject p = boxes[a].toObject(), q = boxes[b].toObject();
            const bool cover = p[u"x0"_s].toDouble() < q[u"x1"_s].toDouble() &&
                               q[u"x0"_s].toDouble() < p[u"x1"_s].toDouble() &&
                               p[u"y0"_s].toDouble() < q[u"y1"_s].toDouble() &&
                               q[u"y0"_s].toDouble() < p[u"y1"_s].toDouble();
            EXPECT_FALSE(cover) << p[u"phone"_s].toString().toStdString() << " and "
                                << q[u"phone"_s].toString().toStdString();
        }
    }

    // A click on the badge lists the riders of that spot, by name.
    host.Eval(u"document.querySelector('.rider-cluster:not([hidden])').click()"_s);
    EXPECT_FALSE(host.Eval(u"document.getElementById('cluster-list').hidden"_s).toBool());
    EXPECT_EQ(host.EvalJson(u"Array.from(document.querySelectorAll('#cluster-list-entries li')).map("
                            u"function(li){return li.textContent;})"_s)
                  .toArray(),
              QJsonArray({u"같은곳001000"_s, u"같은곳101001"_s, u"같은곳201002"_s}));
    EXPECT_EQ(host.Eval(u"document.getElementById('cluster-list-caption').textContent"_s).toString(),
              u"3명"_s);
}

// Names are measured again after they change: a longer name or a larger
// font must not cover its neighbour because its old size was kept.
TEST_F(ReferencePage, NamesKeepApartAfterTheirSizeChanges)
{
    const struct {
        const char *what;
        QString statement;
    } cases[] = {
        {"renamed",
         PS::setMarkerMan(u"316685"_s, u"550917"_s, u"0301"_s, u"아주아주아주긴이름의직원입니다"_s)},
        {"larger font", PS::loadCenter(u""_s, u""_s, u""_s, u""_s, u"40"_s, u""_s)},
    };
    for (const auto &c : cases) {
        MapHost fresh;
        ASSERT_TRUE(fresh.LoadReference()) << c.what;
        WebMapPage &page = *fresh.page;
        // Two riders 200 units apart: their short names fit side by side.
        page.RunPageScript(PS::setMarkerMan(u"316685"_s, u"550917"_s, u"0301"_s, u"가"_s));
        page.RunPageScript(PS::setMarkerMan(u"316885"_s, u"550917"_s, u"0302"_s, u"나"_s));
        fresh.Eval(u"new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"_s);
        fresh.Eval(u"window.__placeLabels()"_s);
        ASSERT_EQ(fresh.EvalJson(u"window.__labelBoxes()"_s).toArray().size(), 2) << c.what;

        page.RunPageScript(c.statement);
        fresh.Eval(u"new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"_s);
        fresh.Eval(u"window.__placeLabels()"_s);
        const QJsonArray boxes = fresh.EvalJson(u"window.__labelBoxes()"_s).toArray();
        ASSERT_GE(boxes.size(), 1) << c.what;
        if (boxes.size() == 2) {
            const QJsonObject p = boxes[0].toObject(), q = boxes[1].toObject();
            EXPECT_FALSE(p[u"x0"_s].toDouble() < q[u"x1"_s].toDouble() &&
                         q[u"x0"_s].toDouble() < p[u"x1"_s].toDouble() &&
                         p[u"y0"_s].toDouble() < q[u"y1"_s].toDouble() &&
                         q[u"y0"_s].toDouble() < p[u"y1"_s].toDouble())
                << c.what;
        }
    }
}

// A frame's few moves regroup the clusters: riders that leave a shared spot
// are drawn alone, and the badge goes once one rider is left on it.
TEST_F(ReferencePage, MovesOutOfAClusterShowTheRidersAlone)
{
    WebMapPage &page = *host.page;
    for (int i = 0; i < 3; ++i)
        page.RunPageScript(
            PS::setMarkerMan(u"316885"_s, u"550917"_s, u"0100"_s + QString::number(i), u"R"_s));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(u"window.__clusters()"_s).toInt() == 1; }));
    page.RunPageScript(PS::setMarkerMan(u"318885"_s, u"550917"_s, u"01000"_s, u"R"_s));
    page.RunPageScript(PS::setMarkerMan(u"314885"_s, u"550917"_s, u"01001"_s, u"R"_s));
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(u"window.__clusters()===0&&window.__markers().every(function(m){"
                  u"return m.single&&m.shownX===m.x;})"_s)
            .toBool();
    }));
    // And a rider that comes back joins the one still there.
    page.RunPageScript(PS::setMarkerMan(u"316885"_s, u"550917"_s, u"01000"_s, u"R"_s));
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(u"window.__clusters()===1&&window.__markers().filter(function(m){return m.single;})"
                  u".length===1"_s)
            .toBool();
    }));
}

// Riders are grouped again only after a position or the zoom changed, not
// while the page stands still.
TEST_F(ReferencePage, GroupingRunsOnlyAfterAChange)
{
    WebMapPage &page = *host.page;
    for (int i = 0; i < 3; ++i)
        page.RunPageScript(
            PS::setMarkerMan(u"316885"_s, u"550917"_s, u"0100"_s + QString::number(i), u"R"_s));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(u"window.__clusters()"_s).toInt() == 1; }));
    const auto passes = [&] { return host.Eval(u"window.__groupings()"_s).toInt(); };
    // Still, and given the same position again, for over four times the
    // pause between two groupings: no grouping runs.
    const int settled = passes();
    page.RunPageScript(PS::setMarkerMan(u"316885"_s, u"550917"_s, u"01000"_s, u"R"_s));
    QElapsedTimer still;
    still.start();
    WaitUntil([&] { return still.elapsed() > 1200; });
    EXPECT_EQ(passes(), settled);

    // A move is a change, and so is a zoom.
    page.RunPageScript(PS::setMarkerMan(u"316886"_s, u"550917"_s, u"01001"_s, u"R"_s));
    ASSERT_TRUE(WaitUntil([&] { return passes() == settled + 1; }));
    page.RunPageScript(u"document.dispatchEvent(new KeyboardEvent('keydown',{key:'ArrowDown'}))"_s);
    EXPECT_TRUE(WaitUntil([&] { return passes() == settled + 2; }));
    EXPECT_EQ(host.Eval(u"window.__clusters()"_s).toInt(), 1);
}

// A busy feed moves hundreds of riders within one frame, and every rider
// still ends where it was sent.
TEST_F(ReferencePage, ManyMovesInOneFrameAllArrive)
{
    WebMapPage &page = *host.page;
    QString xs, ys, phones, names;
    for (int i = 0; i < 300; ++i) {
        xs += QString::number(315000 + 10 * i) + u'|';
        ys += QString::number(550000 + 7 * (i % 40)) + u'|';
        phones += u"0100000%1|"_s.arg(i, 4, 10, QLatin1Char('0'));
        names += u"R%1|"_s.arg(i);
    }
    page.RunPageScript(PS::setAllMarkerMan(xs, ys, phones, names));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(u"window.__markers().length"_s).toInt() == 300; }));
    for (int i = 0; i < 300; ++i)
        page.RunPageScript(PS::setMarkerMan(QString::number(316000 + 5 * i), u"551000"_s,
                                            u"0100000%1"_s.arg(i, 4, 10, QLatin1Char('0')), u"R%1"_s.arg(i)));
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(u"window.__markers().every(function(m){return m.shownX===m.x&&m.shownY===m.y"
                  u"&&m.y===551000;})"_s)
            .toBool();
    }));
}

// Riders' moves go over a few times a second, each rider's latest only, and
// a move that repeats what the page was given is not sent again, until
// another statement (which may have placed riders itself) comes between.
// Whatever else is issued runs after the moves issued before it.
TEST_F(ReferencePage, MovesGoOverTogetherLatestPerRiderWithoutRepeats)
{
    WebMapPage &page = *host.page;
    host.Eval(
        u"(function(){var real=window.setMarkerMan;window.__moves=[];"
        u"window.setMarkerMan=function(x,y,p,n){window.__moves.push(p+':'+x);return real(x,y,p,n);};})()"_s);
    const auto move = [&](const QString &phone, const QString &x) {
        page.MoveRider(phone, PS::setMarkerMan(x, u"551000"_s, phone, u"R"_s));
    };
    const auto moves = [&] {
        QStringList out;
        for (const QJsonValue &v : host.EvalJson(u"window.__moves"_s).toArray())
            out << v.toString();
        return out;
    };
    const auto settle = [] {
        QEventLoop loop;
        QTimer::singleShot(3 * WebMapPage::MoveFlushMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
    move(u"010A"_s, u"316001"_s);
    move(u"010B"_s, u"316002"_s);
    move(u"010A"_s, u"316003"_s);
    ASSERT_TRUE(WaitUntil([&] { return moves().size() >= 2; }));
    EXPECT_EQ(moves(), (QStringList{u"010A:316003"_s, u"010B:316002"_s}));

    move(u"010A"_s, u"316003"_s); // as the page has it
    move(u"010B"_s, u"316009"_s);
    move(u"010B"_s, u"316002"_s); // back where the page has it: sent once
    settle();
    EXPECT_EQ(moves(), (QStringList{u"010A:316003"_s, u"010B:316002"_s, u"010B:316002"_s}));

    move(u"010C"_s, u"316004"_s);
    page.RunPageScript(u"window.__moves.push('other')"_s);
    move(u"010A"_s, u"316003"_s); // unchanged, but after another statement
    settle();
    EXPECT_EQ(moves(), (QStringList{u"010A:316003"_s, u"010B:316002"_s, u"010B:316002"_s, u"010C:316004"_s,
                                    u"other"_s, u"010A:316003"_s}));
    const QJsonArray markers = host.EvalJson(u"window.__markers()"_s).toArray();
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers.at(0).toObject().value(u"x"_s).toInt(), 316003);
}

// Without WebGL a frame redraws only the places that changed (each moved
// rider's old and new box, with the riders overlapping them): after moves
// over and out from under neighbours, a selection, a move out of view and a
// replay shown and ended in their place, the layer is exactly what drawing
// every rider anew gives.
TEST_F(ReferencePage, FramesThatDrawOnlyTheChangedPlacesLookLikeAWholeRedraw)
{
    if (host.Eval(u"window.__renderer"_s).toString() != u"2d"_s)
        GTEST_SKIP() << "the engine draws with WebGL here";
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setPointCenterCompact(u"316000"_s, u"551000"_s));
    const auto frame = [&] {
        // The grouping comes back from its worker a while after a change and
        // may put riders in a badge: it has to be done with them first.
        const auto passes = [&] { return host.Eval(u"window.__groupings()"_s).toInt(); };
        for (int seen = -1; seen != passes();) {
            seen = passes();
            QElapsedTimer still;
            still.start();
            WaitUntil([&] { return still.elapsed() > 600; });
        }
        // Two frames: the first may be the one already asked for.
        host.Eval(
            u"new Promise(function(r){requestAnimationFrame(function(){requestAnimationFrame(r);});})"_s);
    };
    const auto man = [&](int x, int y, const QString &phone) {
        page.RunPageScript(PS::setMarkerMan(QString::number(x), QString::number(y), phone, phone));
    };
    for (int i = 0; i < 6; ++i)
        man(316000 + 3 * i, 551000 + 2 * i, u"0102000%1"_s.arg(i));
    frame();
    EXPECT_EQ(host.Eval(u"window.__patchedPixelsOff()"_s).toInt(), 0);
    const struct {
        const char *what;
        std::function<void()> step;
    } steps[] = {
        {"a rider over its neighbours", [&] { man(316008, 551004, u"01020000"_s); }},
        {"a rider out from under them", [&] { man(316040, 551030, u"01020003"_s); }},
        {"several in one frame",
         [&] {
             man(316001, 551001, u"01020001"_s);
             man(316002, 551001, u"01020002"_s);
         }},
        {"a rider out of view", [&] { man(300000, 540000, u"01020004"_s); }},
        {"a rider selected with a click",
         [&] {
             host.Eval(
                 u"(function(){var p=window.__point(316015,551010);var m=document.getElementById('map');"
                 u"var r=m.getBoundingClientRect();m.dispatchEvent(new MouseEvent('click',{bubbles:true,"
                 u"cancelable:true,clientX:r.left+p.x,clientY:r.top+p.y}));})()"_s);
         }},
        // The replay's riders take the layer in the live riders' place:
        // none of the live ones may stay drawn, and they come back whole.
        {"a replay shown",
         [&] {
             page.RunPageScript(PS::showReplay(u"316020|316030|"_s, u"551020|551000|"_s,
                                               u"01020000|01020009|"_s, u"a|b|"_s));
         }},
        {"a replay ended", [&] { page.RunPageScript(PS::endReplay()); }},
    };
    for (const auto &s : steps) {
        s.step();
        frame();
        EXPECT_EQ(host.Eval(u"window.__patchedPixelsOff()"_s).toInt(), 0) << s.what;
    }
}

// Past a few hundred riders drawn in view, names would cover each other
// and the map: only the selected rider and the one under the pointer are
// named then. A click on a rider selects it, a click beside it clears that,
// as the monitor's selectMan does; the pointer over a rider names it while it
// is there.
TEST_F(ReferencePage, ManyRidersInViewNameOnlyTheSelectedAndHovered)
{
    // 25 x 16 riders 32 px apart at the default zoom, none grouped.
    QString xs, ys, phones, names;
    for (int i = 0; i < 400; ++i) {
        xs += QString::number(316885 - 1536 + 128 * (i % 25)) + u'|';
        ys += QString::number(550917 - 960 + 128 * (i / 25)) + u'|';
        phones += u"0105%1|"_s.arg(i, 4, 10, QLatin1Char('0'));
        names += u"N%1|"_s.arg(i);
    }
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setAllMarkerMan(xs, ys, phones, names));
    host.Eval(u"new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"_s);
    host.Eval(u"window.__placeLabels()"_s);
    const QString namedCount = u"window.__markers().filter(function(m){return m.label!==null;}).length"_s;
    EXPECT_EQ(host.Eval(u"window.__markers().filter(function(m){return m.single;}).length"_s).toInt(), 400);
    EXPECT_EQ(host.Eval(namedCount).toInt(), 0);

    // Rider 0207 (x = 7, y = 8 in the grid): a click on its icon.
    const QString click =
        u"(function(x,y,dx,dy){var p=window.__point(x,y);var m=document.getElementById('map');"
        u"var r=m.getBoundingClientRect();m.dispatchEvent(new MouseEvent('click',{bubbles:true,"
        u"cancelable:true,clientX:r.left+p.x+dx,clientY:r.top+p.y+dy}));})"_s;
    const QString x = QString::number(316885 - 1536 + 128 * 7), y = QString::number(550917 - 960 + 128 * 8);
    host.Eval(click + u"("_s + x + u","_s + y + u",3,0)"_s);
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(u"JSON.stringify(window.__markers().filter(function(m){return m.label!==null;})"
                         u".map(function(m){return m.label;}))"_s)
                   .toString() == u"[\"N207\"]"_s;
    }));
    // Drawn in the selected rider's colour.
    const QJsonArray rgba = host.EvalJson(u"window.__pixel("_s + x + u","_s + y + u",-10,0)"_s).toArray();
    EXPECT_GT(rgba.at(0).toInt(), rgba.at(2).toInt() + 100);

    host.Eval(click + u"("_s + x + u","_s + y + u",16,16)"_s); // between four riders
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(namedCount).toInt() == 0; }));

    // The monitor's chosen rider is selected the same way, and given up.
    page.RunPageScript(PS::selectMan(u" 01050207 "_s));
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(u"JSON.stringify(window.__markers().filter(function(m){return m.label!==null;})"
                         u".map(function(m){return m.label;}))"_s)
                   .toString() == u"[\"N207\"]"_s;
    }));
    page.RunPageScript(PS::selectMan(QString()));
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(namedCount).toInt() == 0; }));

    // The pointer over a rider names it, and only while it stays there.
    const QString hover = click;
    host.Eval(QString(hover).replace(u"'click'"_s, u"'mousemove'"_s) + u"("_s + x + u","_s + y + u",2,2)"_s);
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(u"JSON.stringify(window.__markers().filter(function(m){return m.label!==null;})"
                         u".map(function(m){return m.label;}))"_s)
                   .toString() == u"[\"N207\"]"_s;
    }));
    host.Eval(QString(hover).replace(u"'click'"_s, u"'mousemove'"_s) + u"("_s + x + u","_s + y +
              u",16,16)"_s);
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(namedCount).toInt() == 0; }));
}

// The monitor may place every rider of a large shop in one call: all of them
// arrive, are grouped, and a second batch moves every one of them.
TEST_F(ReferencePage, FiftyThousandRidersInOneBatch)
{
    constexpr int kRiders = 50000;
    const auto batch = [](int shift) {
        QString xs, ys, phones, names;
        for (int i = 0; i < kRiders; ++i) {
            xs += QString::number(306885 + 80 * (i % 250) + shift) + u'|';
            ys += QString::number(542917 + 80 * (i / 250)) + u'|';
            phones += u"010%1|"_s.arg(i, 8, 10, QLatin1Char('0'));
            names += u"R%1|"_s.arg(i);
        }
        return PS::setAllMarkerMan(xs, ys, phones, names);
    };
    WebMapPage &page = *host.page;
    page.RunPageScript(batch(0));
    EXPECT_EQ(host.Eval(u"window.__markers().length"_s).toInt(), kRiders);
    // 80 units are 20 px at the default zoom: grouped at one zoom out.
    page.RunPageScript(u"document.dispatchEvent(new KeyboardEvent('keydown',{key:'ArrowDown'}))"_s);
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(u"window.__groupedRiders()"_s).toInt() == kRiders; }));
    EXPECT_GT(host.Eval(u"window.__clusters()"_s).toInt(), 0);

    page.RunPageScript(batch(3));
    const QJsonArray last = host.EvalJson(u"(function(){var m=window.__markers();var l=m[m.length-1];"
                                          u"return [m.length,l.phone,l.x,l.shownX,l.y,l.name];})()"_s)
                                .toArray();
    EXPECT_EQ(last, QJsonArray({kRiders, u"01000049999"_s, 306885 + 80 * 249 + 3, 306885 + 80 * 249 + 3,
                                542917 + 80 * 199, u"R49999"_s}));
    EXPECT_EQ(
        host.Eval(u"window.__markers().filter(function(m,i){return m.shownX!==306888+80*(i%250);}).length"_s)
            .toInt(),
        0);
}

TEST_F(ReferencePage, CentreMovesAndReadsBack)
{
    WebMapPage &page = *host.page;
    // The default centre before any call.
    std::optional<PageCentre> centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, u"316885"_s);
    EXPECT_EQ(centre->y, u"550917"_s);

    // Both forms of setPointCenter carry the same arguments; the read-back
    // runs after the statements issued before it.
    page.RunPageScript(PS::setPointCenterSpaced(u"320000"_s, u"540000"_s));
    centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, u"320000"_s);
    EXPECT_EQ(centre->y, u"540000"_s);

    page.RunPageScript(PS::setPointCenterCompact(u"310001"_s, u"560002"_s));
    centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, u"310001"_s);
    EXPECT_EQ(centre->y, u"560002"_s);

    // Resizing the map panel leaves the centre the monitor gave exactly as it
    // was, so that saving a view does not shift it by a pixel's worth.
    host.pnlmap.resize(613, 411);
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(u"window.innerWidth"_s).toInt() == 613; }));
    host.Eval(u"new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"_s);
    centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, u"310001"_s);
    EXPECT_EQ(centre->y, u"560002"_s);

    // getPointCenter1 shows the centre to the user.
    page.RunPageScript(PS::getPointCenter1());
    EXPECT_FALSE(host.Eval(u"document.getElementById('centre-info').hidden"_s).toBool());
    EXPECT_EQ(host.Eval(u"document.getElementById('centre-info-x').textContent"_s).toString(), u"310001"_s);
    EXPECT_EQ(host.Eval(u"document.getElementById('centre-info-y').textContent"_s).toString(), u"560002"_s);
}

TEST_F(ReferencePage, LoadCenterSetsTheStaffLook)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerMan(u"316900"_s, u"550950"_s, u"010"_s, u"직원A"_s));
    page.RunPageScript(PS::loadCenter(u"318000"_s, u"552000"_s, u"44"_s, u"green"_s, u"14"_s, u"normal"_s));
    page.RunPageScript(PS::setMarkerMan(u"316800"_s, u"550800"_s, u"011"_s, u"직원B"_s));

    const std::optional<PageCentre> centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, u"318000"_s);
    EXPECT_EQ(centre->y, u"552000"_s);

    // Riders placed before and after the call both take the new look: their
    // names the colour, size and weight, their icons the size (19 px from
    // the middle is inside a 44 px icon, outside a 34 px one).
    host.Eval(u"new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"_s);
    host.Eval(u"window.__placeLabels()"_s);
    const QJsonArray looks =
        host.EvalJson(
                u"Array.from(document.querySelectorAll('.staff-label:not([hidden])')).map(function(l){"
                "var s=getComputedStyle(l);return [l.textContent, s.color, s.fontSize, s.fontWeight];})"_s)
            .toArray();
    ASSERT_EQ(looks.size(), 2);
    for (const QJsonValue &v : looks) {
        const QJsonArray look = v.toArray();
        EXPECT_EQ(look.at(1).toString(), u"rgb(0, 128, 0)"_s) << qPrintable(look.at(0).toString());
        EXPECT_EQ(look.at(2).toString(), u"18.6667px"_s); // 14pt
        EXPECT_EQ(look.at(3).toString(), u"400"_s);
    }
    for (const QString &at : {u"316900,550950,-19,0"_s, u"316800,550800,-19,0"_s})
        EXPECT_GT(host.EvalJson(u"window.__pixel("_s + at + u")"_s).toArray().at(3).toInt(), 0)
            << qPrintable(at);

    // A value the page cannot use leaves that part of the look as it was.
    page.RunPageScript(
        PS::loadCenter(u"318000"_s, u"552000"_s, u"huge"_s, u"not a colour"_s, u"9"_s, u"bold"_s));
    const QJsonObject look = host.EvalJson(u"window.__look()"_s).toObject();
    EXPECT_EQ(look.value(u"iconSize"_s).toInt(), 44);
    EXPECT_EQ(look.value(u"color"_s).toString(), u"green"_s);
    EXPECT_EQ(look.value(u"fontSize"_s).toInt(), 9);
    EXPECT_EQ(look.value(u"fontWeight"_s).toString(), u"bold"_s);
}

// Names and companies come from the network. Whatever they hold, the page
// receives them exactly, as text, and nothing in them ever runs.
TEST_F(ReferencePage, AnyNameArrivesUnchangedAndNeverRuns)
{
    const QStringList pieces = {u"'"_s,
                                u"\""_s,
                                u"\\"_s,
                                u"\r"_s,
                                u"\n"_s,
                                QString(QChar(0x2028)),
                                QString(QChar(0x2029)),
                                QString(QChar(0)),
                                QString(QChar(0x1b)),
                                u"\t"_s,
                                u"</script>"_s,
                                u"<script>window.__pwned=1</script>"_s,
                                u"<img src=x onerror=\"window.__pwned=1\">"_s,
                                u"');window.__pwned=1;('"_s,
                                u"\\');window.__pwned=1;//"_s,
                                u"\\u0027);window.__pwned=1;//"_s,
                                u"${window.__pwned=1}"_s,
                                u"`"_s,
                                u"*/"_s,
                                u"/*"_s,
                                u"김"_s,
                                u"직원"_s,
                                u"배달"_s,
                                u"😀"_s,
                                u" "_s,
                                u"a"_s,
                                u"Z9"_s,
                                u"&amp;"_s,
                                u"|"_s};
    QRandomGenerator random(20240315);
    QHash<QString, QString> expected;
    WebMapPage &page = *host.page;
    for (int i = 0; i < 1200; ++i) {
        QString name;
        const int count = int(random.bounded(1, 9));
        for (int k = 0; k < count; ++k)
            name += pieces.at(int(random.bounded(pieces.size())));
        const QString phone = u"010%1"_s.arg(i, 8, 10, QLatin1Char('0'));
        expected.insert(phone, name);
        page.RunPageScript(
            PS::setMarkerMan(QString::number(300000 + i), QString::number(500000 + i), phone, name));
        if (i % 100 == 0)
            page.RunPageScript(PS::setMarkerHouse(u"316885"_s, u"550917"_s, name, name));
    }

    EXPECT_EQ(host.Eval(u"typeof window.__pwned"_s).toString(), u"undefined"_s);
    const QJsonArray staff = host.EvalJson(u"window.__markers()"_s).toArray();
    ASSERT_EQ(staff.size(), expected.size());
    int mismatches = 0;
    for (const QJsonValue &v : staff) {
        const QJsonObject m = v.toObject();
        const QString want = expected.value(m.value(u"phone"_s).toString());
        const QJsonValue label = m.value(u"label"_s);
        if (m.value(u"name"_s).toString() != want || (!label.isNull() && label.toString() != want)) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "name changed on the way: " << want.toUtf8().toHex().constData();
        }
    }
    EXPECT_EQ(mismatches, 0);
    const QJsonObject house = host.EvalJson(u"window.__house()"_s).toObject();
    EXPECT_EQ(house.value(u"company"_s).toString(), house.value(u"label"_s).toString());
    EXPECT_EQ(house.value(u"id"_s).toString(), house.value(u"labelId"_s).toString());

    // A badge's list of riders shows their names exactly.
    page.RunPageScript(PS::setPointCenterCompact(u"300600"_s, u"500600"_s));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(u"window.__clusters()"_s).toInt() > 0; }));
    host.Eval(u"document.querySelector('.rider-cluster:not([hidden])').click()"_s);
    const QJsonArray listed =
        host.EvalJson(u"Array.from(document.querySelectorAll('#cluster-list-entries li')).map(function(li){"
                      "return [li.children[1].textContent, li.children[0].textContent];})"_s)
            .toArray();
    EXPECT_GE(listed.size(), 2);
    for (const QJsonValue &v : listed) {
        const QString phone = v.toArray().at(0).toString();
        EXPECT_TRUE(expected.contains(phone)) << qPrintable(phone);
        EXPECT_EQ(v.toArray().at(1).toString(), expected.value(phone)) << qPrintable(phone);
    }

    // Labels hold text only: no element was ever made from a name.
    EXPECT_EQ(host.Eval(u"document.querySelectorAll('.staff-label *, .cluster-list li span *, "
                        u".house-label img, .house-label script').length"_s)
                  .toInt(),
              0);
    // Still unset once anything a label could have started has had its turn.
    host.Eval(u"new Promise(function(done){setTimeout(done,50);})"_s);
    EXPECT_EQ(host.Eval(u"typeof window.__pwned"_s).toString(), u"undefined"_s);
}

// The monitor turns wheel turns into Up and Down keys for the focused map;
// a right click moves the centre to the clicked point.
// The trail arrives as one literal, is drawn with its stop and the stop's
// time, grows with the rider's moves, moves to another rider and goes.
TEST_F(ReferencePage, DrawsATrailThatGrowsAndGoes)
{
    WebMapPage &page = *host.page;
    std::optional<bool> hasTrails;
    page.HasFunction(u"setTrail"_s, [&](bool has) { hasTrails = has; });
    ASSERT_TRUE(WaitUntil([&] { return hasTrails.has_value(); }));
    EXPECT_TRUE(*hasTrails);

    const qint64 t0 = QDateTime(QDate(2026, 12, 15), QTime(11, 10)).toSecsSinceEpoch();
    const QString points =
        u"%1,316885,550917|%2,316900,550950,240|%3,316950,551000|"_s.arg(t0).arg(t0 + 60).arg(t0 + 600);
    page.RunPageScript(PS::setMarkerMan(u"316950"_s, u"551000"_s, u"010'1"_s, u"직원A"_s));
    // Entries the page cannot read are passed over.
    page.RunPageScript(PS::setTrail(u"010'1"_s, points + u"x,1,2|1,2|1,-2-,3|"_s));
    QJsonObject trail = host.EvalJson(u"window.__trail()"_s).toObject();
    EXPECT_EQ(trail.value(u"phone"_s).toString(), u"010'1"_s);
    EXPECT_TRUE(trail.value(u"shown"_s).toBool());
    const QJsonArray drawn = trail.value(u"points"_s).toArray();
    ASSERT_EQ(drawn.size(), 3);
    EXPECT_EQ(drawn.at(1).toArray(), (QJsonArray{316900, 550950, double(t0 + 60)}));
    const QJsonArray stops = trail.value(u"stops"_s).toArray();
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops.at(0).toObject().value(u"x"_s).toInt(), 316900);
    EXPECT_EQ(stops.at(0).toObject().value(u"tip"_s).toString(), u"11:11–11:15 정차 4분"_s);

    // The rider moves: the line grows; a move to the same spot adds nothing,
    // another rider's move leaves it alone.
    page.RunPageScript(PS::setMarkerMan(u"317000"_s, u"551050"_s, u"010'1"_s, u"직원A"_s));
    page.RunPageScript(PS::setMarkerMan(u"317000"_s, u"551050"_s, u"010'1"_s, u"직원A"_s));
    page.RunPageScript(PS::setMarkerMan(u"1"_s, u"1"_s, u"010-2"_s, u"직원B"_s));
    trail = host.EvalJson(u"window.__trail()"_s).toObject();
    ASSERT_EQ(trail.value(u"points"_s).toArray().size(), 4);
    EXPECT_EQ(trail.value(u"points"_s).toArray().at(3).toArray().at(0).toInt(), 317000);

    // Another rider's trail takes its place; an empty one draws no line.
    page.RunPageScript(PS::setTrail(u"010-2"_s, QString()));
    trail = host.EvalJson(u"window.__trail()"_s).toObject();
    EXPECT_EQ(trail.value(u"phone"_s).toString(), u"010-2"_s);
    EXPECT_TRUE(trail.value(u"points"_s).toArray().isEmpty());
    EXPECT_TRUE(trail.value(u"stops"_s).toArray().isEmpty());
    page.RunPageScript(PS::clearTrail());
    EXPECT_TRUE(host.EvalJson(u"window.__trail()"_s).isNull());
}

// A replay hides the live riders and draws the day's; the live moves that
// come meanwhile are kept, and at the end every live rider shows where it
// is now.
TEST_F(ReferencePage, ReplayHidesTheLiveRidersAndKeepsTheirMoves)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerMan(u"316900"_s, u"550950"_s, u"010-1"_s, u"직원A"_s));
    page.RunPageScript(PS::showReplay(u"316000|0|"_s, u"550000|0|"_s, u"010-1|010-2|"_s, u"직원A|직원B|"_s));
    QJsonObject replay = host.EvalJson(u"window.__replay()"_s).toObject();
    EXPECT_TRUE(replay.value(u"on"_s).toBool());
    EXPECT_TRUE(replay.value(u"liveHidden"_s).toBool());
    const QJsonArray riders = replay.value(u"riders"_s).toArray();
    ASSERT_EQ(riders.size(), 1); // "0" is no position
    EXPECT_EQ(riders.at(0).toObject().value(u"x"_s).toInt(), 316000);
    EXPECT_EQ(riders.at(0).toObject().value(u"name"_s).toString(), u"직원A"_s);
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(u"window.__replay().drawn"_s).toInt() > 0; }));

    // Live reports meanwhile: taken, not shown.
    page.RunPageScript(PS::setMarkerMan(u"317000"_s, u"551000"_s, u"010-1"_s, u"직원A"_s));
    page.RunPageScript(PS::setMarkerMan(u"317100"_s, u"551100"_s, u"010-3"_s, u"직원C"_s));
    EXPECT_TRUE(host.EvalJson(u"window.__replay()"_s).toObject().value(u"liveHidden"_s).toBool());

    page.RunPageScript(PS::endReplay());
    replay = host.EvalJson(u"window.__replay()"_s).toObject();
    EXPECT_FALSE(replay.value(u"on"_s).toBool());
    EXPECT_FALSE(replay.value(u"liveHidden"_s).toBool());
    const QJsonArray live = host.EvalJson(u"window.__markers()"_s).toArray();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live.at(0).toObject().value(u"x"_s).toInt(), 317000);
    EXPECT_EQ(live.at(1).toObject().value(u"phone"_s).toString(), u"010-3"_s);
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(u"window.__markers().every(function(m){return m.shownX===m.x&&m.shownY===m.y;})"_s)
            .toBool();
    }));
}

TEST_F(ReferencePage, KeysZoomAndRightClickMovesTheCentre)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setPointCenterCompact(u"316885"_s, u"550917"_s));
    page.FocusMap();
    QWidget *input = page.WB1()->focusProxy();
    ASSERT_NE(input, nullptr);
    const auto zoom = [&] { return host.EvalJson(u"window.__view().zoom"_s).toInt(); };
    const int start = zoom();

    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &up);
    EXPECT_TRUE(WaitUntil([&] { return zoom() == start + 1; }));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &down);
    QCoreApplication::sendEvent(input, &down);
    EXPECT_TRUE(WaitUntil([&] { return zoom() == start - 1; }));
    const std::optional<PageCentre> kept = page.ReadPageCentre();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->x, u"316885"_s);
    EXPECT_EQ(kept->y, u"550917"_s);

    // 100 px right of and 50 px above the middle of the view.
    const int z = zoom();
    const double unitsPerPixel = std::pow(2.0, -z);
    const QPoint middle(input->width() / 2, input->height() / 2);
    const QPoint at = middle + QPoint(100, -50);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, input->mapToGlobal(at), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &click);
    }
    const double wantX = 316885 + 100 * unitsPerPixel;
    const double wantY = 550917 + 50 * unitsPerPixel;
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonObject v = host.EvalJson(u"window.__view()"_s).toObject();
        return std::abs(v.value(u"x"_s).toDouble() - wantX) <= unitsPerPixel &&
               std::abs(v.value(u"y"_s).toDouble() - wantY) <= unitsPerPixel;
    })) << qPrintable(QString::fromUtf8(QJsonDocument(host.EvalJson(u"window.__view()"_s).toObject())
                                            .toJson()));

    // A left double click zooms in.
    const int before = zoom();
    host.Eval(u"(function(){var m=document.getElementById('map');var r=m.getBoundingClientRect();"
              "m.dispatchEvent(new MouseEvent('dblclick',{bubbles:true,cancelable:true,"
              "clientX:r.left+r.width/2,clientY:r.top+r.height/2}));})()"_s);
    EXPECT_TRUE(WaitUntil([&] { return zoom() == before + 1; }));
    EXPECT_FALSE(AnyDialogShown());
}

// Every function of the page's list is on the window of the page we ship.
TEST_F(ReferencePage, PutsEveryListedFunctionOnTheWindow)
{
    EXPECT_EQ(host.EvalJson(u"window.__listedMissing()"_s).toArray(), QJsonArray());
}

// Riders waiting at the shop share a badge, which never covers the shop;
// the rider chosen among them leaves the badge and is drawn above it.
TEST_F(ReferencePage, TheShopAndTheChosenRiderStayAboveTheBadges)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerHouse(u"316885"_s, u"550917"_s, u"shop01"_s, u"샘플상사"_s));
    for (int i = 0; i < 5; ++i)
        page.RunPageScript(PS::setMarkerMan(QString::number(316885 + i), u"550917"_s,
                                            u"0100"_s + QString::number(i), u"대기"_s + QString::number(i)));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(u"window.__clusters()"_s).toInt() == 1; }));
    EXPECT_EQ(host.Eval(u"window.__topAt(316885, 550917)"_s).toString(), u"shop"_s);

    host.Eval(u"window.__select(2)"_s);
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonArray g = host.EvalJson(u"window.__grouping()"_s).toArray();
        return g.size() == 1 && g.at(0).toObject().value(u"count"_s).toInt() == 4;
    }));
    const std::map<QString, QJsonObject> m = [&] {
        std::map<QString, QJsonObject> byPhone;
        for (const QJsonValue &v : host.EvalJson(u"window.__markers()"_s).toArray())
            byPhone[v.toObject().value(u"phone"_s).toString()] = v.toObject();
        return byPhone;
    }();
    EXPECT_TRUE(m.at(u"01002"_s).value(u"single"_s).toBool());
    EXPECT_FALSE(m.at(u"01001"_s).value(u"single"_s).toBool());
    // Where the chosen rider stands, at the shop, the rider is on top.
    EXPECT_TRUE(
        WaitUntil([&] { return host.Eval(u"window.__topAt(316887, 550917)"_s).toString() == u"chosen"_s; }));
    EXPECT_TRUE(WaitUntil([&] {
        host.Eval(u"window.__placeLabels()"_s);
        return host.EvalJson(u"window.__markers()[2].nameShown"_s).toBool();
    }));

    // Unchosen, it goes back into the badge, and the shop is on top again.
    host.Eval(u"window.__select(-1)"_s);
    EXPECT_TRUE(
        WaitUntil([&] { return host.Eval(u"window.__topAt(316887, 550917)"_s).toString() == u"shop"_s; }));
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonArray g = host.EvalJson(u"window.__grouping()"_s).toArray();
        return g.size() == 1 && g.at(0).toObject().value(u"count"_s).toInt() == 5;
    }));
}

// A replay is drawn as the live riders are, badges and names included, and
// hides the live trail until it ends.
TEST_F(ReferencePage, AReplayHasBadgesAndNamesAndHidesTheTrail)
{
    WebMapPage &page = *host.page;
    const qint64 t0 = 1700000000;
    page.RunPageScript(PS::setMarkerMan(u"316900"_s, u"550950"_s, u"010-1"_s, u"직원A"_s));
    page.RunPageScript(
        PS::setTrail(u"010-1"_s, u"%1,316885,550917|%2,316900,550950,240|"_s.arg(t0).arg(t0 + 30)));
    ASSERT_TRUE(host.EvalJson(u"window.__trail().shown"_s).toBool());

    page.RunPageScript(PS::showReplay(u"316000|316001|316002|317000|"_s, u"550000|550000|550000|551000|"_s,
                                      u"a|b|c|d|"_s, u"갑|을|병|정|"_s));
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(u"window.__clusters()"_s).toInt() == 1; }));
    const QJsonObject trail = host.EvalJson(u"window.__trail()"_s).toObject();
    EXPECT_FALSE(trail.value(u"shown"_s).toBool());
    EXPECT_FALSE(trail.value(u"stops"_s).toArray().at(0).toObject().value(u"shown"_s).toBool());
    EXPECT_TRUE(WaitUntil([&] {
        host.Eval(u"window.__placeLabels()"_s);
        const QJsonArray shown = host.EvalJson(u"window.__shown()"_s).toArray();
        return shown.size() == 4 && shown.at(3).toObject().value(u"nameShown"_s).toBool() &&
               shown.at(3).toObject().value(u"label"_s).toString() == u"정"_s;
    }));

    page.RunPageScript(PS::endReplay());
    EXPECT_TRUE(host.EvalJson(u"window.__trail().shown"_s).toBool());
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(u"window.__clusters()"_s).toInt() == 0; }));
    EXPECT_EQ(host.EvalJson(u"window.__shown()"_s).toArray().size(), 1);
}

// A trail breaks where the rider was silent longer than a rider may be
// before it counts as gone quiet: no line across a silence.
TEST_F(ReferencePage, ATrailBreaksAcrossASilence)
{
    const qint64 t0 = 1700000000;
    host.page->RunPageScript(PS::setTrail(
        u"010-1"_s, u"%1,316885,550917|%2,316900,550950|%3,317900,551950|%4,317910,551960|"_s.arg(t0)
                        .arg(t0 + 60)
                        .arg(t0 + 60 + 3600)
                        .arg(t0 + 60 + 3630)));
    const QJsonObject trail = host.EvalJson(u"window.__trail()"_s).toObject();
    EXPECT_EQ(trail.value(u"runs"_s).toInt(), 2);
    EXPECT_EQ(trail.value(u"points"_s).toArray().size(), 4);
}

// The page's errors reach the log once each; what the page no longer keeps
// is counted; a page without a count logs nothing.
TEST_F(ReferencePage, PageErrorsAreLoggedOnceEach)
{
    QStringList log;
    host.page->setLog([&](const QString &line) { log << line; });
    const auto throwErrors = [&](int from, int count) {
        // From scripts of the page itself: the engine hides the message of an
        // error thrown by a script from outside it.
        host.Eval(
            u"for(var i=%1;i<%2;i++){var s=document.createElement('script');"
            "s.textContent='throw new Error(\\'boom '+i+'\\')';document.head.appendChild(s);}"_s.arg(from)
                .arg(from + count));
        EXPECT_TRUE(
            WaitUntil([&] { return host.EvalJson(u"window.__errors().count"_s).toInt() == from + count; }));
    };
    throwErrors(0, 2);
    host.page->CheckPageErrors();
    host.Eval(u"0"_s); // after the read's answer
    ASSERT_EQ(log.size(), 2) << qPrintable(log.join(u'\n'));
    EXPECT_EQ(log.at(0), u"Map page error: Uncaught Error: boom 0 (index.html:1)"_s)
        << qPrintable(log.join(u'\n'));
    host.page->CheckPageErrors();
    host.Eval(u"0"_s);
    EXPECT_EQ(log.size(), 2);

    throwErrors(2, 25); // the page keeps the last 20
    host.page->CheckPageErrors();
    host.Eval(u"0"_s);
    ASSERT_EQ(log.size(), 2 + 1 + 20) << qPrintable(log.join(u'\n'));
    EXPECT_EQ(log.at(2), u"Map page: 5 more errors, not kept by the page"_s);
    EXPECT_TRUE(log.at(3).contains(u"boom 7 "_s)) << qPrintable(log.join(u'\n'));

    TempPage plain(kLogScript + u"<input><input>"_s);
    ASSERT_TRUE(host.Load(plain.url()));
    host.Eval(u"setTimeout(function(){throw new Error('not counted');},0)"_s);
    host.page->CheckPageErrors();
    host.Eval(u"0"_s);
    EXPECT_EQ(log.size(), 23);
}

// The night look reaches what the page draws itself and the riders' names,
// and the day look comes back as it was.
TEST_F(ReferencePage, TheNightLookReachesTheTrailTheCrossAndTheNames)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerMan(u"316900"_s, u"550950"_s, u"010-1"_s, u"직원A"_s));
    page.RunPageScript(PS::setTrail(u"010-1"_s, u"1700000000,316885,550917|1700000030,316900,550950|"_s));
    const auto looks = [&] {
        host.Eval(u"window.__placeLabels()"_s);
        return host
            .EvalJson(u"[window.__trail().colour,"
                      "getComputedStyle(document.querySelector('.centre-cross'),'::before').backgroundColor,"
                      "getComputedStyle(document.querySelector('.staff-label')).backgroundColor]"_s)
            .toArray();
    };
    page.RunPageScript(PS::setTheme(u"night"_s));
    EXPECT_EQ(looks(), (QJsonArray{u"#ff6fa0"_s, u"rgb(200, 206, 214)"_s, u"rgba(236, 236, 236, 0.92)"_s}));
    page.RunPageScript(PS::setTheme(u"day"_s));
    EXPECT_EQ(looks(), (QJsonArray{u"#d6336c"_s, u"rgba(0, 0, 0, 0.45)"_s, u"rgba(255, 255, 255, 0.8)"_s}));
}

// The page asks its server only for what a server publishes of its npm
// folder (Leaflet's built files and the spatial index's), and groups riders
// with them.
TEST(WebMapPageFiles, ThePageLoadsOnlyThePublishedPackageFiles)
{
    PageServer server(QStringLiteral(RT_WEB_MAP_DIR));
    MapHost host;
    ASSERT_TRUE(host.Load(server.url(u"index.html"_s)));
    host.page->RunPageScript(PS::setAllMarkerMan(u"316885|316886|316887|"_s, u"550917|550917|550917|"_s,
                                                 u"a|b|c|"_s, u"갑|을|병|"_s));
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(u"document.querySelectorAll('.rider-cluster:not([hidden])').length"_s).toInt() == 1;
    })) << qPrintable(server.requested.join(u' '));
    for (const QString &path : server.requested) {
        const bool published = !path.startsWith(u"node_modules/"_s) ||
                               path.startsWith(u"node_modules/leaflet/dist/"_s) ||
                               path == u"node_modules/kdbush/kdbush.min.js"_s;
        EXPECT_TRUE(published) << qPrintable(path);
    }
}

} // namespace
