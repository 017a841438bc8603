#include "page/PageScript.h"

#include <gtest/gtest.h>

#include <QString>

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

} // namespace
