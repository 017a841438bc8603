/*
 * Shows form messages through ShowFormMessage on the fixture's main window and checks the status
 * bar's labels around each call. It also checks what the recording message sink collected. Queued
 * answers are what the next shown box returns, and each shown box is kept as a request.
 */
#include "WindowFixture.h"
#include "util/GlobalModule.h"
#include "window/Tmainf.h"

#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

// Only labels directly under the status bar count, in child order, so comparing whole lists
// catches a change to any panel.
QStringList panelTexts(const QStatusBar *bar)
{
    QStringList texts;
    for (const QLabel *panel : bar->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        texts << panel->text();
    return texts;
}
} // namespace

// The main window echoes a form message into the second panel of its status
// bar, and only when asked; its boxes take no caption, having no pages.
TEST(FormEcho, MainWindowEchoesIntoTheSecondStatusPanel)
{
    test::WindowFixture f;
    f.window->show();
    const QStatusBar *bar = f.window->findChild<QStatusBar *>();
    ASSERT_NE(bar, nullptr);
    const QStringList before = panelTexts(bar);
    // At least three panels, so index 1 exists for the echo.
    ASSERT_GE(before.size(), 3);
    const QString text = u8("아이디를 입력하세요.");

    // Three calls record only two boxes, the second being YesNoCancel, so exactly one of these
    // first two shows none. Neither changes the panels.
    EXPECT_EQ(ShowFormMessage(f.messages, f.window.get(), 2, text, false), IDOK);
    EXPECT_EQ(panelTexts(bar), before);
    EXPECT_EQ(ShowFormMessage(f.messages, f.window.get(), 6, text, true), IDNONE);
    EXPECT_EQ(panelTexts(bar), before);

    f.messages.queue(IDCANCEL);
    EXPECT_EQ(ShowFormMessage(f.messages, f.window.get(), 5, text, true), IDCANCEL);
    QStringList echoed = before;
    // Index 1 is the second panel, and only it takes the text.
    echoed[1] = text;
    EXPECT_EQ(panelTexts(bar), echoed);

    ASSERT_EQ(f.messages.shown.size(), 2);
    // Both recorded boxes have no caption and carry the message text unchanged.
    for (const MessageRequest &box : f.messages.shown) {
        EXPECT_EQ(box.caption, QString());
        EXPECT_EQ(box.text, text);
    }
    EXPECT_EQ(f.messages.shown[1].buttons, MessageButtons::YesNoCancel);
}
