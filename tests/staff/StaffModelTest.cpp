// The staff grid's logic without a display: this program links no widgets.
#include "staff/CentreOnStaffRow.h"
#include "staff/StaffGridModel.h"
#include "support/RecordingPage.h"

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

StaffGridModel::Row xy(const char *x, const char *y)
{
    StaffGridModel::Row r;
    r[1] = u8("김");
    r[2] = u8("010");
    r[3] = u8(x);
    r[4] = u8(y);
    return r;
}
} // namespace

// A double click moves the map when one coordinate is a positive number, and
// always gives the focus back to the map, whatever the row holds.
TEST(CentreOnStaffRow, MovesOnAPositiveCoordinateAndAlwaysFocusesTheMap)
{
    struct Case {
        const char *x;
        const char *y;
        int row;
        const char *statement; // nullptr: the map stays
    } cases[] = {
        {"316885", "550917", 1, "setPointCenter('316885', '550917', '');"},
        {"316885", "0", 1, "setPointCenter('316885', '0', '');"},
        {"0", "7", 1, "setPointCenter('0', '7', '');"},
        {"0", "0", 1, nullptr},
        {"", "", 1, nullptr},
        {"-5", "abc", 1, nullptr},
        {"99999999999", "550917", 1, nullptr}, // too large to convert
        {"316885", "550917", 0, nullptr},      // the captions hold no digits
        {"316885", "550917", 2, nullptr},      // past the last row
        {"316885", "550917", -1, nullptr},
    };
    for (const Case &c : cases) {
        StaffGridModel grid;
        grid.SetDataRows({xy(c.x, c.y)});
        RecordingPage page;
        EXPECT_NO_THROW(CentreOnStaffRow(grid, page, c.row));
        const QStringList expected = c.statement ? QStringList{u8(c.statement)} : QStringList{};
        EXPECT_EQ(page.statements, expected) << c.x << " " << c.y << " row " << c.row;
        EXPECT_EQ(page.focusCalls, 1) << c.x << " " << c.y << " row " << c.row;
    }
}

TEST(StaffGridModel, StaleRoleFollowsTheAgesOnly)
{
    StaffGridModel grid;
    grid.SetDataRows({xy("1", "2")});
    // Without ages nobody is stale, the captions never are.
    EXPECT_FALSE(grid.data(grid.index(1, 1), StaffGridModel::StaleRole).toBool());
    EXPECT_FALSE(grid.data(grid.index(0, 1), StaffGridModel::StaleRole).toBool());
    // The model leaves the look to the view.
    EXPECT_FALSE(grid.data(grid.index(1, 1), Qt::FontRole).isValid());
    EXPECT_FALSE(grid.data(grid.index(1, 1), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(grid.headerData(1, Qt::Horizontal, Qt::FontRole).isValid());
}
