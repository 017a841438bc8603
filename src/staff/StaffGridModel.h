#pragma once

#include "awareness/ListedRiders.h"
#include "page/PageCentre.h"
#include "riders/RiderBoard.h"
#include "riders/ShopZone.h"

#include <QAbstractTableModel>
#include <QLocale>

#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace rt {

// The staff grid's cells, addressed as the grid always was: row 0 is the
// header row, column 0 a blank fixed column; column 1 the name, 2 the phone,
// 3 X, 4 Y, 5 the last report time, 6 the state. Other code relies on these
// indexes. Row 1 always exists, empty when nobody is listed.
//
// Columns 7 to 9 are read from the rider board, not stored: how old each
// listed rider's last position is (AgeCol), how far the rider is from the
// office (DistCol), and where the rider stands towards the zone around the
// shop (ZoneCol: waiting, or the time since leaving, or stale). The rows are
// rebuilt from the staff table every few seconds; these columns follow every
// report in between, at the next age tick. The view shows them after the
// phone.
//
// The model holds what the cells say, not how they look: the panel draws the
// fonts and greys a row whose StaleRole is true.
class StaffGridModel : public QAbstractTableModel, public ListedRiders {
    Q_OBJECT
public:
    static constexpr int ColCount = 7;
    static constexpr int AgeCol = 7;
    static constexpr int DistCol = 8;
    static constexpr int ZoneCol = 9;
    using Row = std::array<QString, ColCount>;
    // True for a data row whose last position is at or past the stale age.
    static constexpr int StaleRole = Qt::UserRole;
    // What the list sorts a column by: numbers for the worked-out columns
    // (an unknown distance after every known one), the text for the others.
    static constexpr int SortRole = Qt::UserRole + 1;

    using AgeSummary = rt::AgeSummary;

    // A map position read from the coordinate texts; valid only when both
    // are positive, as for a marker on the map.
    using Point = MapPoint;
    static Point ReadPoint(QStringView x, QStringView y);

    explicit StaffGridModel(QObject *parent = nullptr);

    int FixedRows() const { return 1; }
    int RowCount() const { return int(m_rows.size()); }
    QString Cells(int col, int row) const;
    // The whole row, or nullptr when there is none.
    const Row *RowAt(int row) const { return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr; }
    void SetCells(int col, int row, const QString &text);
    void SetRowCount(int count);
    // Replaces every data row at once (one model reset); an empty list
    // leaves the one empty data row.
    void SetDataRows(QList<Row> rows);
    // The first row whose phone (column 2, trimmed) equals phone: its X and Y.
    std::optional<PageCentre> FindListed(const QString &phone) const;

    // The worked-out columns come from board (kept by the caller for as long
    // as the grid lives, may be null: no content in them); a position at or
    // past staleAfterSeconds draws its row grey.
    void SetBoard(RiderBoard *board, int staleAfterSeconds);
    RiderBoard *board() const { return m_board; }
    // Moves the ages on to nowMs with one change signal for the listed rows,
    // and counts who is listed and who is stale.
    AgeSummary AgeTick(qint64 nowMs) override;
    // The last position time of a data row, -1 when it has none this run.
    qint64 LastMs(int row) const override;
    bool AnyListed() const override { return !Cells(2, 1).isEmpty(); }
    QString PhoneAt(int row) const override { return Cells(2, row); }
    QString NameAt(int row) const override { return Cells(1, row); }
    bool IsStale(int row) const;

    // The scale of the map's units and the zone around the shop, on the board.
    void SetShop(double metresPerUnit, double zoneMetres, qint64 settleMs);
    // The office position, invalid while unknown. Distances are worked out
    // again at once when it moved; the zone follows at the next age tick.
    void SetOffice(Point office);
    Point Office() const { return m_board ? m_board->Office() : Point{}; }
    double MetresPerUnit() const { return m_board ? m_board->MetresPerUnit() : 1.0; }
    // A data row's rider's last position (from its last report, or from the
    // row before any report), and its distance from the office in metres (-1
    // when either is unknown).
    Point PositionAt(int row) const;
    double DistanceMetres(int row) const;
    // The rider's id on the board (stays its own for the run), -1 for none.
    int SlotAt(int row) const override { return row >= 0 && row < m_slots.size() ? m_slots[row] : -1; }
    // Whether the rider of a data row is waiting in the zone.
    bool IsWaiting(int row) const override;
    ShopZone::Status ZoneAt(int row) const;
    // The delivery runs the row's rider started on day in this run.
    int RunsOn(int row, QDate day) const;
    // The same for the day of the last age tick; -1 while the office (and
    // so the zone) is not known.
    int RunsToday(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The captions of row 0, for a header that stays in view.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void resolveSlots(const QList<Row> &before, const QList<int> &slotsBefore);
    // Tells the board the row's rider is listed, with the row's position.
    void listRow(int row);
    QString statusText(int row) const;

    QList<Row> m_rows;
    QList<int> m_slots; // per row: its rider's id on m_board, -1 for none
    RiderBoard *m_board = nullptr;
    qint64 m_staleMs = 60000;
    qint64 m_nowMs = 0;
    // Per row: drawn grey at the last age tick, so that only rows whose look
    // changes are drawn again in full.
    std::vector<bool> m_greyShown;
    // What a row's age and status texts read, without writing them.
    struct Reading {
        bool listed = false;
        qint64 age = std::numeric_limits<qint64>::min(); // never read: told at the first tick
        int side = -1;
        qint64 zoneMinutes = -1;
        bool stale = false;
        bool operator==(const Reading &) const = default;
    };
    Reading readingOf(int row) const;
    // Per row: what the texts read when the view was last told of them. A
    // tick tells it only of rows whose texts changed: the ages read "2분"
    // for a minute, and a list that repaints every row every second keeps a
    // shop's PC busy for nothing. Emptied whenever the rows are laid out
    // anew.
    std::vector<Reading> m_shown;
};

// Empties every data row and leaves the header and one empty data row.
void ClearGrid(StaffGridModel &grid);

// The count below the list: "연결 N · 대기 W · 지연 M" (listed riders, those
// waiting in the zone, those whose position is stale), thousands grouped;
// empty when nobody is listed.
QString StaffCountText(const StaffGridModel::AgeSummary &summary, const QLocale &locale = QLocale());

} // namespace rt
