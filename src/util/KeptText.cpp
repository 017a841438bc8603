#include "util/KeptText.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace rt {

namespace {

int unitOf(QChar c) { return c.unicode(); }
int unitOf(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
int unitOf(char c) { return static_cast<uchar>(c); }

// Whether n bytes at a and b are the same. Phones (8 to 16 bytes) and
// short names take two overlapping loads of each instead of a call.
bool sameBytes(const void *a, const void *b, size_t n)
{
    const auto *p = static_cast<const char *>(a);
    const auto *q = static_cast<const char *>(b);
    if (n >= 8 && n <= 16) {
        quint64 p0, p1, q0, q1;
        std::memcpy(&p0, p, 8);
        std::memcpy(&q0, q, 8);
        std::memcpy(&p1, p + n - 8, 8);
        std::memcpy(&q1, q + n - 8, 8);
        return ((p0 ^ q0) | (p1 ^ q1)) == 0;
    }
    if (n >= 4 && n < 8) {
        quint32 p0, p1, q0, q1;
        std::memcpy(&p0, p, 4);
        std::memcpy(&q0, q, 4);
        std::memcpy(&p1, p + n - 4, 4);
        std::memcpy(&q1, q + n - 4, 4);
        return ((p0 ^ q0) | (p1 ^ q1)) == 0;
    }
    return std::memcmp(p, q, n) == 0;
}

} // namespace

quint32 ShortTextHash(QAnyStringView text)
{
    const quint64 packed = text.visit([](auto t) {
        const qsizetype n = t.size();
        quint64 v = 0;
        if constexpr (std::is_same_v<decltype(t), QLatin1StringView>) {
            if (n >= 8) {
                std::memcpy(&v, t.data() + n - 8, 8);
                return v;
            }
        }
        const qsizetype from = n > 8 ? n - 8 : 0;
        for (qsizetype i = from; i < n; ++i)
            v |= quint64(unitOf(t[i]) & 0xff) << (8 * (i - from));
        return v;
    });
    // The top bytes hold the last digits: mixed down to the low bits that
    // pick a slot.
    quint64 x = packed ^ quint64(text.size());
    x ^= x >> 31;
    x *= 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return quint32(x);
}

void KeptText::set(QAnyStringView from)
{
    text = from.toString();
    fitsLatin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
    latin1 = fitsLatin1 ? text.toLatin1() : QByteArray();
}

bool KeptText::same(QAnyStringView other) const
{
    return other.visit([this](auto t) {
        using View = decltype(t);
        const auto n = size_t(t.size());
        if constexpr (std::is_same_v<View, QLatin1StringView>)
            return fitsLatin1 && size_t(latin1.size()) == n &&
                   std::memcmp(latin1.constData(), t.data(), n) == 0;
        else if constexpr (std::is_same_v<View, QStringView>)
            return size_t(text.size()) == n && sameBytes(text.constData(), t.data(), n * 2);
        else
            return QAnyStringView::equal(text, t);
    });
}

} // namespace rt
