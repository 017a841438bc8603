#pragma once

#include <QRect>

namespace rt {

// Whether a window's saved place may be taken as it is on a screen whose
// free area (without panels and docks) is available: the window is no larger
// than that area either way, and more than half of it lies inside it. A
// place written by another desktop, or edited by hand, may ask for a window
// far larger than any screen or far off it; such a window is put at its
// default place instead. An empty place fits nowhere.
bool PlaceFitsScreen(const QRect &place, const QRect &available);

} // namespace rt
