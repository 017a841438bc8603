/*
 * Drives the sign-in dialog Tloginf through its widgets against the Fixture's local server. The
 * tests cover layout, the saved credentials shown on opening, Enter and focus handling, input
 * messages, one attempt at a time, cancelling and the dark palette. Dialog wraps a Tloginf built
 * from the fixture's context and finds its widgets by object name. Each test therefore sets up the
 * fixture (server answer, timeouts, settings file) before it constructs Dialog. Opening the dialog
 * runs the internet probe, which is the first request the server counts.
 */
#include "signin/Tloginf.h"
#include "SignInFixture.h"
#include "signin/PasswordProtection.h"
#include "signin/Uuencode.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace rt;
using namespace rt::test;

namespace {
struct Dialog {
    Fixture &f;
    Tloginf dlg;
    explicit Dialog(Fixture &fixture) : f(fixture), dlg(nullptr, fixture.context()) {}
    // Returns null when no child has that name and type; callers use the result without a check.
    template <typename T> T *get(const char *name) { return dlg.findChild<T *>(QString::fromLatin1(name)); }
    QLineEdit *id() { return get<QLineEdit>("txt_id"); }
    QLineEdit *pass() { return get<QLineEdit>("txt_pass"); }
    QCheckBox *save() { return get<QCheckBox>("cbx_save_pass"); }
    QPushButton *login() { return get<QPushButton>("btn_login"); }
    QPushButton *cancel() { return get<QPushButton>("btn_cancel"); }
};

// On failure, ASSERT_TRUE here ends only this helper; the calling test records the failure and
// carries on.
void writeOn(Fixture &f, const QString &id, const QString &password)
{
    IniFile ini(f.dm.iniPath());
    ini.setString(u8("ON"), u8("C_I"), id);
    ini.setString(u8("ON"), u8("C_P"), password);
    ASSERT_TRUE(ini.save());
}
} // namespace

TEST(Tloginf, FormLayout)
{
    Fixture f;
    Dialog d(f);
    EXPECT_EQ(d.dlg.windowTitle(), u8("회원로그인"));
    EXPECT_EQ(d.dlg.size(), QSize(400, 260));
    EXPECT_TRUE(d.dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(d.get<QLabel>("GradientLabel1")->text(), u8("아이디"));
    EXPECT_EQ(d.get<QLabel>("GradientLabel2")->text(), u8("비밀번호"));
    EXPECT_EQ(d.save()->text(), u8("비밀번호저장"));
    EXPECT_EQ(d.login()->text(), u8("사용인증"));
    EXPECT_EQ(d.cancel()->text(), u8("종 료"));
    EXPECT_EQ(d.pass()->echoMode(), QLineEdit::Password);
    d.pass()->setText(u8("ab"));
    EXPECT_EQ(d.pass()->displayText(), u8("**"));
    EXPECT_EQ(d.get<QWidget>("AdvPanel1")->geometry(), QRect(0, 180, 400, 80));
    EXPECT_EQ(d.login()->geometry(), QRect(238, 32, 70, 32));
    EXPECT_EQ(d.id()->geometry(), QRect(90, 10, 140, 22));

    // Goes once round the focus chain from the id field and keeps only widgets that take Tab
    // focus, so the list matches the order Tab visits them.
    QList<QWidget *> chain;
    QWidget *w = d.id();
    do {
        // TabFocus is one bit of the policy, so widgets with StrongFocus pass as well.
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w;
        w = w->nextInFocusChain();
    } while (w != d.id());
    EXPECT_EQ(chain, (QList<QWidget *>{d.id(), d.pass(), d.login(), d.cancel(), d.save()}));
}

TEST(Tloginf, OpeningShowsTheSavedCredentials)
{
    const struct {
        const char *name;
        bool file;
        QByteArray id;
        const char *password; // stored sealed, or in the old form when it starts with "old:"
        const char *focus;
        bool ticked;
    } cases[] = {
        {"first start", false, {}, "", "txt_id", false},
        {"id only", true, "kim01", "", "txt_pass", false},
        {"id and password", true, "kim01", "Secret1", "txt_pass", true},
        {"old password form", true, "kim01", "old:Secret1", "txt_pass", true},
        {"password only", true, "", "Secret1", "txt_id", false},
    };
    // A fresh Fixture for each case, so the settings file, the key folder and the server all start
    // empty.
    for (const auto &c : cases) {
        Fixture f;
        QString shownPassword = u8(c.password);
        if (c.file) {
            QString stored;
            // An old: case stores the bare uuencoded line instead of a sealed value; for example,
            // old:Secret1 is stored encoded and shown as Secret1.
            if (shownPassword.startsWith(u8("old:"))) {
                shownPassword = shownPassword.mid(4);
                stored = *UuencodeLine(shownPassword.toUtf8());
            } else if (!shownPassword.isEmpty()) {
                stored = PasswordVault(f.keyFolder()).Protect(shownPassword);
            }
            // An empty id is written as an empty string, not encoded, so the password-only case
            // has a blank C_I.
            writeOn(f, c.id.isEmpty() ? QString() : *UuencodeLine(c.id), stored);
        }
        Dialog d(f);
        d.dlg.show();
        EXPECT_EQ(d.id()->text(), QString::fromUtf8(c.id)) << c.name;
        EXPECT_EQ(d.pass()->text(), shownPassword) << c.name;
        ASSERT_TRUE(d.dlg.focusWidget()) << c.name;
        // Focus goes to the id field when no id was saved and to the password otherwise, even when
        // a password is filled in.
        EXPECT_EQ(d.dlg.focusWidget()->objectName(), u8(c.focus)) << c.name;
        // Ticked only when both an id and a password come back; a password without an id leaves
        // the box empty.
        EXPECT_EQ(d.save()->isChecked(), c.ticked) << c.name;
        EXPECT_EQ(d.dlg.IniPath, f.dm.iniPath());
        // The probe got its answer; the basic-settings row exists.
        EXPECT_EQ(f.session.InternetCheck, u8("1"));
        EXPECT_TRUE(f.messages.shown.isEmpty()) << c.name;
        EXPECT_FALSE(f.basicRow().isEmpty());
        // ini() returns <missing> for absent keys, so empty strings here show that opening the
        // dialog wrote both keys.
        if (!c.file) {
            EXPECT_EQ(f.ini("C_I"), QString());
            EXPECT_EQ(f.ini("C_P"), QString());
        }
    }
}

TEST(Tloginf, NoInternetIsToldOnceAndTheDialogStillWorks)
{
    Fixture f;
    // Only the probe goes to a closed port, so the sign-in post still reaches the server and
    // succeeds; the message count staying at one shows the failed probe is not told again.
    f.site.probeUrl = u8("http://127.0.0.1:") + QString::number(closedPort()) + u8("/api/naver/jibun.php");
    Dialog d(f);
    d.dlg.show();
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_EQ(f.messages.shown[0].caption, u8("인터넷 에러"));
    EXPECT_EQ(f.session.InternetCheck, u8("0"));
    d.id()->setText(u8("kim01"));
    d.pass()->setText(u8("Secret1"));
    QTest::mouseClick(d.login(), Qt::LeftButton);
    EXPECT_EQ(f.session.AuthFlag, u8("T"));
    EXPECT_FALSE(d.dlg.isVisible());
    EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(f.messages.shown.size(), 1);
}

TEST(Tloginf, EnterMovesOnInTheIdAndSignsInFromThePassword)
{
    Fixture f;
    Dialog d(f);
    d.dlg.show();
    // Key events need an active window, or the typed keys may reach no widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d.dlg));
    d.id()->setFocus();
    QTest::keyClicks(d.id(), u8("Kim01"));
    QTest::keyClick(d.id(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d.pass());
    EXPECT_TRUE(f.server.requests.size() == 1); // the probe only
    EXPECT_TRUE(d.dlg.isVisible());

    QTest::keyClicks(d.pass(), u8("Secret1"));
    // The keypad Enter is used here, so the password field signs in on it as well as on Return.
    QTest::keyClick(d.pass(), Qt::Key_Enter);
    ASSERT_EQ(f.server.requests.size(), 2);
    // Typed as Kim01 but posted as kim01, so the dialog lowers the id before sending it.
    EXPECT_EQ(f.server.requests[1].field("param1"), "kim01");
    EXPECT_EQ(f.session.AuthFlag, u8("T"));
    EXPECT_FALSE(d.dlg.isVisible());
    EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
}

TEST(Tloginf, MissingInputPutsTheFocusInTheField)
{
    Fixture f;
    Dialog d(f);
    d.dlg.show();
    d.pass()->setText(u8("pw"));
    QTest::mouseClick(d.login(), Qt::LeftButton);
    EXPECT_EQ(d.dlg.focusWidget(), d.id());
    d.id()->setText(u8("kim01"));
    d.pass()->clear();
    QTest::mouseClick(d.login(), Qt::LeftButton);
    EXPECT_EQ(d.dlg.focusWidget(), d.pass());
    // One message for each missing field; the first one asks for the id and has no caption.
    ASSERT_EQ(f.messages.shown.size(), 2);
    EXPECT_EQ(f.messages.shown[0].text, u8("아이디를 입력하세요."));
    EXPECT_EQ(f.messages.shown[0].caption, QString());
    EXPECT_TRUE(d.dlg.isVisible());
}

// The dialog is the form of the input messages, with no status bar to echo
// into and no pages to caption the box: nothing in it changes but the focus.
TEST(Tloginf, InputMessagesEchoNowhere)
{
    Fixture f;
    Dialog d(f);
    d.dlg.show();
    // Takes a snapshot of every child that has a text property, as name=text, to show that a
    // message changes no label, field or button.
    const auto texts = [&d] {
        QStringList all;
        for (const QObject *child : d.dlg.findChildren<QObject *>())
            if (child->metaObject()->indexOfProperty("text") >= 0)
                all << child->objectName() + u'=' + child->property("text").toString();
        return all;
    };
    const QStringList before = texts();
    ASSERT_FALSE(before.isEmpty());
    QTest::mouseClick(d.login(), Qt::LeftButton);
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_EQ(f.messages.shown[0].text, u8("아이디를 입력하세요."));
    EXPECT_EQ(f.messages.shown[0].caption, QString());
    EXPECT_EQ(texts(), before);
}

TEST(Tloginf, OneAttemptAtATime)
{
    Fixture f;
    Dialog d(f);
    d.dlg.show();
    // The service takes its time: it never answers, the post times out.
    f.server.respond = [](const HttpRequest &) { return HttpAnswer{200, {}, 0, true}; };
    d.id()->setText(u8("kim01"));
    d.pass()->setText(u8("Secret1"));
    bool buttonWasEnabled = true;
    // Fires after 100 ms, while the first attempt is still waiting, and records the button state.
    // It then tries Return and a direct second click; neither may send another post.
    QTimer::singleShot(100, &d.dlg, [&] {
        buttonWasEnabled = d.login()->isEnabled();
        QTest::keyClick(d.pass(), Qt::Key_Return);
        d.dlg.btn_loginClick();
    });
    // Returns only when the attempt has ended and runs events meanwhile, which is what lets the
    // timer fire.
    d.dlg.btn_loginClick();
    EXPECT_FALSE(buttonWasEnabled);
    EXPECT_EQ(f.server.requests.size(), 2); // the probe and one sign-in
    // No answer and no remembered sign-in: refused offline, the dialog stays.
    EXPECT_EQ(f.session.AuthFlag, u8("F"));
    EXPECT_TRUE(d.dlg.isVisible());
    // Enabled again once the attempt is over.
    EXPECT_TRUE(d.login()->isEnabled());
}

TEST(Tloginf, CancelLeavesAuthFlagC)
{
    Fixture f;
    // Set beforehand so the test can show that Cancel clears it.
    f.session.SignedIn = true;
    Dialog d(f);
    d.dlg.show();
    QTest::mouseClick(d.cancel(), Qt::LeftButton);
    EXPECT_EQ(f.session.AuthFlag, u8("C"));
    EXPECT_FALSE(f.session.SignedIn);
    EXPECT_FALSE(d.dlg.isVisible());
    EXPECT_EQ(d.dlg.result(), QDialog::Rejected);
}

// Cancel and Escape give up a running sign-in at once: the post stops, no
// offline sign-in follows, and the dialog closes as after any cancel.
TEST(Tloginf, CancelWhileBusyEndsTheSignInAtOnce)
{
    const struct {
        const char *how;
        std::function<void(Dialog &)> press;
        const char *authFlag;
    } cases[] = {
        {"Cancel", [](Dialog &d) { QTest::mouseClick(d.cancel(), Qt::LeftButton); }, "C"},
        {"Escape", [](Dialog &d) { QTest::keyClick(d.pass(), Qt::Key_Escape); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Fixture f;
        f.postTimeOut = 20000; // the service would keep the sign-in busy this long
        Dialog d(f);
        d.dlg.show();
        f.server.respond = [](const HttpRequest &) { return HttpAnswer{200, {}, 0, true}; };
        d.id()->setText(u8("kim01"));
        d.pass()->setText(u8("Secret1"));
        bool wasBusy = false;
        // At 300 ms the post is waiting on the silent server; Busy() confirms that the press lands
        // mid sign-in.
        QTimer::singleShot(300, &d.dlg, [&] {
            wasBusy = d.dlg.exchange().Busy();
            c.press(d);
        });
        QElapsedTimer clock;
        clock.start();
        d.dlg.btn_loginClick();
        EXPECT_TRUE(wasBusy);
        // Far under the 20 s timeout, so the press ended the post instead of waiting it out.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(f.session.AuthFlag, u8(c.authFlag));
        EXPECT_FALSE(f.session.SignedIn);
        EXPECT_FALSE(d.dlg.isVisible());
        EXPECT_EQ(d.dlg.result(), QDialog::Rejected);
    }
}

// Under a dark application palette (the monitor's night look) the form's
// light panel and fields turn dark with light text, and the password still
// shows as stars; under the light one they stay as the form draws them.
TEST(Tloginf, NightLookDarkensTheForm)
{
    Fixture f;
    const QPalette day = QApplication::palette();
    // The most frequent colour inside a widget, and the lightest that covers
    // a few pixels (the text).
    const auto look = [](QWidget *w) {
        // Converted to 32-bit RGB so pixel values compare as plain colours; the 2-pixel margin
        // leaves out the widget's edge.
        const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::map<QRgb, int> counts;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                ++counts[image.pixel(x, y)];
        // Starts with the first colour in map order and keeps whichever has the higher count; a
        // tie keeps the earlier colour.
        QRgb ground = counts.begin()->first;
        int lightest = 0;
        for (const auto &[rgb, n] : counts) {
            if (n > counts[ground])
                ground = rgb;
            // Colours on fewer than 4 pixels are ignored, so a few stray pixels do not count as
            // text.
            if (n >= 4)
                lightest = std::max(lightest, QColor::fromRgb(rgb).lightness());
        }
        return std::pair{QColor::fromRgb(ground).lightness(), lightest};
    };
    // The day pass runs first, while the application palette is still the one saved in day.
    for (const bool night : {false, true}) {
        if (night) {
            // Only the window and base colours and their text colours are set; every other role
            // keeps the default-constructed palette's value.
            QPalette dark;
            dark.setColor(QPalette::Window, QColor(0x1e, 0x22, 0x28));
            dark.setColor(QPalette::WindowText, QColor(0xe8, 0xea, 0xed));
            dark.setColor(QPalette::Base, QColor(0x15, 0x19, 0x1e));
            dark.setColor(QPalette::Text, QColor(0xe8, 0xea, 0xed));
            QApplication::setPalette(dark);
        }
        Dialog d(f);
        d.dlg.show();
        d.id()->setText(u8("shop01"));
        d.pass()->setText(u8("ab"));
        for (QWidget *w : {d.get<QWidget>("GradientLabel1"), static_cast<QWidget *>(d.id())}) {
            const auto [ground, text] = look(w);
            if (night) {
                // Lightness runs from 0 to 255: a night ground must be below 80 and its text above
                // 200, while a day ground must be above 180 and its text is not checked.
                EXPECT_LT(ground, 80) << w->objectName().toStdString();
                EXPECT_GT(text, 200) << w->objectName().toStdString();
            } else {
                EXPECT_GT(ground, 180) << w->objectName().toStdString();
            }
        }
        EXPECT_EQ(d.pass()->displayText(), u8("**"));
        // Hidden before the next pass builds a new dialog under the other palette.
        d.dlg.hide();
    }
    // Restores the saved palette so later tests in the same process start with the light look.
    QApplication::setPalette(day);
}
