#include "page/PageScript.h"
#include "page/PageScriptReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace PS = rt::PageScript;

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
    const QString a = QStringLiteral("O'Neil \\ \"q\"\r\n") + QChar(0x2028) + QChar(0x2029) + QChar(0) +
                      QStringLiteral("\u00e9");
    const QString b = QStringLiteral("김직원 😀 </script>") + QChar(0xd800) + QChar(0x1b);
    const QString c = QStringLiteral("316885|314885|");
    const QString d = QStringLiteral("');alert(1);//");
    const QString e = QStringLiteral("\\u0027\\x41\\0");
    const QString f = QStringLiteral("550917");
    const QString none;
    const QString zero = QStringLiteral("0");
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

// The sources of the page as shipped: the scripts index.html loads, the
// libraries aside, and every module they import.
QStringList PageSources(const QDir &page)
{
    QStringList files;
    static const QRegularExpression script(QStringLiteral(R"re(<script\b[^>]*\bsrc="([^"]+)")re"));
    for (const auto &m : script.globalMatch(ReadText(page.filePath(QStringLiteral("index.html")))))
        if (!m.captured(1).startsWith(QStringLiteral("node_modules/")))
            files << QDir::cleanPath(m.captured(1));
    static const QRegularExpression import(
        QStringLiteral(R"re(\bimport\b[^'";]*['"](\.{1,2}/[^'"]+)['"])re"));
    QStringList sources;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString text = ReadText(page.filePath(files[i]));
        EXPECT_FALSE(text.isEmpty()) << "the page loads " << qPrintable(files[i]) << ", which is not there";
        const QString folder = QFileInfo(files[i]).path();
        for (const auto &m : import.globalMatch(text)) {
            const QString module = QDir::cleanPath(folder + u'/' + m.captured(1));
            if (!files.contains(module))
                files << module;
        }
        sources << text;
    }
    return sources;
}

// The names the page's window gets as functions: the entries of
// Object.assign(window, {...}) and the assignments window.name = ..., whose
// value is a function written there or a function the page declares.
// What stands in comments does not count.
QSet<QString> WindowFunctions(QStringList sources)
{
    static const QRegularExpression comments(QStringLiteral(R"re(/\*[\s\S]*?\*/|(^|\s)//[^\n]*)re"));
    for (QString &source : sources)
        source.replace(comments, QStringLiteral("\\1"));
    static const QRegularExpression declaration(
        QStringLiteral(R"re(\bfunction\s+([A-Za-z_$][\w$]*)\s*\()re"));
    QSet<QString> declared;
    for (const QString &source : sources)
        for (const auto &m : declaration.globalMatch(source))
            declared << m.captured(1);
    static const QRegularExpression arrow(
        QStringLiteral(R"re(^(async\s+)?(\([^()]*\)|[A-Za-z_$][\w$]*)\s*=>)re"));
    const auto isFunction = [&](const QString &value) {
        const QString v = value.trimmed();
        return v.startsWith(QStringLiteral("function")) || v.startsWith(QStringLiteral("async function")) ||
               arrow.match(v).hasMatch() || declared.contains(v);
    };

    QSet<QString> functions;
    static const QRegularExpression assignment(
        QStringLiteral(R"re(\bwindow\.([A-Za-z_$][\w$]*)\s*=(?!=)([^;]*);)re"));
    static const QRegularExpression assign(QStringLiteral(R"re(\bObject\.assign\(\s*window\s*,\s*\{)re"));
    static const QRegularExpression entry(
        QStringLiteral(R"re(^([A-Za-z_$][\w$]*)\s*(?:(:)([\s\S]*)|(\()[\s\S]*)?$)re"));
    for (const QString &source : sources) {
        for (const auto &m : assignment.globalMatch(source))
            if (isFunction(m.captured(2)))
                functions << m.captured(1);
        for (const auto &m : assign.globalMatch(source)) {
            // The object's entries, split at its own commas.
            QStringList entries{QString()};
            int depth = 0;
            for (qsizetype i = m.capturedEnd(); i < source.size() && depth >= 0; ++i) {
                const QChar ch = source[i];
                if (ch == u'(' || ch == u'[' || ch == u'{')
                    ++depth;
                else if (ch == u')' || ch == u']' || ch == u'}')
                    --depth;
                if (depth == 0 && ch == u',')
                    entries << QString();
                else if (depth >= 0)
                    entries.last() += ch;
            }
            for (const QString &e : entries) {
                const auto parts = entry.match(e.trimmed());
                if (!parts.hasMatch())
                    continue;
                const bool method = !parts.captured(4).isEmpty();
                const bool keyed = !parts.captured(2).isEmpty();
                if (method || (keyed ? isFunction(parts.captured(3)) : declared.contains(parts.captured(1))))
                    functions << parts.captured(1);
            }
        }
    }
    return functions;
}

// What the reading above counts, on a page made for it: a name merely
// declared or mentioned in a comment is no function of the window.
TEST(PageContract, TheReadingOfThePageCountsOnlyWhatTheWindowGets)
{
    const QStringList page = {
        QStringLiteral("function a(x){}\nfunction b(){}\nconst c = 1;\n"
                       "// window.d = a;\n/* Object.assign(window, { e: () => 1 }); */\n"
                       "Object.assign(window, {\n  a, c,\n  f: (x, y) => g(x, (y)),\n  h(x) { return x; },\n"
                       "  i: 'text', j: b\n});\nwindow.k = function () {};\nwindow.l = 2;\nwindow.m === a;")};
    EXPECT_EQ(WindowFunctions(page),
              (QSet<QString>{QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("h"),
                             QStringLiteral("j"), QStringLiteral("k")}));
}

// The page we ship defines every function a statement calls, the ones asked
// for first included, and the one the monitor asks about: the builders and
// the page cannot drift apart.
TEST(PageContract, TheShippedPageDefinesEveryCalledFunction)
{
    const QStringList sources = PageSources(QDir(QStringLiteral(RT_WEB_MAP_DIR)));
    ASSERT_FALSE(sources.isEmpty());
    const QSet<QString> defined = WindowFunctions(sources);
    QStringList called{QString::fromUtf16(PS::TrailFunction)};
    for (const Sample &s : EveryBuilder())
        called << s.function;
    called.removeDuplicates();
    for (const QString &name : called)
        EXPECT_TRUE(defined.contains(name)) << "the page does not define " << qPrintable(name);
}

} // namespace
