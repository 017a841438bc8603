/*
 * Stores the text, plus Latin-1 bytes only when every unit is below 0x100, for same() to compare.
 */
#include "util/KeptText.h"

#include <algorithm>

namespace rt {

void KeptText::set(QAnyStringView from)
{
    text = from.toString();
    fitsLatin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
    latin1 = fitsLatin1 ? text.toLatin1() : QByteArray();
}

} // namespace rt
