#pragma once

// Reading the integer written in a text, by the one rule every caller
// shares: that of IntegerTextOr with the default "0", converted as a signed
// 32-bit integer. Received coordinates, stored positions and grid cells are
// all read through it.

#include <QAnyStringView>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace rt {

// Raised by TextToInt when the digits do not fit a signed 32-bit integer.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &text);
};

// The integer written in text: characters at or below the space are skipped
// at its start, a minus sign then makes it negative, and its digits are the
// digits before the first point, wherever they stand among other characters
// ("1,234" reads 1234, "-12.9" reads -12). A text without such a digit, or
// with more than one point, reads 0. nullopt when the digits do not fit a
// signed 32-bit integer. Reads the text where it is, without a copy.
// integerText, when given, is set to whether text is written as
// IntegerTextOr writes an integer (an optional minus sign and at least one
// digit, nothing else), so that it can be passed on as it is.
std::optional<int> ReadInteger(QAnyStringView text, bool *integerText = nullptr);

// ReadInteger for the callers that let a number too large end their work:
// throws ConversionError, naming the digits, where it gives nullopt.
qint64 TextToInt(QStringView text);

} // namespace rt
