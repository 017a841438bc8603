#include "staff/NearestRiders.h"

#include "page/MapPage.h"
#include "util/GlobalModule.h"

#include <algorithm>
#include <cmath>

namespace rt {

std::vector<NearestRider> RankNearest(const StaffGridModel &grid, StaffGridModel::Point centre)
{
    std::vector<NearestRider> out;
    if (!centre.valid)
        return out;
    // Ranked on numbers first; the texts are copied for the riders only.
    struct Key {
        bool stale;
        double squared;
        int row;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(std::max(0, grid.RowCount() - grid.FixedRows())));
    for (int row = grid.FixedRows(); row < grid.RowCount(); ++row) {
        const StaffGridModel::Point p = grid.PositionAt(row);
        if (!p.valid)
            continue;
        const double dx = double(p.x - centre.x);
        const double dy = double(p.y - centre.y);
        keys.push_back({grid.LastMs(row) < 0 || grid.IsStale(row), dx * dx + dy * dy, row});
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.stale != b.stale)
            return !a.stale;
        if (a.squared != b.squared)
            return a.squared < b.squared;
        return a.row < b.row;
    });
    out.reserve(keys.size());
    for (const Key &k : keys) {
        const StaffGridModel::Row &r = *grid.RowAt(k.row);
        // The place the board has, which follows every report: the row's
        // texts may be a refresh behind; they are the place itself until the
        // rider's first report. Where they still read the board's place they
        // are copied, not written anew.
        const bool reported = grid.board() && grid.board()->PlacedByReport(grid.SlotAt(k.row));
        const StaffGridModel::Point p = grid.PositionAt(k.row);
        const StaffGridModel::Point listed = reported ? StaffGridModel::ReadPoint(r[3], r[4]) : p;
        const bool moved = listed.x != p.x || listed.y != p.y || listed.valid != p.valid;
        out.push_back({r[2], r[1], moved ? QString::number(p.x) : r[3], moved ? QString::number(p.y) : r[4],
                       std::sqrt(k.squared) * grid.MetresPerUnit(), k.stale, grid.LastMs(k.row)});
    }
    return out;
}

std::optional<std::vector<NearestRider>> RankNearestToPageCentre(const StaffGridModel &grid, MapPage &page)
{
    // The page reports no error: without a centre it answers none.
    const std::optional<PageCentre> read = page.ReadPageCentre();
    if (!read)
        return std::nullopt;
    const QString zero = QStringLiteral("0");
    const StaffGridModel::Point centre = StaffGridModel::ReadPoint(IntegerTextOr(read->x, zero),
                                                                   IntegerTextOr(read->y, zero));
    if (!centre.valid)
        return std::nullopt;
    return RankNearest(grid, centre);
}

} // namespace rt
