// The night shift's aids on the real main window: the looks, the keys, the
// F6 round, the names a screen reader speaks and the map's own window. The
// page is the recording page, so every statement text is checked.

#include "WindowFixture.h"
#include "app/NightLook.h"
#include "app/OperatorAwareness.h"
#include "app/QtMessageSink.h"
#include "app/ShiftSupport.h"
#include "map/MapButtons.h"
#include "page/PageScript.h"
#include "settings/SettingsPanel.h"
#include "staff/StaffPanel.h"
#include "store/Tdmf.h"
#include "ui_mainf.h"
#include "ui_settingspanel.h"
#include "ui_staffpanel.h"
#include "util/LookSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace rt;
using namespace Qt::StringLiterals;

namespace {

struct Shift : test::WindowFixture {
    Shift()
    {
        quiet();
        window->resize(1264, 752);
        window->show();
        activate();
    }
    // No update check and no sign-in: these tests are about the window.
    void quiet()
    {
        window->sequence().UpdateCheck = [] {};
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
    EXPECT_EQ(f.page->statements, QStringList{u"if(typeof setTheme==='function')setTheme('night');"_s});
    EXPECT_EQ(f.ui().pnlconnect->text(), u"✕ 서버연결"_s);
    EXPECT_EQ(f.ui().pnlconnect->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(f.settings().cbx_theme->currentText(), u"night:밤"_s);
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
    QtMessageSink().show(
        MessageRequest{u"배달관제모니터"_s, u"저장되었습니다!"_s, MessageIcon::None, MessageButtons::Ok});
    EXPECT_EQ(boxGround, Look::NightPalette().color(QPalette::Window));

    // The settings list: "system" follows the desktop, which here is light.
    f.activate();
    f.ui().btn_setup_show->click();
    f.settings().cbx_theme->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), f.settings().cbx_theme);
    f.press(Qt::Key_Down);
    EXPECT_EQ(f.settings().cbx_theme->currentText(), u"system:시스템"_s);
    EXPECT_EQ(f.look().ReadTheme(), Theme::System);
    EXPECT_FALSE(f.nightOnScreen());
    EXPECT_EQ(f.page->statements.last(), u"if(typeof setTheme==='function')setTheme('day');"_s);
    EXPECT_EQ(f.ui().pnlconnect->text(), u"서버연결"_s);
    EXPECT_EQ(f.ui().pnlconnect->palette().color(QPalette::Window), QColor(Qt::red));
}

TEST(NightShift, AWindowStartsInTheSavedLook)
{
    Shift f;
    ASSERT_TRUE(f.look().SaveTheme(Theme::Night));
    f.window.reset();
    MainContext ctx{f.basics(QString::fromUtf8(RIDERTRAK_PROGRAM))};
    ctx.makePage = [&f](QWidget *) {
        auto recording = std::make_unique<RecordingPage>();
        f.page = recording.get();
        return std::unique_ptr<MapPage>(std::move(recording));
    };
    f.window = std::make_unique<Tmainf>(std::move(ctx));
    EXPECT_TRUE(f.nightOnScreen());
    f.window->shift().PageRequested();
    EXPECT_EQ(f.page->statements, QStringList{u"if(typeof setTheme==='function')setTheme('night');"_s});
    f.window.reset();
    EXPECT_FALSE(f.nightOnScreen()) << "the look goes with its window";
}

// Each action's key does what its button does, and its tooltip names it.
TEST(NightShift, EveryActionHasAKeyShownInItsTooltip)
{
    Shift f;
    f.session().AuthFlag = u"T"_s;
    f.session().UpdateBusy = false;
    struct Case {
        QWidget *shownOn;
        QKeyCombination key;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {f.ui().btnmap1, Qt::CTRL | Qt::Key_1,
         [&] { return f.page->statements.value(0) == u"setPointCenter('316885', '550917', '');"_s; }},
        {f.ui().btnmap5, Qt::CTRL | Qt::Key_5, [&] { return f.page->statements.size() == 2; }},
        {f.ui().btnmapsave, Qt::CTRL | Qt::Key_S, [&] { return f.window->mapButtons().SaveMode(); }},
        {f.ui().btnxyview, Qt::CTRL | Qt::SHIFT | Qt::Key_C,
         [&] { return f.page->statements.last() == u"getPointCenter1();"_s; }},
        {f.ui().btn_setup_show, Qt::CTRL | Qt::SHIFT | Qt::Key_S,
         [&] {
             return f.window->settingsPanel().isVisible() &&
                    QApplication::focusWidget() == f.settings().cbx_imansize;
         }},
        {f.staff().txtmansearch, Qt::CTRL | Qt::Key_F,
         [&] { return QApplication::focusWidget() == f.staff().txtmansearch; }},
        {f.ui().pnlmap, Qt::CTRL | Qt::SHIFT | Qt::Key_D, [&] { return f.window->shift().mapDetached(); }},
        {f.ui().btnclose, Qt::CTRL | Qt::Key_Q,
         [&] { return f.messages.shown.value(0).text == u"정말로 종료합니까?"_s && f.window->isVisible(); }},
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

// F6 goes round the list, the search field and the map, Shift+F6 the other
// way; in the list the arrows show a rider's details and Enter centres the
// map on the rider, as a click and a double click do.
TEST(NightShift, F6GoesRoundListSearchAndMap)
{
    Shift f;
    f.window->staffPanel().grid().SetDataRows(
        {{u""_s, u"김민수"_s, u"01011112222"_s, u"316900"_s, u"550950"_s, u"09:00:01"_s, u"1"_s},
         {u""_s, u"박지영"_s, u"01033334444"_s, u"317000"_s, u"551000"_s, u"09:00:02"_s, u"1"_s}});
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

    f.press(Qt::Key_Down);
    EXPECT_EQ(f.staff().txtmanname->text(), u"박지영"_s);
    f.page->statements.clear();
    f.press(Qt::Key_Return);
    EXPECT_EQ(f.page->statements, QStringList{u"setPointCenter('317000', '551000', '');"_s});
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
        role != QAccessible::ScrollBar && role != QAccessible::Window && role != QAccessible::Dialog)
        unnamed << here + u" (no description)"_s;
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
        {{u""_s, u"김민수"_s, u"01011112222"_s, u"316900"_s, u"550950"_s, u"09:00:01"_s, u"1"_s}});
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

    announcer.Changed(&link, u"연결됨"_s);
    announcer.Changed(&count, u"12명"_s);
    EXPECT_EQ(told(), u"연결됨|12명"_s);
    clock.set(clock.now().addSecs(3));
    announcer.Changed(&link, u"끊김"_s);
    announcer.Changed(&link, u"지연"_s);
    EXPECT_EQ(told(), u"연결됨|12명"_s) << "held inside the 10 s";
    clock.set(clock.now().addSecs(6)); // 9 s after the first
    announcer.GapTimer();
    EXPECT_EQ(told(), u"연결됨|12명"_s);
    clock.set(clock.now().addSecs(1));
    announcer.GapTimer();
    EXPECT_EQ(told(), u"지연|12명"_s) << "only the latest text, once the 10 s are over";
    announcer.Changed(&count, u"13명"_s);
    EXPECT_EQ(told(), u"지연|13명"_s) << "each status has its own 10 s";
    announcer.Changed(&link, u"연결됨"_s);
    EXPECT_EQ(told(), u"지연|13명"_s);
    clock.set(clock.now().addSecs(10));
    announcer.Changed(&link, u"연결됨"_s); // the same text while one waits
    announcer.GapTimer();
    EXPECT_EQ(told(), u"연결됨|13명"_s);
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
    for (const QString &savedScreen : {screen, u"gone-screen"_s}) {
        ASSERT_TRUE(f.look().SaveMapWindow({true, savedScreen, QRect(50, 60, 640, 480)}));
        f.window.reset();
        MainContext ctx{f.basics(QString::fromUtf8(RIDERTRAK_PROGRAM))};
        ctx.makePage = [](QWidget *) { return std::unique_ptr<MapPage>(std::make_unique<RecordingPage>()); };
        f.window = std::make_unique<Tmainf>(std::move(ctx));
        f.quiet();
        f.window->show();
        ASSERT_TRUE(test::waitUntil([&] { return f.window->shift().mapDetached(); }, 2000))
            << savedScreen.toStdString();
        const QRect at = f.window->shift().mapWindow()->geometry();
        if (savedScreen == screen)
            EXPECT_EQ(at, QRect(50, 60, 640, 480));
        else
            EXPECT_TRUE(screenArea.contains(at.center())) << at.x() << "," << at.y();
    }
    // Quitting with the map in its own window keeps it there for the next start.
    f.window.reset();
    kept = f.look().ReadMapWindow();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->detached);
}

} // namespace
