// The night shift's aids on the real main window: the looks, the keys, the
// F6 round, the names a screen reader speaks and the map's own window. The
// page is the recording page, so every statement text is checked.

#include "WindowFixture.h"
#include "awareness/OperatorAwareness.h"
#include "desktop/QtMessageSink.h"
#include "historyui/DayHistoryWindow.h"
#include "historyui/RangeReportWindow.h"
#include "map/MapButtons.h"
#include "map/WebMapPage.h"
#include "page/PageScript.h"
#include "settings/SettingsPanel.h"
#include "staff/NearestDialog.h"
#include "staff/StaffPanel.h"
#include "store/Tdmf.h"
#include "support/HttpTestServer.h"
#include "trail/ReplayPanel.h"
#include "ui_mainf.h"
#include "ui_settingspanel.h"
#include "ui_staffpanel.h"
#include "util/LookSettings.h"
#include "window/NightLook.h"
#include "window/ShiftSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace rt;

namespace {

// No update check and no sign-in: these tests are about the window.
const StartHooks kQuiet{.updateCheck = [] {}};

struct Shift : test::WindowFixture {
    Shift() : test::WindowFixture(QString::fromUtf8(RIDERTRAK_PROGRAM), false, kQuiet)
    {
        window->resize(1264, 752);
        window->show();
        activate();
    }
    void activate()
    {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    // A key as the operator presses it, to whatever has the focus.
    void press(QKeyCombination key)
    {
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(to, key.key(), key.keyboardModifiers());
        QApplication::processEvents();
    }
    Ui::Tmainf &ui() { return *window->ui(); }
    Ui::StaffPanel &staff() { return *window->staffPanel().ui(); }
    Ui::SettingsPanel &settings() { return *window->settingsPanel().ui(); }
    LookSettings look() { return LookSettings(dm->iniPath()); }
    bool nightOnScreen() const
    {
        const QPalette p = QApplication::palette();
        return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
    }
};

QString keyText(QKeyCombination key) { return QKeySequence(key).toString(QKeySequence::NativeText); }

// Ctrl+Shift+N and the settings list switch the look of every window at
// once, save it at once, and tell the page where it has the function; the
// link panel then shows its state by a sign as well as by colour.
TEST(NightShift, TheLookSwitchesAtOnceAndIsSaved)
{
    Shift f;
    f.window->shift().PageRequested();
    EXPECT_TRUE(f.page->statements.isEmpty()) << "a page in the day look is told nothing";
    EXPECT_FALSE(f.nightOnScreen());

    f.press(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    EXPECT_TRUE(f.nightOnScreen());
    EXPECT_EQ(f.look().ReadTheme(), Theme::Night);
    EXPECT_EQ(f.page->statements,
              QStringList{QStringLiteral("if(typeof setTheme==='function')setTheme('night');")});
    EXPECT_EQ(f.ui().pnlconnect->text(), QStringLiteral("✕ 서버연결"));
    EXPECT_EQ(f.ui().pnlconnect->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(f.settings().cbx_theme->currentText(), QStringLiteral("night:밤"));
    EXPECT_EQ(f.staff().grd_office_man->palette().color(QPalette::Base),
              Look::NightPalette().color(QPalette::Base));

    // A message box opened now is in the night look too.
    QColor boxGround;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxGround = box->palette().color(QPalette::Window);
            box->accept();
        }
    });
    answer.start(10);
    QtMessageSink().show(MessageRequest{QStringLiteral("배달관제모니터"), QStringLiteral("저장되었습니다!"),
                                        MessageIcon::None, MessageButtons::Ok});
    EXPECT_EQ(boxGround, Look::NightPalette().color(QPalette::Window));

    // The settings list: "system" follows the desktop, which here is light.
    f.activate();
    f.ui().btn_setup_show->click();
    f.settings().cbx_theme->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), f.settings().cbx_theme);
    f.press(Qt::Key_Down);
    EXPECT_EQ(f.settings().cbx_theme->currentText(), QStringLiteral("system:시스템"));
    EXPECT_EQ(f.look().ReadTheme(), Theme::System);
    EXPECT_FALSE(f.nightOnScreen());
    EXPECT_EQ(f.page->statements.last(), QStringLiteral("if(typeof setTheme==='function')setTheme('day');"));
    EXPECT_EQ(f.ui().pnlconnect->text(), QStringLiteral("서버연결"));
    EXPECT_EQ(f.ui().pnlconnect->palette().color(QPalette::Window), QColor(Qt::red));
}

TEST(NightShift, AWindowStartsInTheSavedLook)
{
    Shift f;
    ASSERT_TRUE(f.look().SaveTheme(Theme::Night));
    f.window.reset();
    MainContext ctx;
    ctx.makePage = [&f](QWidget *) {
        auto recording = std::make_unique<RecordingPage>();
        f.page = recording.get();
        return std::unique_ptr<MapPage>(std::move(recording));
    };
    f.window = std::make_unique<Tmainf>(*f.monitor, std::move(ctx));
    EXPECT_TRUE(f.nightOnScreen());
    f.window->shift().PageRequested();
    EXPECT_EQ(f.page->statements,
              QStringList{QStringLiteral("if(typeof setTheme==='function')setTheme('night');")});
    f.window.reset();
    EXPECT_FALSE(f.nightOnScreen()) << "the look goes with its window";
}

// Each action's key does what its button does, and its tooltip names it.
TEST(NightShift, EveryActionHasAKeyShownInItsTooltip)
{
    Shift f;
    f.session().AuthFlag = QStringLiteral("T");
    f.session().UpdateBusy = false;
    struct Case {
        QWidget *shownOn;
        QKeyCombination key;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {f.ui().btnmap1, Qt::CTRL | Qt::Key_1,
         [&] {
             return f.page->statements.value(0) == QStringLiteral("setPointCenter('316885', '550917', '');");
         }},
        {f.ui().btnmap5, Qt::CTRL | Qt::Key_5, [&] { return f.page->statements.size() == 2; }},
        {f.ui().btnmapsave, Qt::CTRL | Qt::Key_S, [&] { return f.window->mapButtons().SaveMode(); }},
        {f.ui().btnxyview, Qt::CTRL | Qt::SHIFT | Qt::Key_C,
         [&] { return f.page->statements.last() == QStringLiteral("getPointCenter1();"); }},
        {f.ui().btn_setup_show, Qt::CTRL | Qt::SHIFT | Qt::Key_S,
         [&] {
             return f.window->settingsPanel().isVisible() &&
                    QApplication::focusWidget() == f.settings().cbx_imansize;
         }},
        {f.staff().txtmansearch, Qt::CTRL | Qt::Key_F,
         [&] { return QApplication::focusWidget() == f.staff().txtmansearch; }},
        {f.ui().pnlmap, Qt::CTRL | Qt::SHIFT | Qt::Key_D, [&] { return f.window->shift().mapDetached(); }},
        {f.ui().btnclose, Qt::CTRL | Qt::Key_Q,
         [&] {
             return f.messages.shown.value(0).text == QStringLiteral("정말로 종료합니까?") &&
                    f.window->isVisible();
         }},
    };
    f.messages.queue(IDNO);
    for (const Case &c : cases) {
        EXPECT_TRUE(c.shownOn->toolTip().contains(keyText(c.key)))
            << c.shownOn->objectName().toStdString() << ": " << c.shownOn->toolTip().toStdString();
        f.activate();
        f.press(c.key);
        EXPECT_TRUE(c.done()) << keyText(c.key).toStdString();
    }
    // Esc closes the settings panel without storing anything.
    f.press(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    ASSERT_TRUE(f.window->settingsPanel().isVisible());
    f.press(Qt::Key_Escape);
    EXPECT_FALSE(f.window->settingsPanel().isVisible());
}

// Enter in an open drop-down of the settings panel chooses the item and
// leaves the panel open; Enter on a closed list still submits.
TEST(NightShift, EnterInAnOpenDropDownChooses)
{
    Shift f;
    f.press(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    QComboBox *size = f.settings().cbx_imansize;
    ASSERT_EQ(QApplication::focusWidget(), size);
    ASSERT_GT(size->count(), 1);
    const int chosen = size->currentIndex() == 0 ? 1 : 0;
    size->showPopup();
    QApplication::processEvents();
    ASSERT_TRUE(QApplication::activePopupWidget());
    size->view()->setCurrentIndex(size->model()->index(chosen, 0));
    f.press(Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(f.window->settingsPanel().isVisible());
    EXPECT_EQ(size->currentIndex(), chosen);
    f.activate();
    size->setFocus();
    f.press(Qt::Key_Return);
    EXPECT_FALSE(f.window->settingsPanel().isVisible());
}

// F6 goes round the list, the search field and the map, Shift+F6 the other
// way; in the list the arrows show a rider's details and Enter centres the
// map on the rider, as a click and a double click do.
TEST(NightShift, F6GoesRoundListSearchAndMap)
{
    Shift f;
    f.window->staffPanel().grid().SetDataRows(
        {{QStringLiteral(""), QStringLiteral("김민수"), QStringLiteral("01011112222"),
          QStringLiteral("316900"), QStringLiteral("550950"), QStringLiteral("09:00:01"),
          QStringLiteral("1")},
         {QStringLiteral(""), QStringLiteral("박지영"), QStringLiteral("01033334444"),
          QStringLiteral("317000"), QStringLiteral("551000"), QStringLiteral("09:00:02"),
          QStringLiteral("1")}});
    f.staff().txtmansearch->setFocus();
    const QWidget *order[] = {f.ui().pnlmap, f.staff().grd_office_man, f.staff().txtmansearch};
    const auto at = [&](const QWidget *w) {
        QWidget *focus = QApplication::focusWidget();
        return focus == w || (focus && w->isAncestorOf(focus));
    };
    for (int i = 0; i < 6; ++i) {
        f.press(Qt::Key_F6);
        EXPECT_TRUE(at(order[i % 3])) << "F6 number " << i + 1;
    }
    f.press(Qt::SHIFT | Qt::Key_F6);
    EXPECT_TRUE(at(f.staff().grd_office_man));
    const int focusCalls = f.page->focusCalls;
    f.press(Qt::SHIFT | Qt::Key_F6);
    EXPECT_TRUE(at(f.ui().pnlmap));
    EXPECT_EQ(f.page->focusCalls, focusCalls + 1) << "the page itself takes the keys";
    f.press(Qt::SHIFT | Qt::Key_F6);
    EXPECT_TRUE(at(f.staff().txtmansearch));
    f.press(Qt::SHIFT | Qt::Key_F6);
    ASSERT_TRUE(at(f.staff().grd_office_man));

    // On the map the arrows move it (the page's panBy, where it has one);
    // Up and Down alone stay the page's zoom keys.
    f.press(Qt::Key_F6);
    f.press(Qt::Key_F6);
    ASSERT_TRUE(at(f.ui().pnlmap));
    // Choosing a rider also draws its trail, read on the history's thread
    // and sent when it is ready, and highlights it: those statements are the
    // choice's, not the keys'.
    const auto keyStatements = [&f] {
        QStringList out;
        for (const QString &s : std::as_const(f.page->statements))
            if (!s.startsWith(QStringLiteral("if(typeof setTrail")) &&
                !s.startsWith(QStringLiteral("if(typeof clearTrail")) &&
                !s.startsWith(QStringLiteral("if(typeof selectMan")))
                out << s;
        return out;
    };
    f.page->statements.clear();
    for (QKeyCombination key :
         {QKeyCombination(Qt::Key_Left), QKeyCombination(Qt::Key_Right), Qt::SHIFT | Qt::Key_Up,
          Qt::SHIFT | Qt::Key_Down, QKeyCombination(Qt::Key_Up)})
        f.press(key);
    EXPECT_EQ(keyStatements(),
              (QStringList{QStringLiteral("if(typeof panBy==='function')panBy('-100', '0');"),
                           QStringLiteral("if(typeof panBy==='function')panBy('100', '0');"),
                           QStringLiteral("if(typeof panBy==='function')panBy('0', '-100');"),
                           QStringLiteral("if(typeof panBy==='function')panBy('0', '100');")}));
    f.press(Qt::Key_F6);
    ASSERT_TRUE(at(f.staff().grd_office_man));

    f.press(Qt::Key_Down);
    EXPECT_EQ(f.staff().txtmanname->text(), QStringLiteral("박지영"));
    f.page->statements.clear();
    f.press(Qt::Key_Return);
    EXPECT_EQ(keyStatements(), QStringList{QStringLiteral("setPointCenter('317000', '551000', '');")});
}

void CollectUnnamed(QAccessibleInterface *iface, const QString &path, QStringList &unnamed, int &seen)
{
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name);
    const QString here = path + u'/' +
                         (iface->object() ? iface->object()->objectName() + u':' +
                                                QString::fromUtf8(iface->object()->metaObject()->className())
                                          : QString()) +
                         u'[' + QString::number(int(role), 16) + u']';
    // Data cells speak their content, rows their cells; everything else
    // the operator meets needs a name of its own. A table's corner (a pane
    // of no object) is Qt's, where row headers would meet the column
    // headers; the grid shows no row headers, so no one meets that corner.
    const bool corner = role == QAccessible::Pane && !iface->object() && iface->parent() &&
                        iface->parent()->role() == QAccessible::Table;
    const bool content = role == QAccessible::Cell || role == QAccessible::Row ||
                         role == QAccessible::Client || role == QAccessible::MenuItem ||
                         role == QAccessible::ListItem || corner;
    ++seen;
    if (!content && name.trimmed().isEmpty())
        unnamed << here;
    if (!content && iface->object() && iface->object()->isWidgetType() &&
        iface->text(QAccessible::Description).trimmed().isEmpty() && role != QAccessible::ColumnHeader &&
        role != QAccessible::ScrollBar && role != QAccessible::Window && role != QAccessible::Dialog &&
        // A tab bar speaks its current tab's name; Qt gives it no description.
        role != QAccessible::PageTabList)
        unnamed << here + QStringLiteral(" (no description)");
    for (int i = 0; i < iface->childCount(); ++i)
        CollectUnnamed(iface->child(i), here, unnamed, seen);
}

// A screen reader finds a Korean name and description on every control,
// column header and status panel of the main window, the open settings
// panel and the map's own window.
TEST(NightShift, EveryControlHasANameForScreenReaders)
{
    Shift f;
    f.window->staffPanel().grid().SetDataRows(
        {{QStringLiteral(""), QStringLiteral("김민수"), QStringLiteral("01011112222"),
          QStringLiteral("316900"), QStringLiteral("550950"), QStringLiteral("09:00:01"),
          QStringLiteral("1")}});
    f.ui().btn_setup_show->click();
    f.ui().ProgressBar1->show();
    QApplication::processEvents();
    QStringList unnamed;
    int seen = 0;
    CollectUnnamed(QAccessible::queryAccessibleInterface(f.window.get()), {}, unnamed, seen);
    EXPECT_GT(seen, 40);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();

    f.window->shift().ToggleMapWindow();
    ASSERT_TRUE(f.window->shift().mapWindow()->isVisible());
    unnamed.clear();
    CollectUnnamed(QAccessible::queryAccessibleInterface(f.window->shift().mapWindow()), {}, unnamed, seen);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();

    // Every other window the monitor opens.
    f.window->btnhistoryClick();
    f.window->ShowReplay(QDate::currentDate(), QString());
    f.window->btnnearestClick();
    QApplication::processEvents();
    RangeReportWindow &range = f.window->historyWindow()->rangeWindow();
    range.show();
    QWidget *windows[] = {f.window->historyWindow(), f.window->replayPanel(), f.window->nearestDialog(),
                          &range};
    for (QWidget *w : windows) {
        ASSERT_TRUE(w && w->isVisible());
        unnamed.clear();
        seen = 0;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        EXPECT_NE(iface->role(), QAccessible::Client) << w->objectName().toStdString() << " is a filler";
        CollectUnnamed(iface, {}, unnamed, seen);
        EXPECT_GT(seen, 3) << w->objectName().toStdString();
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    }

    // The alarm's words are in the alarm panel's description, as the link
    // panel's state is in its own.
    f.window->awareness().alarmTextChanged(QStringLiteral("경보 04:12 기사 1명 지연"));
    EXPECT_EQ(f.window->alarmPanel()->accessibleDescription(), QStringLiteral("경보 04:12 기사 1명 지연"));
}

// A status that changes is told at once, then at most once per 10 s with
// its latest text; an unchanged text is never told again. What a screen
// reader reads is the status's description.
TEST(NightShift, StatusAnnouncedAtMostOncePerTenSeconds)
{
    FixedClock clock(QDateTime(QDate(2024, 5, 1), QTime(21, 0, 0)));
    StatusAnnouncer announcer(clock);
    QLabel link, count;
    const auto told = [&]() -> QString {
        return link.accessibleDescription() + u'|' + count.accessibleDescription();
    };

    announcer.Changed(&link, QStringLiteral("연결됨"));
    announcer.Changed(&count, QStringLiteral("12명"));
    EXPECT_EQ(told(), QStringLiteral("연결됨|12명"));
    clock.set(clock.now().addSecs(3));
    announcer.Changed(&link, QStringLiteral("끊김"));
    announcer.Changed(&link, QStringLiteral("지연"));
    EXPECT_EQ(told(), QStringLiteral("연결됨|12명")) << "held inside the 10 s";
    clock.set(clock.now().addSecs(6)); // 9 s after the first
    announcer.GapTimer();
    EXPECT_EQ(told(), QStringLiteral("연결됨|12명"));
    clock.set(clock.now().addSecs(1));
    announcer.GapTimer();
    EXPECT_EQ(told(), QStringLiteral("지연|12명")) << "only the latest text, once the 10 s are over";
    announcer.Changed(&count, QStringLiteral("13명"));
    EXPECT_EQ(told(), QStringLiteral("지연|13명")) << "each status has its own 10 s";
    announcer.Changed(&link, QStringLiteral("연결됨"));
    EXPECT_EQ(told(), QStringLiteral("지연|13명"));
    clock.set(clock.now().addSecs(10));
    announcer.Changed(&link, QStringLiteral("연결됨")); // the same text while one waits
    announcer.GapTimer();
    EXPECT_EQ(told(), QStringLiteral("연결됨|13명"));
}

// The map moves into a window of its own and back, the same panel and page
// throughout; the window's place is kept and taken again at the next start
// when its screen is still there, and on the main window's screen when not.
TEST(NightShift, MapWindowKeepsItsPlace)
{
    Shift f;
    QWidget *pnlmap = f.ui().pnlmap;
    f.press(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    QWidget *mapWindow = f.window->shift().mapWindow();
    ASSERT_TRUE(mapWindow && mapWindow->isVisible());
    EXPECT_EQ(pnlmap->parentWidget(), mapWindow);
    EXPECT_EQ(f.ui().AdvSplitter1->count(), 1);
    mapWindow->setGeometry(QRect(40, 30, 700, 500));
    f.press(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    EXPECT_FALSE(mapWindow->isVisible());
    EXPECT_EQ(f.ui().AdvSplitter1->widget(1), pnlmap);
    std::optional<MapWindowPlace> kept = f.look().ReadMapWindow();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->detached);
    EXPECT_EQ(kept->geometry.size(), QSize(700, 500));

    // Closing the map's window brings the map back as well.
    f.window->shift().ToggleMapWindow();
    mapWindow->close();
    EXPECT_EQ(f.ui().AdvSplitter1->widget(1), pnlmap);

    const QString screen = QGuiApplication::primaryScreen()->name();
    const QRect screenArea = QGuiApplication::primaryScreen()->geometry();
    // A place larger than the screen, or mostly off it, is not taken: a
    // window of 100000 x 100000 took the monitor's memory and crashed it at
    // every start.
    const struct {
        QString screen;
        QRect place;
        bool taken;
    } starts[] = {
        {screen, QRect(50, 60, 640, 480), true},
        {QStringLiteral("gone-screen"), QRect(50, 60, 640, 480), false},
        {screen, QRect(0, 0, 100000, 100000), false},
        {screen, QRect(screenArea.right() - 100, 60, 640, 480), false},
    };
    for (const auto &start : starts) {
        // The window that quits writes its own place: the one under test
        // goes in after it.
        f.window.reset();
        ASSERT_TRUE(f.look().SaveMapWindow({true, start.screen, start.place}));
        MainContext ctx;
        ctx.makePage = [](QWidget *) { return std::unique_ptr<MapPage>(std::make_unique<RecordingPage>()); };
        f.window = std::make_unique<Tmainf>(*f.monitor, std::move(ctx));
        f.window->show();
        ASSERT_TRUE(test::waitUntil([&] { return f.window->shift().mapDetached(); }, 2000))
            << start.screen.toStdString();
        const QRect at = f.window->shift().mapWindow()->geometry();
        if (start.taken) {
            EXPECT_EQ(at, start.place);
        } else {
            EXPECT_TRUE(screenArea.contains(at.center())) << at.x() << "," << at.y();
            EXPECT_TRUE(screenArea.contains(at)) << at.width() << "x" << at.height();
        }
    }
    // Quitting with the map in its own window keeps it there for the next start.
    f.window.reset();
    kept = f.look().ReadMapWindow();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->detached);
}

// Back from its own window, by key or by closing that window, in either
// look, the map sits beside the list as wide as it was, the list as wide as
// the operator had dragged it.
TEST(NightShift, ReattachedMapGetsItsWidthBack)
{
    Shift f;
    QSplitter *split = f.ui().AdvSplitter1;
    const int listWidth = 400;
    split->setSizes({listWidth, split->width() - listWidth - split->handleWidth()});
    QApplication::processEvents();
    const int mapWidth = f.ui().pnlmap->width();
    ASSERT_GT(mapWidth, 500);
    for (const bool night : {false, true}) {
        if (night != f.window->shift().look().night())
            f.window->shift().look().Toggle();
        for (const bool byClosing : {false, true}) {
            SCOPED_TRACE(std::string(night ? "night" : "day") + (byClosing ? ", closed" : ", key"));
            f.activate();
            f.press(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
            ASSERT_TRUE(f.window->shift().mapDetached());
            if (byClosing) {
                f.window->shift().mapWindow()->close();
            } else {
                f.activate();
                f.press(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
            }
            QApplication::processEvents();
            ASSERT_FALSE(f.window->shift().mapDetached());
            EXPECT_EQ(f.ui().pnlman->width(), listWidth);
            EXPECT_EQ(f.ui().pnlmap->width(), mapWidth);
        }
    }
}

// A quit as the program makes it, through the event loop: the main window
// closes, the application closes every other window on its way out, and
// the map's own window, closed that way, is still the place the map was in.
TEST(NightShift, QuitWithTheMapDetachedKeepsItDetached)
{
    Shift f;
    f.window->shift().ToggleMapWindow();
    ASSERT_TRUE(f.window->shift().mapDetached());
    QTimer::singleShot(0, f.window.get(), [&] { f.window->close(); });
    // Only a guard: the loop ends when the last window has closed.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    f.window.reset();
    const std::optional<MapWindowPlace> kept = f.look().ReadMapWindow();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->detached);
}

} // namespace

namespace {

// Runs an expression in the page once what the bridge holds has gone out.
QVariant PageEval(WebMapPage &web, const QString &expression)
{
    QCoreApplication::sendPostedEvents(&web, QEvent::MetaCall);
    auto result = std::make_shared<std::optional<QVariant>>();
    web.WB1()->page()->runJavaScript(expression, 0, [result](const QVariant &v) { *result = v; });
    EXPECT_TRUE(test::waitUntil([&] { return result->has_value(); }, 10000)) << expression.toStdString();
    return result->value_or(QVariant());
}

// The reference page in the real browser: the night look reaches it, and
// the map's own window takes the browser with its page, so nothing is
// loaded again, no marker is lost and a statement on its way during the
// move still arrives.
TEST(NightShiftPage, TheLookAndTheMoveKeepThePage)
{
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(RT_WEB_MAP_DIR "/node_modules/leaflet/dist/leaflet.js")))
        << "Leaflet is not installed in web/map; run scripts/setup";
    test::HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond = [](const test::HttpRequest &request) {
        return test::fileAnswer(QStringLiteral(RT_WEB_MAP_DIR), request.path().mid(1));
    };
    test::WindowFixture f(QString::fromUtf8(RIDERTRAK_PROGRAM), true, kQuiet);
    f.window->resize(1264, 752);
    f.window->show();
    WebMapPage &web = *f.window->webPage();
    web.ShowAndNavigate(server.url(QStringLiteral("/index.html")));
    f.window->shift().PageRequested();
    ASSERT_TRUE(test::waitUntil([&] { return web.isLoaded(); }, 30000));
    // The page's read-only views (web/map/test/hooks.js), which the page
    // itself never loads.
    PageEval(web, QStringLiteral("(function(){var s=document.createElement('script');s.type='module';"
                                 "s.src='test/hooks.js';document.head.appendChild(s);})()"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return PageEval(web, QStringLiteral("typeof window.__markers === 'function'")).toBool(); },
        10000));
    const auto markers = [&] { return PageEval(web, QStringLiteral("window.__markers().length")).toInt(); };
    const auto night = [&] {
        return PageEval(web, QStringLiteral("document.body.classList.contains('theme-night')")).toBool();
    };

    web.RunPageScript(PageScript::setMarkerMan(QStringLiteral("316900"), QStringLiteral("550950"),
                                               QStringLiteral("01011112222"), QStringLiteral("김민수")));
    PageEval(web, QStringLiteral("window.__loadedOnce = 42"));
    f.window->shift().look().Toggle();
    EXPECT_TRUE(night());

    web.RunPageScript(PageScript::setMarkerMan(QStringLiteral("317000"), QStringLiteral("551000"),
                                               QStringLiteral("01033334444"), QStringLiteral("박지영")));
    f.window->shift().ToggleMapWindow();
    web.RunPageScript(PageScript::setMarkerMan(QStringLiteral("316800"), QStringLiteral("550800"),
                                               QStringLiteral("01055556666"), QStringLiteral("이서준")));
    ASSERT_TRUE(f.window->shift().mapDetached());
    EXPECT_EQ(web.WB1()->window(), f.window->shift().mapWindow());
    EXPECT_EQ(markers(), 3);
    EXPECT_EQ(PageEval(web, QStringLiteral("window.__loadedOnce")).toInt(), 42)
        << "the page was loaded again";
    EXPECT_TRUE(night());

    f.window->shift().ToggleMapWindow();
    web.RunPageScript(PageScript::setMarkerMan(QStringLiteral("316700"), QStringLiteral("550700"),
                                               QStringLiteral("01077778888"), QStringLiteral("최유나")));
    EXPECT_EQ(web.WB1()->window(), f.window.get());
    EXPECT_EQ(markers(), 4);
    EXPECT_EQ(PageEval(web, QStringLiteral("window.__loadedOnce")).toInt(), 42);
    f.window->shift().look().Toggle();
    EXPECT_FALSE(night());
}

} // namespace

namespace {

double Luminance(QColor c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours of a widget's pixels as the screen shows them, inside its
// frame, by how often each occurs.
struct Pixels {
    explicit Pixels(QWidget *w, int inset = 3)
    {
        const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = inset; y < image.height() - inset; ++y)
            for (int x = inset; x < image.width() - inset; ++x)
                ++counts[image.pixel(x, y)];
    }
    QColor ground() const
    {
        return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                                   return a.second < b.second;
                               })->first);
    }
    // The ink that stands out most from the ground, among colours that
    // cover a few pixels (a glyph's stems, not a lone edge pixel).
    QColor ink() const
    {
        const QColor g = ground();
        QColor best = g;
        for (const auto &[rgb, n] : counts)
            if (n >= 4 && Contrast(QColor::fromRgb(rgb), g) > Contrast(best, g))
                best = QColor::fromRgb(rgb);
        return best;
    }
    std::map<QRgb, int> counts;
};

// Screenshots of the main window in both looks: the text of every named
// panel, button and field stands 4.5:1 from its ground; the link state, the
// save mode and the focus ring 3:1 from what is around them.
TEST(NightShift, ContrastInBothLooks)
{
    Shift f;
    f.window->staffPanel().grid().SetDataRows(
        {{QStringLiteral(""), QStringLiteral("김민수"), QStringLiteral("01011112222"),
          QStringLiteral("316900"), QStringLiteral("550950"), QStringLiteral("09:00:01"),
          QStringLiteral("1")}});
    f.window->staffPanel().grd_office_manClickCell(1, 1);
    // The click chose the rider, whose row the list now selects: the cells
    // are measured as a row reads unselected.
    f.staff().grd_office_man->clearSelection();
    f.window->staffPanel().SetCount(QStringLiteral("1명"));
    for (const bool night : {false, true}) {
        if (night != f.window->shift().look().night())
            f.window->shift().look().Toggle();
        f.window->mapButtons().btnmapsaveClick();
        QApplication::processEvents();
        const char *look = night ? "night" : "day";
        QWidget *texts[] = {f.ui().btnxyview,         f.ui().btn_setup_show,    f.ui().btnmap1,
                            f.ui().btnmapsave,        f.ui().btnclose,          f.ui().pnlconnect,
                            f.staff().pnlmancaption,  f.staff().pnlmannameedit, f.staff().txtmanname,
                            f.staff().pnlmanno,       f.staff().pnlmantime,     f.staff().pnlmancount,
                            f.window->statusPanel(1), f.window->statusPanel(2)};
        for (QWidget *w : texts) {
            const Pixels p(w);
            const double ratio = Contrast(p.ink(), p.ground());
            // The link panel's day look is the red and yellow it always
            // had, with its bold caption (3.7:1).
            const double need = (!night && w == f.ui().pnlconnect) ? 3.0 : 4.5;
            EXPECT_GE(ratio, need) << look << " " << w->objectName().toStdString() << " ink "
                                   << p.ink().name().toStdString() << " on "
                                   << p.ground().name().toStdString();
        }
        // A delayed feed's amber panel, which is the monitor's own.
        f.window->linkPanel().Show(LinkLook::Delayed);
        const Pixels delayed(f.ui().pnlconnect);
        EXPECT_GE(Contrast(delayed.ink(), delayed.ground()), 4.5)
            << look << " delayed: ink " << delayed.ink().name().toStdString() << " on "
            << delayed.ground().name().toStdString();
        f.window->linkPanel().Show(LinkLook::Down);
        // The header captions and the cells of the grid.
        const Pixels header(f.staff().grd_office_man->horizontalHeader(), 1);
        EXPECT_GE(Contrast(header.ink(), header.ground()), 4.5) << look << " header";
        const Pixels cells(f.staff().grd_office_man->viewport(), 1);
        EXPECT_GE(Contrast(cells.ink(), cells.ground()), 4.5) << look << " cells";
        // A stale rider's grey on the list's ground.
        EXPECT_GE(Contrast(Look::StaleText(night), QApplication::palette().color(QPalette::Base)), 4.5)
            << look;

        // States against the top bar around them.
        const QColor bar = Pixels(f.ui().AdvPanel1, 0).ground();
        EXPECT_GE(Contrast(Pixels(f.ui().pnlconnect).ground(), bar), 3.0) << look << " link state";
        // The button's ground beside its caption.
        EXPECT_TRUE(f.window->mapButtons().SaveMode());
        const QImage save = f.ui().btnmapsave->grab().toImage();
        const QColor saveGround = save.pixelColor(5, save.height() / 2);
        EXPECT_GE(Contrast(saveGround, bar), 3.0)
            << look << " save mode " << saveGround.name().toStdString() << " by " << bar.name().toStdString();
        f.window->mapButtons().btnmapsaveClick();

        // The focus ring of the search field, the list and the map: the
        // pixels at the control's edge that change when it takes the focus,
        // against the ground around the control.
        f.activate();
        QWidget *rings[] = {f.staff().txtmansearch, f.staff().grd_office_man, f.ui().pnlmap};
        const QColor around = Pixels(f.staff().pnlmancaption, 0).ground();
        for (QWidget *w : rings) {
            const std::string nameText = w->objectName().toStdString();
            const char *name = nameText.c_str();
            f.staff().pnlmancaption->setFocus();
            QApplication::processEvents();
            const QImage before = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
            w->setFocus();
            QApplication::processEvents();
            const QImage after = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
            std::map<QRgb, int> ring;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < 3 && x < after.width(); ++x)
                    if (before.pixel(x, y) != after.pixel(x, y))
                        ++ring[after.pixel(x, y)];
            ASSERT_FALSE(ring.empty()) << look << " " << name << ": the focus shows no ring";
            const QColor ringColour = QColor::fromRgb(
                std::max_element(ring.begin(), ring.end(), [](auto &a, auto &b) {
                    return a.second < b.second;
                })->first);
            EXPECT_GE(Contrast(ringColour, around), 3.0)
                << look << " " << name << " ring " << ringColour.name().toStdString() << " by "
                << around.name().toStdString();
            if (qEnvironmentVariableIsSet("RT_SHOTS"))
                std::printf("focus ring %s %s %s on %s: %.2f:1\n", look, name,
                            ringColour.name().toUtf8().constData(), around.name().toUtf8().constData(),
                            Contrast(ringColour, around));
        }
        if (qEnvironmentVariableIsSet("RT_SHOTS"))
            std::printf(
                "link panel %s delayed %s on %s: %.2f:1\n", look, delayed.ink().name().toUtf8().constData(),
                delayed.ground().name().toUtf8().constData(), Contrast(delayed.ink(), delayed.ground()));
        if (qEnvironmentVariableIsSet("RT_SHOTS"))
            f.window->grab().save(qEnvironmentVariable("RT_SHOTS") + QStringLiteral("/main-") +
                                  QString::fromUtf8(look) + QStringLiteral(".png"));
    }
}

} // namespace
