#include "util/ScreenPlace.h"

namespace rt {

bool PlaceFitsScreen(const QRect &place, const QRect &available)
{
    if (place.isEmpty() || available.isEmpty())
        return false;
    if (place.width() > available.width() || place.height() > available.height())
        return false;
    // Both sides are at most the screen's, so the areas fit in 64 bits.
    const QRect on = place.intersected(available);
    const qint64 shown = qint64(on.width()) * on.height();
    const qint64 whole = qint64(place.width()) * place.height();
    return on.isValid() && 2 * shown > whole;
}

} // namespace rt
