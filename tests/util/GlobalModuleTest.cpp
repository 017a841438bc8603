/*
 * Tests the free text helpers and the message helpers. These cover splitting on a separator,
 * cleaning number text, converting text to int with a range check, trims and item keys, grouping
 * by locale, single-pass replacing, message boxes by kind, echoing to a form, looking up a
 * property in a form's child objects, and reading a file's version note. test::ScriptedMessages
 * records each box shown and hands back queued answers. EchoRecorder stands in for a form, with a
 * settable page caption.
 */
#include "util/GlobalModule.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QPropertyAnimation>
#include <QTimer>

#include <gtest/gtest.h>

using namespace rt;

namespace {
// One input text and the text expected from it.
struct Case {
    const char *in;
    const char *out;
};
QString u8(const char *s) { return QString::fromUtf8(s); }

// A form as ShowFormMessage sees it: what it echoed, and its page caption.
struct EchoRecorder : EchoSurface {
    QStringList echoed;
    QString caption;
    // Keeps each echoed text in order, so the tests can check what was echoed and how often.
    void EchoStatusText(const QString &text) override { echoed << text; }
    // An empty caption stands for a form without a page control.
    QString ActivePageCaption() const override { return caption; }
};
} // namespace

TEST(GlobalModule, SplitText)
{
    const struct {
        const char *in;
        QStringList out;
    } cases[] = {
        {"a||b||", {u8("a"), u8("b")}},
        {"||a", {QString(), u8("a")}},
        {"a||||b", {u8("a"), QString(), u8("b")}},
        {"", {}},
        {"A||", {u8("A")}},
        {"A|||B", {u8("A"), u8("|B")}},
    };
    // The text is scanned from the left, so "A|||B" splits at the first "||" and keeps "|B". A
    // separator at the end adds no empty piece, a leading or doubled one does, and "" gives an
    // empty list.
    for (const auto &c : cases)
        EXPECT_EQ(SplitText(u8(c.in), u"||"), c.out) << c.in;
}

TEST(GlobalModule, NumberCleaning)
{
    // Blanks are dropped. A minus is kept only in front ("12-3" gives "123"), and a run of them
    // collapses ("--5" gives "-5"). A bare point, or two points, empties the text, while a lone
    // "-" is kept.
    const Case clean[] = {{" -12.50 ", "-12.50"}, {"12-3", "123"}, {"--5", "-5"}, {".", ""}, {"-.", ""},
                          {"1.2.3", ""},          {"-", "-"},      {"", ""}};
    for (const auto &c : clean)
        EXPECT_EQ(CleanDecimalText(u8(c.in)), u8(c.out)) << c.in;

    // The digits before the point are kept, with commas removed. A text with no digit there, or
    // with two points, gives the fallback "D".
    const Case integer[] = {{"-12.9", "-12"},       {"1,234", "1234"}, {"1.2.3", "D"},
                            {"abc", "D"},           {"-", "D"},        {"-.5", "D"},
                            {"316885.7", "316885"}, {" 42 ", "42"},    {"", "D"}};
    for (const auto &c : integer)
        EXPECT_EQ(IntegerTextOr(u8(c.in), u8("D")), u8(c.out)) << c.in;

    EXPECT_EQ(DigitsOnly(u"-"), QString());
    EXPECT_EQ(DigitsOnly(u"12.5"), u8("125"));
    EXPECT_EQ(DecimalTextOr(u"x", u8("0")), u8("0"));
    // IntegerPartText keeps a sign that has no digits after it, where IntegerTextOr would fall
    // back.
    EXPECT_EQ(IntegerPartText(u"-.5"), u8("-"));
}

TEST(GlobalModule, TextToInt)
{
    const struct {
        const char *in;
        qint64 out;
    } cases[] = {{"", 0},
                 {"abc", 0},
                 {"-", 0},
                 {"12.9", 12},
                 {"1,234", 1234},
                 {"-2147483648", -2147483648LL},
                 {"2147483647", 2147483647}};
    // Text that is no number gives 0, a fraction is cut off and commas are ignored, across the
    // whole int range.
    for (const auto &c : cases)
        EXPECT_EQ(TextToInt(u8(c.in)), c.out) << c.in;
    EXPECT_THROW(TextToInt(u"99999999999"), ConversionError);
    // 2147483648 is one past the int maximum, so it throws rather than wrapping.
    EXPECT_THROW(TextToInt(u"2147483648"), ConversionError);
}

TEST(GlobalModule, TrimsAndKeys)
{
    EXPECT_EQ(TrimRightChar(u"000", u'0'), QString());
    EXPECT_EQ(TrimLeftChar(u"0010", u'0'), u8("10"));
    // Trimming stops at the first other character, so the blank shields the inner zero.
    EXPECT_EQ(TrimRightChar(u"a0 0", u'0'), u8("a0 "));
    EXPECT_EQ(ItemKey(u":x", u':'), QString());
    EXPECT_EQ(ItemKey(u"abc", QChar(0)), u8("abc"));
    EXPECT_EQ(ItemKey(u"  7  :a", u':'), u8("7"));
    // Even with a null separator, the key here stops at the blank.
    EXPECT_EQ(ItemKey(u"30 : thirty", QChar(0)), u8("30"));
    EXPECT_EQ(ItemKey(u"", u':'), QString());
    EXPECT_EQ(ItemKey(u8("34:보통"), u':'), u8("34"));
    // Control characters such as tab, 0x01, CR and LF are removed at both ends along with spaces.
    EXPECT_EQ(Trim(u8("\t\x01 a b \r\n")), u8("a b"));
}

TEST(GlobalModule, FormatThousandsUsesTheGivenLocale)
{
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    const Case cases[] = {{"1234567", "1,234,567"}, {"-1234.50", "-1,234.50"}, {"abc", "0"},
                          {"1.2.3", "0"},           {"1024", "1,024"},         {"3", "3"}};
    // Text that is no number gives "0"; decimals are kept as written, as in "-1,234.50".
    for (const auto &x : cases)
        EXPECT_EQ(FormatThousands(u8(x.in), c), u8(x.out)) << x.in;
    EXPECT_EQ(FormatThousands(u"1234567", QLocale(QLocale::German)), u8("1.234.567"));
}

TEST(GlobalModule, ReplaceAllDoesNotRescan)
{
    // Replaced text is not searched again, so "aXa" gives "aaXaa" and not an endless growth.
    EXPECT_EQ(ReplaceAll(u8("aXa"), u8("a"), u8("aa")), u8("aaXaa"));
    // Matches are taken left to right without overlap: "vxx" gives "1x".
    EXPECT_EQ(ReplaceAll(u8("vx vxx"), u8("vx"), u8("1")), u8("1 1x"));
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 2, 3), QTime(13, 5, 9))), u8("2024-02-03 13:05:09"));
}

TEST(GlobalModule, MessageKinds)
{
    test::ScriptedMessages sink;
    // Kinds outside 1 to 5 show no box and return IDNONE.
    EXPECT_EQ(ShowMessageKind(sink, u8("c"), 6, u8("t")), IDNONE);
    EXPECT_EQ(ShowMessageKind(sink, u8("c"), 0, u8("t")), IDNONE);
    EXPECT_TRUE(sink.shown.isEmpty());

    const struct {
        int kind;
        MessageIcon icon;
        MessageButtons kindButtons, formButtons;
    } cases[] = {
        {1, MessageIcon::Information, MessageButtons::Ok, MessageButtons::Ok},
        {2, MessageIcon::Warning, MessageButtons::Ok, MessageButtons::Ok},
        {3, MessageIcon::Error, MessageButtons::Ok, MessageButtons::Ok},
        {4, MessageIcon::Question, MessageButtons::OkCancel, MessageButtons::OkCancel},
        {5, MessageIcon::Question, MessageButtons::YesNo, MessageButtons::YesNoCancel},
    };
    EchoRecorder form;
    for (const auto &c : cases) {
        sink.shown.clear();
        sink.queue(IDNO);
        // Only one answer is queued, and only the first call's result is checked.
        EXPECT_EQ(ShowMessageKind(sink, u8("cap"), c.kind, u8("text")), IDNO);
        ShowFormMessage(sink, &form, c.kind, u8("text"), true);
        ASSERT_EQ(sink.shown.size(), 2);
        EXPECT_EQ(sink.shown[0].caption, u8("cap"));
        EXPECT_EQ(sink.shown[0].icon, c.icon);
        EXPECT_EQ(sink.shown[0].buttons, c.kindButtons);
        // Kind 5 differs between the two calls: Yes/No by kind, Yes/No/Cancel for a form.
        EXPECT_EQ(sink.shown[1].buttons, c.formButtons);
        EXPECT_EQ(sink.shown[1].caption, QString()); // a form without a page control
    }
}

TEST(GlobalModule, FormMessageEchoesOnlyWhenAskedAndShown)
{
    test::ScriptedMessages sink;
    EchoRecorder form;
    form.caption = u8("접속현황");
    // With echo off, the box is still shown but nothing is echoed.
    EXPECT_EQ(ShowFormMessage(sink, &form, 1, u8("quiet"), false), IDOK);
    // An unknown kind shows nothing and echoes nothing, even when echo is asked for.
    EXPECT_EQ(ShowFormMessage(sink, &form, 6, u8("unknown kind"), true), IDNONE);
    EXPECT_TRUE(form.echoed.isEmpty());
    EXPECT_EQ(ShowFormMessage(sink, &form, 2, u8("echoed"), true), IDOK);
    EXPECT_EQ(form.echoed, QStringList{u8("echoed")});
    // No form: a box without a caption, echoed nowhere.
    EXPECT_EQ(ShowFormMessage(sink, nullptr, 2, u8("alone"), true), IDOK);
    ASSERT_EQ(sink.shown.size(), 3);
    // The form's page caption becomes the box's caption.
    EXPECT_EQ(sink.shown[0].caption, form.caption);
    EXPECT_EQ(sink.shown[1].caption, form.caption);
    EXPECT_EQ(sink.shown[2].caption, QString());
}

TEST(GlobalModule, FindComponentText)
{
    QObject form;
    auto *timer = new QTimer(&form);
    timer->setInterval(1000);
    auto *nested = new QObject(&form);
    nested->setObjectName(u8("nested"));
    (new QTimer(nested))->setInterval(2000);
    auto *firstAnimation = new QPropertyAnimation(&form);
    QObject target;
    target.setObjectName(u8("target"));
    (new QPropertyAnimation(&form))->setTargetObject(&target);

    const struct {
        const char *className, *property, *subProperty, *out;
    } cases[] = {
        {"QTimer", "interval", "", "1000"},      // the first of the class only
        {"QObject", "objectName", "", "nested"}, // the class itself, not a subclass
        {"qtimer", "interval", "", ""},          // class names match exactly
        {"QThread", "objectName", "", ""},
        {"QTimer", "missing", "", ""},
        // The first animation refers to no object; the search ends there.
        {"QPropertyAnimation", "targetObject", "objectName", ""},
    };
    // Only the first object of exactly the named class is looked at. The "QObject" case finds the
    // plain child, not the QTimer that inherits from it.
    for (const auto &c : cases)
        EXPECT_EQ(FindComponentText(&form, u8(c.className), u8(c.property), u8(c.subProperty)), u8(c.out))
            << c.className << "." << c.property;

    // Once the first animation has a target, the sub-property is read from that target object.
    firstAnimation->setTargetObject(&target);
    EXPECT_EQ(FindComponentText(&form, u8("QPropertyAnimation"), u8("targetObject"), u8("objectName")),
              u8("target"));
    EXPECT_EQ(FindComponentText(&form, u8("QPropertyAnimation"), u8("targetObject"), u8("missing")),
              QString());
    // A null form gives empty text.
    EXPECT_EQ(FindComponentText(nullptr, u8("QTimer"), u8("interval"), QString()), QString());
}

TEST(GlobalModule, FileVersionText)
{
    // The test program itself carries no version note; the monitor's does
    // (checked with the main window).
    EXPECT_EQ(FileVersionText(QCoreApplication::applicationFilePath()), QString());
    EXPECT_EQ(FileVersionText(u8("/nonexistent/ridertrak")), QString());
    test::ProgramFolder folder;
    folder.write(u8("junk"), QByteArray("\x7f"
                                        "ELF garbage that is far too short"));
    // A file too short to hold the header gives empty text.
    EXPECT_EQ(FileVersionText(folder.file(u8("junk"))), QString());
}
