/*
 * Shows one ReportTable in a Qt view. setTable swaps in the whole table inside a model reset, and
 * the row and column counts come from the rows and the captions. data gives display text through
 * cellText, right alignment for every cell that is not Text, and a SortRole value so a proxy
 * compares numbers as numbers rather than as their text.
 */
#include "history/ReportTableModel.h"

#include "history/CsvWriter.h"

#include <QDateTime>

namespace rt {

void ReportTableModel::setTable(ReportTable table)
{
    // The reset brackets the move, so attached views and proxies let go of indexes into the old
    // rows before those rows are replaced.
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

int ReportTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invalid root has children, so any valid parent has none.
    return parent.isValid() ? 0 : int(m_table.rows.size());
}

int ReportTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table.captions.size());
}

QString ReportTableModel::cellText(const ReportCell &c)
{
    switch (c.kind) {
    case ReportCell::Blank: return QString();
    case ReportCell::Text: return c.text;
    case ReportCell::Clock: return ClockText(qint64(c.number));
    case ReportCell::Duration: return DurationText(qint64(c.number));
    // Km keeps two decimals, so 3.456 is shown as "3.46".
    case ReportCell::Km: return QString::number(c.number, 'f', 2);
    case ReportCell::Count: return QString::number(qint64(c.number));
    case ReportCell::Date: return QDate::fromJulianDay(qint64(c.number)).toString(u"yyyy-MM-dd");
    case ReportCell::Stamp:
        return QDateTime::fromMSecsSinceEpoch(qint64(c.number)).toString(u"yyyy-MM-dd HH:mm:ss.zzz");
    }
    return QString();
}

QVariant ReportTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_table.rows.size())
        return {};
    const std::vector<ReportCell> &row = m_table.rows[size_t(index.row())];
    // A row may be shorter than the captions; a column past its end gives an empty value rather
    // than reading out of range.
    if (size_t(index.column()) >= row.size())
        return {};
    const ReportCell &c = row[size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return c.kind == ReportCell::Text ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    if (role == SortRole) {
        if (c.kind == ReportCell::Text)
            return c.text;
        // A blank sorts as -1, so in an ascending sort it comes before any cell holding zero or
        // more.
        return c.kind == ReportCell::Blank ? -1.0 : c.number;
    }
    if (role == Qt::DisplayRole)
        return cellText(c);
    return {};
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || size_t(section) >= m_table.captions.size())
        return {};
    return m_table.captions[size_t(section)];
}

} // namespace rt
