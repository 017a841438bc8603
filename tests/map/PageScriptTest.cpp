#include "page/PageScript.h"
#include "page/PageScriptReader.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace PS = rt::PageScript;
using namespace Qt::StringLiterals;

namespace {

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
    const QString ls = QString(QChar(0x2028));
    const QString ps = QString(QChar(0x2029));
    const TextCase cases[] = {
        {"setMarkerHouse", PS::setMarkerHouse(u"316885"_s, u"550917"_s, u"shop01"_s, u"샘플상사"_s),
         u"setMarkerHouse( '316885', '550917', 'shop01', '샘플상사' );"_s},
        {"setMarkerMan", PS::setMarkerMan(u"316885"_s, u"550917"_s, u"01012345678"_s, u"직원A"_s),
         u"setMarkerMan( '316885', '550917', '01012345678', '직원A' );"_s},
        {"setAllMarkerMan, two staff",
         PS::setAllMarkerMan(u"316885|314885|"_s, u"550917|551000|"_s, u"010|011|"_s, u"가|나|"_s),
         u"setAllMarkerMan( '316885|314885|', '550917|551000|', '010|011|', '가|나|' );"_s},
        {"setAllMarkerMan, empty lists", PS::setAllMarkerMan({}, {}, {}, {}),
         u"setAllMarkerMan( '', '', '', '' );"_s},
        {"setPointCenter, spaced", PS::setPointCenterSpaced(u"316885"_s, u"550917"_s),
         u"setPointCenter( '316885', '550917', '' );"_s},
        {"setPointCenter, compact", PS::setPointCenterCompact(u"316885"_s, u"550917"_s),
         u"setPointCenter('316885', '550917', '');"_s},
        {"loadCenter, two blanks before the first '0'",
         PS::loadCenter(u"316885"_s, u"550917"_s, u"34"_s, u"blue"_s, u"12"_s, u"bold"_s),
         u"loadCenter( '316885' , '550917' , '34', 'blue', '12', 'bold',  '0', '0', '0', '0');"_s},
        {"getPointCenter1", PS::getPointCenter1(), u"getPointCenter1();"_s},
        {"getPointCenter2", PS::getPointCenter2(), u"getPointCenter2();"_s},
        {"setTheme, only where the page has it", PS::setTheme(u"night"_s),
         u"if(typeof setTheme==='function')setTheme('night');"_s},
        {"panBy, only where the page has it", PS::panBy(-100, 0),
         u"if(typeof panBy==='function')panBy('-100', '0');"_s},
        {"setTheme, value escaped", PS::setTheme(u"x');alert(1);//"_s),
         u"if(typeof setTheme==='function')setTheme('x\\');alert(1);//');"_s},
        // The trail's calls ask the page first, so a page without them
        // runs them as nothing; the points are one literal like any value.
        {"setTrail",
         PS::setTrail(u"01012345678"_s, u"1765850400,316885,550917|1765850405,316890,550920,180|"_s),
         u"if(typeof setTrail==='function')setTrail( '01012345678', "
         u"'1765850400,316885,550917|1765850405,316890,550920,180|' );"_s},
        {"setTrail, empty trail and empty phone", PS::setTrail({}, {}),
         u"if(typeof setTrail==='function')setTrail( '', '' );"_s},
        {"setTrail, hostile phone cannot end its literal",
         PS::setTrail(u"0'); clearTrail(); alert('x"_s, u"1,2,3|"_s),
         u"if(typeof setTrail==='function')setTrail( '0\\'); clearTrail(); alert(\\'x', '1,2,3|' );"_s},
        {"setTrail, backslash and line break in the points", PS::setTrail(u"010"_s, u"1,2,3|\\'\r\n"_s),
         u"if(typeof setTrail==='function')setTrail( '010', '1,2,3|\\\\\\'\\r\\n' );"_s},
        {"clearTrail", PS::clearTrail(), u"if(typeof clearTrail==='function')clearTrail();"_s},
        {"selectMan, a hostile phone", PS::selectMan(u"0'); x('"_s),
         u"if(typeof selectMan==='function')selectMan( '0\\'); x(\\'' );"_s},
        {"selectMan, nobody", PS::selectMan({}), u"if(typeof selectMan==='function')selectMan( '' );"_s},
        {"showReplay, a hostile name", PS::showReplay(u"1|3|"_s, u"2|4|"_s, u"010|011|"_s, u"가|'); x('|"_s),
         u"if(typeof showReplay==='function')showReplay( '1|3|', '2|4|', '010|011|', '가|\\'); x(\\'|' );"_s},
        {"showReplay, nobody yet", PS::showReplay({}, {}, {}, {}),
         u"if(typeof showReplay==='function')showReplay( '', '', '', '' );"_s},
        {"endReplay", PS::endReplay(), u"if(typeof endReplay==='function')endReplay();"_s},
        // Values: the four characters of the literal's own rules, then the
        // ones written as \u escapes so that no engine can misread them.
        {"apostrophe stays inside its literal", PS::setMarkerMan(u"1"_s, u"2"_s, u"3"_s, u"O'Neil"_s),
         u"setMarkerMan( '1', '2', '3', 'O\\'Neil' );"_s},
        {"backslash, CR, LF", PS::JsLiteral(u"a\\b\r\nc"_s), u"a\\\\b\\r\\nc"_s},
        {"line and paragraph separators", PS::JsLiteral(u"a"_s + ls + u"b"_s + ps), u"a\\u2028b\\u2029"_s},
        {"NUL, other controls, DEL", PS::JsLiteral(QString(QChar(0)) + QChar(0x1f) + u"\t"_s + QChar(0x7f)),
         u"\\u0000\\u001f\\u0009\\u007f"_s},
        {"lone surrogates", PS::JsLiteral(QString(QChar(0xd800)) + u"x"_s + QChar(0xdc00)),
         u"\\ud800x\\udc00"_s},
        {"surrogate pair, Korean, markup and double quotes unchanged",
         PS::JsLiteral(u"😀 김 </script> \"q\""_s), u"😀 김 </script> \"q\""_s},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// The link writes each staff statement over the text of the last one: a
// copy the page still holds keeps its own content, and a longer or shorter
// statement, or one that needs escapes, comes out whole.
TEST(PageScript, MarkerWrittenOverAKeptText)
{
    QString into;
    PS::setMarkerMan(into, "316885"_L1, "550917"_L1, "01012345678"_L1, u"아주긴이름을가진배달직원"_s);
    const QString held = into;
    PS::setMarkerMan(into, "1"_L1, "2"_L1, "010"_L1, u"직원A"_s);
    EXPECT_EQ(held, u"setMarkerMan( '316885', '550917', '01012345678', '아주긴이름을가진배달직원' );"_s);
    EXPECT_EQ(into, u"setMarkerMan( '1', '2', '010', '직원A' );"_s);
    PS::setMarkerMan(into, "3"_L1, "4"_L1, "010"_L1, u"O'Neil"_s);
    EXPECT_EQ(into, u"setMarkerMan( '3', '4', '010', 'O\\'Neil' );"_s);
    PS::setMarkerMan(into, "5"_L1, "6"_L1, "011"_L1, u"직원B"_s);
    EXPECT_EQ(into, u"setMarkerMan( '5', '6', '011', '직원B' );"_s);
}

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
    const QChar high(0xd83d);
    const QChar low(0xde00);
    QStringList controls;
    for (char16_t u = 1; u < 0x20; ++u)
        controls << QString(QChar(u));
    controls << QString(QChar(0x7f));
    // Texts that an escape written naively would change: an escape next to
    // a digit, a backslash before what reads as an escape, surrogates in
    // every order.
    const QStringList tricky = QStringList{QString(),
                                           u"'"_s,
                                           u"\""_s,
                                           u"\\"_s,
                                           u"\\'"_s,
                                           u"'\\"_s,
                                           u"\\u0027"_s,
                                           u"\\x41"_s,
                                           u"\\0"_s,
                                           u"\r\n"_s,
                                           u"\n\r"_s,
                                           QString(ls),
                                           QString(ps),
                                           u"a"_s + ls + ps + u"b"_s,
                                           QString(nul),
                                           QString(nul) + u"7"_s,
                                           QString(nul) + u"8"_s,
                                           QString(QChar(1)) + u"23"_s,
                                           u"\\u{41}"_s,
                                           QString(high) + low,
                                           QString(high),
                                           QString(low),
                                           QString(low) + high,
                                           QString(high) + high + low,
                                           QString(high) + low + low,
                                           QString(high) + u"\\"_s,
                                           u"김직원 배달"_s,
                                           u"</script>"_s,
                                           u"<script>alert(1)</script>"_s,
                                           u"${x}`"_s,
                                           u"');alert(1);//"_s} +
                               controls;
    QStringList texts = tricky;
    const QStringList pieces = tricky + QStringList{u"a"_s, u"Z9"_s, u" "_s, u"|"_s, u"316885"_s};
    QRandomGenerator random(20260417);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        for (int k = int(random.bounded(1, 10)); k > 0; --k)
            text += pieces.at(int(random.bounded(pieces.size())));
        texts << text;
    }
    for (const QString &text : texts) {
        const QString literal = u"'"_s + PS::JsLiteral(text) + u"'"_s;
        qsizetype at = 0;
        const std::optional<QString> back = PS::ReadStringLiteral(literal, at);
        ASSERT_TRUE(back.has_value()) << qPrintable(hex(text));
        EXPECT_EQ(*back, text) << qPrintable(hex(text));
        EXPECT_EQ(at, literal.size()) << qPrintable(hex(text));
    }
}

// The link hands the staff statement its values as Latin-1 bytes or UTF-8,
// each written its own way: every byte and every character still reads
// back as the value the text of those bytes is.
TEST(PageScriptReader, MarkerFromBytesReadsBackAsTheirText)
{
    QRandomGenerator random(7);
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
        for (int k = int(random.bounded(0, 12)); k > 0; --k)
            latin1 += char(random.bounded(256));
        QByteArray utf8;
        for (int k = int(random.bounded(0, 8)); k > 0; --k)
            utf8 += utf8Pieces[random.bounded(int(std::size(utf8Pieces)))];
        QString into;
        PS::setMarkerMan(into, QLatin1StringView(latin1), QUtf8StringView(utf8), "010"_L1,
                         QLatin1StringView(latin1));
        const std::optional<PS::Call> call = PS::ReadCall(into);
        ASSERT_TRUE(call.has_value()) << qPrintable(hex(into));
        EXPECT_EQ(call->function, u"setMarkerMan"_s);
        const QString fromLatin1 = QString::fromLatin1(latin1);
        EXPECT_EQ(call->arguments, (QStringList{fromLatin1, QString::fromUtf8(utf8), u"010"_s, fromLatin1}))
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
        std::optional<QString> value;
    } cases[] = {
        {"double quotes", u"\"a'b\\\"\""_s, u"a'b\""_s},
        {"single-letter escapes", u"'\\t\\b\\f\\v\\n\\r'"_s, u"\t\b\f\v\n\r"_s},
        {"a character without an escape meaning stands for itself", u"'\\a\\q\\8\\9'"_s, u"aq89"_s},
        {"hex and unicode escapes", u"'\\x41\\u00e9\\uD83D\\ude00'"_s, u"A\u00e9\U0001F600"_s},
        {"\\0 is NUL, also before 8", u"'\\0\\08'"_s, QString(QChar(0)) + QChar(0) + u"8"_s},
        {"legacy octal escapes", u"'\\101\\47\\477\\3777'"_s, u"A''7\u00ff7"_s},
        {"escaped separators continue the line", u"'a\\\u2028b\\\u2029c'"_s, u"abc"_s},
        {"separators as they are", u"'a\u2028b'"_s, u"a\u2028b"_s},
        {"an escaped backslash before the quote", u"'\\\\'"_s, u"\\"_s},
        {"unterminated", u"'abc"_s, std::nullopt},
        {"ends in its escape", u"'abc\\"_s, std::nullopt},
        {"raw line feed", u"'a\nb'"_s, std::nullopt},
        {"raw carriage return", u"'a\rb'"_s, std::nullopt},
        {"line continuation", u"'a\\\nb'"_s, std::nullopt},
        {"braced unicode escape", u"'\\u{41}'"_s, std::nullopt},
        {"short unicode escape", u"'\\u41'"_s, std::nullopt},
        {"short hex escape", u"'\\x4'"_s, std::nullopt},
        {"not a quote", u"abc"_s, std::nullopt},
        {"template literal", u"`abc`"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        qsizetype at = 0;
        EXPECT_EQ(PS::ReadStringLiteral(c.text, at), c.value) << c.what;
        if (c.value) {
            EXPECT_EQ(at, c.text.size()) << c.what;
        }
    }
    // Read from the middle of a statement, up to its own closing quote.
    const QString statement = u"f('a\\'', \"b\")"_s;
    qsizetype at = 2;
    EXPECT_EQ(PS::ReadStringLiteral(statement, at), u"a'"_s);
    EXPECT_EQ(at, 7);
    at = 9;
    EXPECT_EQ(PS::ReadStringLiteral(statement, at), u"b"_s);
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
        {u"mark('a');"_s, true},
        {u"mark();"_s, true},
        {u"mark()"_s, true},
        {u" \twindow.map.mark( 'a' ,\"b\"\t) ;\t"_s, true},
        {u"mark('\\u0041', '\\x41', '\\'', '\\101')"_s, true},
        {u"$_m1('a');"_s, true},
        {u"mark('c'"_s, false},
        {u"mark('c',);"_s, false},
        {u"mark('e'); // note"_s, false},
        {u"mark('a');mark('b');"_s, false},
        {u"mark('a');;"_s, false},
        {u"window.noSuch.prop = 1;"_s, false},
        {u"mark(a);"_s, false},
        {u"mark(1);"_s, false},
        {u"mark(`a`);"_s, false},
        {u"mark('a\nb');"_s, false},
        {u"mark('a\\\nb');"_s, false},
        {u"mark('\\u{41}');"_s, false},
        {u"mark.('a');"_s, false},
        {u"1mark('a');"_s, false},
        {u"mark\n('a');"_s, false},
        {u"if(typeof mark==='function')mark('a');"_s, false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PS::IsPlainCall(c.statement), c.plain) << qPrintable(c.statement);

    // Read as calls, the ones asked for first too, when the question names
    // the function called.
    const std::optional<PS::Call> plain = PS::ReadCall(u"window.mark( 'a' ,\"b\" );"_s);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->function, u"window.mark"_s);
    EXPECT_EQ(plain->arguments, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_FALSE(plain->askedFirst);
    const std::optional<PS::Call> asked = PS::ReadCall(u"if(typeof mark==='function')mark();"_s);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->function, u"mark"_s);
    EXPECT_TRUE(asked->arguments.isEmpty());
    EXPECT_TRUE(asked->askedFirst);
    EXPECT_FALSE(PS::ReadCall(u"if(typeof mark==='function')boom();"_s));
    EXPECT_FALSE(PS::ReadCall(u"if(typeof mark==='function')mark('a'); boom();"_s));
    EXPECT_FALSE(PS::ReadCall(u"if(typeof mark||1==='function')mark();"_s));

    EXPECT_TRUE(PS::IsPlainName(u"setTrail"_s));
    EXPECT_TRUE(PS::IsPlainName(u"_$9"_s));
    for (const QString &name : {QString(), u"9a"_s, u"mark||alert"_s, u"a.b"_s, u"a b"_s, u"김"_s})
        EXPECT_FALSE(PS::IsPlainName(name)) << qPrintable(name);
}

} // namespace
