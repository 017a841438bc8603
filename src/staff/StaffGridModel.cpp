#include "staff/StaffGridModel.h"

#include "awareness/PositionAges.h"
#include "util/GlobalModule.h"

#include <QDateTime>

#include <cmath>
#include <iterator>
#include <limits>

namespace rt {

StaffGridModel::StaffGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.append(Row{QString(), QStringLiteral("이름"), QStringLiteral("전화번호"), QStringLiteral("X좌표"),
                      QStringLiteral("Y좌표"), QStringLiteral("최종접속시간"), QStringLiteral("접속구분")});
    m_rows.append(Row{});
    m_slots = {-1, -1};
    placeRows();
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
    if (col >= 2 && col <= 4 && row >= FixedRows()) {
        placeRow(size_t(row));
        emit dataChanged(index(row, DistCol), index(row, DistCol));
    }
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
        placeRows();
        endInsertRows();
    } else {
        beginRemoveRows({}, count, int(m_rows.size()) - 1);
        m_rows.resize(count);
        m_slots.resize(count);
        placeRows();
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
    const QList<int> slotsBefore = m_slots;
    resolveSlots(before, slotsBefore);
    // A rider who is no longer listed (gone off duty) starts afresh towards
    // the zone when it comes back: its wait or trip ended with the shift.
    if (m_ages) {
        int top = -1;
        for (int slot : std::as_const(m_slots))
            top = std::max(top, slot);
        for (int slot : slotsBefore)
            top = std::max(top, slot);
        std::vector<char> listed(size_t(top + 1), 0);
        for (int slot : std::as_const(m_slots))
            if (slot >= 0)
                listed[size_t(slot)] = 1;
        for (int slot : slotsBefore)
            if (slot >= 0 && !listed[size_t(slot)])
                m_zone.Forget(slot);
    }
    placeRows(&before);
    if (m_ages)
        m_nowMs = m_ages->NowMs();
    endResetModel();
}

StaffGridModel::Point StaffGridModel::ReadPoint(QStringView x, QStringView y)
{
    // The cells hold the integer texts the link stored; anything else (a
    // cell edited into the table by hand, a number too long) has no place.
    auto read = [](QStringView t, qint64 &out) {
        t = t.trimmed();
        qsizetype i = 0;
        bool negative = false;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
            negative = t[i++] == u'-';
        if (i == t.size() || t.size() - i > 15)
            return false;
        qint64 v = 0;
        for (; i < t.size(); ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        out = negative ? -v : v;
        return true;
    };
    Point p;
    p.valid = read(x, p.x) && read(y, p.y) && p.x > 0 && p.y > 0;
    return p;
}

double StaffGridModel::distanceOf(const Point &p) const
{
    if (!p.valid || !m_office.valid)
        return -1;
    const double dx = double(p.x - m_office.x);
    const double dy = double(p.y - m_office.y);
    return std::sqrt(dx * dx + dy * dy) * m_metresPerUnit;
}

void StaffGridModel::placeRows(const QList<Row> *before)
{
    const size_t n = size_t(m_rows.size());
    std::vector<Point> points(n);
    std::vector<double> distances(n, -1.0);
    points.swap(m_points);
    distances.swap(m_distances);
    for (size_t r = size_t(FixedRows()); r < n; ++r) {
        // Most riders keep their row and their place from one rebuild to
        // the next: what was worked out for the same texts still holds.
        const qsizetype i = qsizetype(r);
        if (before && i < before->size() && r < points.size() && (*before)[i][2] == m_rows[i][2] &&
            (*before)[i][3] == m_rows[i][3] && (*before)[i][4] == m_rows[i][4]) {
            m_points[r] = points[r];
            m_distances[r] = distances[r];
        } else {
            placeRow(r);
        }
    }
}

void StaffGridModel::placeRow(size_t r)
{
    const Row &row = m_rows[qsizetype(r)];
    m_points[r] = row[2].isEmpty() ? Point{} : ReadPoint(row[3], row[4]);
    m_distances[r] = distanceOf(m_points[r]);
}

void StaffGridModel::SetShop(double metresPerUnit, double zoneMetres, qint64 settleMs)
{
    m_metresPerUnit = metresPerUnit > 0 ? metresPerUnit : 1.0;
    m_zoneMetres = std::max(0.0, zoneMetres);
    m_zone.SetSettleMs(std::max<qint64>(0, settleMs));
    placeDistances();
}

void StaffGridModel::SetOffice(Point office)
{
    if (office.valid == m_office.valid && office.x == m_office.x && office.y == m_office.y)
        return;
    m_office = office;
    placeDistances();
}

void StaffGridModel::placeDistances()
{
    for (size_t r = size_t(FixedRows()); r < m_points.size(); ++r)
        m_distances[r] = distanceOf(m_points[r]);
    if (m_rows.size() > FixedRows())
        emit dataChanged(index(FixedRows(), DistCol), index(int(m_rows.size()) - 1, ZoneCol));
}

StaffGridModel::Point StaffGridModel::PositionAt(int row) const
{
    return row >= 0 && size_t(row) < m_points.size() ? m_points[size_t(row)] : Point{};
}

double StaffGridModel::DistanceMetres(int row) const
{
    return row >= 0 && size_t(row) < m_distances.size() ? m_distances[size_t(row)] : -1.0;
}

ShopZone::Status StaffGridModel::ZoneAt(int row) const
{
    return m_office.valid ? m_zone.At(SlotAt(row)) : ShopZone::Status{};
}

int StaffGridModel::RunsOn(int row, QDate day) const { return m_zone.RunsOn(SlotAt(row), day); }

int StaffGridModel::RunsToday(int row) const
{
    if (!m_office.valid || SlotAt(row) < 0)
        return -1;
    return RunsOn(row, QDateTime::fromMSecsSinceEpoch(m_nowMs).date());
}

bool StaffGridModel::IsWaiting(int row) const { return ZoneAt(row).side == ShopZone::Side::Inside; }

QString StaffGridModel::statusText(int row) const
{
    const ShopZone::Status zone = ZoneAt(row);
    const bool stale = IsStale(row);
    if (zone.side == ShopZone::Side::Inside)
        return stale ? ZoneText(zone, m_nowMs) + QStringLiteral("·지연") : ZoneText(zone, m_nowMs);
    return stale ? QStringLiteral("지연") : ZoneText(zone, m_nowMs);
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
    // Riders are placed towards the zone only once the office is known.
    const bool zoneOn = m_ages && m_office.valid;
    for (qsizetype r = FixedRows(); r < n; ++r) {
        bool stale = false;
        if (!m_rows[r][2].isEmpty()) {
            ++summary.connected;
            const int slot = m_slots[r];
            const qint64 last = m_ages ? m_ages->LastMs(slot) : -1;
            stale = last >= 0 && nowMs - last >= m_staleMs;
            if (stale) {
                ++summary.stale;
                summary.staleRows.append(int(r));
            }
            if (zoneOn) {
                if (m_points[size_t(r)].valid)
                    m_zone.Observe(slot, ZoneSettle::inside(m_distances[size_t(r)], m_zoneMetres), nowMs);
                else
                    m_zone.Forget(slot);
                if (m_zone.Waiting(slot))
                    ++summary.waiting;
            }
        }
        if (stale != m_greyShown[size_t(r)]) {
            m_greyShown[size_t(r)] = stale;
            if (firstTurned < 0)
                firstTurned = r;
            lastTurned = r;
        }
    }
    // One signal for the worked-out columns of every listed row: the view
    // asks again only for the cells it shows.
    if (n > FixedRows())
        emit dataChanged(index(FixedRows(), AgeCol), index(int(n) - 1, ZoneCol),
                         {Qt::DisplayRole, StaleRole, Qt::ToolTipRole, SortRole});
    // Rows that turned grey, or back, are drawn again in every column.
    if (firstTurned >= 0)
        emit dataChanged(index(int(firstTurned), 0), index(int(lastTurned), ZoneCol),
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
    return parent.isValid() ? 0 : ZoneCol + 1;
}

QVariant StaffGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    const int col = index.column();
    const bool listed = row > 0 && !m_rows[row][2].isEmpty();
    switch (role) {
    case Qt::DisplayRole:
        switch (col) {
        case AgeCol:
            if (row == 0)
                return QStringLiteral("경과");
            return listed ? PositionAgeText(LastMs(row), m_nowMs) : QString();
        case DistCol:
            if (row == 0)
                return QStringLiteral("거리");
            return listed ? DistanceText(DistanceMetres(row)) : QString();
        case ZoneCol:
            if (row == 0)
                return QStringLiteral("상태");
            return listed ? statusText(row) : QString();
        default: return m_rows[row][col];
        }
    case SortRole: {
        constexpr double kLast = std::numeric_limits<double>::max();
        switch (col) {
        case AgeCol: {
            const qint64 last = LastMs(row);
            return last < 0 ? kLast : double(m_nowMs - last);
        }
        case DistCol: {
            const double d = DistanceMetres(row);
            return d < 0 ? kLast : d;
        }
        case ZoneCol: {
            // Who waits longest first, then who left earliest, then the rest.
            const ShopZone::Status z = ZoneAt(row);
            if (z.side == ShopZone::Side::Inside)
                return double(z.sinceMs);
            if (z.side == ShopZone::Side::Outside && z.sinceMs >= 0)
                return 1e15 + double(z.sinceMs);
            return kLast;
        }
        default: return m_rows[row][col];
        }
    }
    case StaleRole: return row > 0 && IsStale(row);
    case Qt::ToolTipRole:
        if (row > 0 && IsStale(row))
            return QString(QStringLiteral("마지막 위치 ") +
                           QDateTime::fromMSecsSinceEpoch(LastMs(row)).toString(QStringLiteral("HH:mm:ss")));
        return {};
    case Qt::TextAlignmentRole:
        if (row == 0)
            return QVariant(Qt::AlignCenter);
        return col == DistCol ? QVariant(Qt::AlignVCenter | Qt::AlignRight)
                              : QVariant(Qt::AlignVCenter | Qt::AlignLeft);
    default: return {};
    }
}

QVariant StaffGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > ZoneCol)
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
            {"거리", "사무실에서 떨어진 거리"},
            {"상태", "매장 주변 대기, 출발 후 지난 시간, 또는 지연"},
        };
        static_assert(std::size(names) == ZoneCol + 1, "a name for every column the header shows");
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

QString StaffCountText(const StaffGridModel::AgeSummary &summary, const QLocale &locale)
{
    if (summary.connected == 0)
        return {};
    const auto n = [&locale](int v) { return FormatThousands(QString::number(v), locale); };
    return QStringLiteral("연결 ") + n(summary.connected) + QStringLiteral(" · 대기 ") + n(summary.waiting) +
           QStringLiteral(" · 지연 ") + n(summary.stale);
}

} // namespace rt
