#include "page/PageScript.h"

#include <array>
#include <cstring>
#include <iterator>

namespace rt::PageScript {

namespace {
// The ASCII characters that a literal cannot hold as they are, in a table
// of every byte so that a Latin-1 byte needs no range check.
constexpr std::array<bool, 256> kAsciiEscapes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    t['\\'] = t['\''] = t[0x7F] = true;
    return t;
}();

// Nearly every value (digits, phone numbers, names) needs no escape.
bool needsNoEscape(QStringView text)
{
    const char16_t *p = text.utf16();
    for (const char16_t *end = p + text.size(); p != end; ++p) {
        const char16_t u = *p;
        if (u < 0x80 ? kAsciiEscapes[u] : ((u & 0xFFFE) == 0x2028 || (u & 0xF800) == 0xD800))
            return false;
    }
    return true;
}

char16_t *write(char16_t *out, QStringView text)
{
    memcpy(out, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    return out + text.size();
}

// Writes a value into a literal when it needs no escape: false when it does.
// Latin-1 holds neither a line separator nor a surrogate, so its check is
// the ASCII table alone, made while the bytes are widened.
bool writePlain(char16_t *&out, QLatin1StringView text)
{
    bool plain = true;
    for (const char c : text) {
        const auto u = static_cast<uchar>(c);
        plain &= !kAsciiEscapes[u];
        *out++ = u;
    }
    return plain;
}

bool writePlain(char16_t *&out, QStringView text)
{
    if (!needsNoEscape(text))
        return false;
    out = write(out, text);
    return true;
}

// UTF-8 goes the general way.
template <bool UseChar8T> bool writePlain(char16_t *&, QBasicUtf8StringView<UseChar8T>) { return false; }

bool writePlain(char16_t *&out, QAnyStringView text)
{
    return text.visit([&out](auto t) { return writePlain(out, t); });
}

template <qsizetype N> char16_t *write(char16_t *out, const char16_t (&text)[N])
{
    return write(out, QStringView(text, N - 1));
}

} // namespace

QString JsLiteral(const QString &text)
{
    if (needsNoEscape(text))
        return text; // as it is, without building a copy

    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u == u'\'') {
            out += QStringLiteral("\\'");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 ||
                   (c.isHighSurrogate() && !(i + 1 < text.size() && text[i + 1].isLowSurrogate())) ||
                   (c.isLowSurrogate() && !(i > 0 && text[i - 1].isHighSurrogate()))) {
            // Line separators end a statement in older engines, other control
            // characters and lone surrogates would not survive the trip.
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
QString q(const QString &v) { return JsLiteral(v); }
} // namespace

QString setMarkerHouse(const QString &x, const QString &y, const QString &memberId, const QString &company)
{
    return QStringLiteral("setMarkerHouse( '") + q(x) + QStringLiteral("', '") + q(y) +
           QStringLiteral("', '") + q(memberId) + QStringLiteral("', '") + q(company) +
           QStringLiteral("' );");
}

QString setMarkerMan(const QString &x, const QString &y, const QString &phone, const QString &name)
{
    // This statement goes out for every staff report, whose values almost
    // never need an escape: then they are copied in without a detour.
    if (needsNoEscape(x) && needsNoEscape(y) && needsNoEscape(phone) && needsNoEscape(name))
        return QStringLiteral("setMarkerMan( '") + x + QStringLiteral("', '") + y + QStringLiteral("', '") +
               phone + QStringLiteral("', '") + name + QStringLiteral("' );");
    return QStringLiteral("setMarkerMan( '") + q(x) + QStringLiteral("', '") + q(y) + QStringLiteral("', '") +
           q(phone) + QStringLiteral("', '") + q(name) + QStringLiteral("' );");
}

void setMarkerMan(QString &into, QAnyStringView x, QAnyStringView y, QAnyStringView phone,
                  QAnyStringView name)
{
    // Written in one go into a text of the final size while the values are
    // checked; a value that needs an escape takes the general way. A text
    // that into alone holds is written over in its own memory.
    static constexpr char16_t open[] = u"setMarkerMan( '";
    static constexpr char16_t between[] = u"', '";
    static constexpr char16_t close[] = u"' );";
    into.resize(qsizetype(std::size(open) - 1 + 3 * (std::size(between) - 1) + std::size(close) - 1) +
                x.size() + y.size() + phone.size() + name.size());
    char16_t *p = reinterpret_cast<char16_t *>(into.data());
    p = write(p, open);
    bool plain = writePlain(p, x);
    p = write(p, between);
    plain = plain && writePlain(p, y);
    p = write(p, between);
    plain = plain && writePlain(p, phone);
    p = write(p, between);
    plain = plain && writePlain(p, name);
    if (!plain) {
        into = setMarkerMan(x.toString(), y.toString(), phone.toString(), name.toString());
        return;
    }
    write(p, close);
}

QString setMarkerMan(QAnyStringView x, QAnyStringView y, QAnyStringView phone, QAnyStringView name)
{
    QString out;
    setMarkerMan(out, x, y, phone, name);
    return out;
}

QString ListEntry(const QString &text)
{
    if (!text.contains(u'|'))
        return text;
    QString entry = text;
    return entry.replace(u'|', u'\u00a6');
}

QString setAllMarkerMan(const QString &xs, const QString &ys, const QString &phones, const QString &names)
{
    return QStringLiteral("setAllMarkerMan( '") + q(xs) + QStringLiteral("', '") + q(ys) +
           QStringLiteral("', '") + q(phones) + QStringLiteral("', '") + q(names) + QStringLiteral("' );");
}

QString setPointCenterSpaced(const QString &x, const QString &y)
{
    return QStringLiteral("setPointCenter( '") + q(x) + QStringLiteral("', '") + q(y) +
           QStringLiteral("', '' );");
}

QString setPointCenterCompact(const QString &x, const QString &y)
{
    return QStringLiteral("setPointCenter('") + q(x) + QStringLiteral("', '") + q(y) +
           QStringLiteral("', '');");
}

QString loadCenter(const QString &x, const QString &y, const QString &iconSize, const QString &fontColor,
                   const QString &fontSize, const QString &fontWeight)
{
    return QStringLiteral("loadCenter( '") + q(x) + QStringLiteral("' , '") + q(y) + QStringLiteral("' , '") +
           q(iconSize) + QStringLiteral("', '") + q(fontColor) + QStringLiteral("', '") + q(fontSize) +
           QStringLiteral("', '") + q(fontWeight) + QStringLiteral("',  '0', '0', '0', '0');");
}

QString getPointCenter1() { return QStringLiteral("getPointCenter1();"); }
QString getPointCenter2() { return QStringLiteral("getPointCenter2();"); }

QString panBy(int dx, int dy)
{
    return QStringLiteral("if(typeof panBy==='function')panBy('") + QString::number(dx) +
           QStringLiteral("', '") + QString::number(dy) + QStringLiteral("');");
}

QString setTheme(const QString &theme)
{
    return QStringLiteral("if(typeof setTheme==='function')setTheme('") + q(theme) + QStringLiteral("');");
}

QString setTrail(const QString &phone, const QString &points)
{
    return QStringLiteral("if(typeof setTrail==='function')setTrail( '") + q(phone) + QStringLiteral("', '") +
           q(points) + QStringLiteral("' );");
}

QString showReplay(const QString &xs, const QString &ys, const QString &phones, const QString &names)
{
    return QStringLiteral("if(typeof showReplay==='function')showReplay( '") + q(xs) +
           QStringLiteral("', '") + q(ys) + QStringLiteral("', '") + q(phones) + QStringLiteral("', '") +
           q(names) + QStringLiteral("' );");
}

QString endReplay() { return QStringLiteral("if(typeof endReplay==='function')endReplay();"); }

QString clearTrail() { return QStringLiteral("if(typeof clearTrail==='function')clearTrail();"); }

QString selectMan(const QString &phone)
{
    return QStringLiteral("if(typeof selectMan==='function')selectMan( '") + q(phone) +
           QStringLiteral("' );");
}

} // namespace rt::PageScript
