#pragma once

#include "history/DaySummary.h"

#include <QAbstractTableModel>

namespace rt {

// The rows of the "하루 기록" table: one per rider. Qt::DisplayRole gives
// the text shown, SortRole the value a column sorts by (numbers as numbers).
class DaySummaryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Name,
        Phone,
        First,
        Last,
        Online,
        Distance,
        Stops,
        Silence,
        SilenceStart,
        Runs,
        AverageRun,
        LongestRun,
        Waiting,
        OpenRuns,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<RiderSummary> rows);
    const std::vector<RiderSummary> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    static QVariant runData(const DeliveryRuns &runs, Column column, bool sort);

    std::vector<RiderSummary> m_rows;
};

} // namespace rt
