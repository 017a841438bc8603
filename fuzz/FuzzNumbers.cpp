// The number helpers and the section rule: no input may crash them, and
// their results keep the shapes the callers rely on.
#include "util/GlobalModule.h"

#include <cstdint>
#include <cstdlib>

using namespace rt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString integer = IntegerTextOr(text, QStringLiteral("D"));
    if (integer != u"D") {
        // Sign and digits only, never a lone sign.
        for (qsizetype i = 0; i < integer.size(); ++i)
            if (!(integer[i].isDigit() || (i == 0 && integer[i] == u'-' && integer.size() > 1)))
                std::abort();
    }
    const QString clean = CleanDecimalText(text);
    if (clean.count(u'.') > 1 || clean == u"." || clean == u"-.")
        std::abort();
    try {
        const qint64 v = TextToInt(text);
        if (v < INT32_MIN || v > INT32_MAX)
            std::abort();
    } catch (const ConversionError &) {
    }
    (void)FormatThousands(text, QLocale::c());
    (void)ItemKey(text, u':');
    (void)DigitsOnly(text);

    // Joining the sections again with the delimiter gives the text back,
    // except for the one trailing delimiter the rule drops.
    const QStringList sections = SplitText(text, u"||");
    QString joined = sections.join(QStringLiteral("||"));
    if (joined != text && joined + QStringLiteral("||") != text)
        std::abort();
    return 0;
}
