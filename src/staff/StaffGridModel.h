#pragma once

#include "map/MapPage.h"

#include <QAbstractTableModel>
#include <QFont>

#include <array>
#include <optional>

namespace rt {

// The staff grid's cells, addressed as the grid always was: row 0 is the
// header row, column 0 a blank fixed column; column 1 the name, 2 the phone,
// 3 X, 4 Y, 5 the last report time, 6 the state. Other code relies on these
// indexes. Row 1 always exists, empty when nobody is listed.
class StaffGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColCount = 7;
    using Row = std::array<QString, ColCount>;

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

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Row> m_rows;
    QFont m_cellFont;
    QFont m_headerFont;
};

// Empties every data row and leaves the header and one empty data row.
void ClearGrid(StaffGridModel &grid);

} // namespace rt
