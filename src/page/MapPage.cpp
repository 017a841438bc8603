#include "page/MapPage.h"

namespace rt {
MapPage::~MapPage() = default;
}
