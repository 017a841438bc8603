// Received lines parsed into reports, on their own: no store, no page, no
// session. What each handler then does with its report is HandlersTest's.
#include "link/LinkReports.h"
#include "link/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <type_traits>
#include <variant>

using namespace rt;

namespace {

QString number(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QStringLiteral("none");
}
QString text(const ReportText &t) { return t.text().toString(); }
QString coordinate(const ReportCoordinate &c) { return text(c.text) + u'=' + number(c.value); }

template <typename... Show> struct Shows : Show... {
    using Show::operator()...;
};
template <typename... Show> Shows(Show...) -> Shows<Show...>;

// A report written out, its fields joined by "/", each coordinate as its
// text "=" its value.
QString describe(const LinkReport &report)
{
    return std::visit(Shows{
                          [](const ConnReport &r) -> QString {
                              return u"CONN " + r.result.value_or(QStringLiteral("none"));
                          },
                          [](const StaffReport &r) -> QString {
                              return u"ZM0001 " + QStringList{text(r.phone), text(r.name), coordinate(r.x),
                                                              coordinate(r.y), text(r.state)}
                                                      .join(u'/');
                          },
                          [](const OfficeReport &r) -> QString {
                              return u"ZM0002 " + coordinate(r.x) + u'/' + coordinate(r.y);
                          },
                          [](const CentreRequest &) -> QString { return QStringLiteral("ZM0080"); },
                          [](const RiderCentreReport &r) -> QString {
                              return u"ZM0084 " + r.phone + u'/' + number(r.x) + u'/' + number(r.y);
                          },
                          [](const PointCentreReport &r) -> QString {
                              return u"ZM0085 " + r.x + u'=' + number(r.xValue) + u'/' + r.y + u'=' +
                                     number(r.yValue);
                          },
                      },
                      report);
}

// The line parsed in the link's code page, written out; "ignored" or
// "dropped" (LinkLineError) otherwise.
QString parse(const char *utf8)
{
    TextCodec codec(QStringLiteral("CP949"));
    FieldDecoder decoder(codec);
    const QByteArray line = codec.encode(QString::fromUtf8(utf8));
    try {
        const std::optional<LinkReport> report = ParseLine(line, decoder);
        return report ? describe(*report) : QStringLiteral("ignored");
    } catch (const LinkLineError &) {
        return QStringLiteral("dropped");
    }
}

} // namespace

TEST(Reports, Lines)
{
    const struct {
        const char *line;
        const char *report;
    } cases[] = {
        // The header: its first field, blanks trimmed, upper case exactly.
        {"ZM0001||01012345678|직원A|316885|550917|1",
         "ZM0001 01012345678/직원A/316885=316885/550917=550917/1"},
        {" ZM0001\t|srv|0||010|A|1|2|1", "ZM0001 010/A/1=1/2=2/1"},
        {"zm0001||010|A|1|2|1", "ignored"},
        {"ZM0009||010|A|1|2|1", "ignored"},
        {"ZM0001", "ignored"},
        {"ZM0001||", "ignored"},
        {"||ZM0001||010|A|1|2|1", "ignored"},
        {"ZM0002|x|0||300000|500000||rest", "ZM0002 300000=300000/500000=500000"},

        // ZM0001: phone, name and state trimmed; coordinates as IntegerTextOr
        // writes them, the received text itself when it already is one.
        {"ZM0001|| 010 | 직원 A |316885.7| abc | 1 ", "ZM0001 010/직원 A/316885=316885/0=0/1"},
        {"ZM0001||010|A|-0012|1,234|0", "ZM0001 010/A/-0012=-12/1234=1234/0"},
        {"ZM0001||010|A|2147483648|-2147483648|1", "ZM0001 010/A/2147483648=none/-2147483648=-2147483648/1"},
        {"ZM0001||010|A|1|2|   ", "ZM0001 010/A/1=1/2=2/"},
        {"ZM0001||010|A|1|2|1|extra", "ZM0001 010/A/1=1/2=2/1"},
        {"ZM0001||010|A|1|2|", "dropped"}, // an empty field is no field
        {"ZM0001||010|A|1|2", "dropped"},

        {"CONN||shop01| 1 ", "CONN 1"},
        {"CONN||shop01|인증", "CONN 인증"},
        {"CONN||shop01", "CONN none"},

        {"ZM0002||316885.9|550917.2", "ZM0002 316885=316885/550917=550917"},
        {"ZM0002||abc|-5", "ZM0002 0=0/-5=-5"},
        {"ZM0002||99999999999|5", "ZM0002 99999999999=none/5=5"},
        {"ZM0002||100", "dropped"},

        {"ZM0080||anything", "ZM0080"},
        {"ZM0080||", "ignored"},

        // ZM0084: the coordinates only as numbers, which the handler writes.
        {"ZM0084|| 01012345678 |316885.7|0", "ZM0084 01012345678/316885/0"},
        {"ZM0084||010|99999999999|5", "ZM0084 010/none/5"},
        {"ZM0084||010|316885", "ignored"},

        // ZM0085: the coordinates as received, trimmed, with their values.
        {"ZM0085|| 316885.5 |550917", "ZM0085 316885.5=316885/550917=550917"},
        {"ZM0085||-1|x", "ZM0085 -1=-1/x=0"},
        {"ZM0085||316885||550917", "ignored"}, // the second "||" ends the payload
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse(c.line), QString::fromUtf8(c.report));
    }
}

TEST(Reports, StaffReportViewsItsLineAndKeepsItsTexts)
{
    TextCodec codec(QStringLiteral("CP949"));
    FieldDecoder decoder(codec);
    const QByteArray first = codec.encode(QStringLiteral("ZM0001||010|직원A|316885|550917|1"));
    const QByteArray second = codec.encode(QStringLiteral("ZM0001||011|직원B|1|2|0"));
    const std::optional<LinkReport> one = ParseLine(first, decoder);
    ASSERT_TRUE(one && std::holds_alternative<StaffReport>(*one));
    const StaffReport &staff = std::get<StaffReport>(*one);

    // ASCII fields are the bytes of the line; the name is decoded.
    const auto inLine = [&](QAnyStringView t) {
        return t.visit([&](auto v) {
            if constexpr (std::is_same_v<decltype(v), QLatin1StringView>)
                return v.data() >= first.constData() &&
                       v.data() + v.size() <= first.constData() + first.size();
            else
                return false;
        });
    };
    const auto decoded = [](QAnyStringView t) {
        return t.visit([](auto v) { return std::is_same_v<decltype(v), QStringView>; });
    };
    EXPECT_TRUE(inLine(staff.phone.text()));
    EXPECT_TRUE(inLine(staff.x.text.text()));
    EXPECT_TRUE(inLine(staff.state.text()));
    EXPECT_TRUE(decoded(staff.name.text()));

    // The decoder reuses its memory for the next line; a report still held
    // keeps what it said.
    const std::optional<LinkReport> two = ParseLine(second, decoder);
    ASSERT_TRUE(two);
    EXPECT_EQ(staff.name.toString(), QStringLiteral("직원A"));
    EXPECT_EQ(std::get<StaffReport>(*two).name.toString(), QStringLiteral("직원B"));
}
