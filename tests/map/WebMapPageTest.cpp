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
    return reference.url(QStringLiteral("index.html"));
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
        const bool ok = WaitUntil(
            [&] { return Eval(QStringLiteral("window.__hooksReady===true")).toBool(); });
        // What stopped the page, from its own count of errors.
        EXPECT_TRUE(ok) << qPrintable(Eval(QStringLiteral("JSON.stringify(window.pageErrors)")).toString());
        return ok;
    }

    QJsonValue EvalJson(const QString &expression)
    {
        const QString text =
            Eval(QStringLiteral("JSON.stringify(") + expression + QStringLiteral(")")).toString();
        return QJsonDocument::fromJson(QStringLiteral("[").append(text).append(QStringLiteral("]")).toUtf8())
            .array()
            .at(0);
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
        file.write((QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>") +
                    body + QStringLiteral("</body></html>"))
                       .toUtf8());
    }
    QString url() const { return server.url(QStringLiteral("page.html")); }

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
    host->page->RunPageScript(PS::setPointCenterCompact(QStringLiteral("1"), QStringLiteral("2")));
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
    const QString url = QStringLiteral("http://127.0.0.1:%1/map.html").arg(ClosedPort());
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
    TempPage file(kLogScript + QStringLiteral("<input><input>"));
    MapHost host;
    ASSERT_TRUE(host.Load(file.url()));
    g_jsMessages.clear();

    const QStringList statements = {
        QStringLiteral("noSuchFunction( 'x', 'y' );"),
        QStringLiteral("mark('a');"),
        QStringLiteral("boom();"),
        QStringLiteral("mark('b');"),
        QStringLiteral("mark('c'"), // syntax error
        QStringLiteral("mark('d');"),
        QStringLiteral("mark('e'); // note"), // not a plain call: runs on its own
        QStringLiteral("window.noSuch.prop = 1;"),
        QStringLiteral("mark('f');"),
        PS::setMarkerHouse(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("shop01"),
                           QStringLiteral("상사")), // this page has no map
        QStringLiteral("mark('g');"),
    };
    for (const QString &s : statements)
        host.page->RunPageScript(s);
    EXPECT_EQ(host.Eval(QStringLiteral("window.__log.join()")).toString(), QStringLiteral("a,b,d,e,f,g"));
    EXPECT_FALSE(AnyDialogShown());
    EXPECT_TRUE(g_jsMessages.isEmpty()) << qPrintable(g_jsMessages.join(u'\n'));
}

// A page from the server that predates trails: the trail's calls do nothing
// there, quietly, the statements around them run, and asking the page tells
// the monitor that it has no trails (asked while loading: answered after).
TEST(WebMapPage, APageWithoutTrailsRunsTheirCallsAsNothing)
{
    TempPage file(kLogScript + QStringLiteral("<input><input>"));
    MapHost host;
    std::optional<bool> hasTrails;
    host.page->ShowAndNavigate(file.url());
    host.page->HasFunction(QStringLiteral("setTrail"), [&](bool has) { hasTrails = has; });
    ASSERT_TRUE(WaitUntil([&] { return host.page->isLoaded(); }));
    g_jsMessages.clear();
    host.page->RunPageScript(QStringLiteral("mark('a');"));
    host.page->RunPageScript(PS::setTrail(QStringLiteral("010"), QStringLiteral("1,2,3|")));
    host.page->RunPageScript(QStringLiteral("mark('b');"));
    host.page->RunPageScript(PS::clearTrail());
    host.page->RunPageScript(QStringLiteral("mark('c');"));
    EXPECT_EQ(host.Eval(QStringLiteral("window.__log.join()")).toString(), QStringLiteral("a,b,c"));
    ASSERT_TRUE(WaitUntil([&] { return hasTrails.has_value(); }));
    EXPECT_FALSE(*hasTrails);

    std::optional<bool> hasMark;
    host.page->HasFunction(QStringLiteral("mark"), [&](bool has) { hasMark = has; });
    ASSERT_TRUE(WaitUntil([&] { return hasMark.has_value(); }));
    EXPECT_TRUE(*hasMark);
    // Only a plain name is asked about; anything else is never answered.
    bool answered = false;
    host.page->HasFunction(QStringLiteral("mark||alert"), [&](bool) { answered = true; });
    host.Eval(QStringLiteral("1"));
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
    const QByteArray body = (QStringLiteral("<!DOCTYPE html><html><body><input><input>") + kLogScript +
                             QStringLiteral("</body></html>"))
                                .toUtf8();
    int pageRequests = 0;
    server.respond = [&](const test::HttpRequest &request) {
        const bool isPage = request.target == "/map.html";
        if (isPage && ++pageRequests == 1) {
            // A link message handled while the page loads.
            host.page->RunPageScript(QStringLiteral("mark('n1');"));
            host.page->RunPageScript(QStringLiteral("mark('n2');"));
        }
        return isPage ? test::HttpAnswer{200, body} : test::HttpAnswer{404, {}};
    };

    host.page->ShowAndNavigate(server.url(QStringLiteral("/map.html")));
    host.page->RunPageScript(QStringLiteral("mark('a');"));
    EXPECT_EQ(pageRequests, 0); // returned without waiting for the page
    ASSERT_TRUE(WaitUntil([&] { return host.page->isLoaded(); }));
    host.page->RunPageScript(QStringLiteral("mark('b');"));
    EXPECT_EQ(host.Eval(QStringLiteral("window.__log.join()")).toString(), QStringLiteral("a,n1,n2,b"));
}

// The window closes while the page still loads and statements wait for it.
TEST(WebMapPage, ClosingWhileThePageLoadsLeavesNothingBehind)
{
    auto host = std::make_unique<MapHost>();
    QTcpServer server; // answers nothing: the page stays loading
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    host->page->ShowAndNavigate(QStringLiteral("http://127.0.0.1:%1/map.html").arg(server.serverPort()));
    host->page->RunPageScript(PS::getPointCenter1());
    EXPECT_FALSE(host->page->ReadPageCentre().has_value());
    host.reset();
    QCoreApplication::processEvents();
}

// A page that never finishes loading is given up after the load limit: what
// waited for it is dropped, and so is what comes later, without any wait.
TEST(WebMapPage, APageThatNeverLoadsIsGivenUpOnce)
{
    TempPage file(kLogScript + QStringLiteral("<input><input><script src=\"never.js\"></script>"));
    file.server.hang << QStringLiteral("never.js");
    MapHost host;
    host.page->setLoadLimit(500);
    host.page->ShowAndNavigate(file.url());
    host.page->RunPageScript(QStringLiteral("mark('a');"));
    ASSERT_TRUE(WaitUntil([&] { return file.server.requested.contains(QStringLiteral("never.js")); }));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil([&] { return clock.elapsed() > 1000; }));
    host.page->RunPageScript(QStringLiteral("mark('b');"));
    EXPECT_FALSE(host.page->ReadPageCentre().has_value());
    EXPECT_FALSE(host.page->isLoaded());
    EXPECT_EQ(host.Eval(QStringLiteral("String(window.__log.length)")).toString(), QStringLiteral("0"));
}

// Only web addresses load as the map page. A local file could read this
// computer's files and hand them to the tracking server in the centre.
TEST(WebMapPage, OnlyHttpAndHttpsAddressesLoad)
{
    QTemporaryDir dir;
    QFile local(dir.filePath(QStringLiteral("map.html")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("<input value=\"1\"><input value=\"2\">");
    local.close();
    TempPage web(QStringLiteral("<input value=\"1\"><input value=\"2\">"));

    const struct {
        QString url;
        bool loads;
    } cases[] = {
        {QUrl::fromLocalFile(local.fileName()).toString(), false},
        {local.fileName(), false}, // a bare path is a local file too
        {QStringLiteral("data:text/html,<input value=1><input value=2>"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ftp://127.0.0.1/map.html"), false},
        {web.url(), true},
        {web.url().replace(QStringLiteral("http:"), QStringLiteral("HTTP:")), true},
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
        session.MemberId = QStringLiteral("shop01");
        session.SignedIn = true;
    }

    int storedRows()
    {
        Query q(dm.db());
        q.Prepare(QStringLiteral("SELECT COUNT(*) FROM OFFICEMAN"), {});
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
                             .codePage = QStringLiteral("CP949"),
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
        {"a script that never loads", QStringLiteral("<input><input><script src=\"never.js\"></script>"),
         false},
        {"dialogs while loading",
         QStringLiteral("<input><input><script>alert('stop');window.__c=confirm('go on?');"
                        "window.__p=prompt('name','x');</script>"),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempPage file(kLogScript +
                      QStringLiteral("<script>function setMarkerMan(x,y,p,n){mark(p);}</script>") + c.body);
        file.server.hang << QStringLiteral("never.js");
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
        f.link.Start(QStringLiteral("127.0.0.1"), tracking.port());
        ASSERT_TRUE(tracking.accept());
        ASSERT_FALSE(tracking.readLine().isEmpty()); // CONN
        QByteArray reports;
        for (int i = 1; i <= 6; ++i)
            reports += QStringLiteral("ZM0001||0101111000%1|rider|31688%1|55091%1|1\n").arg(i).toLatin1();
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
            EXPECT_EQ(
                f.host.Eval(QStringLiteral("window.__log.join()")).toString(),
                QStringLiteral("01011110001,01011110002,01011110003,01011110004,01011110005,01011110006"));
            EXPECT_EQ(f.host.Eval(QStringLiteral("String(window.__c)+','+String(window.__p)")).toString(),
                      QStringLiteral("false,null"));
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
        {"no input element", QStringLiteral("<p>map</p>"), std::nullopt},
        {"one input element", QStringLiteral("<input value=\"5\">"), std::nullopt},
        {"two inputs, no getPointCenter2: values as they stand, untrimmed",
         QStringLiteral("<input value=\"12\"><input value=\" 34 \">"),
         PageCentre{QStringLiteral("12"), QStringLiteral(" 34 ")}},
        {"two empty inputs", QStringLiteral("<input><input type=\"hidden\">"),
         PageCentre{QString(), QString()}},
        {"getPointCenter2 fills them first",
         QStringLiteral(
             "<input><input><script>function getPointCenter2(){var l=document.getElementsByTagName('input');"
             "l[0].value='316885';l[1].value='550917';}</script>"),
         PageCentre{QStringLiteral("316885"), QStringLiteral("550917")}},
        {"getPointCenter2 throws: the read goes on",
         QStringLiteral(
             "<input value=\"7\"><input value=\"8\"><script>function getPointCenter2(){throw 1;}</script>"),
         PageCentre{QStringLiteral("7"), QStringLiteral("8")}},
        {"other controls do not count, inputs anywhere do",
         QStringLiteral(
             "<textarea>1</textarea><select><option>2</option></select><div><input value=\"x\"></div>"
             "<p><input value=\"y\"><input value=\"z\"></p>"),
         PageCentre{QStringLiteral("x"), QStringLiteral("y")}},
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
    TempPage file(
        QStringLiteral("<input><input><script>var busy=true;function getPointCenter2(){"
                       "var l=document.getElementsByTagName('input');if(busy){busy=false;"
                       "var end=Date.now()+6000;while(Date.now()<end){}}l[0].value='11';l[1].value='22';}"
                       "</script>"));
    LinkBesidePage f;
    rt::test::TrackingServer tracking;
    ASSERT_TRUE(f.host.Load(file.url()));
    f.link.Start(QStringLiteral("127.0.0.1"), tracking.port());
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
    EXPECT_EQ(f.host.Eval(QStringLiteral("6*7")), QVariant(42));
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
    TempPage file(QStringLiteral("<p>map</p>"));
    {
        MapHost host;
        ASSERT_TRUE(host.Load(file.url()));
        EXPECT_EQ(AskWithin(*host.page->WB1()->page(), QStringLiteral("6*7"), 20000), QVariant(42));
    }
    const struct {
        const char *what;
        bool destroyPage; // otherwise the answer comes once the page is free
    } cases[] = {{"answered late", false}, {"page destroyed first", true}};
    for (const auto &c : cases) {
        MapHost host;
        ASSERT_TRUE(host.Load(file.url())) << c.what;
        QWebEnginePage &page = *host.page->WB1()->page();
        page.runJavaScript(QStringLiteral("var end=Date.now()+2000;while(Date.now()<end){}"));
        EXPECT_FALSE(AskWithin(page, QStringLiteral("6*7"), 100).has_value()) << c.what;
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
    page.RunPageScript(PS::setMarkerHouse(QStringLiteral("316885"), QStringLiteral("550917"),
                                          QStringLiteral("shop01"), QStringLiteral("샘플상사")));
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316900"), QStringLiteral("550950"),
                                        QStringLiteral("01012345678"), QStringLiteral("직원A")));
    // Two staff from a list: entries end in "|"; the "0" entry has no position.
    page.RunPageScript(PS::setAllMarkerMan(
        QStringLiteral("317000|0|316000|"), QStringLiteral("551000|0|550000|"),
        QStringLiteral("01011112222|01033334444|01012345678|"), QStringLiteral("직원B|직원C|직원A2|")));

    const QJsonObject house = host.EvalJson(QStringLiteral("window.__house()")).toObject();
    EXPECT_EQ(house.value(QStringLiteral("x")).toInt(), 316885);
    EXPECT_EQ(house.value(QStringLiteral("y")).toInt(), 550917);
    EXPECT_EQ(house.value(QStringLiteral("id")).toString(), QStringLiteral("shop01"));
    EXPECT_EQ(house.value(QStringLiteral("label")).toString(), QStringLiteral("샘플상사"));

    const QJsonArray staff = host.EvalJson(QStringLiteral("window.__markers()")).toArray();
    ASSERT_EQ(staff.size(), 2);
    QJsonObject a = staff.at(0).toObject(), b = staff.at(1).toObject();
    if (a.value(QStringLiteral("phone")).toString() != QStringLiteral("01012345678"))
        std::swap(a, b);
    EXPECT_EQ(a.value(QStringLiteral("phone")).toString(), QStringLiteral("01012345678"));
    EXPECT_EQ(a.value(QStringLiteral("name")).toString(),
              QStringLiteral("직원A2")); // moved and renamed by the list
    EXPECT_EQ(a.value(QStringLiteral("x")).toInt(), 316000);
    EXPECT_EQ(b.value(QStringLiteral("phone")).toString(), QStringLiteral("01011112222"));
    EXPECT_EQ(b.value(QStringLiteral("name")).toString(), QStringLiteral("직원B"));
    EXPECT_EQ(b.value(QStringLiteral("y")).toInt(), 551000);

    // Moves reach the screen at the next frame.
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(QStringLiteral(
                "window.__markers().every(function(m){return m.shownX===m.x&&m.shownY===m.y;})"))
            .toBool();
    }));

    // The office is a marker of its own; each rider's icon is drawn by the
    // riders' layer at its spot (8 px left of its middle is the blue of the
    // badge), and nothing between them.
    EXPECT_EQ(host.Eval(QStringLiteral("document.querySelectorAll('.house-marker').length")).toInt(), 1);
    const auto pixel = [&](const QString &args) {
        return host.EvalJson(QStringLiteral("window.__pixel(") + args + QStringLiteral(")")).toArray();
    };
    for (const QString &at : {QStringLiteral("316000,550000,-8,0"), QStringLiteral("317000,551000,-8,0")}) {
        const QJsonArray rgba = pixel(at);
        EXPECT_GT(rgba.at(3).toInt(), 200) << qPrintable(at);
        EXPECT_GT(rgba.at(2).toInt(), rgba.at(0).toInt() + 100) << qPrintable(at);
    }
    EXPECT_EQ(pixel(QStringLiteral("316500,550500")).at(3).toInt(), 0);
}

TEST_F(ReferencePage, RidersAtOneSpotShareABadgeThatListsThemAndNamesDoNotCover)
{
    WebMapPage &page = *host.page;
    // Three riders on the very same spot; a row of riders 100 units apart,
    // closer at the default zoom than their names are wide.
    for (int i = 0; i < 3; ++i)
        page.RunPageScript(PS::setMarkerMan(QStringLiteral("316885"), QStringLiteral("550917"),
                                            QStringLiteral("0100") + QString::number(i),
                                            QStringLiteral("같은곳") + QString::number(i)));
    for (int i = 0; i < 12; ++i)
        page.RunPageScript(PS::setMarkerMan(QString::number(316000 + 100 * i), QStringLiteral("550500"),
                                            QStringLiteral("0200") + QString::number(10 + i),
                                            QStringLiteral("줄지어선직원") + QString::number(i)));
    // Names are placed at the next frame, and again whenever the view
    // changes (the window is still being laid out here); placed now, for a
    // view that holds still.
    host.Eval(QStringLiteral(
        "new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"));
    host.Eval(QStringLiteral("window.__placeLabels()"));

    const auto markers = [&] {
        std::map<QString, QJsonObject> byPhone;
        for (const QJsonValue &v : host.EvalJson(QStringLiteral("window.__markers()")).toArray())
            byPhone[v.toObject().value(QStringLiteral("phone")).toString()] = v.toObject();
        return byPhone;
    };
    // The three of one spot share a badge once the riders are grouped.
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__clusters()")).toInt() == 1; }));
    host.Eval(QStringLiteral("window.__placeLabels()"));
    std::map<QString, QJsonObject> m = markers();
    ASSERT_EQ(m.size(), 15u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m[QStringLiteral("0100") + QString::number(i)].value(QStringLiteral("single")).toBool())
            << i;
    EXPECT_EQ(host.Eval(QStringLiteral("window.__clusters()")).toInt(), 1);
    int named = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(
            m[QStringLiteral("0200") + QString::number(10 + i)].value(QStringLiteral("single")).toBool())
            << i;
        named +=
            m[QStringLiteral("0200") + QString::number(10 + i)].value(QStringLiteral("nameShown")).toBool();
    }
    EXPECT_GE(named, 6); // below and above their badges
    const QJsonArray boxes = host.EvalJson(QStringLiteral("window.__labelBoxes()")).toArray();
    ASSERT_EQ(boxes.size(), named);
    for (qsizetype a = 0; a < boxes.size(); ++a) {
        for (qsizetype b = a + 1; b < boxes.size(); ++b) {
            const QJsonObject p = boxes[a].toObject(), q = boxes[b].toObject();
            const bool cover = p[QStringLiteral("x0")].toDouble() < q[QStringLiteral("x1")].toDouble() &&
                               q[QStringLiteral("x0")].toDouble() < p[QStringLiteral("x1")].toDouble() &&
                               p[QStringLiteral("y0")].toDouble() < q[QStringLiteral("y1")].toDouble() &&
                               q[QStringLiteral("y0")].toDouble() < p[QStringLiteral("y1")].toDouble();
            EXPECT_FALSE(cover) << p[QStringLiteral("phone")].toString().toStdString() << " and "
                                << q[QStringLiteral("phone")].toString().toStdString();
        }
    }

    // A click on the badge lists the riders of that spot, by name.
    host.Eval(QStringLiteral("document.querySelector('.rider-cluster:not([hidden])').click()"));
    EXPECT_FALSE(host.Eval(QStringLiteral("document.getElementById('cluster-list').hidden")).toBool());
    EXPECT_EQ(
        host.EvalJson(QStringLiteral("Array.from(document.querySelectorAll('#cluster-list-entries li')).map("
                                     "function(li){return li.textContent;})"))
            .toArray(),
        QJsonArray({QStringLiteral("같은곳001000"), QStringLiteral("같은곳101001"),
                    QStringLiteral("같은곳201002")}));
    EXPECT_EQ(
        host.Eval(QStringLiteral("document.getElementById('cluster-list-caption').textContent")).toString(),
        QStringLiteral("3명"));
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
         PS::setMarkerMan(QStringLiteral("316685"), QStringLiteral("550917"), QStringLiteral("0301"),
                          QStringLiteral("아주아주아주긴이름의직원입니다"))},
        {"larger font", PS::loadCenter(QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                                       QStringLiteral(""), QStringLiteral("40"), QStringLiteral(""))},
    };
    for (const auto &c : cases) {
        MapHost fresh;
        ASSERT_TRUE(fresh.LoadReference()) << c.what;
        WebMapPage &page = *fresh.page;
        // Two riders 200 units apart: their short names fit side by side.
        page.RunPageScript(PS::setMarkerMan(QStringLiteral("316685"), QStringLiteral("550917"),
                                            QStringLiteral("0301"), QStringLiteral("가")));
        page.RunPageScript(PS::setMarkerMan(QStringLiteral("316885"), QStringLiteral("550917"),
                                            QStringLiteral("0302"), QStringLiteral("나")));
        fresh.Eval(QStringLiteral(
            "new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"));
        fresh.Eval(QStringLiteral("window.__placeLabels()"));
        ASSERT_EQ(fresh.EvalJson(QStringLiteral("window.__labelBoxes()")).toArray().size(), 2) << c.what;

        page.RunPageScript(c.statement);
        fresh.Eval(QStringLiteral(
            "new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"));
        fresh.Eval(QStringLiteral("window.__placeLabels()"));
        const QJsonArray boxes = fresh.EvalJson(QStringLiteral("window.__labelBoxes()")).toArray();
        ASSERT_GE(boxes.size(), 1) << c.what;
        if (boxes.size() == 2) {
            const QJsonObject p = boxes[0].toObject(), q = boxes[1].toObject();
            EXPECT_FALSE(p[QStringLiteral("x0")].toDouble() < q[QStringLiteral("x1")].toDouble() &&
                         q[QStringLiteral("x0")].toDouble() < p[QStringLiteral("x1")].toDouble() &&
                         p[QStringLiteral("y0")].toDouble() < q[QStringLiteral("y1")].toDouble() &&
                         q[QStringLiteral("y0")].toDouble() < p[QStringLiteral("y1")].toDouble())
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
        page.RunPageScript(PS::setMarkerMan(QStringLiteral("316885"), QStringLiteral("550917"),
                                            QStringLiteral("0100") + QString::number(i),
                                            QStringLiteral("R")));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__clusters()")).toInt() == 1; }));
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("318885"), QStringLiteral("550917"),
                                        QStringLiteral("01000"), QStringLiteral("R")));
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("314885"), QStringLiteral("550917"),
                                        QStringLiteral("01001"), QStringLiteral("R")));
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(QStringLiteral("window.__clusters()===0&&window.__markers().every(function(m){"
                                 "return m.single&&m.shownX===m.x;})"))
            .toBool();
    }));
    // And a rider that comes back joins the one still there.
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316885"), QStringLiteral("550917"),
                                        QStringLiteral("01000"), QStringLiteral("R")));
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(QStringLiteral(
                "window.__clusters()===1&&window.__markers().filter(function(m){return m.single;})"
                ".length===1"))
            .toBool();
    }));
}

// Riders are grouped again only after a position or the zoom changed, not
// while the page stands still.
TEST_F(ReferencePage, GroupingRunsOnlyAfterAChange)
{
    WebMapPage &page = *host.page;
    for (int i = 0; i < 3; ++i)
        page.RunPageScript(PS::setMarkerMan(QStringLiteral("316885"), QStringLiteral("550917"),
                                            QStringLiteral("0100") + QString::number(i),
                                            QStringLiteral("R")));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__clusters()")).toInt() == 1; }));
    const auto passes = [&] { return host.Eval(QStringLiteral("window.__groupings()")).toInt(); };
    // Still, and given the same position again, for over four times the
    // pause between two groupings: no grouping runs.
    const int settled = passes();
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316885"), QStringLiteral("550917"),
                                        QStringLiteral("01000"), QStringLiteral("R")));
    QElapsedTimer still;
    still.start();
    WaitUntil([&] { return still.elapsed() > 1200; });
    EXPECT_EQ(passes(), settled);

    // A move is a change, and so is a zoom.
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316886"), QStringLiteral("550917"),
                                        QStringLiteral("01001"), QStringLiteral("R")));
    ASSERT_TRUE(WaitUntil([&] { return passes() == settled + 1; }));
    page.RunPageScript(
        QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown',{key:'ArrowDown'}))"));
    EXPECT_TRUE(WaitUntil([&] { return passes() == settled + 2; }));
    EXPECT_EQ(host.Eval(QStringLiteral("window.__clusters()")).toInt(), 1);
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
        phones += QStringLiteral("0100000%1|").arg(i, 4, 10, QLatin1Char('0'));
        names += QStringLiteral("R%1|").arg(i);
    }
    page.RunPageScript(PS::setAllMarkerMan(xs, ys, phones, names));
    ASSERT_TRUE(
        WaitUntil([&] { return host.Eval(QStringLiteral("window.__markers().length")).toInt() == 300; }));
    for (int i = 0; i < 300; ++i)
        page.RunPageScript(PS::setMarkerMan(QString::number(316000 + 5 * i), QStringLiteral("551000"),
                                            QStringLiteral("0100000%1").arg(i, 4, 10, QLatin1Char('0')),
                                            QStringLiteral("R%1").arg(i)));
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(QStringLiteral("window.__markers().every(function(m){return m.shownX===m.x&&m.shownY===m.y"
                                 "&&m.y===551000;})"))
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
    host.Eval(QStringLiteral(
        "(function(){var real=window.setMarkerMan;window.__moves=[];"
        "window.setMarkerMan=function(x,y,p,n){window.__moves.push(p+':'+x);return real(x,y,p,n);};})()"));
    const auto move = [&](const QString &phone, const QString &x) {
        page.MoveRider(phone, PS::setMarkerMan(x, QStringLiteral("551000"), phone, QStringLiteral("R")));
    };
    const auto moves = [&] {
        QStringList out;
        for (const QJsonValue &v : host.EvalJson(QStringLiteral("window.__moves")).toArray())
            out << v.toString();
        return out;
    };
    const auto settle = [] {
        QEventLoop loop;
        QTimer::singleShot(3 * WebMapPage::MoveFlushMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
    move(QStringLiteral("010A"), QStringLiteral("316001"));
    move(QStringLiteral("010B"), QStringLiteral("316002"));
    move(QStringLiteral("010A"), QStringLiteral("316003"));
    ASSERT_TRUE(WaitUntil([&] { return moves().size() >= 2; }));
    EXPECT_EQ(moves(), (QStringList{QStringLiteral("010A:316003"), QStringLiteral("010B:316002")}));

    move(QStringLiteral("010A"), QStringLiteral("316003")); // as the page has it
    move(QStringLiteral("010B"), QStringLiteral("316009"));
    move(QStringLiteral("010B"), QStringLiteral("316002")); // back where the page has it: sent once
    settle();
    EXPECT_EQ(moves(), (QStringList{QStringLiteral("010A:316003"), QStringLiteral("010B:316002"),
                                    QStringLiteral("010B:316002")}));

    move(QStringLiteral("010C"), QStringLiteral("316004"));
    page.RunPageScript(QStringLiteral("window.__moves.push('other')"));
    move(QStringLiteral("010A"), QStringLiteral("316003")); // unchanged, but after another statement
    settle();
    EXPECT_EQ(moves(), (QStringList{QStringLiteral("010A:316003"), QStringLiteral("010B:316002"),
                                    QStringLiteral("010B:316002"), QStringLiteral("010C:316004"),
                                    QStringLiteral("other"), QStringLiteral("010A:316003")}));
    const QJsonArray markers = host.EvalJson(QStringLiteral("window.__markers()")).toArray();
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers.at(0).toObject().value(QStringLiteral("x")).toInt(), 316003);
}

// Without WebGL a frame redraws only the places that changed (each moved
// rider's old and new box, with the riders overlapping them): after moves
// over and out from under neighbours, a selection, a move out of view and a
// replay shown and ended in their place, the layer is exactly what drawing
// every rider anew gives.
TEST_F(ReferencePage, FramesThatDrawOnlyTheChangedPlacesLookLikeAWholeRedraw)
{
    if (host.Eval(QStringLiteral("window.__renderer")).toString() != QStringLiteral("2d"))
        GTEST_SKIP() << "the engine draws with WebGL here";
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setPointCenterCompact(QStringLiteral("316000"), QStringLiteral("551000")));
    const auto frame = [&] {
        // The grouping comes back from its worker a while after a change and
        // may put riders in a badge: it has to be done with them first.
        const auto passes = [&] { return host.Eval(QStringLiteral("window.__groupings()")).toInt(); };
        for (int seen = -1; seen != passes();) {
            seen = passes();
            QElapsedTimer still;
            still.start();
            WaitUntil([&] { return still.elapsed() > 600; });
        }
        // Two frames: the first may be the one already asked for.
        host.Eval(QStringLiteral(
            "new Promise(function(r){requestAnimationFrame(function(){requestAnimationFrame(r);});})"));
    };
    const auto man = [&](int x, int y, const QString &phone) {
        page.RunPageScript(PS::setMarkerMan(QString::number(x), QString::number(y), phone, phone));
    };
    for (int i = 0; i < 6; ++i)
        man(316000 + 3 * i, 551000 + 2 * i, QStringLiteral("0102000%1").arg(i));
    frame();
    EXPECT_EQ(host.Eval(QStringLiteral("window.__patchedPixelsOff()")).toInt(), 0);
    const struct {
        const char *what;
        std::function<void()> step;
    } steps[] = {
        {"a rider over its neighbours", [&] { man(316008, 551004, QStringLiteral("01020000")); }},
        {"a rider out from under them", [&] { man(316040, 551030, QStringLiteral("01020003")); }},
        {"several in one frame",
         [&] {
             man(316001, 551001, QStringLiteral("01020001"));
             man(316002, 551001, QStringLiteral("01020002"));
         }},
        {"a rider out of view", [&] { man(300000, 540000, QStringLiteral("01020004")); }},
        {"a rider selected with a click",
         [&] {
             host.Eval(QStringLiteral(
                 "(function(){var p=window.__point(316015,551010);var m=document.getElementById('map');"
                 "var r=m.getBoundingClientRect();m.dispatchEvent(new MouseEvent('click',{bubbles:true,"
                 "cancelable:true,clientX:r.left+p.x,clientY:r.top+p.y}));})()"));
         }},
        // The replay's riders take the layer in the live riders' place:
        // none of the live ones may stay drawn, and they come back whole.
        {"a replay shown",
         [&] {
             page.RunPageScript(PS::showReplay(QStringLiteral("316020|316030|"),
                                               QStringLiteral("551020|551000|"),
                                               QStringLiteral("01020000|01020009|"), QStringLiteral("a|b|")));
         }},
        {"a replay ended", [&] { page.RunPageScript(PS::endReplay()); }},
    };
    for (const auto &s : steps) {
        s.step();
        frame();
        EXPECT_EQ(host.Eval(QStringLiteral("window.__patchedPixelsOff()")).toInt(), 0) << s.what;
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
        phones += QStringLiteral("0105%1|").arg(i, 4, 10, QLatin1Char('0'));
        names += QStringLiteral("N%1|").arg(i);
    }
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setAllMarkerMan(xs, ys, phones, names));
    host.Eval(QStringLiteral(
        "new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"));
    host.Eval(QStringLiteral("window.__placeLabels()"));
    const QString namedCount = QStringLiteral(
        "window.__markers().filter(function(m){return m.label!==null;}).length");
    EXPECT_EQ(
        host.Eval(QStringLiteral("window.__markers().filter(function(m){return m.single;}).length")).toInt(),
        400);
    EXPECT_EQ(host.Eval(namedCount).toInt(), 0);

    // Rider 0207 (x = 7, y = 8 in the grid): a click on its icon.
    const QString click = QStringLiteral(
        "(function(x,y,dx,dy){var p=window.__point(x,y);var m=document.getElementById('map');"
        "var r=m.getBoundingClientRect();m.dispatchEvent(new MouseEvent('click',{bubbles:true,"
        "cancelable:true,clientX:r.left+p.x+dx,clientY:r.top+p.y+dy}));})");
    const QString x = QString::number(316885 - 1536 + 128 * 7), y = QString::number(550917 - 960 + 128 * 8);
    host.Eval(click + QStringLiteral("(") + x + QStringLiteral(",") + y + QStringLiteral(",3,0)"));
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(QStringLiteral(
                             "JSON.stringify(window.__markers().filter(function(m){return m.label!==null;})"
                             ".map(function(m){return m.label;}))"))
                   .toString() == QStringLiteral("[\"N207\"]");
    }));
    // Drawn in the selected rider's colour.
    const QJsonArray rgba = host.EvalJson(QStringLiteral("window.__pixel(") + x + QStringLiteral(",") + y +
                                          QStringLiteral(",-10,0)"))
                                .toArray();
    EXPECT_GT(rgba.at(0).toInt(), rgba.at(2).toInt() + 100);

    host.Eval(click + QStringLiteral("(") + x + QStringLiteral(",") + y +
              QStringLiteral(",16,16)")); // between four riders
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(namedCount).toInt() == 0; }));

    // The monitor's chosen rider is selected the same way, and given up.
    page.RunPageScript(PS::selectMan(QStringLiteral(" 01050207 ")));
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(QStringLiteral(
                             "JSON.stringify(window.__markers().filter(function(m){return m.label!==null;})"
                             ".map(function(m){return m.label;}))"))
                   .toString() == QStringLiteral("[\"N207\"]");
    }));
    page.RunPageScript(PS::selectMan(QString()));
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(namedCount).toInt() == 0; }));

    // The pointer over a rider names it, and only while it stays there.
    const QString hover = click;
    host.Eval(QString(hover).replace(QStringLiteral("'click'"), QStringLiteral("'mousemove'")) +
              QStringLiteral("(") + x + QStringLiteral(",") + y + QStringLiteral(",2,2)"));
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(QStringLiteral(
                             "JSON.stringify(window.__markers().filter(function(m){return m.label!==null;})"
                             ".map(function(m){return m.label;}))"))
                   .toString() == QStringLiteral("[\"N207\"]");
    }));
    host.Eval(QString(hover).replace(QStringLiteral("'click'"), QStringLiteral("'mousemove'")) +
              QStringLiteral("(") + x + QStringLiteral(",") + y + QStringLiteral(",16,16)"));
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
            phones += QStringLiteral("010%1|").arg(i, 8, 10, QLatin1Char('0'));
            names += QStringLiteral("R%1|").arg(i);
        }
        return PS::setAllMarkerMan(xs, ys, phones, names);
    };
    WebMapPage &page = *host.page;
    page.RunPageScript(batch(0));
    EXPECT_EQ(host.Eval(QStringLiteral("window.__markers().length")).toInt(), kRiders);
    // 80 units are 20 px at the default zoom: grouped at one zoom out.
    page.RunPageScript(
        QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown',{key:'ArrowDown'}))"));
    EXPECT_TRUE(
        WaitUntil([&] { return host.Eval(QStringLiteral("window.__groupedRiders()")).toInt() == kRiders; }));
    EXPECT_GT(host.Eval(QStringLiteral("window.__clusters()")).toInt(), 0);

    page.RunPageScript(batch(3));
    const QJsonArray last = host.EvalJson(
                                    QStringLiteral("(function(){var m=window.__markers();var l=m[m.length-1];"
                                                   "return [m.length,l.phone,l.x,l.shownX,l.y,l.name];})()"))
                                .toArray();
    EXPECT_EQ(last, QJsonArray({kRiders, QStringLiteral("01000049999"), 306885 + 80 * 249 + 3,
                                306885 + 80 * 249 + 3, 542917 + 80 * 199, QStringLiteral("R49999")}));
    EXPECT_EQ(
        host
            .Eval(QStringLiteral(
                "window.__markers().filter(function(m,i){return m.shownX!==306888+80*(i%250);}).length"))
            .toInt(),
        0);
}

TEST_F(ReferencePage, CentreMovesAndReadsBack)
{
    WebMapPage &page = *host.page;
    // The default centre before any call.
    std::optional<PageCentre> centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, QStringLiteral("316885"));
    EXPECT_EQ(centre->y, QStringLiteral("550917"));

    // Both forms of setPointCenter carry the same arguments; the read-back
    // runs after the statements issued before it.
    page.RunPageScript(PS::setPointCenterSpaced(QStringLiteral("320000"), QStringLiteral("540000")));
    centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, QStringLiteral("320000"));
    EXPECT_EQ(centre->y, QStringLiteral("540000"));

    page.RunPageScript(PS::setPointCenterCompact(QStringLiteral("310001"), QStringLiteral("560002")));
    centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, QStringLiteral("310001"));
    EXPECT_EQ(centre->y, QStringLiteral("560002"));

    // Resizing the map panel leaves the centre the monitor gave exactly as it
    // was, so that saving a view does not shift it by a pixel's worth.
    host.pnlmap.resize(613, 411);
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.innerWidth")).toInt() == 613; }));
    host.Eval(QStringLiteral(
        "new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"));
    centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, QStringLiteral("310001"));
    EXPECT_EQ(centre->y, QStringLiteral("560002"));

    // getPointCenter1 shows the centre to the user.
    page.RunPageScript(PS::getPointCenter1());
    EXPECT_FALSE(host.Eval(QStringLiteral("document.getElementById('centre-info').hidden")).toBool());
    EXPECT_EQ(host.Eval(QStringLiteral("document.getElementById('centre-info-x').textContent")).toString(),
              QStringLiteral("310001"));
    EXPECT_EQ(host.Eval(QStringLiteral("document.getElementById('centre-info-y').textContent")).toString(),
              QStringLiteral("560002"));
}

TEST_F(ReferencePage, LoadCenterSetsTheStaffLook)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316900"), QStringLiteral("550950"),
                                        QStringLiteral("010"), QStringLiteral("직원A")));
    page.RunPageScript(PS::loadCenter(QStringLiteral("318000"), QStringLiteral("552000"),
                                      QStringLiteral("44"), QStringLiteral("green"), QStringLiteral("14"),
                                      QStringLiteral("normal")));
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316800"), QStringLiteral("550800"),
                                        QStringLiteral("011"), QStringLiteral("직원B")));

    const std::optional<PageCentre> centre = page.ReadPageCentre();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x, QStringLiteral("318000"));
    EXPECT_EQ(centre->y, QStringLiteral("552000"));

    // Riders placed before and after the call both take the new look: their
    // names the colour, size and weight, their icons the size (19 px from
    // the middle is inside a 44 px icon, outside a 34 px one).
    host.Eval(QStringLiteral(
        "new Promise(function(done){requestAnimationFrame(function(){setTimeout(done,0);});})"));
    host.Eval(QStringLiteral("window.__placeLabels()"));
    const QJsonArray looks =
        host
            .EvalJson(QStringLiteral(
                "Array.from(document.querySelectorAll('.staff-label:not([hidden])')).map(function(l){"
                "var s=getComputedStyle(l);return [l.textContent, s.color, s.fontSize, s.fontWeight];})"))
            .toArray();
    ASSERT_EQ(looks.size(), 2);
    for (const QJsonValue &v : looks) {
        const QJsonArray look = v.toArray();
        EXPECT_EQ(look.at(1).toString(), QStringLiteral("rgb(0, 128, 0)"))
            << qPrintable(look.at(0).toString());
        EXPECT_EQ(look.at(2).toString(), QStringLiteral("18.6667px")); // 14pt
        EXPECT_EQ(look.at(3).toString(), QStringLiteral("400"));
    }
    for (const QString &at : {QStringLiteral("316900,550950,-19,0"), QStringLiteral("316800,550800,-19,0")})
        EXPECT_GT(host.EvalJson(QStringLiteral("window.__pixel(") + at + QStringLiteral(")"))
                      .toArray()
                      .at(3)
                      .toInt(),
                  0)
            << qPrintable(at);

    // A value the page cannot use leaves that part of the look as it was.
    page.RunPageScript(PS::loadCenter(QStringLiteral("318000"), QStringLiteral("552000"),
                                      QStringLiteral("huge"), QStringLiteral("not a colour"),
                                      QStringLiteral("9"), QStringLiteral("bold")));
    const QJsonObject look = host.EvalJson(QStringLiteral("window.__look()")).toObject();
    EXPECT_EQ(look.value(QStringLiteral("iconSize")).toInt(), 44);
    EXPECT_EQ(look.value(QStringLiteral("color")).toString(), QStringLiteral("green"));
    EXPECT_EQ(look.value(QStringLiteral("fontSize")).toInt(), 9);
    EXPECT_EQ(look.value(QStringLiteral("fontWeight")).toString(), QStringLiteral("bold"));
}

// Names and companies come from the network. Whatever they hold, the page
// receives them exactly, as text, and nothing in them ever runs.
TEST_F(ReferencePage, AnyNameArrivesUnchangedAndNeverRuns)
{
    const QStringList pieces = {QStringLiteral("'"),
                                QStringLiteral("\""),
                                QStringLiteral("\\"),
                                QStringLiteral("\r"),
                                QStringLiteral("\n"),
                                QString(QChar(0x2028)),
                                QString(QChar(0x2029)),
                                QString(QChar(0)),
                                QString(QChar(0x1b)),
                                QStringLiteral("\t"),
                                QStringLiteral("</script>"),
                                QStringLiteral("<script>window.__pwned=1</script>"),
                                QStringLiteral("<img src=x onerror=\"window.__pwned=1\">"),
                                QStringLiteral("');window.__pwned=1;('"),
                                QStringLiteral("\\');window.__pwned=1;//"),
                                QStringLiteral("\\u0027);window.__pwned=1;//"),
                                QStringLiteral("${window.__pwned=1}"),
                                QStringLiteral("`"),
                                QStringLiteral("*/"),
                                QStringLiteral("/*"),
                                QStringLiteral("김"),
                                QStringLiteral("직원"),
                                QStringLiteral("배달"),
                                QStringLiteral("😀"),
                                QStringLiteral(" "),
                                QStringLiteral("a"),
                                QStringLiteral("Z9"),
                                QStringLiteral("&amp;"),
                                QStringLiteral("|")};
    QRandomGenerator random(20240315);
    QHash<QString, QString> expected;
    WebMapPage &page = *host.page;
    for (int i = 0; i < 1200; ++i) {
        QString name;
        const int count = int(random.bounded(1, 9));
        for (int k = 0; k < count; ++k)
            name += pieces.at(int(random.bounded(pieces.size())));
        const QString phone = QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'));
        expected.insert(phone, name);
        page.RunPageScript(
            PS::setMarkerMan(QString::number(300000 + i), QString::number(500000 + i), phone, name));
        if (i % 100 == 0)
            page.RunPageScript(
                PS::setMarkerHouse(QStringLiteral("316885"), QStringLiteral("550917"), name, name));
    }

    EXPECT_EQ(host.Eval(QStringLiteral("typeof window.__pwned")).toString(), QStringLiteral("undefined"));
    const QJsonArray staff = host.EvalJson(QStringLiteral("window.__markers()")).toArray();
    ASSERT_EQ(staff.size(), expected.size());
    int mismatches = 0;
    for (const QJsonValue &v : staff) {
        const QJsonObject m = v.toObject();
        const QString want = expected.value(m.value(QStringLiteral("phone")).toString());
        const QJsonValue label = m.value(QStringLiteral("label"));
        if (m.value(QStringLiteral("name")).toString() != want ||
            (!label.isNull() && label.toString() != want)) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "name changed on the way: " << want.toUtf8().toHex().constData();
        }
    }
    EXPECT_EQ(mismatches, 0);
    const QJsonObject house = host.EvalJson(QStringLiteral("window.__house()")).toObject();
    EXPECT_EQ(house.value(QStringLiteral("company")).toString(),
              house.value(QStringLiteral("label")).toString());
    EXPECT_EQ(house.value(QStringLiteral("id")).toString(),
              house.value(QStringLiteral("labelId")).toString());

    // A badge's list of riders shows their names exactly.
    page.RunPageScript(PS::setPointCenterCompact(QStringLiteral("300600"), QStringLiteral("500600")));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__clusters()")).toInt() > 0; }));
    host.Eval(QStringLiteral("document.querySelector('.rider-cluster:not([hidden])').click()"));
    const QJsonArray listed =
        host
            .EvalJson(QStringLiteral(
                "Array.from(document.querySelectorAll('#cluster-list-entries li')).map(function(li){"
                "return [li.children[1].textContent, li.children[0].textContent];})"))
            .toArray();
    EXPECT_GE(listed.size(), 2);
    for (const QJsonValue &v : listed) {
        const QString phone = v.toArray().at(0).toString();
        EXPECT_TRUE(expected.contains(phone)) << qPrintable(phone);
        EXPECT_EQ(v.toArray().at(1).toString(), expected.value(phone)) << qPrintable(phone);
    }

    // Labels hold text only: no element was ever made from a name.
    EXPECT_EQ(host.Eval(QStringLiteral("document.querySelectorAll('.staff-label *, .cluster-list li span *, "
                                       ".house-label img, .house-label script').length"))
                  .toInt(),
              0);
    // Still unset once anything a label could have started has had its turn.
    host.Eval(QStringLiteral("new Promise(function(done){setTimeout(done,50);})"));
    EXPECT_EQ(host.Eval(QStringLiteral("typeof window.__pwned")).toString(), QStringLiteral("undefined"));
}

// The monitor turns wheel turns into Up and Down keys for the focused map;
// a right click moves the centre to the clicked point.
// The trail arrives as one literal, is drawn with its stop and the stop's
// time, grows with the rider's moves, moves to another rider and goes.
TEST_F(ReferencePage, DrawsATrailThatGrowsAndGoes)
{
    WebMapPage &page = *host.page;
    std::optional<bool> hasTrails;
    page.HasFunction(QStringLiteral("setTrail"), [&](bool has) { hasTrails = has; });
    ASSERT_TRUE(WaitUntil([&] { return hasTrails.has_value(); }));
    EXPECT_TRUE(*hasTrails);

    const qint64 t0 = QDateTime(QDate(2026, 12, 15), QTime(11, 10)).toSecsSinceEpoch();
    const QString points = QStringLiteral("%1,316885,550917|%2,316900,550950,240|%3,316950,551000|")
                               .arg(t0)
                               .arg(t0 + 60)
                               .arg(t0 + 600);
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316950"), QStringLiteral("551000"),
                                        QStringLiteral("010'1"), QStringLiteral("직원A")));
    // Entries the page cannot read are passed over.
    page.RunPageScript(PS::setTrail(QStringLiteral("010'1"), points + QStringLiteral("x,1,2|1,2|1,-2-,3|")));
    QJsonObject trail = host.EvalJson(QStringLiteral("window.__trail()")).toObject();
    EXPECT_EQ(trail.value(QStringLiteral("phone")).toString(), QStringLiteral("010'1"));
    EXPECT_TRUE(trail.value(QStringLiteral("shown")).toBool());
    const QJsonArray drawn = trail.value(QStringLiteral("points")).toArray();
    ASSERT_EQ(drawn.size(), 3);
    EXPECT_EQ(drawn.at(1).toArray(), (QJsonArray{316900, 550950, double(t0 + 60)}));
    const QJsonArray stops = trail.value(QStringLiteral("stops")).toArray();
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops.at(0).toObject().value(QStringLiteral("x")).toInt(), 316900);
    EXPECT_EQ(stops.at(0).toObject().value(QStringLiteral("tip")).toString(),
              QStringLiteral("11:11–11:15 정차 4분"));

    // The rider moves: the line grows; a move to the same spot adds nothing,
    // another rider's move leaves it alone.
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("317000"), QStringLiteral("551050"),
                                        QStringLiteral("010'1"), QStringLiteral("직원A")));
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("317000"), QStringLiteral("551050"),
                                        QStringLiteral("010'1"), QStringLiteral("직원A")));
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("010-2"),
                                        QStringLiteral("직원B")));
    trail = host.EvalJson(QStringLiteral("window.__trail()")).toObject();
    ASSERT_EQ(trail.value(QStringLiteral("points")).toArray().size(), 4);
    EXPECT_EQ(trail.value(QStringLiteral("points")).toArray().at(3).toArray().at(0).toInt(), 317000);

    // Another rider's trail takes its place; an empty one draws no line.
    page.RunPageScript(PS::setTrail(QStringLiteral("010-2"), QString()));
    trail = host.EvalJson(QStringLiteral("window.__trail()")).toObject();
    EXPECT_EQ(trail.value(QStringLiteral("phone")).toString(), QStringLiteral("010-2"));
    EXPECT_TRUE(trail.value(QStringLiteral("points")).toArray().isEmpty());
    EXPECT_TRUE(trail.value(QStringLiteral("stops")).toArray().isEmpty());
    page.RunPageScript(PS::clearTrail());
    EXPECT_TRUE(host.EvalJson(QStringLiteral("window.__trail()")).isNull());
}

// A replay hides the live riders and draws the day's; the live moves that
// come meanwhile are kept, and at the end every live rider shows where it
// is now.
TEST_F(ReferencePage, ReplayHidesTheLiveRidersAndKeepsTheirMoves)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316900"), QStringLiteral("550950"),
                                        QStringLiteral("010-1"), QStringLiteral("직원A")));
    page.RunPageScript(PS::showReplay(QStringLiteral("316000|0|"), QStringLiteral("550000|0|"),
                                      QStringLiteral("010-1|010-2|"), QStringLiteral("직원A|직원B|")));
    QJsonObject replay = host.EvalJson(QStringLiteral("window.__replay()")).toObject();
    EXPECT_TRUE(replay.value(QStringLiteral("on")).toBool());
    EXPECT_TRUE(replay.value(QStringLiteral("liveHidden")).toBool());
    const QJsonArray riders = replay.value(QStringLiteral("riders")).toArray();
    ASSERT_EQ(riders.size(), 1); // "0" is no position
    EXPECT_EQ(riders.at(0).toObject().value(QStringLiteral("x")).toInt(), 316000);
    EXPECT_EQ(riders.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("직원A"));
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__replay().drawn")).toInt() > 0; }));

    // Live reports meanwhile: taken, not shown.
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("317000"), QStringLiteral("551000"),
                                        QStringLiteral("010-1"), QStringLiteral("직원A")));
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("317100"), QStringLiteral("551100"),
                                        QStringLiteral("010-3"), QStringLiteral("직원C")));
    EXPECT_TRUE(host.EvalJson(QStringLiteral("window.__replay()"))
                    .toObject()
                    .value(QStringLiteral("liveHidden"))
                    .toBool());

    page.RunPageScript(PS::endReplay());
    replay = host.EvalJson(QStringLiteral("window.__replay()")).toObject();
    EXPECT_FALSE(replay.value(QStringLiteral("on")).toBool());
    EXPECT_FALSE(replay.value(QStringLiteral("liveHidden")).toBool());
    const QJsonArray live = host.EvalJson(QStringLiteral("window.__markers()")).toArray();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live.at(0).toObject().value(QStringLiteral("x")).toInt(), 317000);
    EXPECT_EQ(live.at(1).toObject().value(QStringLiteral("phone")).toString(), QStringLiteral("010-3"));
    EXPECT_TRUE(WaitUntil([&] {
        return host
            .Eval(QStringLiteral(
                "window.__markers().every(function(m){return m.shownX===m.x&&m.shownY===m.y;})"))
            .toBool();
    }));
}

TEST_F(ReferencePage, KeysZoomAndRightClickMovesTheCentre)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setPointCenterCompact(QStringLiteral("316885"), QStringLiteral("550917")));
    page.FocusMap();
    QWidget *input = page.WB1()->focusProxy();
    ASSERT_NE(input, nullptr);
    const auto zoom = [&] { return host.EvalJson(QStringLiteral("window.__view().zoom")).toInt(); };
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
    EXPECT_EQ(kept->x, QStringLiteral("316885"));
    EXPECT_EQ(kept->y, QStringLiteral("550917"));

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
        const QJsonObject v = host.EvalJson(QStringLiteral("window.__view()")).toObject();
        return std::abs(v.value(QStringLiteral("x")).toDouble() - wantX) <= unitsPerPixel &&
               std::abs(v.value(QStringLiteral("y")).toDouble() - wantY) <= unitsPerPixel;
    }))
        << qPrintable(QString::fromUtf8(
               QJsonDocument(host.EvalJson(QStringLiteral("window.__view()")).toObject()).toJson()));

    // A left double click zooms in.
    const int before = zoom();
    host.Eval(
        QStringLiteral("(function(){var m=document.getElementById('map');var r=m.getBoundingClientRect();"
                       "m.dispatchEvent(new MouseEvent('dblclick',{bubbles:true,cancelable:true,"
                       "clientX:r.left+r.width/2,clientY:r.top+r.height/2}));})()"));
    EXPECT_TRUE(WaitUntil([&] { return zoom() == before + 1; }));
    EXPECT_FALSE(AnyDialogShown());
}

// Every function of the page's list is on the window of the page we ship.
TEST_F(ReferencePage, PutsEveryListedFunctionOnTheWindow)
{
    EXPECT_EQ(host.EvalJson(QStringLiteral("window.__listedMissing()")).toArray(), QJsonArray());
}

// Riders waiting at the shop share a badge, which never covers the shop;
// the rider chosen among them leaves the badge and is drawn above it.
TEST_F(ReferencePage, TheShopAndTheChosenRiderStayAboveTheBadges)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerHouse(QStringLiteral("316885"), QStringLiteral("550917"),
                                          QStringLiteral("shop01"), QStringLiteral("샘플상사")));
    for (int i = 0; i < 5; ++i)
        page.RunPageScript(PS::setMarkerMan(QString::number(316885 + i), QStringLiteral("550917"),
                                            QStringLiteral("0100") + QString::number(i),
                                            QStringLiteral("대기") + QString::number(i)));
    ASSERT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__clusters()")).toInt() == 1; }));
    EXPECT_EQ(host.Eval(QStringLiteral("window.__topAt(316885, 550917)")).toString(), QStringLiteral("shop"));

    host.Eval(QStringLiteral("window.__select(2)"));
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonArray g = host.EvalJson(QStringLiteral("window.__grouping()")).toArray();
        return g.size() == 1 && g.at(0).toObject().value(QStringLiteral("count")).toInt() == 4;
    }));
    const std::map<QString, QJsonObject> m = [&] {
        std::map<QString, QJsonObject> byPhone;
        for (const QJsonValue &v : host.EvalJson(QStringLiteral("window.__markers()")).toArray())
            byPhone[v.toObject().value(QStringLiteral("phone")).toString()] = v.toObject();
        return byPhone;
    }();
    EXPECT_TRUE(m.at(QStringLiteral("01002")).value(QStringLiteral("single")).toBool());
    EXPECT_FALSE(m.at(QStringLiteral("01001")).value(QStringLiteral("single")).toBool());
    // Where the chosen rider stands, at the shop, the rider is on top.
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(QStringLiteral("window.__topAt(316887, 550917)")).toString() ==
               QStringLiteral("chosen");
    }));
    EXPECT_TRUE(WaitUntil([&] {
        host.Eval(QStringLiteral("window.__placeLabels()"));
        return host.EvalJson(QStringLiteral("window.__markers()[2].nameShown")).toBool();
    }));

    // Unchosen, it goes back into the badge, and the shop is on top again.
    host.Eval(QStringLiteral("window.__select(-1)"));
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(QStringLiteral("window.__topAt(316887, 550917)")).toString() ==
               QStringLiteral("shop");
    }));
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonArray g = host.EvalJson(QStringLiteral("window.__grouping()")).toArray();
        return g.size() == 1 && g.at(0).toObject().value(QStringLiteral("count")).toInt() == 5;
    }));
}

// A replay is drawn as the live riders are, badges and names included, and
// hides the live trail until it ends.
TEST_F(ReferencePage, AReplayHasBadgesAndNamesAndHidesTheTrail)
{
    WebMapPage &page = *host.page;
    const qint64 t0 = 1700000000;
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316900"), QStringLiteral("550950"),
                                        QStringLiteral("010-1"), QStringLiteral("직원A")));
    page.RunPageScript(
        PS::setTrail(QStringLiteral("010-1"),
                     QStringLiteral("%1,316885,550917|%2,316900,550950,240|").arg(t0).arg(t0 + 30)));
    ASSERT_TRUE(host.EvalJson(QStringLiteral("window.__trail().shown")).toBool());

    page.RunPageScript(PS::showReplay(QStringLiteral("316000|316001|316002|317000|"),
                                      QStringLiteral("550000|550000|550000|551000|"),
                                      QStringLiteral("a|b|c|d|"), QStringLiteral("갑|을|병|정|")));
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__clusters()")).toInt() == 1; }));
    const QJsonObject trail = host.EvalJson(QStringLiteral("window.__trail()")).toObject();
    EXPECT_FALSE(trail.value(QStringLiteral("shown")).toBool());
    EXPECT_FALSE(trail.value(QStringLiteral("stops"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("shown"))
                     .toBool());
    EXPECT_TRUE(WaitUntil([&] {
        host.Eval(QStringLiteral("window.__placeLabels()"));
        const QJsonArray shown = host.EvalJson(QStringLiteral("window.__shown()")).toArray();
        return shown.size() == 4 && shown.at(3).toObject().value(QStringLiteral("nameShown")).toBool() &&
               shown.at(3).toObject().value(QStringLiteral("label")).toString() == QStringLiteral("정");
    }));

    page.RunPageScript(PS::endReplay());
    EXPECT_TRUE(host.EvalJson(QStringLiteral("window.__trail().shown")).toBool());
    EXPECT_TRUE(WaitUntil([&] { return host.Eval(QStringLiteral("window.__clusters()")).toInt() == 0; }));
    EXPECT_EQ(host.EvalJson(QStringLiteral("window.__shown()")).toArray().size(), 1);
}

// A trail breaks where the rider was silent longer than a rider may be
// before it counts as gone quiet: no line across a silence.
TEST_F(ReferencePage, ATrailBreaksAcrossASilence)
{
    const qint64 t0 = 1700000000;
    host.page->RunPageScript(
        PS::setTrail(QStringLiteral("010-1"),
                     QStringLiteral("%1,316885,550917|%2,316900,550950|%3,317900,551950|%4,317910,551960|")
                         .arg(t0)
                         .arg(t0 + 60)
                         .arg(t0 + 60 + 3600)
                         .arg(t0 + 60 + 3630)));
    const QJsonObject trail = host.EvalJson(QStringLiteral("window.__trail()")).toObject();
    EXPECT_EQ(trail.value(QStringLiteral("runs")).toInt(), 2);
    EXPECT_EQ(trail.value(QStringLiteral("points")).toArray().size(), 4);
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
            QStringLiteral("for(var i=%1;i<%2;i++){var s=document.createElement('script');"
                           "s.textContent='throw new Error(\\'boom '+i+'\\')';document.head.appendChild(s);}")
                .arg(from)
                .arg(from + count));
        EXPECT_TRUE(WaitUntil([&] {
            return host.EvalJson(QStringLiteral("window.__errors().count")).toInt() == from + count;
        }));
    };
    throwErrors(0, 2);
    host.page->CheckPageErrors();
    host.Eval(QStringLiteral("0")); // after the read's answer
    ASSERT_EQ(log.size(), 2) << qPrintable(log.join(u'\n'));
    EXPECT_EQ(log.at(0), QStringLiteral("Map page error: Uncaught Error: boom 0 (index.html:1)"))
        << qPrintable(log.join(u'\n'));
    host.page->CheckPageErrors();
    host.Eval(QStringLiteral("0"));
    EXPECT_EQ(log.size(), 2);

    throwErrors(2, 25); // the page keeps the last 20
    host.page->CheckPageErrors();
    host.Eval(QStringLiteral("0"));
    ASSERT_EQ(log.size(), 2 + 1 + 20) << qPrintable(log.join(u'\n'));
    EXPECT_EQ(log.at(2), QStringLiteral("Map page: 5 more errors, not kept by the page"));
    EXPECT_TRUE(log.at(3).contains(QStringLiteral("boom 7 "))) << qPrintable(log.join(u'\n'));

    TempPage plain(kLogScript + QStringLiteral("<input><input>"));
    ASSERT_TRUE(host.Load(plain.url()));
    host.Eval(QStringLiteral("setTimeout(function(){throw new Error('not counted');},0)"));
    host.page->CheckPageErrors();
    host.Eval(QStringLiteral("0"));
    EXPECT_EQ(log.size(), 23);
}

// The night look reaches what the page draws itself and the riders' names,
// and the day look comes back as it was.
TEST_F(ReferencePage, TheNightLookReachesTheTrailTheCrossAndTheNames)
{
    WebMapPage &page = *host.page;
    page.RunPageScript(PS::setMarkerMan(QStringLiteral("316900"), QStringLiteral("550950"),
                                        QStringLiteral("010-1"), QStringLiteral("직원A")));
    page.RunPageScript(PS::setTrail(QStringLiteral("010-1"),
                                    QStringLiteral("1700000000,316885,550917|1700000030,316900,550950|")));
    const auto looks = [&] {
        host.Eval(QStringLiteral("window.__placeLabels()"));
        return host
            .EvalJson(QStringLiteral(
                "[window.__trail().colour,"
                "getComputedStyle(document.querySelector('.centre-cross'),'::before').backgroundColor,"
                "getComputedStyle(document.querySelector('.staff-label')).backgroundColor]"))
            .toArray();
    };
    page.RunPageScript(PS::setTheme(QStringLiteral("night")));
    EXPECT_EQ(looks(), (QJsonArray{QStringLiteral("#ff6fa0"), QStringLiteral("rgb(200, 206, 214)"),
                                   QStringLiteral("rgba(236, 236, 236, 0.92)")}));
    page.RunPageScript(PS::setTheme(QStringLiteral("day")));
    EXPECT_EQ(looks(), (QJsonArray{QStringLiteral("#d6336c"), QStringLiteral("rgba(0, 0, 0, 0.45)"),
                                   QStringLiteral("rgba(255, 255, 255, 0.8)")}));
}

// The page asks its server only for what a server publishes of its npm
// folder (Leaflet's built files and the spatial index's), and groups riders
// with them.
TEST(WebMapPageFiles, ThePageLoadsOnlyThePublishedPackageFiles)
{
    PageServer server(QStringLiteral(RT_WEB_MAP_DIR));
    MapHost host;
    ASSERT_TRUE(host.Load(server.url(QStringLiteral("index.html"))));
    host.page->RunPageScript(PS::setAllMarkerMan(QStringLiteral("316885|316886|316887|"),
                                                 QStringLiteral("550917|550917|550917|"),
                                                 QStringLiteral("a|b|c|"), QStringLiteral("갑|을|병|")));
    EXPECT_TRUE(WaitUntil([&] {
        return host.Eval(QStringLiteral("document.querySelectorAll('.rider-cluster:not([hidden])').length"))
                   .toInt() == 1;
    })) << qPrintable(server.requested.join(u' '));
    for (const QString &path : server.requested) {
        const bool published = !path.startsWith(QStringLiteral("node_modules/")) ||
                               path.startsWith(QStringLiteral("node_modules/leaflet/dist/")) ||
                               path == QStringLiteral("node_modules/kdbush/kdbush.min.js");
        EXPECT_TRUE(published) << qPrintable(path);
    }
}

} // namespace
