/*
 * Serves the staff grid to Qt views as a table. Row 0 holds the column titles, and each later row
 * holds a rider's texts: name, phone, X, Y, last time and kind. Three worked-out columns (age,
 * distance and zone status) are read from the board through each row's slot, the board id found by
 * phone. SetDataRows and SetBoard rebuild the slots and tell the board which riders are listed,
 * and SetCells keeps a single row in step. AgeTick, called with the current time, settles zones,
 * counts riders, and emits change signals only for rows whose worked-out texts or grey state
 * changed since the readings it last told.
 */
#include "staff/StaffGridModel.h"

#include "util/GlobalModule.h"

#include <QDateTime>

#include <cmath>
#include <iterator>
#include <limits>

namespace rt {

StaffGridModel::StaffGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    // The grid starts with the title row and one blank data row, neither with a slot.
    m_rows.append(Row{QString(), QStringLiteral("이름"), QStringLiteral("전화번호"), QStringLiteral("X좌표"),
                      QStringLiteral("Y좌표"), QStringLiteral("최종접속시간"), QStringLiteral("접속구분")});
    m_rows.append(Row{});
    m_slots = {-1, -1};
}

QString StaffGridModel::Cells(int col, int row) const
{
    // Out-of-range cells throw std::out_of_range instead of reading past the rows.
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= ColCount)
        throw std::out_of_range("grid index out of bounds");
    return m_rows[row][col];
}

void StaffGridModel::SetCells(int col, int row, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= ColCount)
        throw std::out_of_range("grid index out of bounds");
    m_rows[row][col] = text;
    // The row's worked-out texts are told again at the next tick: the view
    // may have read them anew for this row in between.
    if (size_t(row) < m_shown.size())
        m_shown[size_t(row)] = Reading{};
    // A new phone changes which board slot the row stands for; a blank phone leaves the row with
    // none (-1).
    if (col == 2 && row >= FixedRows())
        m_slots[row] = m_board && !Trim(text).isEmpty() ? m_board->Id(Trim(text)) : -1;
    // Phone and coordinate edits can change the place the board holds for this row, so the row is
    // listed again and its distance redrawn.
    if (col >= 2 && col <= 4 && row >= FixedRows()) {
        listRow(row);
        emit dataChanged(index(row, DistCol), index(row, DistCol));
    }
    emit dataChanged(index(row, col), index(row, col));
}

void StaffGridModel::SetRowCount(int count)
{
    // At least one data row is always kept after the fixed rows.
    count = std::max(count, FixedRows() + 1);
    if (count == m_rows.size())
        return;
    if (count > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), count - 1);
        m_rows.resize(count);
        // New rows have no slot until a phone is set in them.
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
    // The title row is carried over from the old rows; an empty list still gets one blank row
    // after it.
    m_rows.append(before.value(0));
    if (rows.isEmpty())
        m_rows.append(Row{});
    else
        m_rows.append(std::move(rows));
    // The old slots are kept aside because resolveSlots replaces m_slots, and the steps below
    // compare against them.
    const QList<int> slotsBefore = m_slots;
    resolveSlots(before, slotsBefore);
    // A rider who is no longer listed (gone off duty) starts afresh towards
    // the zone when it comes back: its wait or trip ended with the shift.
    if (m_board) {
        // Flags, by board slot, the riders the new rows list, to find those dropped since the last
        // rebuild.
        std::vector<char> listed(size_t(m_board->Count()), 0);
        for (int slot : std::as_const(m_slots))
            if (slot >= 0)
                listed[size_t(slot)] = 1;
        for (int slot : slotsBefore)
            if (slot >= 0 && !listed[size_t(slot)])
                m_board->Unlisted(slot);
        for (qsizetype r = FixedRows(); r < m_rows.size(); ++r) {
            // Most riders keep their row from one rebuild to the next: a row
            // with the same phone and place needs no reading again.
            const int slot = m_slots[r];
            if (slot >= 0 && r < before.size() && r < slotsBefore.size() && slotsBefore[r] == slot &&
                before[r][3] == m_rows[r][3] && before[r][4] == m_rows[r][4])
                m_board->Relisted(slot);
            else
                listRow(int(r));
        }
        // The grid's clock follows the board's, so the rebuilt texts read against the same time.
        m_nowMs = m_board->NowMs();
    }
    // The readings last told are dropped; the next AgeTick sizes them afresh, so every listed row
    // is told once.
    m_shown.clear();
    endResetModel();
}

void StaffGridModel::listRow(int row)
{
    const int id = SlotAt(row);
    if (!m_board || id < 0)
        return;
    // The row's position counts only for a rider who has not reported in
    // this run: the board's own is newer.
    if (m_board->PlacedByReport(id))
        m_board->Listed(id, {});
    else
        m_board->Listed(id, ReadPoint(m_rows[row][3], m_rows[row][4]));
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
        // At most 15 digits keep the value well inside qint64; an empty text or a lone sign has no
        // digits and fails.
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
    // Both coordinates must parse and be positive: " +120 " reads 120, while "-5", "0" and "12.5"
    // give no place.
    p.valid = read(x, p.x) && read(y, p.y) && p.x > 0 && p.y > 0;
    return p;
}

void StaffGridModel::SetShop(double metresPerUnit, double zoneMetres, qint64 settleMs)
{
    if (!m_board)
        return;
    m_board->SetShop(metresPerUnit, zoneMetres, settleMs);
    // Distance and status of every rider row depend on the shop settings, so the whole span of
    // those columns is told as changed.
    if (m_rows.size() > FixedRows())
        emit dataChanged(index(FixedRows(), DistCol), index(int(m_rows.size()) - 1, ZoneCol));
}

void StaffGridModel::SetOffice(Point office)
{
    if (!m_board)
        return;
    const Point before = m_board->Office();
    // Setting the same office again emits nothing.
    if (office.valid == before.valid && office.x == before.x && office.y == before.y)
        return;
    m_board->SetOffice(office);
    if (m_rows.size() > FixedRows())
        emit dataChanged(index(FixedRows(), DistCol), index(int(m_rows.size()) - 1, ZoneCol));
}

StaffGridModel::Point StaffGridModel::PositionAt(int row) const
{
    // Rows before the first rider row, or a grid with no board, give defaults here and below: no
    // position, -1 metres, an Unknown zone, 0 runs.
    return m_board && row >= FixedRows() ? m_board->Position(SlotAt(row)) : Point{};
}

double StaffGridModel::DistanceMetres(int row) const
{
    return m_board && row >= FixedRows() ? m_board->Metres(SlotAt(row)) : -1.0;
}

ShopZone::Status StaffGridModel::ZoneAt(int row) const
{
    return m_board && row >= FixedRows() ? m_board->Zone(SlotAt(row)) : ShopZone::Status{};
}

int StaffGridModel::RunsOn(int row, QDate day) const
{
    return m_board && row >= FixedRows() ? m_board->RunsOn(SlotAt(row), day) : 0;
}

int StaffGridModel::RunsToday(int row) const
{
    // -1 means no count: there is no board, no known office or no slot. The day is the local date
    // of the grid's last clock time.
    if (!m_board || !m_board->Office().valid || SlotAt(row) < 0)
        return -1;
    return RunsOn(row, QDateTime::fromMSecsSinceEpoch(m_nowMs).date());
}

bool StaffGridModel::IsWaiting(int row) const { return ZoneAt(row).side == ShopZone::Side::Inside; }

QString StaffGridModel::statusText(int row) const
{
    const ShopZone::Status zone = ZoneAt(row);
    const bool stale = IsStale(row);
    // A waiting rider keeps its wait time with the delay appended; any other stale rider shows the
    // delay alone.
    if (zone.side == ShopZone::Side::Inside)
        return stale ? ZoneText(zone, m_nowMs) + QStringLiteral("·지연") : ZoneText(zone, m_nowMs);
    return stale ? QStringLiteral("지연") : ZoneText(zone, m_nowMs);
}

void StaffGridModel::resolveSlots(const QList<Row> &before, const QList<int> &slotsBefore)
{
    // Every row starts without a slot, so with no board all rows stay at -1, as do rows with an
    // empty phone.
    QList<int> rowSlots(m_rows.size(), -1);
    if (m_board) {
        for (qsizetype r = FixedRows(); r < m_rows.size(); ++r) {
            const QString &phone = m_rows[r][2];
            if (phone.isEmpty())
                continue;
            // Riders keep their places from tick to tick: a row that still
            // holds the same phone keeps its slot without a look-up.
            if (r < before.size() && r < slotsBefore.size() && slotsBefore[r] >= 0 && before[r][2] == phone)
                rowSlots[r] = slotsBefore[r];
            else
                rowSlots[r] = m_board->Id(phone);
        }
    }
    m_slots = std::move(rowSlots);
}

void StaffGridModel::SetBoard(RiderBoard *board, int staleAfterSeconds)
{
    beginResetModel();
    m_board = board;
    // Zero or negative ages are raised to one second, so a row turns stale only after at least
    // 1000 ms.
    m_staleMs = qint64(std::max(1, staleAfterSeconds)) * 1000;
    // A new board has its own ids, so no old slot is reused: each phone is looked up again and
    // each row listed.
    resolveSlots({}, {});
    if (m_board) {
        for (qsizetype r = FixedRows(); r < m_rows.size(); ++r)
            listRow(int(r));
        m_nowMs = m_board->NowMs();
    }
    m_shown.clear();
    endResetModel();
}

StaffGridModel::Reading StaffGridModel::readingOf(int row) const
{
    // As data() and statusText() write them.
    Reading r;
    // A row without a phone reads as unlisted with no age, whatever its slot, so blank rows
    // compare equal from tick to tick.
    r.listed = !m_rows[row][2].isEmpty();
    r.age = -1;
    if (!r.listed)
        return r;
    r.age = PositionAgeReading(LastMs(row), m_nowMs);
    const ShopZone::Status zone = ZoneAt(row);
    r.side = int(zone.side);
    r.zoneMinutes = ZoneMinutesReading(zone, m_nowMs);
    r.stale = IsStale(row);
    return r;
}

qint64 StaffGridModel::LastMs(int row) const
{
    return m_board && row >= 0 && row < m_slots.size() ? m_board->LastMs(m_slots[row]) : -1;
}

bool StaffGridModel::IsStale(int row) const
{
    const qint64 last = LastMs(row);
    // A rider with no report time is never stale; with a 60000 ms limit and the last report at
    // 100000, it is stale from 160000 on.
    return last >= 0 && m_nowMs - last >= m_staleMs;
}

StaffGridModel::AgeSummary StaffGridModel::AgeTick(qint64 nowMs)
{
    AgeSummary summary;
    m_nowMs = nowMs;
    const qsizetype n = m_rows.size();
    // The per-row records are rebuilt blank whenever the row count has changed since the last
    // tick, so every row is compared afresh.
    if (qsizetype(m_greyShown.size()) != n)
        m_greyShown.assign(size_t(n), false);
    if (qsizetype(m_shown.size()) != n)
        m_shown.assign(size_t(n), Reading{});
    qsizetype firstTurned = -1;
    qsizetype lastTurned = -1;
    // The rows whose worked-out texts changed, told in runs of neighbours.
    qsizetype runStart = -1;
    const auto endRun = [&](qsizetype end) {
        // The signal spans only the worked-out columns, from age through status, and only the
        // roles those readings feed.
        if (runStart >= 0)
            emit dataChanged(index(int(runStart), AgeCol), index(int(end) - 1, ZoneCol),
                             {Qt::DisplayRole, StaleRole, Qt::ToolTipRole, SortRole});
        runStart = -1;
    };
    // Riders are placed towards the zone only once the office is known.
    const bool zoneOn = m_board && m_board->Office().valid;
    for (qsizetype r = FixedRows(); r < n; ++r) {
        bool stale = false;
        if (!m_rows[r][2].isEmpty()) {
            ++summary.connected;
            const int slot = m_slots[r];
            const qint64 last = m_board ? m_board->LastMs(slot) : -1;
            stale = last >= 0 && nowMs - last >= m_staleMs;
            if (stale) {
                ++summary.stale;
                summary.staleRows.append(int(r));
            }
            if (zoneOn) {
                // A report settles the zone as it comes; a side held
                // without a report since settles here.
                m_board->Settle(slot, nowMs);
                // Waiting riders are counted only while the office is known.
                if (m_board->Waiting(slot))
                    ++summary.waiting;
            }
        }
        // Rows whose grey state flips are gathered into one span from the first to the last, with
        // unchanged rows between them included.
        if (stale != m_greyShown[size_t(r)]) {
            m_greyShown[size_t(r)] = stale;
            if (firstTurned < 0)
                firstTurned = r;
            lastTurned = r;
        }
        const Reading reading = readingOf(int(r));
        // Changed readings extend the open run, and an unchanged row closes it up to the row
        // before. With rows 3 to 5 and row 8 changed, the tick tells 3..5 and 8..8.
        if (!(reading == m_shown[size_t(r)])) {
            m_shown[size_t(r)] = reading;
            if (runStart < 0)
                runStart = r;
        } else {
            endRun(r);
        }
    }
    // Closes a run still open at the last row.
    endRun(n);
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
    // Row 0 is the title row; a row counts as a rider only with a phone, so blank rows show empty
    // worked-out cells.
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
        // The cell columns show the stored texts unchanged, the title row included.
        default: return m_rows[row][col];
        }
    case SortRole: {
        // Rows without a value get the largest key, so they sort after every row that has one.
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
    // Only rider rows can be stale; the title row never greys.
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
        // Each entry's first text is the accessible name, the second the description.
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
    // Nothing is shown while no rider is connected.
    if (summary.connected == 0)
        return {};
    // Counts are written with the locale's thousands grouping.
    const auto n = [&locale](int v) { return FormatThousands(QString::number(v), locale); };
    return QStringLiteral("연결 ") + n(summary.connected) + QStringLiteral(" · 대기 ") + n(summary.waiting) +
           QStringLiteral(" · 지연 ") + n(summary.stale);
}

} // namespace rt
