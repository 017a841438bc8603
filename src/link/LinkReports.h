#pragma once

// The lines of the tracking server as reports: one type for each code the
// monitor handles, and the step that parses a received line into one.
// Parsing reads the line and nothing else; it stores nothing, shows nothing
// and sends nothing, so what a line says is settled before a handler acts.

#include "link/LinkFields.h"
#include "link/LinkFraming.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <stdexcept>
#include <variant>

namespace rt {

// A received line that a handler cannot use (too few fields). The dispatcher
// drops that line alone and goes on with the next one.
class LinkLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text of a report. Bytes that read as themselves in the link's code page
// (ASCII, in a code page that keeps it) stay the bytes of the received line,
// which the store and the page take without a conversion; any other text is
// held decoded. Such a text views the line it was cut from, as the report
// holding it does: a report lives no longer than its line.
class ReportText {
public:
    // Whether a field keeps the characters at or below the space at its ends.
    enum Blanks { KeepBlanks, TrimBlanks };

    ReportText() = default;
    explicit ReportText(QString text) : m_text(std::move(text)) {}
    // Field k of a payload, decoded as FieldDecoder::decode does it unless it
    // reads as itself. An array about to go away is refused: it would be viewed.
    ReportText(FieldDecoder &decoder, qsizetype k, QByteArrayView bytes, Blanks blanks = KeepBlanks)
        : m_bytes(bytes), m_viewed(decoder.readsAsLatin1(bytes))
    {
        if (!m_viewed)
            decode(decoder, k, blanks);
        else if (blanks == TrimBlanks)
            m_bytes = TrimBytes(m_bytes);
    }
    ReportText(FieldDecoder &decoder, qsizetype k, QByteArray &&bytes, Blanks blanks = KeepBlanks) = delete;

    QAnyStringView text() const
    {
        return m_viewed ? QAnyStringView(QLatin1StringView(m_bytes)) : QAnyStringView(m_text);
    }
    QString toString() const { return m_viewed ? QString::fromLatin1(m_bytes) : m_text; }

private:
    void decode(FieldDecoder &decoder, qsizetype k, Blanks blanks);

    QByteArrayView m_bytes;
    QString m_text;
    bool m_viewed = false;
};

// A coordinate of a report, read as IntegerTextOr with "0" and TextToInt
// read it.
struct ReportCoordinate {
    // The integer text that the store and the page take: the received text
    // itself when it is written as one, else the text IntegerTextOr makes.
    ReportText text;
    // Its value; nullopt when it does not fit an int.
    std::optional<int> value;
};
ReportCoordinate ReadCoordinate(ReportText field);

// CONN: the server's answer to the greeting.
struct ConnReport {
    // Field 1, trimmed: "1" accepted, "0" out of date, anything else not
    // authorised. None when the payload has fewer than two fields.
    std::optional<QString> result;
};

// ZM0001: where a staff member is, and whether connected.
struct StaffReport {
    ReportText phone; // trimmed; the staff member's key
    ReportText name;  // trimmed
    ReportCoordinate x;
    ReportCoordinate y;
    ReportText state; // trimmed
};

// ZM0002: where the member's office is.
struct OfficeReport {
    ReportCoordinate x;
    ReportCoordinate y;
};

// ZM0080: the server asks where the map is centred. Its payload is not read.
struct CentreRequest {};

// ZM0084: centre the map on a staff member.
struct RiderCentreReport {
    QString phone;        // trimmed
    std::optional<int> x; // as TextToInt reads fields 1 and 2; nullopt where it
    std::optional<int> y; // would raise ConversionError
};

// ZM0085: centre the map on a point.
struct PointCentreReport {
    QString x; // trimmed, otherwise as received
    QString y;
    std::optional<int> xValue; // as TextToInt reads x and y; nullopt where
    std::optional<int> yValue; // it would raise ConversionError
};

using LinkReport =
    std::variant<ConnReport, StaffReport, OfficeReport, CentreRequest, RiderCentreReport, PointCentreReport>;

// The report of one received line. The code is field 0 of the header section
// without the characters at or below the space at its ends, matched exactly;
// the payload is the section after the first "||" and is decoded with
// decoder. nullopt for a line that is ignored: without a payload, with an
// empty header or an unknown code, or a ZM0084 or ZM0085 with too few
// fields. Throws LinkLineError for a ZM0001 or ZM0002 with too few fields:
// that line is dropped. The report views line, which must outlive it.
std::optional<LinkReport> ParseLine(QByteArrayView line, FieldDecoder &decoder);
std::optional<LinkReport> ParseLine(QByteArray &&line, FieldDecoder &decoder) = delete;

} // namespace rt
