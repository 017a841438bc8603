/*
 * Encodes up to 63 bytes as one uuencode line and decodes such a line back. sixBits maps a six-bit
 * value to its character and valueOf maps a character back, reading both the blank and the grave
 * accent as zero. Encoding returns nullopt when the input is too long; decoding returns nullopt
 * for a bad character or a line too short for its length character.
 */
#include "signin/Uuencode.h"

namespace rt {

namespace {
QChar sixBits(int value)
{
    value &= 0x3F;
    // Zero is written as the grave accent, so an encoded line has no blanks; 5 becomes 0x25.
    return QChar(value == 0 ? 0x60 : 0x20 + value);
}

int valueOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u > 0x60)
        return -1;
    // The mask makes both 0x20 and 0x60 decode to 0.
    return (u - 0x20) & 0x3F;
}
} // namespace

std::optional<QString> UuencodeLine(const QByteArray &bytes)
{
    if (bytes.size() > UuencodeMaxBytes)
        return std::nullopt;
    QString line;
    // The length character, plus four characters for each started group of three: 4 bytes take 1 +
    // 8 characters.
    line.reserve(1 + (bytes.size() + 2) / 3 * 4);
    line += sixBits(int(bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        // Positions past the end read as zero, which fills the short last group.
        const auto at = [&](qsizetype k) { return k < bytes.size() ? quint8(bytes[k]) : 0; };
        const int group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        line += sixBits(group >> 18);
        line += sixBits(group >> 12);
        line += sixBits(group >> 6);
        line += sixBits(group);
    }
    return line;
}

std::optional<QByteArray> UudecodeLine(QStringView line)
{
    if (line.isEmpty())
        return std::nullopt;
    const int length = valueOf(line[0]);
    // Four bytes need (4 + 2) / 3 * 4 = 8 characters after the length character; fewer is refused,
    // so the loop below never reads past the line.
    if (length < 0 || line.size() - 1 < (length + 2) / 3 * 4)
        return std::nullopt;
    for (QChar c : line)
        if (valueOf(c) < 0)
            return std::nullopt;
    QByteArray bytes;
    bytes.reserve(length + 2);
    // Whole groups are decoded until at least length bytes exist; truncate then drops the padding
    // bytes of the last group.
    for (qsizetype i = 1; bytes.size() < length; i += 4) {
        const int group = (valueOf(line[i]) << 18) | (valueOf(line[i + 1]) << 12) |
                          (valueOf(line[i + 2]) << 6) | valueOf(line[i + 3]);
        bytes += char(group >> 16);
        bytes += char(group >> 8);
        bytes += char(group);
    }
    bytes.truncate(length);
    return bytes;
}

} // namespace rt
