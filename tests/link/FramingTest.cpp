// The wire format without a socket: fields, sections, the receive buffer and
// the code page.
#include "link/LinkFields.h"
#include "link/LinkFraming.h"
#include "link/TextCodec.h"
#include "util/AsciiBytes.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace rt;
using namespace std::string_view_literals;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

QStringList bytesToList(const ByteFields &views)
{
    QStringList out;
    for (QByteArrayView v : views)
        out << QString::fromLatin1(v);
    return out;
}

QList<QByteArray> feedAll(LineFramer &f, std::initializer_list<QByteArrayView> reads)
{
    QList<QByteArray> lines;
    for (QByteArrayView r : reads)
        lines += f.feed(r);
    return lines;
}
} // namespace

TEST(SplitFields, Table)
{
    const struct {
        std::string_view text;
        QStringList fields;
    } cases[] = {
        {"a|b"sv, {u8("a"), u8("b")}},
        {"a||b"sv, {u8("a"), u8("b")}},
        {"|a|b|"sv, {u8("a"), u8("b")}},
        {""sv, {}},
        {"|||"sv, {}},
        {" | "sv, {u8(" "), u8(" ")}},               // blanks are not empty
        {"a\r\nb|c"sv, {u8("a"), u8("b"), u8("c")}}, // line ends end a field
        {"O'Brien|316885|1"sv, {u8("O'Brien"), u8("316885"), u8("1")}},
        {"'a|b'|c"sv, {u8("'a|b'"), u8("c")}},            // a quote opening a field quotes
        {"\"x|y\"z|w"sv, {u8("\"x|y\"z"), u8("w")}},      // the field goes on after the close
        {"'open|b|c"sv, {u8("'open|b|c")}},               // unclosed: to the end of the text
        {"'a\"b'|c"sv, {u8("'a\"b'"), u8("c")}},          // only the same quote closes
        {"a'b|c'd|e"sv, {u8("a'b"), u8("c'd"), u8("e")}}, // mid-field quotes are ordinary
        {"ab|c\0d|e"sv, {u8("ab"), u8("c")}},             // text ends at its first NUL
    };
    for (const auto &c : cases) {
        const QByteArray bytes(c.text.data(), qsizetype(c.text.size()));
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_EQ(SplitFields(QString::fromUtf8(bytes), u'|'), c.fields);
        EXPECT_EQ(bytesToList(SplitFields(QByteArrayView(bytes), '|')), c.fields);
    }
}

TEST(AsciiBytes, HighByteFoundAtEveryPlace)
{
    // Values are tested in words that may overlap; every byte must count.
    for (qsizetype length = 0; length <= 20; ++length) {
        const QByteArray ascii(length, '\x7F');
        EXPECT_TRUE(IsAsciiBytes(ascii)) << length;
        for (qsizetype at = 0; at < length; ++at) {
            QByteArray bytes = ascii;
            bytes[at] = '\x80';
            EXPECT_FALSE(IsAsciiBytes(bytes)) << length << " " << at;
        }
    }
}

TEST(SplitSections, SectionRule)
{
    const struct {
        const char *line;
        const char *header;
        const char *payload; // nullptr: no payload section
    } cases[] = {
        {"A||B", "A", "B"},
        {"A||", "A", nullptr},
        {"A", "A", nullptr},
        {"||B", "", "B"},
        {"A|||B", "A", "|B"},
        {"A||B||C", "A", "B"},
        {"A||||C", "A", ""}, // an empty section that exists
        {"ZM0002|x|0||300000|500000||rest", "ZM0002|x|0", "300000|500000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const LineSections s = SplitSections(QByteArrayView(c.line));
        EXPECT_EQ(s.header, QByteArrayView(c.header));
        ASSERT_EQ(s.payload.has_value(), c.payload != nullptr);
        if (c.payload) {
            EXPECT_EQ(*s.payload, QByteArrayView(c.payload));
        }
    }
    EXPECT_EQ(TrimBytes(" \t\x01ZM0001 \r"), QByteArrayView("ZM0001"));
}

TEST(LineFramer, LinesTailAndLineEnds)
{
    LineFramer f;
    // CR, LF, CR LF and blank lines; quotes do not hold a line together.
    EXPECT_EQ(f.feed("a\r\nb\rc\n\n\r\n'd\ne'\n"), (QList<QByteArray>{"a", "b", "c", "'d", "e'"}));
    EXPECT_EQ(f.tailSize(), 0);

    // A cut line comes out whole once its end arrives.
    EXPECT_TRUE(f.feed("ZM0001||0101234").isEmpty());
    EXPECT_EQ(f.tailSize(), 15);
    EXPECT_EQ(f.feed("5678|x\nnext"), (QList<QByteArray>{"ZM0001||01012345678|x"}));
    // The peer went quiet: the tail is a line of its own, once.
    EXPECT_EQ(f.flushTail(), std::optional<QByteArray>("next"));
    EXPECT_EQ(f.flushTail(), std::nullopt);
    // A cut between CR and LF gives no blank line.
    EXPECT_EQ(feedAll(f, {"x\r", "\ny\n"}), (QList<QByteArray>{"x", "y"}));

    f.feed("half");
    f.clear();
    EXPECT_EQ(f.feed("\n"), QList<QByteArray>{});
}

TEST(LineFramer, OverLongLinesAreDiscardedUpToTheirEnd)
{
    const qsizetype max = LineFramer::MaxLineBytes;
    LineFramer f;
    // Exactly the limit is kept, one byte more is not, in one read or grown.
    EXPECT_EQ(f.feed(QByteArray(QByteArray(max, 'a') + "\nb\n")),
              (QList<QByteArray>{QByteArray(max, 'a'), "b"}));
    EXPECT_EQ(f.feed(QByteArray(QByteArray(max + 1, 'a') + "\nb\n")), (QList<QByteArray>{"b"}));

    QList<QByteArray> lines;
    for (int i = 0; i < 16; ++i) { // 1 MiB without a line end, in pieces
        lines += f.feed(QByteArray(64 * 1024, 'x'));
        EXPECT_LE(f.tailSize(), max);
    }
    EXPECT_TRUE(f.discarding());
    lines += f.feed("still the long line\rgood\n");
    EXPECT_EQ(lines, (QList<QByteArray>{"good"}));

    // Silence ends a long line too, and it is not handed out.
    f.feed(QByteArray(max + 10, 'y'));
    EXPECT_EQ(f.flushTail(), std::nullopt);
    EXPECT_EQ(f.feed("after\n"), (QList<QByteArray>{"after"}));
}

TEST(TextCodec, Cp949BothWaysAndBadBytes)
{
    TextCodec cp949(QStringLiteral("CP949"));
    const QByteArray name("\xc1\xf7\xbf\xf8"
                          "A"); // 직원A
    EXPECT_EQ(cp949.decode(name), u8("직원A"));
    EXPECT_EQ(cp949.encode(u8("직원A")), name);
    EXPECT_EQ(cp949.decode("plain"), u8("plain"));

    // Every bad byte is one U+FFFD, and the good text after it survives.
    EXPECT_EQ(cp949.decode("\xff"
                           "a\x80\xc1"),
              u8("\xEF\xBF\xBD"
                 "a\xEF\xBF\xBD\xEF\xBF\xBD"));
    EXPECT_EQ(cp949.decode("\x81|x"), u8("\xEF\xBF\xBD|x")); // a lead byte does not eat "|"
    // What the code page cannot hold goes out as "?".
    EXPECT_EQ(cp949.encode(u8("a\xF0\x9F\x98\x80"
                              "b가")),
              QByteArray("a?b\xb0\xa1"));

    // An unknown name falls back to the peer's code page.
    TextCodec unknown(QStringLiteral("NO-SUCH-CODEPAGE"));
    EXPECT_EQ(unknown.codePage(), u8("CP949"));
    EXPECT_EQ(unknown.decode(name), u8("직원A"));

    TextCodec utf8(QStringLiteral("UTF-8"));
    EXPECT_EQ(utf8.decode(QByteArray("직원A")), u8("직원A"));
}

TEST(TextCodec, KeptTextsMatchFreshConversions)
{
    // Decoded names are kept and handed out again; whatever was pushed out
    // or kept meanwhile, every answer equals a conversion of its own (the
    // reference codec sees each input once, so it always converts).
    TextCodec reference(QStringLiteral("CP949"));
    QList<QByteArray> inputs;
    QStringList expected;
    for (int i = 0; i < 9000; ++i) {
        QByteArray bytes;
        switch (i % 4) {
        case 0: bytes = reference.encode(u8("직원%1").arg(i)); break;
        case 1:
            bytes = reference.encode(u8("아주긴이름을가진배달직원%1").arg(i));
            break;                                                           // longer than a slot
        case 2: bytes = reference.encode(u8("김%1").arg(i)) + "\xff"; break; // a bad byte
        default: bytes = "\x81" + QByteArray::number(i); break;              // a lead byte before ASCII
        }
        inputs << bytes;
        expected << reference.decode(bytes);
    }
    TextCodec kept(QStringLiteral("CP949"));
    QString into;
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            ASSERT_EQ(kept.decode(inputs[i]), expected[i]) << i;
            kept.decode(inputs[i], into);
            ASSERT_EQ(into, expected[i]) << i;
        }
    }
}

TEST(FieldDecoder, FieldsKeptAcrossDecodesKeepTheirText)
{
    // The decoder writes each payload into memory it keeps; a field still
    // held, even in a later payload's middle, must not change under its
    // holder, whatever path its text took (ASCII, a kept name, a fresh
    // conversion, a field too long to reuse).
    TextCodec codec(QStringLiteral("CP949"));
    FieldDecoder decoder(codec);
    const auto cp949 = [&](const char *utf8) { return codec.encode(u8(utf8)); };
    const QByteArray longName = QByteArray(300, 'n');
    const LinkFields first = decoder.decode(QByteArray(cp949("010|직원A|316885|") + longName + "|1"));
    const LinkFields copy = first;
    LinkFields second = decoder.decode(cp949("011|직원B|1|m|0"));
    const LinkFields third = decoder.decode(cp949("012|직원A|2|x|5|extra|a|b|c|d"));
    EXPECT_EQ(first,
              (LinkFields{u8("010"), u8("직원A"), u8("316885"), QString::fromLatin1(longName), u8("1")}));
    EXPECT_EQ(first, copy);
    EXPECT_EQ(second, (LinkFields{u8("011"), u8("직원B"), u8("1"), u8("m"), u8("0")}));
    EXPECT_EQ(third.size(), 10);
    EXPECT_EQ(third[1], u8("직원A"));

    // Fields let go of are written over in place.
    second = {};
    const LinkFields fourth = decoder.decode("0|\xff|z");
    EXPECT_EQ(fourth, (LinkFields{u8("0"), u8("\xEF\xBF\xBD"), u8("z")}));
    EXPECT_EQ(first[1], u8("직원A"));
}
