#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>

#include <cstring>
#include <type_traits>

namespace rt {

// A report costs the user-interface thread a look-up of its phone and a
// comparison of its name, so both are kept to a few instructions for texts
// as the link hands them over: bytes that read as themselves, or UTF-16.

namespace detail {
inline int unitOf(QChar c) { return c.unicode(); }
inline int unitOf(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
inline int unitOf(char c) { return static_cast<uchar>(c); }
// Whether n bytes at a and b are the same. Phones (8 to 16 bytes) and short
// names take two overlapping loads of each instead of a call.
inline bool sameBytes(const void *a, const void *b, size_t n)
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
} // namespace detail

// The text's last eight units, a byte of each, mixed into one number: read
// at once from bytes, and the same number for the same text in UTF-16.
// Phones differ in their last digits, which this keeps. Inline: every report
// takes it once.
inline quint32 ShortTextHash(QAnyStringView text)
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
            v |= quint64(detail::unitOf(t[i]) & 0xff) << (8 * (i - from));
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

// A text kept to be compared with the same text as it comes again.
struct KeptText {
    QString text;
    QByteArray latin1; // the same as bytes, when every unit fits one
    bool fitsLatin1 = false;
    void set(QAnyStringView from);
    bool same(QAnyStringView other) const
    {
        return other.visit([this](auto t) {
            using View = decltype(t);
            const auto n = size_t(t.size());
            if constexpr (std::is_same_v<View, QLatin1StringView>)
                return fitsLatin1 && size_t(latin1.size()) == n &&
                       detail::sameBytes(latin1.constData(), t.data(), n);
            else if constexpr (std::is_same_v<View, QStringView>)
                return size_t(text.size()) == n && detail::sameBytes(text.constData(), t.data(), n * 2);
            else
                return QAnyStringView::equal(text, t);
        });
    }
};

} // namespace rt
