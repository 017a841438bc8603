/*
 * Normalises number text in stages. CleanDecimalText keeps a leading minus, digits and points;
 * IntegerPartText cuts at the point; DigitsOnly drops everything but digits; and the Or variants
 * substitute a fallback for an empty result. FormatThousands builds on them to group the integer
 * part by locale.
 */
#include "util/GlobalModule.h"

// The number helpers: cleaning number text, defaults, thousands and the
// integer reading, through which the monitor reads every number it gets
// from the wire, its tables and its forms.

namespace rt {

namespace {
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

QString CleanDecimalText(QStringView text)
{
    const QString t = Trim(text);
    if (t.isEmpty())
        return {};
    QString out;
    out.reserve(t.size());
    // A minus counts only as the first character after Trim; any other minus is dropped, so "1-2"
    // becomes "12".
    if (t.front() == u'-')
        out += u'-';
    int points = 0;
    for (QChar c : t) {
        if (isDigit(c)) {
            out += c;
        } else if (c == u'.') {
            out += c;
            ++points;
        }
    }
    // A lone point, or two or more points as in "1.2.3", reads as no number.
    if (out == u"." || out == u"-." || points > 1)
        return {};
    return out;
}

QString IntegerPartText(QStringView text)
{
    const QString c = CleanDecimalText(text);
    const qsizetype point = c.indexOf(u'.');
    return point >= 0 ? c.left(point) : c;
}

QString DigitsOnly(QStringView text)
{
    const QString t = Trim(text);
    if (t.isEmpty())
        return {};
    QString out;
    if (t.front() == u'-')
        out += u'-';
    for (QChar c : t)
        if (isDigit(c))
            out += c;
    return out == u"-" ? QString() : out;
}

QString IntegerTextOr(QStringView text, const QString &fallback)
{
    const QString r = DigitsOnly(IntegerPartText(text));
    return r.isEmpty() ? fallback : r;
}

QString DecimalTextOr(QStringView text, const QString &fallback)
{
    const QString r = CleanDecimalText(text);
    return r.isEmpty() ? fallback : r;
}

QString FormatThousands(QStringView text, const QLocale &locale)
{
    // For "-1234.56", taken is "-1234.56", fraction ".56" and number "-1234", which the locale
    // groups (as "-1,234" in a comma-grouping locale) before the fraction is put back.
    const QString taken = text.contains(u'.') ? DecimalTextOr(text, QStringLiteral("0"))
                                              : IntegerTextOr(text, QStringLiteral("0"));
    QString fraction;
    QString number = taken;
    const qsizetype point = taken.indexOf(u'.');
    if (point >= 0) {
        fraction = taken.mid(point);
        number = IntegerPartText(taken);
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A zero is written plainly: "-0" would come out for "-0.5".
    const QString formatted = ok && value != 0.0 ? locale.toString(value, 'f', 0) : QStringLiteral("0");
    return formatted + fraction;
}

} // namespace rt
