#pragma once

#include "staff/StaffGridModel.h"

#include <QString>

#include <optional>
#include <vector>

namespace rt {

class MapPage;

// One rider of the "가까운 기사" list, copied out of the grid: the list
// stays as it was ranked while the refresh rebuilds the grid under it.
struct NearestRider {
    QString phone;
    QString name;
    QString x; // the coordinate texts, as a double click hands them to the page
    QString y;
    double metres = 0;
    // Not fresh: the last position is at or past the stale age, or the rider
    // has not reported in this run (its position may be from any time).
    bool stale = false;
    qint64 lastMs = -1;
};

// The listed riders with a position, nearest to centre first: the fresh ones,
// then the stale ones, each part by distance and, at equal distances, in the
// grid's order. A centre that is not valid ranks nobody.
std::vector<NearestRider> RankNearest(const StaffGridModel &grid, StaffGridModel::Point centre);

// Ranks around the map's centre, read from the page as the map commands read
// it (a decimal centre counts by its integer part); nullopt when the page
// gave no centre.
std::optional<std::vector<NearestRider>> RankNearestToPageCentre(const StaffGridModel &grid, MapPage &page);

} // namespace rt
