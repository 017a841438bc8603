#pragma once

#include <QString>

namespace rt {

class MapPage;
class StaffGridModel;

// What a double click on a grid row does: moves the map to the rider's X and
// Y (columns 3 and 4) when at least one of them is a positive number, and in
// every case gives the keyboard back to the map. Rows without coordinates,
// the caption row and rows past the end leave the map where it is.
void CentreOnStaffRow(const StaffGridModel &grid, MapPage &page, int row);

// The same with the coordinate texts at hand, for lists that copied them.
void CentreOnPosition(MapPage &page, const QString &x, const QString &y);

} // namespace rt
