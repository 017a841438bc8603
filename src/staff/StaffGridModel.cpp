#include "staff/StaffGridModel.h"

#include "staff/PositionAges.h"
#include "util/GlobalModule.h"

#include <QDateTime>

namespace rt {

StaffGridModel::StaffGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.append(Row{QString(), QStringLiteral("이름"), QStringLiteral("전화번호"), QStringLiteral("X좌표"),
                      QStringLiteral("Y좌표"), QStringLiteral("최종접속시간"), QStringLiteral("접속구분")});
    m_rows.append(Row{});
    m_slots = {-1, -1};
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
    if (col == 2 && row >= FixedRows())
        m_slots[row] = m_ages && !Trim(text).isEmpty() ? m_ages->Slot(Trim(text)) : -1;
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
        m_slots.resize(count, -1);
        endInsertRows();
    } else {
        beginRemoveRows({}, count, int(m_rows.size()) - 1);
        m_rows.resize(count);
        m_slots.resize(count);
        endRemoveRows();
    }
}

void StaffGridModel::SetDataRows(QList<Row> rows)
{
    beginResetModel();
    QList<Row> before;
    before.swap(m_rows);
    m_rows.reserve(rows.size() + 1);
    m_rows.append(before.value(0));
    if (rows.isEmpty())
        m_rows.append(Row{});
    else
        m_rows.append(std::move(rows));
    resolveSlots(before, m_slots);
    if (m_ages)
        m_nowMs = m_ages->NowMs();
    endResetModel();
}

void StaffGridModel::resolveSlots(const QList<Row> &before, const QList<int> &slotsBefore)
{
    QList<int> rowSlots(m_rows.size(), -1);
    if (m_ages) {
        for (qsizetype r = FixedRows(); r < m_rows.size(); ++r) {
            const QString &phone = m_rows[r][2];
            if (phone.isEmpty())
                continue;
            // Riders keep their places from tick to tick: a row that still
            // holds the same phone keeps its slot without a look-up.
            if (r < before.size() && r < slotsBefore.size() && slotsBefore[r] >= 0 && before[r][2] == phone)
                rowSlots[r] = slotsBefore[r];
            else
                rowSlots[r] = m_ages->Slot(phone);
        }
    }
    m_slots = std::move(rowSlots);
}

void StaffGridModel::SetAges(PositionAges *ages, int staleAfterSeconds)
{
    beginResetModel();
    m_ages = ages;
    m_staleMs = qint64(std::max(1, staleAfterSeconds)) * 1000;
    resolveSlots({}, {});
    if (m_ages)
        m_nowMs = m_ages->NowMs();
    endResetModel();
}

qint64 StaffGridModel::LastMs(int row) const
{
    return m_ages && row >= 0 && row < m_slots.size() ? m_ages->LastMs(m_slots[row]) : -1;
}

bool StaffGridModel::IsStale(int row) const
{
    const qint64 last = LastMs(row);
    return last >= 0 && m_nowMs - last >= m_staleMs;
}

StaffGridModel::AgeSummary StaffGridModel::AgeTick(qint64 nowMs)
{
    AgeSummary summary;
    m_nowMs = nowMs;
    const qsizetype n = m_rows.size();
    if (qsizetype(m_greyShown.size()) != n)
        m_greyShown.assign(size_t(n), false);
    qsizetype firstTurned = -1;
    qsizetype lastTurned = -1;
    for (qsizetype r = FixedRows(); r < n; ++r) {
        bool stale = false;
        if (!m_rows[r][2].isEmpty()) {
            ++summary.connected;
            const qint64 last = m_ages ? m_ages->LastMs(m_slots[r]) : -1;
            stale = last >= 0 && nowMs - last >= m_staleMs;
            if (stale) {
                ++summary.stale;
                summary.staleRows.append(int(r));
            }
        }
        if (stale != m_greyShown[size_t(r)]) {
            m_greyShown[size_t(r)] = stale;
            if (firstTurned < 0)
                firstTurned = r;
            lastTurned = r;
        }
    }
    // One signal for the age column of every listed row: the view asks again
    // only for the cells it shows.
    if (n > FixedRows())
        emit dataChanged(index(FixedRows(), AgeCol), index(int(n) - 1, AgeCol),
                         {Qt::DisplayRole, StaleRole, Qt::ToolTipRole});
    // Rows that turned grey, or back, are drawn again in every column.
    if (firstTurned >= 0)
        emit dataChanged(index(int(firstTurned), 0), index(int(lastTurned), AgeCol),
                         {StaleRole, Qt::ToolTipRole});
    return summary;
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
    return parent.isValid() ? 0 : ColCount + 1;
}

QVariant StaffGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == AgeCol) {
            if (row == 0)
                return QStringLiteral("경과");
            return m_rows[row][2].isEmpty() ? QString() : PositionAgeText(LastMs(row), m_nowMs);
        }
        return m_rows[row][index.column()];
    case StaleRole: return row > 0 && IsStale(row);
    case Qt::ToolTipRole:
        if (row > 0 && IsStale(row))
            return QString(QStringLiteral("마지막 위치 ") +
                           QDateTime::fromMSecsSinceEpoch(LastMs(row)).toString(QStringLiteral("HH:mm:ss")));
        return {};
    case Qt::TextAlignmentRole:
        return index.row() == 0 ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignVCenter | Qt::AlignLeft);
    default: return {};
    }
}

QVariant StaffGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > AgeCol)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return data(index(0, section), role);
    // What a screen reader says for each column, the blank first one too.
    if (role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole) {
        static const char *const names[][2] = {
            {"선택", "빈 칸"},
            {"이름", "직원 이름"},
            {"전화번호", "직원 전화번호"},
            {"X좌표", "마지막 위치의 X좌표"},
            {"Y좌표", "마지막 위치의 Y좌표"},
            {"최종접속시간", "마지막으로 위치를 보낸 시각"},
            {"접속구분", "접속 상태"},
            {"위치 나이", "마지막 위치를 받은 뒤 지난 시간"},
        };
        return QString::fromUtf8(names[section][role == Qt::AccessibleTextRole ? 0 : 1]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ClearGrid(StaffGridModel &grid)
{
    // One reset instead of a change signal per cell: the refresh clears
    // thousands of rows every few seconds.
    grid.SetDataRows({});
}

} // namespace rt
