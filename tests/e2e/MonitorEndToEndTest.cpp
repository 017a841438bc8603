// The whole monitor against the demo server: the server runs as a child
// process on free ports, the real main window runs in this process from a
// temporary program folder, and the sign-in dialog is driven with key presses
// as a user would drive it. Only the message boxes are scripted.

#include "DemoServer.h"
#include "core/Monitor.h"
#include "desktop/BeepSound.h"
#include "desktop/TrayNotifier.h"
#include "map/WebMapPage.h"
#include "page/PageScript.h"
#include "signin/Tloginf.h"
#include "staff/StaffPanel.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/TestSupport.h"
#include "ui_mainf.h"
#include "ui_staffpanel.h"
#include "update/WebUpdate.h"
#include "util/Clock.h"
#include "util/SiteSettings.h"
#include "window/Tmainf.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>

using namespace rt;

using test::DemoServer;

namespace {

// The sign-in dialog keeps its key beside the user's settings: a throw-away
// folder for those, so no run touches the real ones.
struct ThrowAwayConfig {
    QTemporaryDir dir;
    ThrowAwayConfig() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
} throwAwayConfig;

QString u8(const char *s) { return QString::fromUtf8(s); }

constexpr int kRiders = 12;
// The first map command (a centre request) comes this long after the
// tracking server accepted the session, the next one (which moves the map)
// as long again later.
constexpr int kCommandSeconds = 3;
// The first rider stops reporting this long after the start, while still
// connected; its position counts as old after kStaleSeconds. The others
// report at least every 5 s and never get that old.
constexpr int kQuietAfterSeconds = 2;
constexpr int kStaleSeconds = 8;
const char *const kQuietPhone = "01020000001";

struct Rider {
    QString name, x, y;
    bool operator==(const Rider &) const = default;
};
using Riders = std::map<QString, Rider>; // by phone

std::string Describe(const Riders &riders)
{
    std::string text;
    for (const auto &[phone, r] : riders)
        text += QString(phone + u'=' + r.name + u'@' + r.x + u',' + r.y + u' ').toStdString();
    return text;
}

// The staff marked connected in the store.
Riders ConnectedInStore(Tdmf &dm)
{
    Riders riders;
    Query q(dm.db());
    q.Prepare(u8("SELECT 직원전화, 직원이름, X, Y FROM OFFICEMAN WHERE 접속여부 = '1'"), {});
    q.Open();
    for (; !q.Eof(); q.Next())
        riders[q.FieldByName(u8("직원전화"))] = {q.FieldByName(u8("직원이름")), q.FieldByName(u8("X")),
                                                 q.FieldByName(u8("Y"))};
    return riders;
}

// Runs an expression on the page and returns its value as JSON text, or
// nothing when the page gave no answer in time.
std::optional<QString> PageValue(QWebEnginePage *page, const QString &expression)
{
    QEventLoop loop;
    std::optional<QString> result;
    QPointer<QEventLoop> alive(&loop);
    page->runJavaScript(u8("JSON.stringify(") + expression + u')', [&result, alive](const QVariant &v) {
        if (!alive)
            return;
        result = v.toString();
        alive->quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// A number the page holds, as the integer text the store keeps.
QString IntegerText(const QJsonValue &v) { return QString::number(qint64(v.toDouble())); }

// The program as its start makes it; it goes in the reverse order.
struct Program {
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    SiteSettings site;
    std::unique_ptr<Tdmf> dm;
    TrayNotifier notifier;
    BeepSound sound;
    std::unique_ptr<rt::Monitor> monitor;
    std::unique_ptr<Tmainf> window;
};

} // namespace

TEST(MonitorEndToEnd, SignInTrackQuit)
{
    QElapsedTimer elapsed;
    elapsed.start();

    DemoServer server;
    ASSERT_TRUE(server.start({u8("--riders"), QString::number(kRiders), u8("--seed"), u8("8"),
                              u8("--no-offline"), u8("--command-interval"), QString::number(kCommandSeconds),
                              u8("--quiet-riders"), u8("1"), u8("--quiet-after"),
                              QString::number(kQuietAfterSeconds), u8("--quiet-for"), u8("600")}))
        << server.output().toStdString();

    // A program folder as an installation has it, pointed at the demo ports.
    Program m;
    const QString program = m.folder.file(u8("ridertrak"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(RIDERTRAK_PROGRAM), program));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(RIDERTRAK_UPDATER), m.folder.file(u8("ridertrak-updater"))));
    const QString base = u8("http://127.0.0.1:") + QString::number(server.httpPort);
    // The monitor trusts no update key of its own: the demo's is given, as
    // its start-up lines tell it.
    const QString updateKey = QRegularExpression(u8("key ([0-9a-f]{64})")).match(server.output()).captured(1);
    ASSERT_FALSE(updateKey.isEmpty()) << server.output().toStdString();
    m.folder.write(u8("site.ini"),
                   QString(u8("[signin]\nBaseUrl=") + base + u8("\nProbeUrl=") + base +
                           u8("/api/naver/jibun.php\n[update]\nUrl=") + base +
                           u8("/smartupdate/ridertrak/ridertrak.inf\nPublicKey=") + updateKey +
                           u8("\n[link]\nPort=") + QString::number(server.trackPort) +
                           u8("\n[monitor]\nStaleAfterSeconds=") + QString::number(kStaleSeconds) + u'\n')
                       .toUtf8());
    m.site = SiteSettings::load(m.folder.path());
    ASSERT_EQ(m.site.linkPort, server.trackPort);

    m.dm = std::make_unique<Tdmf>(m.folder.path(), m.messages);
    m.monitor = std::make_unique<rt::Monitor>(MonitorContext{
        {*m.dm, m.messages, m.site, systemClock(), m.folder.path(), program}, m.notifier, &m.sound});
    m.window = std::make_unique<Tmainf>(*m.monitor);
    Tmainf &window = *m.window;
    Ui::Tmainf *ui = window.ui();
    QList<int> updateCodes;
    QObject::connect(&window.sequence().webUpdate(), &WebUpdate::Status, &window,
                     [&](const QString &, int code, int) { updateCodes << code; });

    // The dialog is modal: it runs its own event loop inside the start
    // sequence, so it is driven from a timer that runs inside that loop.
    QString dialogProblem = u8("the sign-in dialog never opened");
    bool driven = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, &window, [&] {
        auto *dialog = qobject_cast<Tloginf *>(QApplication::activeModalWidget());
        if (driven || !dialog || !dialog->isVisible())
            return;
        // Ready once the probe has ended and the saved sign-in is shown. A
        // dialog that never gets there is closed, or the test would wait
        // inside it until the runner gives up.
        if (dialog->IniPath.isEmpty()) {
            if (elapsed.hasExpired(40000)) {
                dialogProblem = u8("the sign-in dialog never got ready");
                dialog->reject();
            }
            return;
        }
        driven = true;
        dialogProblem.clear();
        if (dialog->windowTitle() != u8("회원로그인"))
            dialogProblem += u8("caption ") + dialog->windowTitle() + u8("; ");
        auto *id = dialog->findChild<QLineEdit *>(u8("txt_id"));
        auto *pass = dialog->findChild<QLineEdit *>(u8("txt_pass"));
        if (dialog->focusWidget() != id)
            dialogProblem += u8("the id does not have the focus; ");
        QTest::keyClicks(dialog->focusWidget(), u8("demo"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        if (dialog->focusWidget() != pass)
            dialogProblem += u8("Enter did not move to the password; ");
        QTest::keyClicks(dialog->focusWidget(), u8("demo1234"));
        // Enter in the password signs in; the dialog closes when it is done.
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        if (dialog->isVisible()) {
            dialogProblem += u8("the dialog stayed open; ");
            dialog->reject();
        }
    });
    driver.start(20);

    window.resize(1264, 752);
    window.show();

    // Signed in, and the tracking server accepted the session: the panel turns blue.
    const auto panelColour = [&] { return ui->pnlconnect->palette().color(QPalette::Window); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelColour() == QColor(Qt::blue); }, 20000))
        << "panel " << panelColour().name().toStdString() << "; " << dialogProblem.toStdString() << "\n"
        << server.output().toStdString();
    driver.stop();
    EXPECT_TRUE(dialogProblem.isEmpty()) << dialogProblem.toStdString();
    EXPECT_EQ(updateCodes, QList<int>{4}) << "the update check found no newer version";
    EXPECT_EQ(window.sequence().session().MemberId, u8("demo"));
    EXPECT_EQ(window.sequence().session().AuthFlag, u8("T"));

    // A centre of our own, as a user's right click would make it, once the
    // page is there: a centre request that comes while the page still loads
    // is answered at once with no centre (0, 0).
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.webPage()->isLoaded(); }, 30000));
    const QString cx = u8("317123"), cy = u8("551234");
    window.page().RunPageScript(PageScript::setPointCenterCompact(cx, cy));
    const qsizetype centreFrom = server.output().size();

    // The grid lists every connected rider, with the count beside it.
    QLabel *count = window.staffPanel().ui()->pnlmancount;
    const QString countStart = u8("연결 ") + QString::number(kRiders) + u8(" · 대기 ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text().startsWith(countStart); }, 20000))
        << "count " << count->text().toStdString();
    {
        const Riders stored = ConnectedInStore(*m.dm);
        EXPECT_EQ(int(stored.size()), kRiders);
        const StaffGridModel &grid = window.staffPanel().grid();
        QStringList listed, expected;
        for (int row = grid.FixedRows(); row < grid.RowCount(); ++row)
            listed << grid.Cells(2, row) + u' ' + grid.Cells(1, row);
        for (const auto &[phone, r] : stored)
            expected << phone + u' ' + r.name;
        listed.sort();
        EXPECT_EQ(listed.join(u", ").toStdString(), expected.join(u", ").toStdString());
    }

    // The rider that stopped reporting turns grey; the others stay current.
    {
        const StaffGridModel &grid = window.staffPanel().grid();
        const auto rowOf = [&](const QString &phone) {
            for (int row = grid.FixedRows(); row < grid.RowCount(); ++row)
                if (grid.Cells(2, row) == phone)
                    return row;
            return -1;
        };
        const auto grey = [&](int row) {
            return grid.data(grid.index(row, 1), StaffGridModel::StaleRole).toBool();
        };
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return rowOf(u8(kQuietPhone)) > 0 && grey(rowOf(u8(kQuietPhone))); },
                            (kQuietAfterSeconds + kStaleSeconds + 10) * 1000))
            << "the quiet rider never turned grey";
        const int quiet = rowOf(u8(kQuietPhone));
        ASSERT_GT(quiet, 0);
        const QString age = grid.data(grid.index(quiet, StaffGridModel::AgeCol), Qt::DisplayRole).toString();
        // Stale at 8 s, which is still shown as "방금" (under 10 s).
        EXPECT_TRUE(age == u8("방금") || age.endsWith(u8("초"))) << age.toStdString();
        EXPECT_TRUE(grid.data(grid.index(quiet, StaffGridModel::AgeCol), Qt::ToolTipRole)
                        .toString()
                        .startsWith(u8("마지막 위치 ")));
        for (int row = grid.FixedRows(); row < grid.RowCount(); ++row)
            if (row != quiet) {
                EXPECT_FALSE(grey(row)) << grid.Cells(2, row).toStdString();
            }
        // The count tells the quiet rider apart, beside those waiting at the
        // shop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return count->text().endsWith(u8(" · 지연 1")); }, 3000))
            << count->text().toStdString();
        EXPECT_TRUE(count->text().startsWith(countStart)) << count->text().toStdString();
    }

    // The markers on the page are the staff table's connected riders at their
    // stored places, and the office is where the server put it. Riders keep
    // moving, so a snapshot is taken again until one is caught between two
    // reports.
    QWebEnginePage *page = window.webPage()->WB1()->page();
    Riders stored, shown;
    QJsonObject house;
    const QDeadlineTimer markersDeadline(15000);
    do {
        stored = ConnectedInStore(*m.dm);
        // The page's read-only views come from a module the page itself never
        // loads (web/map/test/hooks.js): added on the first look.
        const std::optional<QString> json = PageValue(
            page, u8("window.__markers ? {m: window.__markers(), h: window.__house()} : "
                     "(document.head.appendChild(Object.assign(document.createElement('script'), "
                     "{type: 'module', src: 'test/hooks.js'})), null)"));
        ASSERT_TRUE(json) << "the page did not answer";
        const QJsonObject o = QJsonDocument::fromJson(json->toUtf8()).object();
        shown.clear();
        for (const QJsonValue v : o.value(u8("m")).toArray()) {
            const QJsonObject r = v.toObject();
            shown[r.value(u8("phone")).toString()] = {
                r.value(u8("name")).toString(), IntegerText(r.value(u8("x"))), IntegerText(r.value(u8("y")))};
        }
        house = o.value(u8("h")).toObject();
        if (shown == stored)
            break;
        QTest::qWait(100);
    } while (!markersDeadline.hasExpired());
    EXPECT_TRUE(shown == stored) << "page " << Describe(shown) << "\nstore " << Describe(stored);
    EXPECT_EQ(int(shown.size()), kRiders);
    EXPECT_EQ(IntegerText(house.value(u8("x"))), u8("316885"));
    EXPECT_EQ(IntegerText(house.value(u8("y"))), u8("550917"));
    EXPECT_EQ(house.value(u8("id")).toString(), u8("demo"));

    // The server's centre request is answered with the page's centre (which
    // the server's own map commands may have moved since ours).
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server.output().indexOf(u8("monitor map centre:"), centreFrom) >= 0; },
                        (3 * kCommandSeconds + 10) * 1000));
    const std::optional<PageCentre> shownCentre = window.page().ReadPageCentre();
    ASSERT_TRUE(shownCentre);
    EXPECT_NE(shownCentre->x, u8("0"));
    const QString answer = u8("monitor map centre: X ") + shownCentre->x + u8(", Y ") + shownCentre->y;
    static const QRegularExpression firstCentre(u8("monitor map centre: [^\\n]*"));
    EXPECT_EQ(firstCentre.match(server.output(), centreFrom).captured(0).toStdString(), answer.toStdString())
        << server.output().toStdString();

    // Quit, answering Yes: every rider is stored as disconnected.
    EXPECT_TRUE(m.messages.shown.isEmpty()) << m.messages.shown.value(0).text.toStdString();
    m.messages.queue(IDYES);
    EXPECT_TRUE(window.close());
    ASSERT_EQ(m.messages.shown.size(), 1);
    EXPECT_EQ(m.messages.shown[0].text, u8("정말로 종료합니까?"));
    m.window.reset();
    m.monitor.reset();
    m.dm.reset();
    server.stop();

    const QByteArray script = m.folder.read(u8("SQLMTMan.sql"));
    ASSERT_FALSE(script.isEmpty());
    Tdmf reloaded(m.folder.path(), m.messages);
    Query q(reloaded.db());
    q.Prepare(u8("SELECT 접속여부 AS state, COUNT(*) AS n FROM OFFICEMAN GROUP BY 접속여부"), {});
    q.Open();
    QStringList states;
    for (; !q.Eof(); q.Next())
        states << q.FieldByName(u8("state")) + u'x' + q.FieldByName(u8("n"));
    EXPECT_EQ(states.join(u' ').toStdString(), "0x" + std::to_string(kRiders)) << script.constData();

    std::printf("end-to-end run took %.1f s\n", double(elapsed.elapsed()) / 1000.0);
}
