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

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Walks the integer written in t, handing each of its digits (0 to 9) to
// digit in order. Returns whether t holds one, and sets negative when it
// starts with a minus sign. Blanks at the end, like any character other
// than a digit or a point, are passed over.
template <typename Text, typename Digit> bool scanInteger(Text t, bool &negative, Digit &&digit)
{
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n && unit(t[i]) <= 0x20)
        ++i;
    negative = i < n && unit(t[i]) == '-';
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        const char32_t c = unit(t[i]);
        if (c == '.') {
            // A second point makes the text no number at all.
            if (point)
                return false;
            point = true;
        } else if (!point && isDigit(c)) {
            digit(int(c - '0'));
            digits = true;
        }
    }
    return digits;
}

// The digits of text as IntegerTextOr writes them, for the message of a
// number too large.
QString integerText(QStringView text)
{
    QString out;
    bool negative = false;
    if (!scanInteger(text, negative, [&out](int d) { out += QChar(char16_t(u'0' + d)); }))
        return QStringLiteral("0");
    if (negative)
        out.prepend(u'-');
    return out;
}

} // namespace

std::optional<int> ReadInteger(QAnyStringView text)
{
    return text.visit([](auto t) -> std::optional<int> {
        // Past the largest magnitude an int holds the digits are only
        // walked: the value is beyond an int whatever follows.
        constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
        qint64 v = 0;
        bool negative = false;
        if (!scanInteger(t, negative, [&v](int d) {
                if (v <= limit)
                    v = v * 10 + d;
            }))
            return 0;
        const qint64 value = negative ? -v : v;
        if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
            return std::nullopt;
        return int(value);
    });
}

bool IsIntegerText(QAnyStringView text)
{
    return text.visit([](auto t) {
        const qsizetype n = t.size();
        qsizetype i = n > 0 && unit(t[0]) == '-' ? 1 : 0;
        if (i == n)
            return false;
        for (; i < n; ++i)
            if (!isDigit(unit(t[i])))
                return false;
        return true;
    });
}

qint64 TextToInt(QStringView text)
{
    if (const std::optional<int> value = ReadInteger(text))
        return *value;
    throw ConversionError(integerText(text));
}

} // namespace rt
