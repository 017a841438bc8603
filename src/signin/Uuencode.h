#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace rt {

// One uuencode line as the saved sign-in values use it: a length character,
// then the bytes in groups of three as four characters of six bits each,
// 0 written as the grave accent and 1 to 63 as the codes 33 to 95, a short
// last group filled with zero bits, no line end. Such a line uses only the
// codes 33 to 96.

// Longest text one line can hold.
constexpr qsizetype UuencodeMaxBytes = 63;

// nullopt for 64 bytes or more: the length character stops at 63.
std::optional<QString> UuencodeLine(const QByteArray &bytes);
// nullopt when the text is not such a line: a character outside 32 to 96
// (a blank reads as 0, as older encoders wrote it) or fewer characters than
// the length calls for.
std::optional<QByteArray> UudecodeLine(QStringView line);

} // namespace rt
