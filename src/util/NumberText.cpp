#include "util/NumberText.h"

#include <limits>

namespace rt {

ConversionError::ConversionError(const QString &text)
    : std::runtime_error(
          QString(u"'" + text + QStringLiteral("' is not a valid integer value")).toStdString())
{
}

namespace {

// The code of one unit of a Latin-1, UTF-8 or UTF-16 text. The characters
// the rule looks at are ASCII, which no unit of a longer UTF-8 or UTF-16
// sequence can be taken for.
char32_t unit(QChar c) { return c.unicode(); }
char32_t unit(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
char32_t unit(char c) { return static_cast<uchar>(c); }

bool isDigit(char32_t c) { return c - U'0' <= 9; }

// Past the largest magnitude an int holds the digits are only walked: the
// value is beyond an int whatever follows.
constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;

// Where the integer written in t starts: past the blanks at its start and
// past a minus sign after them, which negative tells.
template <typename Text> qsizetype integerStart(Text t, bool &negative)
{
    qsizetype i = 0;
    while (i < t.size() && unit(t[i]) <= 0x20)
        ++i;
    negative = i < t.size() && unit(t[i]) == '-';
    return negative ? i + 1 : i;
}

// Walks t from i on, handing each digit before the first point (0 to 9) to
// digit in order and passing over every other character; false when a
// second point makes the text no number at all.
template <typename Text, typename Digit> bool walkDigits(Text t, qsizetype i, Digit &&digit)
{
    for (; i < t.size(); ++i) {
        const char32_t c = unit(t[i]);
        if (isDigit(c)) {
            digit(c - U'0');
        } else if (c == '.') {
            for (qsizetype j = i + 1; j < t.size(); ++j)
                if (unit(t[j]) == '.')
                    return false;
            return true;
        }
    }
    return true;
}

template <typename Text> std::optional<int> readInteger(Text t, bool *integerText)
{
    const qsizetype n = t.size();
    qint64 v = 0;
    // Received coordinates come written as an integer text: read in one go.
    // Eighteen digits cannot overflow the sum; past them the whole rule
    // takes over.
    bool negative = n > 0 && unit(t[0]) == '-';
    const qsizetype start = negative ? 1 : 0;
    const qsizetype end = qMin(n, start + 18);
    qsizetype i = start;
    for (; i < end; ++i) {
        const char32_t d = unit(t[i]) - U'0';
        if (d > 9)
            break;
        v = v * 10 + d;
    }
    bool digits = i > start;
    bool plain = digits && i == n;
    if (i < n) {
        // Any other text by the whole rule. A sign and digits read so far
        // are read the same by it, so it goes on from there; with none, it
        // starts again.
        if (digits) {
            plain = true;
            for (qsizetype j = i; plain && j < n; ++j)
                plain = isDigit(unit(t[j]));
        } else {
            i = integerStart(t, negative);
        }
        if (!walkDigits(t, i, [&](char32_t d) {
                digits = true;
                if (v <= kLimit)
                    v = v * 10 + d;
            }))
            digits = false;
    }
    if (integerText)
        *integerText = plain;
    if (!digits)
        return 0;
    const qint64 value = negative ? -v : v;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

// The digits of text as IntegerTextOr writes them, for the message of a
// number too large.
QString integerText(QStringView text)
{
    bool negative = false;
    QString out;
    if (!walkDigits(text, integerStart(text, negative),
                    [&out](char32_t d) { out += QChar(char16_t(u'0' + d)); }) ||
        out.isEmpty())
        return QStringLiteral("0");
    if (negative)
        out.prepend(u'-');
    return out;
}

} // namespace

std::optional<int> ReadInteger(QAnyStringView text, bool *integerText)
{
    return text.visit([integerText](auto t) { return readInteger(t, integerText); });
}

qint64 TextToInt(QStringView text)
{
    if (const std::optional<int> value = ReadInteger(text))
        return *value;
    throw ConversionError(integerText(text));
}

} // namespace rt
