#include "staff/StaffGridModel.h"

#include "util/GlobalModule.h"

namespace rt {

StaffGridModel::StaffGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.append(Row{QString(), QStringLiteral("이름"), QStringLiteral("전화번호"),
                      QStringLiteral("X좌표"), QStringLiteral("Y좌표"), QStringLiteral("최종접속시간"),
                      QStringLiteral("접속구분")});
    m_rows.append(Row{});
    m_cellFont = QFont(QStringLiteral("GulimChe"));
    m_cellFont.setFamilies({QStringLiteral("굴림체"), QStringLiteral("GulimChe"),
                            QStringLiteral("NanumGothicCoding"), QStringLiteral("monospace")});
    m_cellFont.setPixelSize(13);
    m_headerFont = m_cellFont;
    m_headerFont.setBold(true);
}

QString StaffGridModel::Cells(int col, int row) const
{
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= ColCount)
        throw std::out_of_range("grid index out of bounds");
    return m_rows[row][col];
}

void StaffGridModel::SetCells(int col, int row, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= ColCount)
        throw std::out_of_range("grid index out of bounds");
    m_rows[row][col] = text;
    emit dataChanged(index(row, col), index(row, col));
}

void StaffGridModel::SetRowCount(int count)
{
    count = std::max(count, FixedRows() + 1);
    if (count == m_rows.size())
        return;
    if (count > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), count - 1);
        m_rows.resize(count);
        endInsertRows();
    } else {
        beginRemoveRows({}, count, int(m_rows.size()) - 1);
        m_rows.resize(count);
        endRemoveRows();
    }
}

void StaffGridModel::SetDataRows(QList<Row> rows)
{
    beginResetModel();
    m_rows.resize(1);
    if (rows.isEmpty())
        m_rows.append(Row{});
    else
        m_rows.append(std::move(rows));
    endResetModel();
}

std::optional<PageCentre> StaffGridModel::FindListed(const QString &phone) const
{
    for (const Row &r : m_rows)
        if (Trim(r[2]) == phone)
            return PageCentre{r[3], r[4]};
    return std::nullopt;
}

int StaffGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StaffGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

QVariant StaffGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_rows[index.row()][index.column()];
    case Qt::FontRole:
        return index.row() == 0 ? m_headerFont : m_cellFont;
    case Qt::TextAlignmentRole:
        return index.row() == 0 ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignVCenter | Qt::AlignLeft);
    default:
        return {};
    }
}

void ClearGrid(StaffGridModel &grid)
{
    // One reset instead of a change signal per cell: the refresh clears
    // thousands of rows every few seconds.
    grid.SetDataRows({});
}

} // namespace rt
