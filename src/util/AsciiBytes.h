#pragma once

#include <QByteArrayView>

#include <cstring>

namespace rt {

// Whether every byte is below 0x80. Received values are short and nearly
// always ASCII, and several steps ask this of each: eight bytes are tested
// at once, and a rest shorter than that in words that overlap what was
// tested already (a byte tested twice changes nothing).
inline bool IsAsciiBytes(QByteArrayView bytes)
{
    const char *const p = bytes.data();
    const qsizetype n = bytes.size();
    auto load = [p](auto word, qsizetype at) {
        memcpy(&word, p + at, sizeof word);
        return quint64(word);
    };
    quint64 all = 0;
    if (n >= 8) {
        for (qsizetype at = 0; at + 8 <= n; at += 8)
            all |= load(quint64(), at);
        all |= load(quint64(), n - 8);
    } else if (n >= 4) {
        all = load(quint32(), 0) | load(quint32(), n - 4);
    } else if (n > 0) {
        all = static_cast<uchar>(p[0]) | static_cast<uchar>(p[n / 2]) | static_cast<uchar>(p[n - 1]);
    }
    return (all & 0x8080808080808080ULL) == 0;
}

} // namespace rt
