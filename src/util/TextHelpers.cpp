/*
 * Trimming treats every code unit at or below 0x20 (space and the control characters) as blank,
 * not Unicode white space in general. The QString overloads hand back their argument itself,
 * copied or moved, when neither end is blank, and make a new string only when one is.
 */
#include "util/GlobalModule.h"

// The text helpers: trimming, splitting received text, list keys,
// placeholder replacement and the time stamp format.

namespace rt {

QString Trim(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b).toString();
}

namespace {
bool needsTrim(QStringView text)
{
    return !text.isEmpty() && (text.front().unicode() <= 0x20 || text.back().unicode() <= 0x20);
}
} // namespace

QString Trim(const QString &text) { return needsTrim(text) ? Trim(QStringView(text)) : text; }

QString Trim(QString &&text) { return needsTrim(text) ? Trim(QStringView(text)) : std::move(text); }

// An empty delimiter yields the whole text as one item. Empty pieces inside the text are kept but
// a trailing one is not: "a,,b," split on "," gives "a", "", "b", while ",a" gives "", "a".
QStringList SplitText(QStringView text, QStringView delimiter)
{
    QStringList items;
    if (delimiter.isEmpty()) {
        if (!text.isEmpty())
            items << text.toString();
        return items;
    }
    QStringView rest = text;
    for (qsizetype at = rest.indexOf(delimiter); at >= 0; at = rest.indexOf(delimiter)) {
        items << rest.left(at).toString();
        rest = rest.mid(at + delimiter.size());
    }
    if (!rest.isEmpty())
        items << rest.toString();
    return items;
}

QString TrimRightChar(QStringView text, QChar ch)
{
    qsizetype e = text.size();
    while (e > 0 && text[e - 1] == ch)
        --e;
    return text.left(e).toString();
}

QString TrimLeftChar(QStringView text, QChar ch)
{
    qsizetype b = 0;
    while (b < text.size() && text[b] == ch)
        ++b;
    return text.mid(b).toString();
}

// Returns the text before the first separator, ':' when none is given, with only spaces stripped
// from both ends: " ab : c" gives "ab". Text that starts with the separator, or empty text, gives
// an empty key.
QString ItemKey(QStringView text, QChar separator)
{
    if (text.isEmpty())
        return {};
    if (separator.isNull())
        separator = u':';
    if (text.front() == separator)
        return {};
    const qsizetype at = text.indexOf(separator);
    const QStringView key = at >= 0 ? text.left(at) : text;
    return TrimRightChar(TrimLeftChar(key, u' '), u' ');
}

QString ReplaceAll(const QString &text, const QString &search, const QString &replacement)
{
    // An empty search string returns the text unchanged.
    if (search.isEmpty())
        return text;
    QString out = text;
    return out.replace(search, replacement, Qt::CaseSensitive);
}

QString DateTimeText(const QDateTime &at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

} // namespace rt
