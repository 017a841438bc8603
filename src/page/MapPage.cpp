/*
 * Gives MapPage its destructor and default bodies: questions go unanswered, and a rider's move
 * runs as a plain statement.
 */
#include "page/MapPage.h"

namespace rt {
MapPage::~MapPage() = default;

// The answer is dropped uncalled, as for a page that cannot be asked.
void MapPage::HasFunction(const QString &, std::function<void(bool)>) {}

void MapPage::MoveRider(const QString &, const QString &statement) { RunPageScript(statement); }
} // namespace rt
