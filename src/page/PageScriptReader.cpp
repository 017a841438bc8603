#include "page/PageScriptReader.h"

namespace rt::PageScript {

namespace {

bool isNameStart(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'$';
}

bool isDigit(char16_t u) { return u >= u'0' && u <= u'9'; }

bool isNamePart(char16_t u) { return isNameStart(u) || isDigit(u); }

bool isOctalDigit(char16_t u) { return u >= u'0' && u <= u'7'; }

int hexValue(char16_t u)
{
    if (isDigit(u))
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of count hex digits from s[from], or -1 when they are not there.
int hexRun(QStringView s, qsizetype from, int count)
{
    if (from + count > s.size())
        return -1;
    int value = 0;
    for (int k = 0; k < count; ++k) {
        const int digit = hexValue(s[from + k].unicode());
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The character an escape stands for, the escape's letter at s[i - 1]; i
// moves past the further digits of a legacy octal escape. Nothing for a
// line continuation.
void unescape(QStringView s, qsizetype &i, QString &out)
{
    const char16_t e = s[i - 1].unicode();
    switch (e) {
    case u'n': out += QChar(u'\n'); return;
    case u'r': out += QChar(u'\r'); return;
    case u't': out += QChar(u'\t'); return;
    case u'b': out += QChar(u'\b'); return;
    case u'f': out += QChar(u'\f'); return;
    case u'v': out += QChar(u'\v'); return;
    case 0x2028:
    case 0x2029: return;
    default: break;
    }
    if (!isOctalDigit(e)) {
        out += QChar(e); // \' \" \\ and every character without a meaning of its own
        return;
    }
    // Up to three octal digits, the first of three at most 3: \0 alone is NUL.
    int value = e - u'0';
    const int most = e <= u'3' ? 2 : 1;
    for (int k = 0; k < most && i < s.size() && isOctalDigit(s[i].unicode()); ++k)
        value = value * 8 + (s[i++].unicode() - u'0');
    out += QChar(char16_t(value));
}

// A literal from its quote at s[i]; its value into out when there is one.
// Checking alone, as every statement handed to the bridge is, makes no copy.
bool scanLiteral(QStringView s, qsizetype &i, QString *out)
{
    const char16_t quote = s[i++].unicode();
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (c == quote) {
            ++i;
            return true;
        }
        if (c == u'\r' || c == u'\n')
            return false;
        if (c != u'\\') {
            if (out)
                *out += QChar(c);
            ++i;
            continue;
        }
        if (++i >= s.size())
            return false;
        const char16_t e = s[i].unicode();
        if (e == u'u' || e == u'x') {
            const int digits = e == u'u' ? 4 : 2;
            const int value = hexRun(s, i + 1, digits);
            if (value < 0)
                return false;
            if (out)
                *out += QChar(char16_t(value));
            i += 1 + digits;
            continue;
        }
        if (e == u'\r' || e == u'\n')
            return false;
        ++i;
        if (out)
            unescape(s, i, *out);
    }
    return false;
}

// A plain call from s[i] to the end of s; its name and values into out when
// there is one.
bool scanCall(QStringView s, qsizetype i, Call *out)
{
    const qsizetype n = s.size();
    const auto blanks = [&] {
        while (i < n && (s[i] == u' ' || s[i] == u'\t'))
            ++i;
    };
    blanks();
    const qsizetype nameStart = i;
    for (;;) {
        if (i >= n || !isNameStart(s[i].unicode()))
            return false;
        while (i < n && isNamePart(s[i].unicode()))
            ++i;
        if (i < n && s[i] == u'.') {
            ++i;
            continue;
        }
        break;
    }
    if (out)
        out->function = s.sliced(nameStart, i - nameStart).toString();
    blanks();
    if (i >= n || s[i] != u'(')
        return false;
    ++i;
    blanks();
    if (i < n && s[i] == u')') {
        ++i;
    } else {
        for (;;) {
            if (i >= n || (s[i] != u'\'' && s[i] != u'"'))
                return false;
            QString value;
            if (!scanLiteral(s, i, out ? &value : nullptr))
                return false;
            if (out)
                out->arguments << value;
            blanks();
            if (i < n && s[i] == u',') {
                ++i;
                blanks();
                continue;
            }
            if (i < n && s[i] == u')') {
                ++i;
                break;
            }
            return false;
        }
    }
    blanks();
    if (i < n && s[i] == u';')
        ++i;
    blanks();
    return i == n;
}

} // namespace

std::optional<QString> ReadStringLiteral(QStringView text, qsizetype &at)
{
    if (at < 0 || at >= text.size() || (text[at] != u'\'' && text[at] != u'"'))
        return std::nullopt;
    QString value;
    if (!scanLiteral(text, at, &value))
        return std::nullopt;
    return value;
}

bool IsPlainName(QStringView name)
{
    if (name.isEmpty() || !isNameStart(name.front().unicode()))
        return false;
    for (const QChar c : name) {
        if (!isNamePart(c.unicode()))
            return false;
    }
    return true;
}

bool IsPlainCall(QStringView statement) { return scanCall(statement, 0, nullptr); }

std::optional<Call> ReadCall(QStringView statement)
{
    static constexpr QStringView ask = u"if(typeof ";
    static constexpr QStringView isFunction = u"==='function')";
    Call call;
    qsizetype at = 0;
    QStringView asked;
    if (statement.startsWith(ask)) {
        qsizetype end = ask.size();
        while (end < statement.size() && isNamePart(statement[end].unicode()))
            ++end;
        asked = statement.sliced(ask.size(), end - ask.size());
        if (!IsPlainName(asked) || !statement.sliced(end).startsWith(isFunction))
            return std::nullopt;
        at = end + isFunction.size();
        call.askedFirst = true;
    }
    if (!scanCall(statement, at, &call) || (call.askedFirst && call.function != asked))
        return std::nullopt;
    return call;
}

} // namespace rt::PageScript
