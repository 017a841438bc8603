#include "app/QtMessageSink.h"
#include "app/Tmainf.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "ui_mainf.h"
#include "util/Clock.h"
#include "util/IniFile.h"

#include "link/ManLink.h"

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

class CentrePage : public RecordingPage {};

struct Fixture {
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    SiteSettings site;
    FixedClock clock{QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0))};
    std::unique_ptr<Tdmf> dm = std::make_unique<Tdmf>(folder.path(), messages);
    std::unique_ptr<Tmainf> window;

    Fixture(const QString &program = QString::fromUtf8(RIDERTRAK_PROGRAM))
    {
        site.supportPhone = u8("02-123-4567");
        window = std::make_unique<Tmainf>(MainContext{*dm, messages, site, clock, folder.path(), program});
    }
    void addMan(const QString &phone, const QString &state)
    {
        test::exec(*dm, u8("INSERT INTO OFFICEMAN (직원전화, 접속여부) VALUES (?, ?)"), {phone, state});
    }
    // Window destroyed first, then the data module, as the program ends.
    void end()
    {
        window.reset();
        dm.reset();
    }
};
} // namespace

TEST(MainWindow, TitleRegionsAndStatusBar)
{
    Fixture f;
    f.window->show();
    EXPECT_EQ(f.window->windowTitle(), u8("직원 관제 모니터 VER:1.0.0.10"));
    Ui::Tmainf *ui = f.window->ui();
    EXPECT_EQ(ui->btnclose->text(), u8("종료"));
    EXPECT_EQ(ui->pnlconnect->text(), u8("서버연결"));
    EXPECT_EQ(ui->pnlconnect->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(ui->btnxyview->text(), u8("중심좌표확인"));
    EXPECT_EQ(ui->btn_setup_show->text(), u8("설 정"));
    const QPushButton *map[] = {ui->btnmap1, ui->btnmap2, ui->btnmap3, ui->btnmap4, ui->btnmap5};
    const int xs[] = {5, 49, 93, 138, 182};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(map[i]->text(), QString::number(i + 1));
        EXPECT_EQ(map[i]->property("tag").toInt(), i + 1);
        EXPECT_EQ(map[i]->geometry(), QRect(xs[i], 0, 38, 28));
    }
    EXPECT_EQ(ui->btnmapsave->text(), u8("S"));
    EXPECT_EQ(ui->AdvPanel1->height(), 35);
    EXPECT_EQ(ui->pnlman->width(), 229);
    EXPECT_FALSE(ui->ProgressBar1->isVisible());
    EXPECT_EQ(f.window->statusPanel(0)->width(), 80);
    EXPECT_EQ(f.window->statusPanel(1)->text(), u8("02-123-4567"));
    EXPECT_TRUE(f.window->statusPanel(2)->text().startsWith(u8("지도를 왼쪽마우스")));
    EXPECT_TRUE(f.window->session.UpdateBusy);
    EXPECT_FALSE(f.window->LoginTimer.isActive());
}

TEST(MainWindow, TitleWithoutVersionNote)
{
    Fixture f(QCoreApplication::applicationFilePath());
    f.window->show();
    EXPECT_EQ(f.window->windowTitle(), u8("직원 관제 모니터 VER:"));
}

TEST(MainWindow, QuitQuestionAnswers)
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
        f.window->show();
        f.window->session.AuthFlag = u8(c.auth);
        f.window->session.UpdateBusy = c.updateBusy;
        f.messages.queue(c.answer);
        EXPECT_EQ(f.window->close(), c.closes) << c.auth;
        ASSERT_EQ(f.messages.shown.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(f.messages.shown[0].caption, u8("배달관제모니터"));
            EXPECT_EQ(f.messages.shown[0].text, u8("정말로 종료합니까?"));
            EXPECT_EQ(f.messages.shown[0].icon, MessageIcon::None);
            EXPECT_EQ(f.messages.shown[0].buttons, MessageButtons::YesNo);
        }
        f.end();
        const QByteArray man = f.folder.read(u8("SQLMTMan.sql"));
        EXPECT_EQ(man.contains("'010', NULL, NULL, NULL, NULL, '0'"), c.disconnected) << man.constData();
    }
}

TEST(MainWindow, NoReportIsStoredAfterTheQuitIsConfirmed)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    Fixture f;
    f.addMan(u8("010"), u8("1"));
    f.window->show();
    f.window->session.AuthFlag = u8("T");
    f.window->session.SignedIn = true;
    f.window->session.MemberId = u8("shop01");
    f.window->session.UpdateBusy = false;
    f.window->link().Start(u8("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    QTRY_VERIFY(f.window->session.LinkConnected);
    // A report that arrives while the close sequence lets events run.
    f.window->NavigateMap = nullptr;
    f.messages.queue(IDYES);
    ASSERT_TRUE(f.window->close());
    peer->write("ZM0001||010|kim|316885|550917|1\n");
    peer->flush();
    QTest::qWait(200);
    f.end();
    EXPECT_TRUE(f.folder.read(u8("SQLMTMan.sql")).contains("'010', NULL, NULL, NULL, NULL, '0'"));
}

TEST(MainWindow, CloseSequenceWritesViewsAndTables)
{
    struct Page : RecordingPage {};
    Fixture f;
    f.window->show();
    f.window->session.AuthFlag = u8("C");
    f.dm->SavedViews[2] = {1, 2, 3, 4};
    f.window->close(); // no page: nothing read, the saved views stay unwritten
    f.end();
    IniFile ini(f.folder.file(u8("RIDERTRAK.INI")));
    ini.load();
    EXPECT_EQ(ini.readInteger(u8("MAP"), u8("MAXX"), 0), 316885);
    EXPECT_EQ(ini.readString(u8("SAVEMAP2"), u8("MINX"), u8("none")), u8("none"));
    EXPECT_TRUE(QFile::exists(f.folder.file(u8("SQLMTSetup.sql"))));
    EXPECT_TRUE(QFile::exists(f.folder.file(u8("SQLMTMan.sql"))));
}

TEST(MainWindow, StartSequenceAfterSignIn)
{
    const struct {
        const char *auth;
        int urlLength;
        bool boxShown, navigated, windowOpen;
    } cases[] = {
        {"T", 9, true, false, true},  // asks before closing (signed in); No keeps it open
        {"T", 10, false, true, true},
        {"C", 30, false, false, false},
        {"F", 5, false, false, false},
    };
    for (const auto &c : cases) {
        Fixture f;
        QStringList calls;
        f.window->SignInDialog = [&] {
            f.window->session.AuthFlag = u8(c.auth);
            f.window->session.MapPageUrl = QString(c.urlLength, u'x');
            f.window->session.ServerAddress = u8("127.0.0.9");
        };
        f.window->NavigateMap = [&](const QString &url) { calls << u8("map ") + url; };
        f.window->StartLink = [&](const QString &address) { calls << u8("link ") + address; };
        f.window->show();
        f.window->session.UpdateBusy = false; // the update check is over
        f.messages.queue(IDOK);
        f.messages.queue(IDNO); // the quit question, when asked
        f.window->LoginTimer.start();
        f.window->LoginTimerTimer();
        EXPECT_FALSE(f.window->LoginTimer.isActive());
        EXPECT_EQ(!f.messages.shown.isEmpty() && f.messages.shown[0].caption == u8("인증실패"),
                  c.boxShown);
        EXPECT_EQ(calls.size(), c.navigated ? 2 : 0);
        if (c.navigated) {
            EXPECT_EQ(calls, (QStringList{u8("map ") + QString(10, u'x'), u8("link 127.0.0.9")}));
        }
        EXPECT_EQ(f.window->isVisible(), c.windowOpen) << c.auth << c.urlLength;
    }
}

TEST(MainWindow, OneKeyPressPerWheelEvent)
{
    Fixture f;
    auto *edit = new QLineEdit(f.window->ui()->pnlmap);
    f.window->show();
    f.window->activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);

    struct Counter : QObject {
        QList<int> keys;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                keys << static_cast<QKeyEvent *>(e)->key();
            return false;
        }
    } counter;
    edit->installEventFilter(&counter);
    const QPoint at(20, 20);
    for (int delta : {120, 360, -120}) {
        QWheelEvent wheel(at, f.window->ui()->pnlmap->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.window->ui()->pnlmap, &wheel);
    }
    QApplication::processEvents();
    EXPECT_EQ(counter.keys, (QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}));
}

// A message box shows its text as it is: a refusal of the sign-in service is
// the service's text, and markup in it must draw nothing and link nowhere.
TEST(MessageBox, PeerTextStaysText)
{
    const QString text = u8("<h1 style=\"color:red\">X</h1><a href=\"http://x\">y</a><img src=\"file:///etc/hosts\">");
    QtMessageSink sink;
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            box->accept();
        }
    });
    answer.start(10);
    sink.show(MessageRequest{u8("사용인증"), text, MessageIcon::Information, MessageButtons::Ok});
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}
