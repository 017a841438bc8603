/*
 * Turns one received line into the report of its code. ParseLine splits the line into sections,
 * trims the first header field and looks it up in kCodes, whose parser reads the payload with the
 * shared FieldDecoder. ZM0001 cuts the raw bytes and decodes only fields that do not read as
 * Latin-1, so its texts view the line. The other codes decode the whole payload into strings of
 * their own. Coordinates go through ReadCoordinate, which keeps the integer text and its value
 * side by side.
 */
#include "link/LinkReports.h"

#include "link/LinkFraming.h"
#include "util/GlobalModule.h"
#include "util/NumberText.h"

namespace rt {

void ReportText::decode(FieldDecoder &decoder, qsizetype k, Blanks blanks)
{
    // Field k is decoded from its own bytes, and trimming comes after decoding, so blanks are
    // judged on characters, not bytes.
    m_text = decoder.decodeField(k, m_bytes);
    if (blanks == TrimBlanks)
        m_text = Trim(std::move(m_text));
}

ReportCoordinate ReadCoordinate(ReportText field)
{
    bool integerText = false;
    // The value comes from the received text in both branches. Only the text is replaced, by what
    // IntegerTextOr makes with "0" as fallback, when it is not already integer text.
    const std::optional<int> value = ReadInteger(field.text(), &integerText);
    if (integerText)
        return {std::move(field), value};
    return {ReportText(IntegerTextOr(field.toString(), QStringLiteral("0"))), value};
}

namespace {

std::optional<LinkReport> conn(QByteArrayView payload, FieldDecoder &decoder)
{
    const LinkFields fields = decoder.decode(payload);
    // A short CONN still gives a report, with no result. The handler then skips accepting or
    // refusing and goes straight to the office.
    if (fields.size() < 2)
        return ConnReport{};
    return ConnReport{Trim(fields[1])};
}

std::optional<LinkReport> zm0001(QByteArrayView payload, FieldDecoder &decoder)
{
    // Only the fields of the report are decoded, and those that read as
    // themselves not even that: the line that comes most by far.
    const ByteFields cut = SplitFields(payload, '|');
    // Five fields are the least a staff report needs; any after them are ignored.
    if (cut.size() < 5)
        throw LinkLineError("too few fields");
    return StaffReport{
        .phone = ReportText(decoder, 0, cut[0], ReportText::TrimBlanks),
        .name = ReportText(decoder, 1, cut[1], ReportText::TrimBlanks),
        .x = ReadCoordinate(ReportText(decoder, 2, cut[2])),
        .y = ReadCoordinate(ReportText(decoder, 3, cut[3])),
        .state = ReportText(decoder, 4, cut[4], ReportText::TrimBlanks),
    };
}

std::optional<LinkReport> zm0002(QByteArrayView payload, FieldDecoder &decoder)
{
    const LinkFields fields = decoder.decode(payload);
    if (fields.size() < 2)
        throw LinkLineError("too few fields");
    return OfficeReport{
        .x = ReadCoordinate(ReportText(fields[0])),
        .y = ReadCoordinate(ReportText(fields[1])),
    };
}

std::optional<LinkReport> zm0080(QByteArrayView, FieldDecoder &) { return CentreRequest{}; }

std::optional<LinkReport> zm0084(QByteArrayView payload, FieldDecoder &decoder)
{
    const LinkFields fields = decoder.decode(payload);
    // Unlike ZM0001 and ZM0002, a short ZM0084 or ZM0085 is ignored quietly rather than dropped
    // with an error.
    if (fields.size() < 3)
        return std::nullopt;
    return RiderCentreReport{
        .phone = Trim(fields[0]),
        .x = ReadInteger(fields[1]),
        .y = ReadInteger(fields[2]),
    };
}

std::optional<LinkReport> zm0085(QByteArrayView payload, FieldDecoder &decoder)
{
    const LinkFields fields = decoder.decode(payload);
    if (fields.size() < 2)
        return std::nullopt;
    QString x = Trim(fields[0]);
    QString y = Trim(fields[1]);
    const std::optional<int> xValue = ReadInteger(x);
    const std::optional<int> yValue = ReadInteger(y);
    return PointCentreReport{.x = std::move(x), .y = std::move(y), .xValue = xValue, .yValue = yValue};
}

// The codes the monitor handles, upper case as sent, each with the parser of
// its payload.
const struct {
    QByteArrayView code;
    std::optional<LinkReport> (*parse)(QByteArrayView payload, FieldDecoder &decoder);
} kCodes[] = {
    {"ZM0001", zm0001}, // the most frequent line by far: first
    {"CONN", conn},     {"ZM0002", zm0002}, {"ZM0080", zm0080}, {"ZM0084", zm0084}, {"ZM0085", zm0085},
};

} // namespace

std::optional<LinkReport> ParseLine(QByteArrayView line, FieldDecoder &decoder)
{
    const LineSections sections = SplitSections(line);
    const std::optional<QByteArrayView> first = FirstField(sections.header, '|');
    if (!first || !sections.payload)
        return std::nullopt;
    const QByteArrayView code = TrimBytes(*first);
    // The comparison is exact and byte for byte, so a code in lower case matches nothing and its
    // line is ignored.
    for (const auto &known : kCodes)
        if (known.code == code)
            return known.parse(*sections.payload, decoder);
    return std::nullopt;
}

} // namespace rt
