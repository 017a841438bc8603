#pragma once

#include "history/ReportTable.h"

#include <QAbstractTableModel>

namespace rt {

// A report table for a view: the cells as the CSV writes them, SortRole
// giving numbers as numbers.
class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int SortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setTable(ReportTable table);
    const ReportTable &table() const { return m_table; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A cell as the CSV and the view show it.
    static QString cellText(const ReportCell &cell);

private:
    ReportTable m_table;
};

} // namespace rt
