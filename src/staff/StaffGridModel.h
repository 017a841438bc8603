#pragma once

#include "page/PageCentre.h"

#include <QAbstractTableModel>

#include <array>
#include <optional>
#include <vector>

namespace rt {

class PositionAges;

// The staff grid's cells, addressed as the grid always was: row 0 is the
// header row, column 0 a blank fixed column; column 1 the name, 2 the phone,
// 3 X, 4 Y, 5 the last report time, 6 the state. Other code relies on these
// indexes. Row 1 always exists, empty when nobody is listed.
//
// Column 7 (AgeCol) is worked out, not stored: how old each listed rider's
// last position is, from the position ages of this run. The view shows it
// after the phone.
//
// The model holds what the cells say, not how they look: the panel draws the
// fonts and greys a row whose StaleRole is true.
class StaffGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColCount = 7;
    static constexpr int AgeCol = 7;
    using Row = std::array<QString, ColCount>;
    // True for a data row whose last position is at or past the stale age.
    static constexpr int StaleRole = Qt::UserRole;

    // What the once-a-second age update found among the listed riders.
    struct AgeSummary {
        int connected = 0;
        int stale = 0;
        QList<int> staleRows; // grid rows, in grid order
    };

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

    // Ages come from ages (kept by the caller, may be null: no age column
    // content); a position at or past staleAfterSeconds draws its row grey.
    void SetAges(PositionAges *ages, int staleAfterSeconds);
    // Moves the ages on to nowMs with one change signal for the listed rows,
    // and counts who is listed and who is stale.
    AgeSummary AgeTick(qint64 nowMs);
    // The last position time of a data row, -1 when it has none this run.
    qint64 LastMs(int row) const;
    bool IsStale(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The captions of row 0, for a header that stays in view.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void resolveSlots(const QList<Row> &before, const QList<int> &slotsBefore);

    QList<Row> m_rows;
    QList<int> m_slots; // per row: its slot in m_ages, -1 for none
    PositionAges *m_ages = nullptr;
    qint64 m_staleMs = 60000;
    qint64 m_nowMs = 0;
    // Per row: drawn grey at the last age tick, so that only rows whose look
    // changes are drawn again in full.
    std::vector<bool> m_greyShown;
};

// Empties every data row and leaves the header and one empty data row.
void ClearGrid(StaffGridModel &grid);

} // namespace rt
