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
using namespace Qt::StringLiterals;

namespace {

// One statement of every builder, with values that need every kind of
// escape, and the call the page is to receive from it.
struct Sample {
    const char *builder;
    QString statement;
    QString function;
    QStringList arguments;
    bool askedFirst;
};

std::vector<Sample> EveryBuilder()
{
    const QString a = u"O'Neil \\ \"q\"\r\n"_s + QChar(0x2028) + QChar(0x2029) + QChar(0) + u"\u00e9"_s;
    const QString b = u"김직원 😀 </script>"_s + QChar(0xd800) + QChar(0x1b);
    const QString c = u"316885|314885|"_s;
    const QString d = u"');alert(1);//"_s;
    const QString e = u"\\u0027\\x41\\0"_s;
    const QString f = u"550917"_s;
    const QString none;
    const QString zero = u"0"_s;
    return {
        {"setMarkerHouse", PS::setMarkerHouse(a, b, c, d), u"setMarkerHouse"_s, {a, b, c, d}, false},
        {"setMarkerMan", PS::setMarkerMan(b, c, d, e), u"setMarkerMan"_s, {b, c, d, e}, false},
        {"setMarkerMan from the link's views",
         PS::setMarkerMan(QAnyStringView(c), "550917"_L1, QUtf8StringView("010"), a),
         u"setMarkerMan"_s,
         {c, f, u"010"_s, a},
         false},
        {"setAllMarkerMan", PS::setAllMarkerMan(c, d, e, a), u"setAllMarkerMan"_s, {c, d, e, a}, false},
        {"setPointCenterSpaced", PS::setPointCenterSpaced(d, e), u"setPointCenter"_s, {d, e, none}, false},
        {"setPointCenterCompact", PS::setPointCenterCompact(e, a), u"setPointCenter"_s, {e, a, none}, false},
        {"loadCenter",
         PS::loadCenter(a, b, c, d, e, f),
         u"loadCenter"_s,
         {a, b, c, d, e, f, zero, zero, zero, zero},
         false},
        {"getPointCenter1", PS::getPointCenter1(), u"getPointCenter1"_s, {}, false},
        {"getPointCenter2", PS::getPointCenter2(), u"getPointCenter2"_s, {}, false},
        {"setTheme", PS::setTheme(b), u"setTheme"_s, {b}, true},
        {"panBy", PS::panBy(-100, 7), u"panBy"_s, {u"-100"_s, u"7"_s}, true},
        {"setTrail", PS::setTrail(d, a), u"setTrail"_s, {d, a}, true},
        {"clearTrail", PS::clearTrail(), u"clearTrail"_s, {}, true},
        {"selectMan", PS::selectMan(d), u"selectMan"_s, {d}, true},
        {"showReplay", PS::showReplay(a, b, c, d), u"showReplay"_s, {a, b, c, d}, true},
        {"endReplay", PS::endReplay(), u"endReplay"_s, {}, true},
    };
}

// The page receives from every statement one call of its function, with
// the builder's values as they were given.
TEST(PageContract, EveryStatementReadsBackAsItsCall)
{
    for (const Sample &s : EveryBuilder()) {
        const std::optional<PS::Call> call = PS::ReadCall(s.statement);
        ASSERT_TRUE(call.has_value()) << s.builder << ": " << qPrintable(s.statement);
        EXPECT_EQ(call->function, s.function) << s.builder;
        EXPECT_EQ(call->arguments, s.arguments) << s.builder;
        EXPECT_EQ(call->askedFirst, s.askedFirst) << s.builder;
        // Only the calls asked for first run apart from the others.
        EXPECT_EQ(PS::IsPlainCall(s.statement), !s.askedFirst) << s.builder;
    }
}

QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One page function as the page's own list (web/map/js/functions.js) gives
// it: its name, its arguments in order, and whether the monitor asks first.
struct Listed {
    QString name;
    QStringList arguments;
    bool asked = false;
};

// The list is JSON between the module's first "[" and its last "]".
std::vector<Listed> PageFunctions()
{
    const QString text = ReadText(QStringLiteral(RT_WEB_MAP_DIR "/js/functions.js"));
    const qsizetype from = text.indexOf(u'[');
    const qsizetype to = text.lastIndexOf(u']');
    if (from < 0 || to < from)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(from, to - from + 1).toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());
    std::vector<Listed> list;
    for (const QJsonValue &entry : doc.array()) {
        const QJsonObject o = entry.toObject();
        Listed f{o.value(u"name"_s).toString(), {}, o.value(u"asked"_s).toBool()};
        for (const QJsonValue &a : o.value(u"arguments"_s).toArray())
            f.arguments << a.toString();
        list.push_back(f);
    }
    return list;
}

// Every builder with the value it gives each argument of the page function,
// by the argument's name: a builder of this list calls its function with
// these arguments, and the arguments the builder writes itself are fixed.
struct Builder {
    const char *name;
    QString function;
    std::function<QString(const std::function<QString(const char *)> &)> build;
    std::map<QString, QString> fixed;
};

std::vector<Builder> Builders()
{
    using V = const std::function<QString(const char *)> &;
    return {
        {"setMarkerHouse",
         u"setMarkerHouse"_s,
         [](V v) { return PS::setMarkerHouse(v("x"), v("y"), v("memberId"), v("company")); },
         {}},
        {"setMarkerMan",
         u"setMarkerMan"_s,
         [](V v) { return PS::setMarkerMan(v("x"), v("y"), v("phone"), v("name")); },
         {}},
        {"setMarkerMan from views",
         u"setMarkerMan"_s,
         [](V v) {
             return PS::setMarkerMan(QAnyStringView(v("x")), QAnyStringView(v("y")),
                                     QAnyStringView(v("phone")), QAnyStringView(v("name")));
         },
         {}},
        {"setAllMarkerMan",
         u"setAllMarkerMan"_s,
         [](V v) { return PS::setAllMarkerMan(v("xs"), v("ys"), v("phones"), v("names")); },
         {}},
        {"setPointCenterSpaced",
         u"setPointCenter"_s,
         [](V v) { return PS::setPointCenterSpaced(v("x"), v("y")); },
         {{u"unused"_s, QString()}}},
        {"setPointCenterCompact",
         u"setPointCenter"_s,
         [](V v) { return PS::setPointCenterCompact(v("x"), v("y")); },
         {{u"unused"_s, QString()}}},
        {"loadCenter",
         u"loadCenter"_s,
         [](V v) {
             return PS::loadCenter(v("x"), v("y"), v("iconSize"), v("color"), v("fontSize"), v("fontWeight"));
         },
         {{u"unused1"_s, u"0"_s}, {u"unused2"_s, u"0"_s}, {u"unused3"_s, u"0"_s}, {u"unused4"_s, u"0"_s}}},
        {"getPointCenter1", u"getPointCenter1"_s, [](V) { return PS::getPointCenter1(); }, {}},
        {"getPointCenter2", u"getPointCenter2"_s, [](V) { return PS::getPointCenter2(); }, {}},
        {"setTheme", u"setTheme"_s, [](V v) { return PS::setTheme(v("theme")); }, {}},
        {"panBy", u"panBy"_s, [](V v) { return PS::panBy(v("dx").toInt(), v("dy").toInt()); }, {}},
        {"setTrail", u"setTrail"_s, [](V v) { return PS::setTrail(v("phone"), v("points")); }, {}},
        {"clearTrail", u"clearTrail"_s, [](V) { return PS::clearTrail(); }, {}},
        {"selectMan", u"selectMan"_s, [](V v) { return PS::selectMan(v("phone")); }, {}},
        {"showReplay",
         u"showReplay"_s,
         [](V v) { return PS::showReplay(v("xs"), v("ys"), v("phones"), v("names")); },
         {}},
        {"endReplay", u"endReplay"_s, [](V) { return PS::endReplay(); }, {}},
    };
}

// A distinct value for each argument name, one that needs escaping; numbers
// for the arguments the builder takes as numbers.
QString ValueOf(const QString &argument)
{
    if (argument == u"dx")
        return u"-100"_s;
    if (argument == u"dy")
        return u"7"_s;
    return argument + u"'\\ 값"_s;
}

// What differs between the statements and a list: every statement calls a
// listed function with the listed arguments in the listed order, and asks
// first exactly where the list says the monitor does; every listed function
// has its statement, the one the monitor asks about included.
QStringList Mismatches(const std::vector<Listed> &list)
{
    QStringList problems;
    std::map<QString, Listed> byName;
    for (const Listed &f : list)
        if (!byName.emplace(f.name, f).second)
            problems << u"listed twice: "_s + f.name;
    QSet<QString> built;
    for (const Builder &b : Builders()) {
        const QString what = QString::fromLatin1(b.name);
        const auto found = byName.find(b.function);
        if (found == byName.end()) {
            problems << what + u" calls "_s + b.function + u", which the list lacks"_s;
            continue;
        }
        const Listed &f = found->second;
        const QString statement = b.build(
            [](const char *argument) { return ValueOf(QString::fromLatin1(argument)); });
        const std::optional<PS::Call> call = PS::ReadCall(statement);
        if (!call) {
            problems << what + u": unreadable "_s + statement;
            continue;
        }
        QStringList expected;
        for (const QString &argument : f.arguments) {
            const auto fixed = b.fixed.find(argument);
            expected << (fixed != b.fixed.end() ? fixed->second : ValueOf(argument));
        }
        if (call->function != f.name || call->arguments != expected)
            problems << what + u": the page gets ("_s + call->arguments.join(u", ") +
                            u"), the list says ("_s + expected.join(u", ") + u')';
        if (call->askedFirst != f.asked)
            problems << what + u": asked first differs"_s;
        built << f.name;
    }
    for (const Listed &f : list)
        if (!built.contains(f.name))
            problems << u"no statement calls the listed "_s + f.name;
    if (!byName.count(QString::fromUtf16(PS::TrailFunction)))
        problems << u"the function the monitor asks about is not listed"_s;
    return problems;
}

TEST(PageContract, TheStatementsAndThePageShareOneList)
{
    const std::vector<Listed> list = PageFunctions();
    ASSERT_FALSE(list.empty()) << "no list of page functions in " RT_WEB_MAP_DIR "/js/functions.js";
    EXPECT_EQ(Mismatches(list), QStringList());
}

// A list that drifted from the statements: arguments swapped, a function
// gone, a function asked about differently.
TEST(PageContract, ADriftedListIsCaught)
{
    std::vector<Listed> list = PageFunctions();
    ASSERT_FALSE(list.empty());
    for (Listed &f : list) {
        if (f.name == u"setMarkerMan")
            f.arguments.swapItemsAt(0, 1);
        if (f.name == u"panBy")
            f.asked = false;
    }
    std::erase_if(list, [](const Listed &f) { return f.name == u"endReplay"; });
    const QStringList problems = Mismatches(list);
    ASSERT_EQ(problems.size(), 4) << qPrintable(problems.join(u'\n')); // setMarkerMan twice, panBy, endReplay
    EXPECT_TRUE(problems.at(0).startsWith(u"setMarkerMan: the page gets"_s));
    EXPECT_TRUE(problems.at(3).startsWith(u"endReplay calls endReplay"_s));
}

} // namespace
