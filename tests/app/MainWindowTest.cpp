/*
 * Drives the real main window, built by WindowFixture over a test session, a folder and a message
 * sink that answers queued replies and records each message it shows. It checks the window's
 * layout, the close question, the order of show, update check and browser, and the mapping of
 * wheel events to keys. One test drives QtMessageSink alone.
 */
#include "MonitorParts.h"
#include "WindowFixture.h"
#include "app/QtMessageSink.h"
#include "app/Tmainf.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "ui_mainf.h"
#include "util/Clock.h"
#include "util/IniFile.h"

#include "link/ManLink.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace rt;

namespace {
// Korean literals are UTF-8 in the source; this turns one into a QString.
QString u8(const char *s) { return QString::fromUtf8(s); }

using Fixture = test::WindowFixture;
} // namespace

// The five map buttons are 38 px wide and start 44 or 45 px apart, with the tag property equal to
// their number. After showing, UpdateBusy is still set and LoginTimer is idle, so sign-in waits
// for the update check.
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
    EXPECT_TRUE(f.session().UpdateBusy);
    EXPECT_FALSE(f.window->sequence().LoginTimer.isActive());
}

// With the test program's own path as the program file, the title ends right after "VER:".
TEST(MainWindow, TitleWithoutVersionNote)
{
    Fixture f(QCoreApplication::applicationFilePath());
    f.window->show();
    EXPECT_EQ(f.window->windowTitle(), u8("직원 관제 모니터 VER:"));
}

// The quit button goes through the close question; Yes marks the staff
// disconnected in the tables the program saves.
TEST(MainWindow, QuitButtonAsksAndSaves)
{
    // Each answer gets a fresh fixture. No keeps the window open; Yes closes it, and only then
    // does the saved SQL file hold the man's row ending in '0'.
    for (const int answer : {IDNO, IDYES}) {
        Fixture f;
        f.addMan(u8("010"), u8("1"));
        f.window->show();
        f.session().AuthFlag = u8("T");
        f.session().UpdateBusy = false;
        f.messages.queue(answer);
        f.window->ui()->btnclose->click();
        EXPECT_EQ(f.window->isVisible(), answer == IDNO);
        ASSERT_EQ(f.messages.shown.size(), 1);
        EXPECT_EQ(f.messages.shown[0].text, u8("정말로 종료합니까?"));
        f.end();
        EXPECT_EQ(f.folder.read(u8("SQLMTMan.sql")).contains("'010', NULL, NULL, NULL, NULL, '0'"),
                  answer == IDYES);
    }
}

// Showing the window runs the show steps and, once, the update check, whose
// end starts the sign-in timer; the browser engine starts only after that.
TEST(MainWindow, ShowThenOneUpdateCheckThenTheBrowser)
{
    // The update check is replaced by a counter that ends the check as the test requires: it
    // clears UpdateBusy and starts LoginTimer. The sign-in dialog is a no-op, so nothing modal
    // opens.
    Fixture f(QString::fromUtf8(RIDERTRAK_PROGRAM), true);
    int checks = 0;
    f.window->sequence().UpdateCheck = [&] {
        ++checks;
        f.session().UpdateBusy = false;
        f.window->sequence().LoginTimer.start();
    };
    f.window->sequence().SignInDialog = [] {};
    f.window->show();
    f.window->activateWindow();
    // Right after showing, the browser widget "WB1" does not exist yet. It must appear, hidden,
    // only after the single check.
    EXPECT_EQ(f.window->findChild<QWidget *>(u8("WB1")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return checks == 1; }, 3000));
    EXPECT_TRUE(f.window->sequence().LoginTimer.isActive());
    ASSERT_TRUE(test::waitUntil([&] { return f.window->findChild<QWidget *>(u8("WB1")) != nullptr; }, 10000));
    EXPECT_TRUE(f.window->findChild<QWidget *>(u8("WB1"))->isHidden());
    f.window->sequence().LoginTimer.stop();
    // Focus coming back from a dialog activates the window again.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(f.window.get(), &activate);
    // A condition that is never true just runs the event loop for 100 ms. The check count must
    // still be 1 after the second activation.
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(checks, 1);
}

// A line edit inside the map panel holds the focus so that the key presses the window sends can be
// counted. Deltas of 120, 360 and -120 must give Up, Up, Down: one key per wheel event, whatever
// its size.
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
    // Markup with a heading, a link and a local image must reach the box as it is, with plain-text
    // format. The timer polls every 10 ms because show() blocks until the box is closed.
    const QString text = u8(
        "<h1 style=\"color:red\">X</h1><a href=\"http://x\">y</a><img src=\"file:///etc/hosts\">");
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
