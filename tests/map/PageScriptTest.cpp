/*
 * Fixes the exact text of every rt::PageScript statement and checks the reader functions against
 * the escaping that the builders use. StatementTextsAreExact compares each builder and JsLiteral
 * with a literal string, and MarkerWrittenOverAKeptText covers the setMarkerMan overload that
 * writes into an existing QString. The PageScriptReader tests round-trip JsLiteral output through
 * ReadStringLiteral on fixed and seeded random texts, and round-trip byte views through
 * setMarkerMan and ReadCall. They also check ReadStringLiteral against escapes the builders never
 * write, and which statements IsPlainCall, ReadCall and IsPlainName accept.
 */
#include "page/PageScript.h"
#include "page/PageScriptReader.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace PS = rt::PageScript;

namespace {

// One statement compared as text; what labels the failure.
struct TextCase {
    const char *what;
    QString actual;
    QString expected;
};

// The page receives these texts verbatim; the blanks differ between
// functions and between the two forms of setPointCenter, and that is part of
// what the page relies on.
TEST(PageScript, StatementTextsAreExact)
{
    // Held as one-character strings so they can be concatenated into JsLiteral's input.
    const QString ls = QString(QChar(0x2028));
    const QString ps = QString(QChar(0x2029));
    // In these C++ literals a doubled backslash is one backslash on the page, so
    // setTheme('x\\');...) means the apostrophe arrives as \'. panBy writes its ints as quoted
    // strings, so -100 becomes '-100'.
    const TextCase cases[] = {
        {"setMarkerHouse",
         PS::setMarkerHouse(QStringLiteral("316885"), QStringLiteral("550917"), QStringLiteral("shop01"),
                            QStringLiteral("샘플상사")),
         QStringLiteral("setMarkerHouse( '316885', '550917', 'shop01', '샘플상사' );")},
        {"setMarkerMan",
         PS::setMarkerMan(QStringLiteral("316885"), QStringLiteral("550917"), QStringLiteral("01012345678"),
                          QStringLiteral("직원A")),
         QStringLiteral("setMarkerMan( '316885', '550917', '01012345678', '직원A' );")},
        {"setAllMarkerMan, two staff",
         PS::setAllMarkerMan(QStringLiteral("316885|314885|"), QStringLiteral("550917|551000|"),
                             QStringLiteral("010|011|"), QStringLiteral("가|나|")),
         QStringLiteral("setAllMarkerMan( '316885|314885|', '550917|551000|', '010|011|', '가|나|' );")},
        {"setAllMarkerMan, empty lists", PS::setAllMarkerMan({}, {}, {}, {}),
         QStringLiteral("setAllMarkerMan( '', '', '', '' );")},
        {"setPointCenter, spaced",
         PS::setPointCenterSpaced(QStringLiteral("316885"), QStringLiteral("550917")),
         QStringLiteral("setPointCenter( '316885', '550917', '' );")},
        {"setPointCenter, compact",
         PS::setPointCenterCompact(QStringLiteral("316885"), QStringLiteral("550917")),
         QStringLiteral("setPointCenter('316885', '550917', '');")},
        {"loadCenter, two blanks before the first '0'",
         PS::loadCenter(QStringLiteral("316885"), QStringLiteral("550917"), QStringLiteral("34"),
                        QStringLiteral("blue"), QStringLiteral("12"), QStringLiteral("bold")),
         QStringLiteral(
             "loadCenter( '316885' , '550917' , '34', 'blue', '12', 'bold',  '0', '0', '0', '0');")},
        {"getPointCenter1", PS::getPointCenter1(), QStringLiteral("getPointCenter1();")},
        {"getPointCenter2", PS::getPointCenter2(), QStringLiteral("getPointCenter2();")},
        {"setTheme, only where the page has it", PS::setTheme(QStringLiteral("night")),
         QStringLiteral("if(typeof setTheme==='function')setTheme('night');")},
        {"panBy, only where the page has it", PS::panBy(-100, 0),
         QStringLiteral("if(typeof panBy==='function')panBy('-100', '0');")},
        {"setTheme, value escaped", PS::setTheme(QStringLiteral("x');alert(1);//")),
         QStringLiteral("if(typeof setTheme==='function')setTheme('x\\');alert(1);//');")},
        // The trail's calls ask the page first, so a page without them
        // runs them as nothing; the points are one literal like any value.
        {"setTrail",
         PS::setTrail(QStringLiteral("01012345678"),
                      QStringLiteral("1765850400,316885,550917|1765850405,316890,550920,180|")),
         QStringLiteral("if(typeof setTrail==='function')setTrail( '01012345678', "
                        "'1765850400,316885,550917|1765850405,316890,550920,180|' );")},
        {"setTrail, empty trail and empty phone", PS::setTrail({}, {}),
         QStringLiteral("if(typeof setTrail==='function')setTrail( '', '' );")},
        {"setTrail, hostile phone cannot end its literal",
         PS::setTrail(QStringLiteral("0'); clearTrail(); alert('x"), QStringLiteral("1,2,3|")),
         QStringLiteral(
             "if(typeof setTrail==='function')setTrail( '0\\'); clearTrail(); alert(\\'x', '1,2,3|' );")},
        {"setTrail, backslash and line break in the points",
         PS::setTrail(QStringLiteral("010"), QStringLiteral("1,2,3|\\'\r\n")),
         QStringLiteral("if(typeof setTrail==='function')setTrail( '010', '1,2,3|\\\\\\'\\r\\n' );")},
        {"clearTrail", PS::clearTrail(), QStringLiteral("if(typeof clearTrail==='function')clearTrail();")},
        {"selectMan, a hostile phone", PS::selectMan(QStringLiteral("0'); x('")),
         QStringLiteral("if(typeof selectMan==='function')selectMan( '0\\'); x(\\'' );")},
        {"selectMan, nobody", PS::selectMan({}),
         QStringLiteral("if(typeof selectMan==='function')selectMan( '' );")},
        {"showReplay, a hostile name",
         PS::showReplay(QStringLiteral("1|3|"), QStringLiteral("2|4|"), QStringLiteral("010|011|"),
                        QStringLiteral("가|'); x('|")),
         QStringLiteral("if(typeof showReplay==='function')showReplay( '1|3|', '2|4|', '010|011|', '가|\\'); "
                        "x(\\'|' );")},
        {"showReplay, nobody yet", PS::showReplay({}, {}, {}, {}),
         QStringLiteral("if(typeof showReplay==='function')showReplay( '', '', '', '' );")},
        {"endReplay", PS::endReplay(), QStringLiteral("if(typeof endReplay==='function')endReplay();")},
        // Values: the four characters of the literal's own rules, then the
        // ones written as \u escapes so that no engine can misread them.
        {"apostrophe stays inside its literal",
         PS::setMarkerMan(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                          QStringLiteral("O'Neil")),
         QStringLiteral("setMarkerMan( '1', '2', '3', 'O\\'Neil' );")},
        {"backslash, CR, LF", PS::JsLiteral(QStringLiteral("a\\b\r\nc")), QStringLiteral("a\\\\b\\r\\nc")},
        {"line and paragraph separators", PS::JsLiteral(QStringLiteral("a") + ls + QStringLiteral("b") + ps),
         QStringLiteral("a\\u2028b\\u2029")},
        {"NUL, other controls, DEL",
         PS::JsLiteral(QString(QChar(0)) + QChar(0x1f) + QStringLiteral("\t") + QChar(0x7f)),
         QStringLiteral("\\u0000\\u001f\\u0009\\u007f")},
        {"lone surrogates", PS::JsLiteral(QString(QChar(0xd800)) + QStringLiteral("x") + QChar(0xdc00)),
         QStringLiteral("\\ud800x\\udc00")},
        {"surrogate pair, Korean, markup and double quotes unchanged",
         PS::JsLiteral(QStringLiteral("😀 김 </script> \"q\"")), QStringLiteral("😀 김 </script> \"q\"")},
    };
    // Every case is checked even after a failure, each labelled by its what.
    for (const TextCase &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// The link writes each staff statement over the text of the last one: a
// copy the page still holds keeps its own content, and a longer or shorter
// statement, or one that needs escapes, comes out whole.
TEST(PageScript, MarkerWrittenOverAKeptText)
{
    // into starts empty; each call replaces its whole content and does not append.
    QString into;
    PS::setMarkerMan(into, QLatin1String("316885"), QLatin1String("550917"), QLatin1String("01012345678"),
                     QStringLiteral("아주긴이름을가진배달직원"));
    // held shares the text with into through QString's implicit sharing, so the next write must
    // leave held's copy as it is, which the first EXPECT checks.
    const QString held = into;
    // Shorter than the first statement, so no tail of the old text may remain.
    PS::setMarkerMan(into, QLatin1String("1"), QLatin1String("2"), QLatin1String("010"),
                     QStringLiteral("직원A"));
    EXPECT_EQ(held, QStringLiteral(
                        "setMarkerMan( '316885', '550917', '01012345678', '아주긴이름을가진배달직원' );"));
    EXPECT_EQ(into, QStringLiteral("setMarkerMan( '1', '2', '010', '직원A' );"));
    // The apostrophe's escape makes the written text one character longer than its value.
    PS::setMarkerMan(into, QLatin1String("3"), QLatin1String("4"), QLatin1String("010"),
                     QStringLiteral("O'Neil"));
    EXPECT_EQ(into, QStringLiteral("setMarkerMan( '3', '4', '010', 'O\\'Neil' );"));
    PS::setMarkerMan(into, QLatin1String("5"), QLatin1String("6"), QLatin1String("011"),
                     QStringLiteral("직원B"));
    EXPECT_EQ(into, QStringLiteral("setMarkerMan( '5', '6', '011', '직원B' );"));
}

// Shows a text's UTF-8 bytes separated by spaces, so that failures with invisible characters can
// be read.
QString hex(const QString &text) { return QString::fromLatin1(text.toUtf8().toHex(' ')); }

// Whatever a value holds, the literal the builders write for it reads back
// as that very value: the four characters of the literal's own rules, the
// ones written as \u escapes (controls, NUL, the line and paragraph
// separators, lone surrogates), and everything that goes in unchanged.
TEST(PageScriptReader, EveryLiteralReadsBackAsItsValue)
{
    const QChar nul(0);
    const QChar ls(0x2028);
    const QChar ps(0x2029);
    // Together the two form one character outside the basic plane; alone or in the wrong order
    // each is a lone surrogate.
    const QChar high(0xd83d);
    const QChar low(0xde00);
    // Every control from 1 to 0x1f, plus DEL; NUL is already among the tricky texts.
    QStringList controls;
    for (char16_t u = 1; u < 0x20; ++u)
        controls << QString(QChar(u));
    controls << QString(QChar(0x7f));
    // Texts that an escape written naively would change: an escape next to
    // a digit, a backslash before what reads as an escape, surrogates in
    // every order.
    const QStringList tricky = QStringList{QString(),
                                           QStringLiteral("'"),
                                           QStringLiteral("\""),
                                           QStringLiteral("\\"),
                                           QStringLiteral("\\'"),
                                           QStringLiteral("'\\"),
                                           QStringLiteral("\\u0027"),
                                           QStringLiteral("\\x41"),
                                           QStringLiteral("\\0"),
                                           QStringLiteral("\r\n"),
                                           QStringLiteral("\n\r"),
                                           QString(ls),
                                           QString(ps),
                                           QStringLiteral("a") + ls + ps + QStringLiteral("b"),
                                           QString(nul),
                                           QString(nul) + QStringLiteral("7"),
                                           QString(nul) + QStringLiteral("8"),
                                           QString(QChar(1)) + QStringLiteral("23"),
                                           QStringLiteral("\\u{41}"),
                                           QString(high) + low,
                                           QString(high),
                                           QString(low),
                                           QString(low) + high,
                                           QString(high) + high + low,
                                           QString(high) + low + low,
                                           QString(high) + QStringLiteral("\\"),
                                           QStringLiteral("김직원 배달"),
                                           QStringLiteral("</script>"),
                                           QStringLiteral("<script>alert(1)</script>"),
                                           QStringLiteral("${x}`"),
                                           QStringLiteral("');alert(1);//")} +
                               controls;
    // Starts with the tricky texts, then gets 3000 random ones.
    QStringList texts = tricky;
    // The plain pieces put digits, letters, blanks and pipes next to the escapes, where a badly
    // ended escape would swallow or change them.
    const QStringList pieces = tricky + QStringList{QStringLiteral("a"), QStringLiteral("Z9"),
                                                    QStringLiteral(" "), QStringLiteral("|"),
                                                    QStringLiteral("316885")};
    // A fixed seed gives the same random texts on every run, so a failure can be reproduced.
    QRandomGenerator random(20260417);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        // bounded's upper bound is exclusive, so each text joins 1 to 9 pieces.
        for (int k = int(random.bounded(1, 10)); k > 0; --k)
            text += pieces.at(int(random.bounded(pieces.size())));
        texts << text;
    }
    for (const QString &text : texts) {
        // JsLiteral writes only the inside of the literal, so the quotes are added here.
        const QString literal = QStringLiteral("'") + PS::JsLiteral(text) + QStringLiteral("'");
        qsizetype at = 0;
        // ReadStringLiteral starts at index at and moves it past the closing quote.
        const std::optional<QString> back = PS::ReadStringLiteral(literal, at);
        ASSERT_TRUE(back.has_value()) << qPrintable(hex(text));
        EXPECT_EQ(*back, text) << qPrintable(hex(text));
        // at equal to the size means the reader stopped at the added closing quote: no escape
        // swallowed it, and the literal did not end early.
        EXPECT_EQ(at, literal.size()) << qPrintable(hex(text));
    }
}

// The link hands the staff statement its values as Latin-1 bytes or UTF-8,
// each written its own way: every byte and every character still reads
// back as the value the text of those bytes is.
TEST(PageScriptReader, MarkerFromBytesReadsBackAsTheirText)
{
    // A fixed seed, so the same bytes are tried on every run.
    QRandomGenerator random(7);
    // Pieces are appended whole, never cut, when utf8 is built.
    const QByteArray utf8Pieces[] = {"'",
                                     "\\",
                                     "\r",
                                     "\n",
                                     QByteArray(1, '\0'),
                                     "\x1f",
                                     "\x7f",
                                     "\xe2\x80\xa8",
                                     "\xe2\x80\xa9",
                                     "\xf0\x9f\x98\x80",
                                     "\xea\xb9\x80",
                                     "</script>",
                                     "a",
                                     "1"};
    for (int i = 0; i < 2000; ++i) {
        QByteArray latin1;
        // latin1 holds 0 to 11 bytes of any value; every byte is a Latin-1 character, so every
        // sequence is a valid value.
        for (int k = int(random.bounded(0, 12)); k > 0; --k)
            latin1 += char(random.bounded(256));
        QByteArray utf8;
        // 0 to 7 pieces, so the UTF-8 value can be empty too.
        for (int k = int(random.bounded(0, 8)); k > 0; --k)
            utf8 += utf8Pieces[random.bounded(int(std::size(utf8Pieces)))];
        QString into;
        // The same latin1 bytes go in as x and as name and the UTF-8 bytes as y, so both view
        // types meet in one statement.
        PS::setMarkerMan(into, QLatin1StringView(latin1), QUtf8StringView(utf8), QLatin1String("010"),
                         QLatin1StringView(latin1));
        const std::optional<PS::Call> call = PS::ReadCall(into);
        ASSERT_TRUE(call.has_value()) << qPrintable(hex(into));
        EXPECT_EQ(call->function, QStringLiteral("setMarkerMan"));
        // The expected values are the bytes decoded as each view type defines.
        const QString fromLatin1 = QString::fromLatin1(latin1);
        EXPECT_EQ(call->arguments,
                  (QStringList{fromLatin1, QString::fromUtf8(utf8), QStringLiteral("010"), fromLatin1}))
            << qPrintable(hex(into));
    }
}

// The escapes of the language that the builders never write are read as
// the engine reads them; what the reader cannot vouch for is not read.
TEST(PageScriptReader, ReadsLiteralsAsTheEngineDoes)
{
    const struct {
        const char *what;
        QString text;
        // std::nullopt marks text the reader must refuse.
        std::optional<QString> value;
    } cases[] = {
        {"double quotes", QStringLiteral("\"a'b\\\"\""), QStringLiteral("a'b\"")},
        {"single-letter escapes", QStringLiteral("'\\t\\b\\f\\v\\n\\r'"), QStringLiteral("\t\b\f\v\n\r")},
        {"a character without an escape meaning stands for itself", QStringLiteral("'\\a\\q\\8\\9'"),
         QStringLiteral("aq89")},
        {"hex and unicode escapes", QStringLiteral("'\\x41\\u00e9\\uD83D\\ude00'"),
         QStringLiteral("A\u00e9\U0001F600")},
        {"\\0 is NUL, also before 8", QStringLiteral("'\\0\\08'"),
         QString(QChar(0)) + QChar(0) + QStringLiteral("8")},
        {"legacy octal escapes", QStringLiteral("'\\101\\47\\477\\3777'"), QStringLiteral("A''7\u00ff7")},
        {"escaped separators continue the line", QStringLiteral("'a\\\u2028b\\\u2029c'"),
         QStringLiteral("abc")},
        {"separators as they are", QStringLiteral("'a\u2028b'"), QStringLiteral("a\u2028b")},
        {"an escaped backslash before the quote", QStringLiteral("'\\\\'"), QStringLiteral("\\")},
        {"unterminated", QStringLiteral("'abc"), std::nullopt},
        {"ends in its escape", QStringLiteral("'abc\\"), std::nullopt},
        {"raw line feed", QStringLiteral("'a\nb'"), std::nullopt},
        {"raw carriage return", QStringLiteral("'a\rb'"), std::nullopt},
        {"line continuation", QStringLiteral("'a\\\nb'"), std::nullopt},
        {"braced unicode escape", QStringLiteral("'\\u{41}'"), std::nullopt},
        {"short unicode escape", QStringLiteral("'\\u41'"), std::nullopt},
        {"short hex escape", QStringLiteral("'\\x4'"), std::nullopt},
        {"not a quote", QStringLiteral("abc"), std::nullopt},
        {"template literal", QStringLiteral("`abc`"), std::nullopt},
    };
    for (const auto &c : cases) {
        qsizetype at = 0;
        EXPECT_EQ(PS::ReadStringLiteral(c.text, at), c.value) << c.what;
        // at is checked only for accepted literals, where it must end after the closing quote.
        if (c.value) {
            EXPECT_EQ(at, c.text.size()) << c.what;
        }
    }
    // Read from the middle of a statement, up to its own closing quote.
    const QString statement = QStringLiteral("f('a\\'', \"b\")");
    // Index 2 is the apostrophe that opens 'a\''.
    qsizetype at = 2;
    EXPECT_EQ(PS::ReadStringLiteral(statement, at), QStringLiteral("a'"));
    // 7 is just past that literal's closing quote, at the comma.
    EXPECT_EQ(at, 7);
    // Index 9 is the double quote that opens "b"; the read ends at 12, the closing parenthesis.
    at = 9;
    EXPECT_EQ(PS::ReadStringLiteral(statement, at), QStringLiteral("b"));
    EXPECT_EQ(at, 12);
}

// Only a plain call shares a script with others in the bridge: a dotted name
// called with string literals, nothing before or after it.
TEST(PageScriptReader, PlainCalls)
{
    const struct {
        QString statement;
        bool plain;
    } cases[] = {
        {QStringLiteral("mark('a');"), true},
        {QStringLiteral("mark();"), true},
        {QStringLiteral("mark()"), true},
        {QStringLiteral(" \twindow.map.mark( 'a' ,\"b\"\t) ;\t"), true},
        {QStringLiteral("mark('\\u0041', '\\x41', '\\'', '\\101')"), true},
        {QStringLiteral("$_m1('a');"), true},
        {QStringLiteral("mark('c'"), false},
        {QStringLiteral("mark('c',);"), false},
        {QStringLiteral("mark('e'); // note"), false},
        {QStringLiteral("mark('a');mark('b');"), false},
        {QStringLiteral("mark('a');;"), false},
        {QStringLiteral("window.noSuch.prop = 1;"), false},
        {QStringLiteral("mark(a);"), false},
        {QStringLiteral("mark(1);"), false},
        {QStringLiteral("mark(`a`);"), false},
        {QStringLiteral("mark('a\nb');"), false},
        {QStringLiteral("mark('a\\\nb');"), false},
        {QStringLiteral("mark('\\u{41}');"), false},
        {QStringLiteral("mark.('a');"), false},
        {QStringLiteral("1mark('a');"), false},
        {QStringLiteral("mark\n('a');"), false},
        {QStringLiteral("if(typeof mark==='function')mark('a');"), false},
        {QString(), false},
    };
    // Each failure prints the statement it was given.
    for (const auto &c : cases)
        EXPECT_EQ(PS::IsPlainCall(c.statement), c.plain) << qPrintable(c.statement);

    // Read as calls, the ones asked for first too, when the question names
    // the function called.
    const std::optional<PS::Call> plain = PS::ReadCall(QStringLiteral("window.mark( 'a' ,\"b\" );"));
    ASSERT_TRUE(plain.has_value());
    // A dotted name is kept whole as the function.
    EXPECT_EQ(plain->function, QStringLiteral("window.mark"));
    EXPECT_EQ(plain->arguments, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(plain->askedFirst);
    const std::optional<PS::Call> asked = PS::ReadCall(QStringLiteral("if(typeof mark==='function')mark();"));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->function, QStringLiteral("mark"));
    EXPECT_TRUE(asked->arguments.isEmpty());
    EXPECT_TRUE(asked->askedFirst);
    // The guard names mark but the call is boom, so nothing is read.
    EXPECT_FALSE(PS::ReadCall(QStringLiteral("if(typeof mark==='function')boom();")));
    // Anything after the guarded call makes the statement unreadable.
    EXPECT_FALSE(PS::ReadCall(QStringLiteral("if(typeof mark==='function')mark('a'); boom();")));
    // The typeof operand must be a bare name; an expression there is refused.
    EXPECT_FALSE(PS::ReadCall(QStringLiteral("if(typeof mark||1==='function')mark();")));

    // A plain name is an identifier of ASCII letters, digits, _ and $ that does not start with a
    // digit; empty names, dots, blanks, operators and the non-ASCII name 김 are refused.
    EXPECT_TRUE(PS::IsPlainName(QStringLiteral("setTrail")));
    EXPECT_TRUE(PS::IsPlainName(QStringLiteral("_$9")));
    for (const QString &name : {QString(), QStringLiteral("9a"), QStringLiteral("mark||alert"),
                                QStringLiteral("a.b"), QStringLiteral("a b"), QStringLiteral("김")})
        EXPECT_FALSE(PS::IsPlainName(name)) << qPrintable(name);
}

} // namespace
