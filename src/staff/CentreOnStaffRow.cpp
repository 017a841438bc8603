#include "staff/CentreOnStaffRow.h"

#include "page/MapPage.h"
#include "page/PageScript.h"
#include "staff/StaffGridModel.h"
#include "util/GlobalModule.h"
#include "util/Guarded.h"

namespace rt {

namespace {
void centre(MapPage &page, const QString &x, const QString &y)
{
    // One positive coordinate is enough to move the map here.
    if (TextToInt(x) > 0 || TextToInt(y) > 0)
        page.RunPageScript(PageScript::setPointCenterCompact(x, y));
}
} // namespace

void CentreOnStaffRow(const StaffGridModel &grid, MapPage &page, int row)
{
    // A user's double click: whatever fails here (a row gone since the
    // click, a coordinate too large to convert) leaves the map as it is,
    // and the focus still goes back to it.
    RunGuarded("CentreOnStaffRow", [&] { centre(page, grid.Cells(3, row), grid.Cells(4, row)); });
    page.FocusMap();
}

void CentreOnPosition(MapPage &page, const QString &x, const QString &y)
{
    RunGuarded("CentreOnPosition", [&] { centre(page, x, y); });
    page.FocusMap();
}

} // namespace rt
