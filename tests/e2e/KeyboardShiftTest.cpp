// A night shift run from the keyboard alone, against the demo server: sign
// in, find a rider by the initials of the name, centre the map on the rider,
// switch views, save one, change the marker size in the settings, switch to
// the night look and quit with Yes. Not one mouse event reaches the monitor.

#include "DemoServer.h"
#include "core/Monitor.h"
#include "desktop/BeepSound.h"
#include "desktop/TrayNotifier.h"
#include "map/WebMapPage.h"
#include "settings/SettingsPanel.h"
#include "signin/Tloginf.h"
#include "staff/StaffPanel.h"
#include "store/Tdmf.h"
#include "support/TestSupport.h"
#include "ui_mainf.h"
#include "ui_settingspanel.h"
#include "ui_staffpanel.h"
#include "util/Clock.h"
#include "util/SiteSettings.h"
#include "window/ShiftSupport.h"
#include "window/Tmainf.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

using namespace rt;

namespace {

// Counts every mouse event that reaches any object of the program.
struct MouseWatch : QObject {
    int events = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu: ++events; break;
        default: break;
        }
        return false;
    }
};

// The initial consonants of a Korean name, as an operator types them.
QString Initials(const QString &name)
{
    static const QString choseong = QStringLiteral("ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ");
    QString out;
    for (const QChar c : name)
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            out += choseong[(c.unicode() - 0xAC00) / 588];
    return out;
}

std::optional<QString> PageValue(QWebEnginePage *page, const QString &expression)
{
    QEventLoop loop;
    std::optional<QString> result;
    QPointer<QEventLoop> alive(&loop);
    page->runJavaScript(QStringLiteral("JSON.stringify(") + expression + u')',
                        [&result, alive](const QVariant &v) {
                            if (!alive)
                                return;
                            result = v.toString();
                            alive->quit();
                        });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// A key to whatever has the keyboard focus, as the operator presses it.
void Press(QWidget &window, QKeyCombination key)
{
    QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(to, key.key(), key.keyboardModifiers());
    QApplication::processEvents();
}

TEST(KeyboardShift, SignInFindCentreSaveSetNightQuit)
{
    constexpr int kRiders = 6;
    test::DemoServer server;
    ASSERT_TRUE(server.start({QStringLiteral("--riders"), QString::number(kRiders), QStringLiteral("--seed"),
                              QStringLiteral("8"), QStringLiteral("--no-offline")}))
        << server.output().toStdString();

    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    const QString program = folder.file(QStringLiteral("ridertrak"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(RIDERTRAK_PROGRAM), program));
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(server.httpPort);
    // No update address: the check ends at once and the sign-in follows.
    folder.write(QStringLiteral("site.ini"),
                 QString(QStringLiteral("[signin]\nBaseUrl=") + base + QStringLiteral("\nProbeUrl=") + base +
                         QStringLiteral("/api/naver/jibun.php\n[update]\nUrl=\n[link]\nPort=") +
                         QString::number(server.trackPort) + u'\n')
                     .toUtf8());
    const SiteSettings site = SiteSettings::load(folder.path());
    auto dm = std::make_unique<Tdmf>(folder.path(), messages);
    TrayNotifier notifier;
    BeepSound sound;
    auto monitor = std::make_unique<Monitor>(
        MonitorContext{{*dm, messages, site, systemClock(), folder.path(), program}, notifier, &sound});
    auto window = std::make_unique<Tmainf>(*monitor);

    MouseWatch mice;
    qApp->installEventFilter(&mice);

    // The sign-in dialog is modal: keys go to it from a timer inside its loop.
    bool signedInByKeys = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, window.get(), [&] {
        auto *dialog = qobject_cast<Tloginf *>(QApplication::activeModalWidget());
        if (signedInByKeys || !dialog || !dialog->isVisible() || dialog->IniPath.isEmpty())
            return;
        signedInByKeys = true;
        QTest::keyClicks(dialog->focusWidget(), QStringLiteral("demo"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QTest::keyClicks(dialog->focusWidget(), QStringLiteral("demo1234"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    driver.start(20);
    window->resize(1264, 752);
    window->show();

    QLabel *count = window->staffPanel().ui()->pnlmancount;
    // "연결 N · 대기 W · 지연 M" below the list once every rider is listed.
    const QString countStart = QStringLiteral("연결 ") + QString::number(kRiders) + QStringLiteral(" · ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text().startsWith(countStart); }, 40000))
        << "count " << count->text().toStdString() << "\n"
        << server.output().toStdString();
    driver.stop();
    EXPECT_TRUE(signedInByKeys);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->webPage()->isLoaded(); }, 30000));
    {
        // The page's read-only views (web/map/test/hooks.js), which the page
        // itself never loads.
        QWebEnginePage *loaded = window->webPage()->WB1()->page();
        PageValue(loaded, QStringLiteral("(function(){var s=document.createElement('script');s.type='module';"
                                         "s.src='test/hooks.js';document.head.appendChild(s);return 1;})()"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return PageValue(loaded, QStringLiteral("typeof window.__look")) ==
                       QStringLiteral("\"function\"");
            },
            10000));
    }
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();

    // Find a rider by the initials of the name and centre the map there.
    const StaffGridModel &grid = window->staffPanel().grid();
    const QString name = grid.Cells(1, 1), phone = grid.Cells(2, 1);
    ASSERT_FALSE(Initials(name).isEmpty()) << name.toStdString();
    Press(*window, Qt::CTRL | Qt::Key_F);
    ASSERT_EQ(QApplication::focusWidget(), window->staffPanel().ui()->txtmansearch);
    // Korean letters come as key events that carry their text, as the
    // keyboard's input layer delivers them.
    for (const QChar c : Initials(name)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    Press(*window, Qt::Key_Return);
    const std::optional<PageCentre> at = grid.FindListed(phone);
    ASSERT_TRUE(at);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<PageCentre> c = window->page().ReadPageCentre();
            return c && c->x == at->x && c->y == at->y;
        },
        5000))
        << "the map did not centre on " << name.toStdString();

    // Another view, then save it into slot 3.
    Press(*window, Qt::Key_F6); // the list
    Press(*window, Qt::CTRL | Qt::Key_2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<PageCentre> c = window->page().ReadPageCentre();
            return c && c->x == QStringLiteral("316885") && c->y == QStringLiteral("550917");
        },
        5000));
    Press(*window, Qt::CTRL | Qt::Key_S);
    Press(*window, Qt::CTRL | Qt::Key_3);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("저장되었습니다!"));
    EXPECT_EQ(dm->SavedViews[3].MAXX, 316885);

    // The settings: a larger staff picture, entered with Enter.
    Press(*window, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    ASSERT_EQ(QApplication::focusWidget(), window->settingsPanel().ui()->cbx_imansize);
    Press(*window, Qt::Key_Down);
    EXPECT_EQ(window->settingsPanel().ui()->cbx_imansize->currentText(), QStringLiteral("44:크게"));
    Press(*window, Qt::Key_Return);
    EXPECT_FALSE(window->settingsPanel().isVisible());
    EXPECT_EQ(window->settingsPanel().look().current()[0], QStringLiteral("44"));
    QWebEnginePage *page = window->webPage()->WB1()->page();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto v = PageValue(page, QStringLiteral("window.__look().iconSize"));
            return v == QStringLiteral("44") || v == QStringLiteral("\"44\"");
        },
        5000))
        << PageValue(page, QStringLiteral("window.__look()"))
               .value_or(QStringLiteral("no answer"))
               .toStdString();

    // The night look, on the page too.
    Press(*window, Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    EXPECT_TRUE(window->shift().look().night());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return PageValue(page, QStringLiteral("document.body.classList.contains('theme-night')")) ==
                   QStringLiteral("true");
        },
        5000));

    // An F6 round and the map into its own window and back, by keys alone:
    // every panel is where it was, the map as wide as before.
    const auto places = [&] {
        Ui::Tmainf *ui = window->ui();
        return QList<QRect>{ui->AdvPanel1->geometry(), ui->pnlman->geometry(), ui->pnlmap->geometry(),
                            ui->StatusBar1->geometry()};
    };
    const QList<QRect> before = places();
    ASSERT_GT(before[2].width(), 300);
    for (int i = 0; i < 3; ++i)
        Press(*window, Qt::Key_F6);
    Press(*window, Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    ASSERT_TRUE(window->shift().mapDetached());
    Press(*window, Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    ASSERT_FALSE(window->shift().mapDetached());
    QApplication::processEvents();
    EXPECT_EQ(places(), before);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();

    // Quit with Yes.
    messages.queue(IDYES);
    Press(*window, Qt::CTRL | Qt::Key_Q);
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[1].text, QStringLiteral("정말로 종료합니까?"));
    qApp->removeEventFilter(&mice);
    EXPECT_EQ(mice.events, 0) << "a mouse event reached the monitor";
    window.reset();
    monitor.reset();
    dm.reset();
}

} // namespace
