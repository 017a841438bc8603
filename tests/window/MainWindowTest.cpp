#include "WindowFixture.h"
#include "awareness/OperatorAwareness.h"
#include "core/RiderChoice.h"
#include "desktop/QtKorean.h"
#include "desktop/QtMessageSink.h"
#include "historyui/DayHistoryWindow.h"
#include "map/PeriodicRefresh.h"
#include "page/PageScript.h"
#include "settings/SettingsPanel.h"
#include "staff/NearestDialog.h"
#include "staff/StaffPanel.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/MonitorParts.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "trail/Replay.h"
#include "trail/ReplayPanel.h"
#include "trail/RiderTrail.h"
#include "ui_mainf.h"
#include "ui_settingspanel.h"
#include "ui_staffpanel.h"
#include "util/Clock.h"
#include "util/IniFile.h"
#include "window/Tmainf.h"

#include "link/ManLink.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

using Fixture = test::WindowFixture;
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
    // The staff panel opens as wide as its list needs, and that is the
    // width remembered until the splitter is dragged.
    EXPECT_EQ(ui->pnlman->width(), f.window->staffPanel().ListWidth());
    EXPECT_EQ(f.session().ManPanelWidth, ui->pnlman->width());
    EXPECT_EQ(ui->btnnearest->text(), u8("가까운 기사"));
    EXPECT_FALSE(ui->ProgressBar1->isVisible());
    EXPECT_EQ(f.window->statusPanel(0)->width(), 80);
    EXPECT_EQ(f.window->statusPanel(1)->text(), u8("02-123-4567"));
    EXPECT_TRUE(f.window->statusPanel(2)->text().startsWith(u8("지도를 왼쪽마우스")));
    EXPECT_TRUE(f.session().UpdateBusy);
    EXPECT_FALSE(f.window->sequence().LoginTimer().isActive());
}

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
    int checks = 0;
    Fixture *at = nullptr;
    Fixture f(QString::fromUtf8(RIDERTRAK_PROGRAM), true,
              {.updateCheck =
                   [&] {
                       ++checks;
                       at->session().UpdateBusy = false;
                       at->window->sequence().LoginTimer().start();
                   },
               .signInDialog = [] {}});
    at = &f;
    f.window->show();
    f.window->activateWindow();
    EXPECT_EQ(f.window->findChild<QWidget *>(u8("WB1")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return checks == 1; }, 3000));
    EXPECT_TRUE(f.window->sequence().LoginTimer().isActive());
    ASSERT_TRUE(test::waitUntil([&] { return f.window->findChild<QWidget *>(u8("WB1")) != nullptr; }, 10000));
    EXPECT_TRUE(f.window->findChild<QWidget *>(u8("WB1"))->isHidden());
    f.window->sequence().LoginTimer().stop();
    // Focus coming back from a dialog activates the window again.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(f.window.get(), &activate);
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(checks, 1);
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

// Around the shop in the window: the count below the list after a refresh,
// Ctrl+N ranks the riders around the page's centre and Enter centres on the
// first, and the mute toggle is kept in RIDERTRAK.INI for the next start.
TEST(MainWindow, ShopCountNearestAndMute)
{
    {
        Fixture f;
        test::exec(*f.dm, u8("INSERT INTO SETUP (구분, 값5, 값6) VALUES ('기본설정', '1000', '1000')"));
        test::exec(*f.dm, u8("INSERT INTO OFFICEMAN VALUES ('0101', '김', '', '1000', '1400', '1')"));
        test::exec(*f.dm, u8("INSERT INTO OFFICEMAN VALUES ('0102', '박', '', '1000', '1100', '1')"));
        f.window->show();
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
        f.session().SignedIn = f.session().LinkConnected = f.session().LinkAccepted = true;
        f.window->board().Stored(u"0101");
        f.window->board().Stored(u"0102");
        f.window->sequence().refresh().TimerRefreshTimer();
        EXPECT_EQ(f.window->staffPanel().ui()->pnlmancount->text(), u8("연결 2 · 대기 0 · 지연 0"));

        f.page->centre = PageCentre{u8("1000"), u8("1500")};
        f.page->statements.clear();
        QTest::keyClick(f.window.get(), Qt::Key_N, Qt::ControlModifier);
        NearestDialog *nearest = f.window->nearestDialog();
        ASSERT_NE(nearest, nullptr);
        ASSERT_EQ(nearest->list()->rowCount(), 2);
        EXPECT_EQ(nearest->list()->item(0, 1)->text(), u8("0101"));
        EXPECT_EQ(nearest->list()->item(0, 2)->text(), u8("100m"));
        QTest::keyClick(nearest->list(), Qt::Key_Return);
        // The centre read as the map commands read it, then the move; the
        // rider is chosen too, highlighted on the page and in the list.
        EXPECT_EQ(f.page->statements.mid(0, 2),
                  (QStringList{u8("getPointCenter2();"), u8("setPointCenter('1000', '1400', '');")}));
        EXPECT_TRUE(f.page->statements.contains(PageScript::selectMan(u8("0101"))));
        EXPECT_EQ(f.window->sequence().choice().phone(), u8("0101"));
        EXPECT_EQ(f.window->staffPanel().ui()->pnlmanno->text(), u8("0101"));
        EXPECT_EQ(f.window->nearestDialog(), nullptr);

        QCheckBox *mute = f.window->settingsPanel().ui()->cbx_alarm_mute;
        EXPECT_EQ(mute->text(), u8("경보음 끄기"));
        mute->setChecked(!mute->isChecked());
        EXPECT_EQ(f.window->awareness().shopAlarms().Muted(), mute->isChecked());
        mute->setChecked(true);
        EXPECT_TRUE(f.window->awareness().shopAlarms().Muted());
        IniFile ini(f.dm->iniPath());
        ini.load();
        EXPECT_EQ(ini.readString(u8("ALARM"), u8("Mute"), QString()), u8("1"));
        f.end();
    }
}

// The choice outlives the window: a new start reads it back.
TEST(MainWindow, MuteIsReadAtStart)
{
    for (const bool muted : {true, false}) {
        Fixture f;
        f.window.reset();
        f.monitor.reset();
        f.folder.write(u8("RIDERTRAK.INI"), muted ? "[ALARM]\nMute=1\n" : "[ALARM]\nMute=0\n");
        f.start();
        EXPECT_EQ(f.window->awareness().shopAlarms().Muted(), muted);
        EXPECT_EQ(f.window->settingsPanel().ui()->cbx_alarm_mute->isChecked(), muted);
        f.end();
    }
}

// One chosen rider for the whole window: whichever way a rider is chosen,
// the list's row, the details, the trail and the page's highlight all show
// that rider; Escape gives the choice up everywhere; a rider the list no
// longer shows can be chosen from the day, and the details say so.
TEST(MainWindow, OneChoiceFromEveryEntryPoint)
{
    Fixture f;
    test::exec(*f.dm, u8("INSERT INTO OFFICEMAN VALUES ('0101', '김', 't1', '1000', '1400', '1')"));
    test::exec(*f.dm, u8("INSERT INTO OFFICEMAN VALUES ('0102', '박', 't2', '1000', '1100', '1')"));
    f.window->show();
    f.session().SignedIn = f.session().LinkConnected = f.session().LinkAccepted = true;
    f.window->sequence().refresh().TimerRefreshTimer();
    StaffPanel &staff = f.window->staffPanel();
    QTableView *view = staff.ui()->grd_office_man;
    const RiderChoice &choice = f.window->sequence().choice();
    const auto listRow = [&] {
        const int row = staff.finder().SelectedGridRow();
        return row < 1 ? QString() : staff.grid().Cells(2, row);
    };
    const auto highlighted = [&] {
        for (qsizetype i = f.page->statements.size(); i-- > 0;)
            if (f.page->statements[i].startsWith(u8("if(typeof selectMan")))
                return f.page->statements[i];
        return QString();
    };
    const auto expectShown = [&](const QString &phone, const char *how) {
        EXPECT_EQ(choice.phone(), phone) << how;
        EXPECT_EQ(listRow(), phone) << how;
        EXPECT_EQ(staff.ui()->pnlmanno->text(), phone) << how;
        EXPECT_EQ(f.window->sequence().trail().phone(), phone) << how;
        EXPECT_EQ(highlighted(), PageScript::selectMan(phone)) << how;
    };

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 1)).center());
    expectShown(u8("0101"), "a click in the list");
    EXPECT_EQ(staff.ui()->pnlmantime->text(), u8("t1"));

    staff.ui()->txtmansearch->setText(u8("박"));
    QTest::keyClick(staff.ui()->txtmansearch, Qt::Key_Return);
    expectShown(u8("0102"), "Enter in the search");
    EXPECT_EQ(staff.ui()->txtmanname->text(), u8("박"));
    staff.ui()->txtmansearch->clear();

    f.page->centre = PageCentre{u8("1000"), u8("1500")};
    f.window->btnnearestClick();
    ASSERT_NE(f.window->nearestDialog(), nullptr);
    QTest::keyClick(f.window->nearestDialog()->list(), Qt::Key_Return);
    expectShown(u8("0101"), "Enter in the nearest riders");

    f.window->sequence().link().Process_ZM0084(u8("0102|0|0"));
    expectShown(u8("0102"), "the server's ZM0084");

    f.window->btnhistoryClick();
    ASSERT_NE(f.window->historyWindow(), nullptr);
    emit f.window->historyWindow()->riderChosen(u8("0101"));
    expectShown(u8("0101"), "a double click in the day");

    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(choice.phone(), QString());
    EXPECT_EQ(listRow(), QString());
    EXPECT_EQ(staff.ui()->pnlmanno->text(), QString());
    EXPECT_EQ(f.window->sequence().trail().phone(), QString());
    EXPECT_EQ(highlighted(), PageScript::selectMan(QString()));

    // Gone off duty since: chosen all the same, and the details say so.
    emit f.window->historyWindow()->riderChosen(u8("0999"));
    EXPECT_EQ(choice.phone(), u8("0999"));
    EXPECT_FALSE(choice.Listed());
    EXPECT_EQ(listRow(), QString());
    EXPECT_EQ(staff.ui()->pnlmanno->text(), u8("0999"));
    EXPECT_EQ(staff.ui()->pnlmantime->text(), StaffPanel::NotListedText());
    EXPECT_EQ(f.window->sequence().trail().phone(), u8("0999"));
    EXPECT_EQ(highlighted(), PageScript::selectMan(u8("0999")));
}

// The window's wiring of the trail and the replay: a click on a rider in the
// list draws that rider's trail, Escape takes it off, a ZM0084 for a listed
// rider draws it too; "재생" in "하루 기록" opens the replay, and "실시간"
// ends it.
TEST(MainWindow, TrailFollowsTheChoiceAndReplayOpensFromTheDay)
{
    Fixture f;
    test::exec(*f.dm, u8("INSERT INTO OFFICEMAN VALUES ('0101', '김', '', '1000', '1400', '1')"));
    f.window->show();
    f.session().SignedIn = f.session().LinkConnected = f.session().LinkAccepted = true;
    f.window->sequence().refresh().TimerRefreshTimer();
    f.page->statements.clear();
    const auto trails = [&] {
        QStringList out;
        for (const QString &st : f.page->statements)
            if (st.contains(u8("Trail")))
                out << st;
        return out;
    };

    StaffPanel &staff = f.window->staffPanel();
    QTableView *view = staff.ui()->grd_office_man;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 1)).center());
    ASSERT_TRUE(test::waitUntil([&] { return !trails().isEmpty(); }));
    EXPECT_EQ(trails(), QStringList{PageScript::setTrail(u8("0101"), QString())});
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(trails().last(), PageScript::clearTrail());
    f.window->sequence().link().Process_ZM0084(u8("0101|0|0"));
    ASSERT_TRUE(test::waitUntil([&] { return trails().size() == 3; }));
    f.window->sequence().link().Process_ZM0084(u8("0999|5|5")); // not listed: the map moves, no trail
    QCoreApplication::processEvents();
    EXPECT_EQ(trails().size(), 3);

    f.window->btnhistoryClick();
    ASSERT_NE(f.window->historyWindow(), nullptr);
    f.window->historyWindow()->btnreplay->click();
    ReplayPanel *panel = f.window->replayPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return f.window->sequence().replay().active(); }));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->lblreplay->text().startsWith(u8("재생 중 ")));
    panel->btnlive->click();
    EXPECT_FALSE(f.window->sequence().replay().active());
    EXPECT_EQ(f.page->statements.last(), PageScript::endReplay());
    f.end();
}

// "하루 기록", the replay and a message box that comes while no window is
// active open centred on the main window; a window the user moved opens
// again where it was put.
TEST(MainWindow, WindowsOpenCentredOnTheMainWindow)
{
    Fixture f;
    f.window->setGeometry(60, 50, 700, 500);
    f.window->show();
    QApplication::processEvents();
    const QPoint middle = f.window->frameGeometry().center();
    const auto centredOnMain = [&](QWidget *w) {
        const QPoint at = w->frameGeometry().center();
        // A list filled after the showing may widen it a little.
        return std::abs(at.x() - middle.x()) <= 40 && std::abs(at.y() - middle.y()) <= 40;
    };

    f.window->btnhistoryClick();
    DayHistoryWindow *day = f.window->historyWindow();
    ASSERT_TRUE(day && day->isVisible());
    // Centred where it fits on the screen, else kept on it.
    const QRect avail = f.window->screen()->availableGeometry();
    if (day->width() <= avail.width() && day->height() <= avail.height())
        EXPECT_TRUE(centredOnMain(day)) << day->x() << "," << day->y();
    else
        EXPECT_EQ(day->pos(), avail.topLeft());
    day->move(30, 40);
    day->close();
    f.window->btnhistoryClick();
    EXPECT_EQ(day->pos(), QPoint(30, 40));

    f.window->ShowReplay(QDate::currentDate(), QString());
    ASSERT_TRUE(f.window->replayPanel()->isVisible());
    EXPECT_TRUE(centredOnMain(f.window->replayPanel()))
        << f.window->replayPanel()->frameGeometry().x() << "," << f.window->replayPanel()->frameGeometry().y()
        << " " << f.window->replayPanel()->width() << "x" << f.window->replayPanel()->height() << " main "
        << middle.x() << "," << middle.y();
    f.window->replayPanel()->btnlive->click();

    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QWidget *boxParent = nullptr;
    bool boxCentred = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        boxParent = box->parentWidget();
        boxCentred = centredOnMain(box);
        box->accept();
    });
    QtMessageSink().show(MessageRequest{u8("배달관제모니터"), u8("동의가 필요합니다."),
                                        MessageIcon::Information, MessageButtons::Ok});
    EXPECT_EQ(boxParent, f.window.get());
    EXPECT_TRUE(boxCentred);
    f.end();
}

// Qt's own words in Korean once its catalogues are loaded: the quit
// question's buttons, the file dialog's labels and the date pickers'
// calendar ("12월", weeks from Sunday). The program's own texts stay.
TEST(MainWindow, QtsOwnWordsInKorean)
{
    ASSERT_TRUE(LoadQtKorean()) << "qt6-translations-l10n is not installed";
    Fixture f;
    f.window->show();
    QStringList buttons;
    QString text;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        text = box->text();
        for (QAbstractButton *b : box->buttons())
            // Qt's catalogue writes the key after the word: "예(&Y)".
            buttons << b->text().remove(QRegularExpression(u8("\\(&.\\)$"))).remove(u'&');
        box->reject();
    });
    QtMessageSink().show(MessageRequest{u8("배달관제모니터"), u8("정말로 종료합니까?"), MessageIcon::Question,
                                        MessageButtons::YesNo});
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{u8("아니요"), u8("예")}));
    EXPECT_EQ(text, u8("정말로 종료합니까?"));

    {
        QFileDialog dialog(f.window.get());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        for (QFileDialog::DialogLabel label :
             {QFileDialog::LookIn, QFileDialog::Accept, QFileDialog::Reject}) {
            const QString shown = dialog.labelText(label);
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                    [](QChar c) { return c >= u'\xAC00' && c <= u'\xD7A3'; }))
                << int(label) << ": " << shown.toStdString();
        }
    }

    f.window->btnhistoryClick();
    f.window->ShowReplay(QDate::currentDate(), QString());
    for (QDateEdit *picker : {f.window->historyWindow()->dtpday, f.window->replayPanel()->dtpday}) {
        QCalendarWidget *calendar = picker->calendarWidget();
        EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday);
        EXPECT_EQ(calendar->locale().standaloneMonthName(12), u8("12월"));
    }
    f.window->replayPanel()->btnlive->click();
    f.end();
}
