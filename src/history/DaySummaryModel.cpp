/*
 * Shows each rider's day figures as a flat Qt table. setRows swaps in a whole new set of rows
 * inside a model reset. data answers two roles: DisplayRole gives formatted text, and SortRole
 * gives raw numbers, so a sorting proxy orders times and durations by value rather than by text.
 * The five delivery-run columns are answered by runData, so they all follow one rule for days that
 * have no office. Header titles come from a fixed list whose length is checked against ColumnCount
 * when the code compiles.
 */
#include "history/DaySummaryModel.h"

#include "history/CsvWriter.h"

namespace rt {

void DaySummaryModel::setRows(std::vector<RiderSummary> rows)
{
    // The reset around the move makes attached views drop any index into the old rows before those
    // rows are replaced.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int DaySummaryModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children, so only the root reports rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DaySummaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DaySummaryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const RiderSummary &r = m_rows[size_t(index.row())];
    // Columns from First onwards hold times and numbers and are right-aligned; Name and Phone keep
    // the default alignment.
    if (role == Qt::TextAlignmentRole)
        return index.column() >= First ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    const bool sort = role == SortRole;
    switch (Column(index.column())) {
    case Name: return r.name;
    case Phone: return r.phone;
    case First: return sort ? QVariant(r.firstMs) : QVariant(ClockText(r.firstMs));
    case Last: return sort ? QVariant(r.lastMs) : QVariant(ClockText(r.lastMs));
    case Online: return sort ? QVariant(r.onlineMs) : QVariant(DurationText(r.onlineMs));
    case Distance: return sort ? QVariant(r.distanceKm) : QVariant(QString::number(r.distanceKm, 'f', 2));
    case Stops: return r.stops;
    case Silence: return sort ? QVariant(r.longestSilenceMs) : QVariant(DurationText(r.longestSilenceMs));
    case SilenceStart:
        if (sort)
            return r.silenceStartMs;
        // A longestSilenceMs of 0 means no gap between two reports, so the start cell is left
        // blank instead of showing a clock time for 0.
        return r.longestSilenceMs > 0 ? ClockText(r.silenceStartMs) : QString();
    case Runs:
    case AverageRun:
    case LongestRun:
    case Waiting:
    case OpenRuns: return runData(r.runs, Column(index.column()), sort);
    case ColumnCount: break;
    }
    return {};
}

QVariant DaySummaryModel::runData(const DeliveryRuns &runs, Column column, bool sort)
{
    // Without an office position that day there is no zone: nothing shown,
    // and such rows sort first.
    if (!runs.known)
        return sort ? QVariant(qint64(-1)) : QVariant(QString());
    // When any is false, the sort value is -1 so the row sorts before a real 0, and the shown text
    // is blank. For example, runs 2 with open 2 gives closed 0, so the average and longest cells
    // are empty.
    auto duration = [sort](qint64 ms, bool any) {
        if (sort)
            return QVariant(any ? ms : qint64(-1));
        return any ? QVariant(DurationText(ms)) : QVariant(QString());
    };
    switch (column) {
    case Runs: return runs.runs;
    case AverageRun: return duration(runs.averageMs(), runs.closed() > 0);
    case LongestRun: return duration(runs.longestMs, runs.closed() > 0);
    // Waiting is shown whenever the zone is known, even when it is 0.
    case Waiting: return duration(runs.waitingMs, true);
    case OpenRuns: return runs.open;
    default: break;
    }
    return {};
}

QVariant DaySummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[] = {"이름",        "전화",       "첫 보고",   "마지막 보고",
                                         "접속 시간",   "거리(km)",   "정지",      "가장 긴 무응답",
                                         "무응답 시작", "배달 횟수",  "평균 배달", "가장 긴 배달",
                                         "대기 시간",   "미귀환 배달"};
    // Adding a column to Column without a title here fails to compile.
    static_assert(std::size(titles) == ColumnCount);
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(titles[section]);
}

} // namespace rt
