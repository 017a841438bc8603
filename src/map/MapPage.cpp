/*
 * Defines MapPage's virtual destructor out of line.
 */
#include "map/MapPage.h"

namespace rt {
MapPage::~MapPage() = default;
}
