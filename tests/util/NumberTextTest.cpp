// The integer reader at its edges: signs, blanks, points, characters that
// are not ASCII digits, and the limits of a signed 32-bit integer, in each
// of the three forms a text comes in.
#include "util/NumberText.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace rt;

namespace {
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();
} // namespace

TEST(NumberText, ReadInteger)
{
    const struct {
        const char *text;         // UTF-8
        std::optional<int> value; // nullopt: too large for an int
        bool integerText;         // written as IntegerTextOr writes it
    } cases[] = {
        {"", 0, false},
        {" \t\r\n", 0, false},
        {"-", 0, false},
        {"+5", 5, false}, // a plus is no sign, only a character passed over
        {"007", 7, true},
        {"-0", 0, true},
        {" 12 ", 12, false},
        {"\t-12\r", -12, false},
        {"- 12", -12, false}, // the sign is the first character after the blanks
        {"a-5", 5, false},
        {"12-3", 123, false},
        {"--5", -5, false},
        {"1,234", 1234, false},
        {"x5y", 5, false},
        {"abc", 0, false},
        {"12.9", 12, false},
        {"-12.9", -12, false},
        {".5", 0, false},
        {"-.5", 0, false},
        {"1.2.3", 0, false},
        {"1..", 0, false},
        {"\xd9\xa3", 0, false},                 // ARABIC-INDIC DIGIT THREE
        {"\xef\xbc\x91\xef\xbc\x92", 0, false}, // FULLWIDTH 1 and 2
        {"\xea\xb9\x80 7", 7, false},
        {"2147483647", kMax, true},
        {"-2147483648", kMin, true},
        {"2147483648", std::nullopt, true},
        {"-2147483649", std::nullopt, true},
        {"2147483647.99", kMax, false},
        {"21474836470.5", std::nullopt, false},
        {"00000000000000000002147483647", kMax, true}, // zeros in front never overflow
        {"4294967296", std::nullopt, true},            // 2^32: a 32-bit sum wraps to 0
        {"-4294967295", std::nullopt, true},
        {"18446744073709551616", std::nullopt, true}, // 2^64: a 64-bit sum wraps to 0
        {"99999999999999999999999999999999", std::nullopt, true},
        {"9,999,999,999", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray bytes(c.text);
        const QString text = QString::fromUtf8(bytes);
        // The link reads received bytes where they are, as Latin-1 or UTF-8.
        for (const QAnyStringView view : {QAnyStringView(text), QAnyStringView(QLatin1StringView(bytes)),
                                          QAnyStringView(QUtf8StringView(bytes))}) {
            bool integerText = !c.integerText;
            EXPECT_EQ(ReadInteger(view, &integerText), c.value);
            EXPECT_EQ(integerText, c.integerText);
            EXPECT_EQ(ReadInteger(view), c.value);
        }
        if (c.value)
            EXPECT_EQ(TextToInt(text), *c.value);
        else
            EXPECT_THROW(TextToInt(text), ConversionError);
    }
}

TEST(NumberText, TextToIntNamesTheDigitsTooLarge)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"2147483648", "'2147483648' is not a valid integer value"},
        {" -2147483649.5x", "'-2147483649' is not a valid integer value"},
        {"9,999,999,999", "'9999999999' is not a valid integer value"},
        {"x-1-2147483648", "'12147483648' is not a valid integer value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            TextToInt(QString::fromUtf8(c.text));
            ADD_FAILURE() << "no ConversionError";
        } catch (const ConversionError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
