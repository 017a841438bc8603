#include "link/LinkFraming.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace rt {

namespace {

inline int unitAt(QStringView t, qsizetype i) { return t[i].unicode(); }
inline int unitAt(QByteArrayView t, qsizetype i) { return static_cast<uchar>(t[i]); }

// The bytes that end a field.
constexpr std::array<bool, 256> fieldEnds(int separator)
{
    std::array<bool, 256> ends{};
    ends[size_t(separator)] = ends['\r'] = ends['\n'] = true;
    return ends;
}

// Calls onField(start, end) for every non-empty field of text, or until it
// returns false.
template <typename View, typename Emit> void forEachField(View text, int separator, Emit onField)
{
    qsizetype n = text.size();
    if constexpr (std::is_same_v<View, QByteArrayView>) {
        if (const void *nul = memchr(text.data(), 0, size_t(n)))
            n = static_cast<const char *>(nul) - text.data();
    } else {
        for (qsizetype k = 0; k < n; ++k) {
            if (unitAt(text, k) == 0) {
                n = k;
                break;
            }
        }
    }
    // For bytes, one look-up in a table instead of three comparisons: the
    // scan for field ends runs over every received byte.
    const bool *endByte = nullptr;
    std::array<bool, 256> otherEnds;
    if constexpr (std::is_same_v<View, QByteArrayView>) {
        static constexpr std::array<bool, 256> pipeEnds = fieldEnds('|');
        endByte = pipeEnds.data();
        if (separator != '|') {
            otherEnds = fieldEnds(separator);
            endByte = otherEnds.data();
        }
    }
    auto isEnd = [&](qsizetype k) {
        const int u = unitAt(text, k);
        if constexpr (std::is_same_v<View, QByteArrayView>)
            return endByte[size_t(u)];
        else
            return u == separator || u == '\r' || u == '\n';
    };
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (unitAt(text, i) == '\r' || unitAt(text, i) == '\n'))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        const int first = unitAt(text, i);
        if (first == '\'' || first == '"') {
            // Only a quote that opens a field quotes: an apostrophe inside a
            // name is part of the name and must not swallow the next fields.
            ++i;
            while (i < n && unitAt(text, i) != first)
                ++i;
            if (i < n)
                ++i;
        }
        while (i < n && !isEnd(i))
            ++i;
        if (i > start) {
            // A callback that returns false has seen enough fields.
            if constexpr (std::is_same_v<decltype(onField(start, i)), bool>) {
                if (!onField(start, i))
                    return;
            } else {
                onField(start, i);
            }
        }
        if (i < n && unitAt(text, i) == separator)
            ++i;
    }
}

} // namespace

QStringList SplitFields(QStringView text, QChar separator)
{
    QStringList fields;
    fields.reserve(8); // a report has five or six; one allocation for them
    forEachField(text, separator.unicode(),
                 [&](qsizetype b, qsizetype e) { fields << text.mid(b, e - b).toString(); });
    return fields;
}

ByteFields SplitFields(QByteArrayView text, char separator)
{
    ByteFields fields;
    forEachField(text, static_cast<uchar>(separator),
                 [&](qsizetype b, qsizetype e) { fields << text.sliced(b, e - b); });
    return fields;
}

std::optional<QByteArrayView> FirstField(QByteArrayView text, char separator)
{
    std::optional<QByteArrayView> first;
    forEachField(text, static_cast<uchar>(separator), [&](qsizetype b, qsizetype e) {
        first = text.sliced(b, e - b);
        return false;
    });
    return first;
}

QByteArrayView TrimBytes(QByteArrayView bytes)
{
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && static_cast<uchar>(bytes[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<uchar>(bytes[e - 1]) <= 0x20)
        --e;
    return bytes.sliced(b, e - b);
}

namespace {
// Where "||" starts in text, or -1. A plain scan: the lines are short, and
// the general substring search costs more than the line's handling.
qsizetype indexOfDelimiter(QByteArrayView text)
{
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *p = begin;
    while (end - p >= 2) {
        p = static_cast<const char *>(memchr(p, '|', size_t(end - p - 1)));
        if (!p)
            return -1;
        if (p[1] == '|')
            return p - begin;
        p += 2; // p[1] is not "|", so no pair starts there either
    }
    return -1;
}
} // namespace

LineSections SplitSections(QByteArrayView line)
{
    LineSections s;
    const qsizetype first = indexOfDelimiter(line);
    if (first < 0) {
        // No delimiter: the whole line is the header (when not empty).
        s.header = line;
        return s;
    }
    s.header = line.first(first);
    const QByteArrayView rest = line.sliced(first + 2);
    const qsizetype second = indexOfDelimiter(rest);
    if (second >= 0)
        s.payload = rest.first(second);
    else if (!rest.isEmpty())
        s.payload = rest;
    return s;
}

void LineFramer::appendTail(QByteArrayView part)
{
    if (m_discarding)
        return;
    if (m_tail.size() + part.size() > MaxLineBytes) {
        m_tail.clear();
        m_tail.squeeze();
        m_discarding = true;
        return;
    }
    m_tail.append(part);
}

LineFramer::Cut LineFramer::cut(QByteArrayView data)
{
    Cut out;
    qsizetype start = 0;
    const qsizetype n = data.size();
    const char *const bytes = data.data();
    for (qsizetype i = 0; i < n; ++i) {
        // The next line end, LF or CR, found by the C library's fast search.
        const auto *lf = static_cast<const char *>(memchr(bytes + i, '\n', size_t(n - i)));
        const qsizetype lfAt = lf ? lf - bytes : n;
        const auto *cr = static_cast<const char *>(memchr(bytes + i, '\r', size_t(lfAt - i)));
        i = cr ? cr - bytes : lfAt;
        if (i == n)
            break;
        const QByteArrayView part = data.sliced(start, i - start);
        start = i + 1;
        if (m_discarding) {
            // The end of an over-long line: what follows is handled again.
            m_discarding = false;
            m_tail.clear();
            continue;
        }
        if (m_tail.isEmpty()) {
            if (!part.isEmpty() && part.size() <= MaxLineBytes)
                out.lines << part;
            continue;
        }
        // Only the first line of a call can continue the kept tail.
        if (m_tail.size() + part.size() <= MaxLineBytes) {
            out.joined = m_tail;
            out.joined.append(part);
            out.lines << QByteArrayView(out.joined);
        }
        m_tail.clear();
    }
    appendTail(data.sliced(start));
    return out;
}

QList<QByteArray> LineFramer::feed(QByteArrayView data)
{
    const Cut c = cut(data);
    QList<QByteArray> lines;
    lines.reserve(c.lines.size());
    for (QByteArrayView line : c.lines)
        lines << line.toByteArray();
    return lines;
}

std::optional<QByteArray> LineFramer::flushTail()
{
    std::optional<QByteArray> line;
    if (!m_discarding && !m_tail.isEmpty())
        line = m_tail;
    clear();
    return line;
}

void LineFramer::clear()
{
    m_tail.clear();
    m_discarding = false;
}

} // namespace rt
