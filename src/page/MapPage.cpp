#include "page/MapPage.h"

namespace rt {
MapPage::~MapPage() = default;

void MapPage::HasFunction(const QString &, std::function<void(bool)>) {}
} // namespace rt
