// The one integer reader against the two it replaced, kept here as they
// were: the shared TextToInt (IntegerTextOr, then QString::toInt) and the
// tracking link's own reader of received coordinates. On any text, in each
// of the forms the monitor hands it (UTF-16, and received bytes as Latin-1
// or UTF-8), the new reader must give the old value, fail where the old one
// failed with the same message, and make the same coordinate texts; and the
// staff report parsed from a line must carry the coordinates the old
// handler read.
#include "link/LinkFraming.h"
#include "link/LinkReports.h"
#include "link/TextCodec.h"
#include "util/GlobalModule.h"
#include "util/NumberText.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

using namespace rt;

namespace {

namespace old {

qint64 TextToInt(QStringView text)
{
    const QString digits = IntegerTextOr(text, QStringLiteral("0"));
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok)
        throw ConversionError(digits);
    return value;
}

int unit(QChar c) { return c.unicode(); }
int unit(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
int unit(char c) { return static_cast<uchar>(c); }

struct IntegerReading {
    bool isIntegerText = false;
    std::optional<int> value;
};

IntegerReading readInteger(QAnyStringView text)
{
    return text.visit([](auto t) {
        const qsizetype n = t.size();
        const bool negative = n > 0 && unit(t[0]) == '-';
        qsizetype i = negative ? 1 : 0;
        if (i == n)
            return IntegerReading{};
        constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
        qint64 v = 0;
        for (; i < n; ++i) {
            const int digit = unit(t[i]) - '0';
            if (digit < 0 || digit > 9)
                return IntegerReading{};
            if (v <= limit)
                v = v * 10 + digit;
        }
        const qint64 value = negative ? -v : v;
        if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
            return IntegerReading{true, std::nullopt};
        return IntegerReading{true, int(value)};
    });
}

struct Coordinate {
    QAnyStringView text;
    std::optional<int> value;
};

Coordinate coordinate(QAnyStringView text, QString &own)
{
    const IntegerReading reading = readInteger(text);
    if (reading.isIntegerText)
        return {text, reading.value};
    own = IntegerTextOr(text.toString(), QStringLiteral("0"));
    return {own, readInteger(own).value};
}

// A received field as the old handler held it: the bytes as Latin-1 when
// they read as themselves in the link's code page, else decoded into own.
QAnyStringView field(FieldDecoder &decoder, qsizetype k, QByteArrayView bytes, QString &decoded)
{
    if (decoder.readsAsLatin1(bytes))
        return QLatin1StringView(bytes);
    decoded = decoder.decodeField(k, bytes);
    return decoded;
}

} // namespace old

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// TextToInt's value, or the message of its ConversionError.
template <typename Reader> std::pair<std::optional<qint64>, std::string> outcome(Reader &&read)
{
    try {
        return {read(), {}};
    } catch (const ConversionError &e) {
        return {std::nullopt, e.what()};
    }
}

void compareReaders(QAnyStringView text)
{
    const QString copy = text.toString();
    const auto was = outcome([&] { return old::TextToInt(copy); });
    const auto now = outcome([&] { return TextToInt(copy); });
    check(was == now);
    bool integerText = false;
    const std::optional<int> value = ReadInteger(text, &integerText);
    check(value.has_value() == was.first.has_value());
    if (value)
        check(*value == *was.first);
    check(ReadInteger(text) == value);

    const old::IntegerReading reading = old::readInteger(text);
    check(integerText == reading.isIntegerText);
    if (reading.isIntegerText)
        check(reading.value == value);
}

void compareCoordinates(QAnyStringView received, const ReportCoordinate &now)
{
    QString own;
    const old::Coordinate was = old::coordinate(received, own);
    check(now.text.toString() == was.text.toString());
    check(now.value == was.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TextCodec codec(QStringLiteral("CP949"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    compareReaders(text);
    compareReaders(QLatin1StringView(bytes));
    compareReaders(QUtf8StringView(bytes));

    // A coordinate as the link takes it: ASCII bytes viewed where they came,
    // anything else decoded in the link's code page.
    FieldDecoder decoder(codec);
    FieldDecoder reference(codec);
    QString decoded;
    compareCoordinates(old::field(reference, 2, bytes, decoded),
                       ReadCoordinate(ReportText(decoder, 2, bytes)));
    compareCoordinates(text, ReadCoordinate(ReportText(text)));

    // The same bytes as the payload of a staff report: the report carries
    // the coordinates the old handler read from its third and fourth fields.
    const QByteArray line = QByteArray("ZM0001||") + bytes;
    const std::optional<QByteArrayView> payload = SplitSections(line).payload;
    const ByteFields cut = payload ? SplitFields(*payload, '|') : ByteFields();
    std::optional<LinkReport> report;
    bool dropped = false;
    try {
        report = ParseLine(line, decoder);
    } catch (const LinkLineError &) {
        dropped = true;
    }
    check(dropped == (payload && cut.size() < 5));
    check(report.has_value() == (payload && cut.size() >= 5));
    if (report) {
        const StaffReport &staff = std::get<StaffReport>(*report);
        QString x;
        QString y;
        compareCoordinates(old::field(reference, 2, cut[2], x), staff.x);
        compareCoordinates(old::field(reference, 3, cut[3], y), staff.y);
    }
    return 0;
}
