/*
 * Checks the rt::PageScript statement builders against the page's own list of functions.
 * EveryBuilder pairs one statement from each builder, filled with values that need escaping, with
 * the call ReadCall must recover from it. The first test checks the function name, the arguments,
 * askedFirst, and that IsPlainCall holds exactly for the calls not asked first. PageFunctions
 * parses the JSON list out of the page's script file, and Builders ties each builder's parameters
 * to the list's argument names. Mismatches compares the two and reports duplicates, unknown
 * functions, argument order, askedFirst differences and listed functions that no statement calls;
 * the last test edits the list on purpose to show that the drift is reported.
 */
#include "page/PageScript.h"
#include "page/PageScriptReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace PS = rt::PageScript;

namespace {

// One statement of every builder, with values that need every kind of
// escape, and the call the page is to receive from it.
struct Sample {
    // Label printed with each failure so the broken builder can be found.
    const char *builder;
    // The builder's output text, which ReadCall and IsPlainCall are run on.
    QString statement;
    // The name ReadCall must report; setPointCenterSpaced and setPointCenterCompact both expect
    // setPointCenter.
    QString function;
    // The arguments expected back, in order, including ones the builder writes itself: the empty
    // third argument of setPointCenter and the four "0"s of loadCenter.
    QStringList arguments;
    // True for statements written in the guarded if(typeof ...) form; ReadCall reports this as
    // askedFirst, and IsPlainCall must be false for them.
    bool askedFirst;
};

std::vector<Sample> EveryBuilder()
{
    const QString a = QStringLiteral("O'Neil \\ \"q\"\r\n") + QChar(0x2028) + QChar(0x2029) + QChar(0) +
                      QStringLiteral("\u00e9");
    // Adds a character outside the basic plane, markup, a lone high surrogate and a control
    // character below 0x20.
    const QString b = QStringLiteral("김직원 😀 </script>") + QChar(0xd800) + QChar(0x1b);
    // Looks like the pipe-separated lists that setAllMarkerMan and showReplay take; it must arrive
    // as one unchanged argument.
    const QString c = QStringLiteral("316885|314885|");
    // Would close the literal and run code if its apostrophe were not escaped.
    const QString d = QStringLiteral("');alert(1);//");
    // Text that looks like escapes; its backslashes must be doubled so that it reads back as
    // written and not as the characters those escapes stand for.
    const QString e = QStringLiteral("\\u0027\\x41\\0");
    const QString f = QStringLiteral("550917");
    // The empty value expected for setPointCenter's third argument.
    const QString none;
    // The value loadCenter writes for each of its four trailing arguments.
    const QString zero = QStringLiteral("0");
    // The entry built from views passes QAnyStringView, QLatin1String and QUtf8StringView, so
    // those overloads must yield the same arguments that QString values would.
    return {
        {"setMarkerHouse",
         PS::setMarkerHouse(a, b, c, d),
         QStringLiteral("setMarkerHouse"),
         {a, b, c, d},
         false},
        {"setMarkerMan", PS::setMarkerMan(b, c, d, e), QStringLiteral("setMarkerMan"), {b, c, d, e}, false},
        {"setMarkerMan from the link's views",
         PS::setMarkerMan(QAnyStringView(c), QLatin1String("550917"), QUtf8StringView("010"), a),
         QStringLiteral("setMarkerMan"),
         {c, f, QStringLiteral("010"), a},
         false},
        {"setAllMarkerMan",
         PS::setAllMarkerMan(c, d, e, a),
         QStringLiteral("setAllMarkerMan"),
         {c, d, e, a},
         false},
        {"setPointCenterSpaced",
         PS::setPointCenterSpaced(d, e),
         QStringLiteral("setPointCenter"),
         {d, e, none},
         false},
        {"setPointCenterCompact",
         PS::setPointCenterCompact(e, a),
         QStringLiteral("setPointCenter"),
         {e, a, none},
         false},
        {"loadCenter",
         PS::loadCenter(a, b, c, d, e, f),
         QStringLiteral("loadCenter"),
         {a, b, c, d, e, f, zero, zero, zero, zero},
         false},
        {"getPointCenter1", PS::getPointCenter1(), QStringLiteral("getPointCenter1"), {}, false},
        {"getPointCenter2", PS::getPointCenter2(), QStringLiteral("getPointCenter2"), {}, false},
        {"setTheme", PS::setTheme(b), QStringLiteral("setTheme"), {b}, true},
        {"panBy",
         PS::panBy(-100, 7),
         QStringLiteral("panBy"),
         {QStringLiteral("-100"), QStringLiteral("7")},
         true},
        {"setTrail", PS::setTrail(d, a), QStringLiteral("setTrail"), {d, a}, true},
        {"clearTrail", PS::clearTrail(), QStringLiteral("clearTrail"), {}, true},
        {"selectMan", PS::selectMan(d), QStringLiteral("selectMan"), {d}, true},
        {"showReplay", PS::showReplay(a, b, c, d), QStringLiteral("showReplay"), {a, b, c, d}, true},
        {"endReplay", PS::endReplay(), QStringLiteral("endReplay"), {}, true},
    };
}

// The page receives from every statement one call of its function, with
// the builder's values as they were given.
TEST(PageContract, EveryStatementReadsBackAsItsCall)
{
    for (const Sample &s : EveryBuilder()) {
        const std::optional<PS::Call> call = PS::ReadCall(s.statement);
        // Printing the statement shows which escape stopped the reading.
        ASSERT_TRUE(call.has_value()) << s.builder << ": " << qPrintable(s.statement);
        EXPECT_EQ(call->function, s.function) << s.builder;
        EXPECT_EQ(call->arguments, s.arguments) << s.builder;
        EXPECT_EQ(call->askedFirst, s.askedFirst) << s.builder;
        // Only the calls asked for first run apart from the others.
        EXPECT_EQ(PS::IsPlainCall(s.statement), !s.askedFirst) << s.builder;
    }
}

// Returns an empty string when the file cannot be opened; PageFunctions then finds no brackets and
// returns an empty list, which the tests' ASSERT_FALSE reports.
QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One page function as the page's own list (web/map/js/functions.js) gives
// it: its name, its arguments in order, and whether the monitor asks first.
struct Listed {
    // The function name as the page defines it; Mismatches keys its map by it.
    QString name;
    // Argument names in call order; Mismatches looks up values and fixed arguments by these names.
    QStringList arguments;
    // Read from the entry's "asked" member; toBool gives false when the member is missing.
    bool asked = false;
};

// The list is JSON between the module's first "[" and its last "]".
std::vector<Listed> PageFunctions()
{
    // RT_WEB_MAP_DIR is joined to the file name by string-literal concatenation, so it must expand
    // to a string literal.
    const QString text = ReadText(QStringLiteral(RT_WEB_MAP_DIR "/js/functions.js"));
    // Taking the first "[" and the last "]" skips whatever module text wraps the array.
    const qsizetype from = text.indexOf(u'[');
    const qsizetype to = text.lastIndexOf(u']');
    // No bracket, or a "]" only before the "[", gives an empty list.
    if (from < 0 || to < from)
        return {};
    // A parse error fails the test but does not stop it: doc.array() of a document that failed to
    // parse is empty, so the list comes back empty.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(from, to - from + 1).toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());
    std::vector<Listed> list;
    for (const QJsonValue &entry : doc.array()) {
        const QJsonObject o = entry.toObject();
        // Missing members become an empty name or false through QJsonValue's defaults.
        Listed f{o.value(QStringLiteral("name")).toString(), {}, o.value(QStringLiteral("asked")).toBool()};
        for (const QJsonValue &a : o.value(QStringLiteral("arguments")).toArray())
            f.arguments << a.toString();
        list.push_back(f);
    }
    return list;
}

// Every builder with the value it gives each argument of the page function,
// by the argument's name: a builder of this list calls its function with
// these arguments, and the arguments the builder writes itself are fixed.
struct Builder {
    // Label used in Mismatches' messages.
    const char *name;
    // The listed function that the builder's statement must call.
    QString function;
    // Takes a lookup from argument name to value and returns the statement; Mismatches passes
    // ValueOf, so each argument's value is derived from its own name.
    std::function<QString(const std::function<QString(const char *)> &)> build;
    // Arguments the builder writes itself, by list name, with the value the page must receive;
    // ValueOf is not used for these.
    std::map<QString, QString> fixed;
};

// The names given to v must be the list's argument names: because v gives each name a distinct
// value, a wrong name or order shows up as differing arguments.
std::vector<Builder> Builders()
{
    using V = const std::function<QString(const char *)> &;
    return {
        {"setMarkerHouse",
         QStringLiteral("setMarkerHouse"),
         [](V v) { return PS::setMarkerHouse(v("x"), v("y"), v("memberId"), v("company")); },
         {}},
        {"setMarkerMan",
         QStringLiteral("setMarkerMan"),
         [](V v) { return PS::setMarkerMan(v("x"), v("y"), v("phone"), v("name")); },
         {}},
        {"setMarkerMan from views",
         QStringLiteral("setMarkerMan"),
         [](V v) {
             // Converting each QString to QAnyStringView checks the view overload against the same
             // list as the QString overload.
             return PS::setMarkerMan(QAnyStringView(v("x")), QAnyStringView(v("y")),
                                     QAnyStringView(v("phone")), QAnyStringView(v("name")));
         },
         {}},
        {"setAllMarkerMan",
         QStringLiteral("setAllMarkerMan"),
         [](V v) { return PS::setAllMarkerMan(v("xs"), v("ys"), v("phones"), v("names")); },
         {}},
        {"setPointCenterSpaced",
         QStringLiteral("setPointCenter"),
         [](V v) { return PS::setPointCenterSpaced(v("x"), v("y")); },
         {{QStringLiteral("unused"), QString()}}},
        {"setPointCenterCompact",
         QStringLiteral("setPointCenter"),
         [](V v) { return PS::setPointCenterCompact(v("x"), v("y")); },
         {{QStringLiteral("unused"), QString()}}},
        {"loadCenter",
         QStringLiteral("loadCenter"),
         [](V v) {
             return PS::loadCenter(v("x"), v("y"), v("iconSize"), v("color"), v("fontSize"), v("fontWeight"));
         },
         {{QStringLiteral("unused1"), QStringLiteral("0")},
          {QStringLiteral("unused2"), QStringLiteral("0")},
          {QStringLiteral("unused3"), QStringLiteral("0")},
          {QStringLiteral("unused4"), QStringLiteral("0")}}},
        {"getPointCenter1", QStringLiteral("getPointCenter1"), [](V) { return PS::getPointCenter1(); }, {}},
        {"getPointCenter2", QStringLiteral("getPointCenter2"), [](V) { return PS::getPointCenter2(); }, {}},
        {"setTheme", QStringLiteral("setTheme"), [](V v) { return PS::setTheme(v("theme")); }, {}},
        {"panBy",
         QStringLiteral("panBy"),
         [](V v) { return PS::panBy(v("dx").toInt(), v("dy").toInt()); },
         {}},
        {"setTrail",
         QStringLiteral("setTrail"),
         [](V v) { return PS::setTrail(v("phone"), v("points")); },
         {}},
        {"clearTrail", QStringLiteral("clearTrail"), [](V) { return PS::clearTrail(); }, {}},
        {"selectMan", QStringLiteral("selectMan"), [](V v) { return PS::selectMan(v("phone")); }, {}},
        {"showReplay",
         QStringLiteral("showReplay"),
         [](V v) { return PS::showReplay(v("xs"), v("ys"), v("phones"), v("names")); },
         {}},
        {"endReplay", QStringLiteral("endReplay"), [](V) { return PS::endReplay(); }, {}},
    };
}

// A distinct value for each argument name, one that needs escaping; numbers
// for the arguments the builder takes as numbers.
QString ValueOf(const QString &argument)
{
    // dx and dy must be numbers because the panBy builder takes them through toInt, which would
    // turn any other text into 0.
    if (argument == u"dx")
        return QStringLiteral("-100");
    if (argument == u"dy")
        return QStringLiteral("7");
    return argument + QStringLiteral("'\\ 값");
}

// What differs between the statements and a list: every statement calls a
// listed function with the listed arguments in the listed order, and asks
// first exactly where the list says the monitor does; every listed function
// has its statement, the one the monitor asks about included.
QStringList Mismatches(const std::vector<Listed> &list)
{
    // Problems are appended in Builders order, and ADriftedListIsCaught relies on that order when
    // it checks the first and last message.
    QStringList problems;
    std::map<QString, Listed> byName;
    for (const Listed &f : list)
        if (!byName.emplace(f.name, f).second)
            problems << QStringLiteral("listed twice: ") + f.name;
    QSet<QString> built;
    for (const Builder &b : Builders()) {
        const QString what = QString::fromLatin1(b.name);
        const auto found = byName.find(b.function);
        // A builder whose function is not listed is reported once and skipped, so no argument
        // check runs for it.
        if (found == byName.end()) {
            problems << what + QStringLiteral(" calls ") + b.function +
                            QStringLiteral(", which the list lacks");
            continue;
        }
        const Listed &f = found->second;
        const QString statement = b.build(
            [](const char *argument) { return ValueOf(QString::fromLatin1(argument)); });
        const std::optional<PS::Call> call = PS::ReadCall(statement);
        if (!call) {
            problems << what + QStringLiteral(": unreadable ") + statement;
            continue;
        }
        QStringList expected;
        // Expected arguments follow the list's names in the list's order, so a swapped pair in the
        // list differs from the builder's call.
        for (const QString &argument : f.arguments) {
            const auto fixed = b.fixed.find(argument);
            expected << (fixed != b.fixed.end() ? fixed->second : ValueOf(argument));
        }
        // Comparing whole lists also catches an argument count that differs.
        if (call->function != f.name || call->arguments != expected)
            problems << what + QStringLiteral(": the page gets (") + call->arguments.join(u", ") +
                            QStringLiteral("), the list says (") + expected.join(u", ") + u')';
        if (call->askedFirst != f.asked)
            problems << what + QStringLiteral(": asked first differs");
        // Recorded even when the arguments differ, so a listed function counts as uncalled only
        // when no builder targets it at all.
        built << f.name;
    }
    for (const Listed &f : list)
        if (!built.contains(f.name))
            problems << QStringLiteral("no statement calls the listed ") + f.name;
    // PS::TrailFunction must itself be a listed name.
    if (!byName.count(QString::fromUtf16(PS::TrailFunction)))
        problems << QStringLiteral("the function the monitor asks about is not listed");
    return problems;
}

TEST(PageContract, TheStatementsAndThePageShareOneList)
{
    const std::vector<Listed> list = PageFunctions();
    // Asserting here keeps Mismatches from reporting every builder as calling an unlisted
    // function.
    ASSERT_FALSE(list.empty()) << "no list of page functions in " RT_WEB_MAP_DIR "/js/functions.js";
    // Comparing with an empty list prints every problem when the test fails.
    EXPECT_EQ(Mismatches(list), QStringList());
}

// A list that drifted from the statements: arguments swapped, a function
// gone, a function asked about differently.
TEST(PageContract, ADriftedListIsCaught)
{
    std::vector<Listed> list = PageFunctions();
    ASSERT_FALSE(list.empty());
    // Swapping setMarkerMan's first two arguments breaks both builders that call it; clearing
    // panBy's flag gives one askedFirst difference.
    for (Listed &f : list) {
        if (f.name == u"setMarkerMan")
            f.arguments.swapItemsAt(0, 1);
        if (f.name == u"panBy")
            f.asked = false;
    }
    // Removing endReplay makes its builder report the missing function; as the last entry of
    // Builders, its message comes fourth.
    std::erase_if(list, [](const Listed &f) { return f.name == u"endReplay"; });
    const QStringList problems = Mismatches(list);
    ASSERT_EQ(problems.size(), 4) << qPrintable(problems.join(u'\n')); // setMarkerMan twice, panBy, endReplay
    // The plain setMarkerMan builder comes before the one from views, so its message is first.
    EXPECT_TRUE(problems.at(0).startsWith(QStringLiteral("setMarkerMan: the page gets")));
    EXPECT_TRUE(problems.at(3).startsWith(QStringLiteral("endReplay calls endReplay")));
}

} // namespace
