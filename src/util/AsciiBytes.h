#pragma once

#include <QByteArrayView>

#include <cstring>

namespace rt {

// Whether every byte is below 0x80. Received values are short and nearly
// always ASCII, and several steps ask this of each: eight bytes are tested
// at once.
inline bool IsAsciiBytes(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    quint64 all = 0;
    for (; n >= 8; n -= 8, p += 8) {
        quint64 word;
        memcpy(&word, p, sizeof word);
        all |= word;
    }
    for (; n > 0; --n, ++p)
        all |= static_cast<uchar>(*p);
    return (all & 0x8080808080808080ULL) == 0;
}

} // namespace rt
