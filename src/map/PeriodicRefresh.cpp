#include "map/PeriodicRefresh.h"

#include "page/MapPage.h"
#include "page/PageScript.h"
#include "staff/StaffGridModel.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "util/GlobalModule.h"
#include "util/Guarded.h"
#include "util/Session.h"

#include <QTimer>

namespace rt {

PeriodicRefresh::PeriodicRefresh(Session &session, Tdmf &dm, Runners &runners, MapPage &page,
                                 StaffGridModel &grid, QTimer &timer,
                                 std::function<void(const QString &)> setCount, QLocale locale)
    : m_session(session), m_dm(dm), m_runners(runners), m_page(page), m_grid(grid), m_timer(timer),
      m_setCount(std::move(setCount)), m_locale(std::move(locale))
{
}

void PeriodicRefresh::TimerRefreshTimer()
{
    if (!m_session.LinkConnected || !m_session.LinkAccepted || !m_session.SignedIn)
        return;
    // Off for the length of the tick, so that a tick never starts inside
    // another one while the page call lets other events run.
    m_timer.stop();
    // An office position too large to convert ends the tick's work there;
    // the timer runs on in any case.
    RunGuarded("TimerRefreshTimer", [&] {
        Query q(m_dm.db());
        officeMarker(q);
        if (staffList(q)) {
            const QString phone = Trim(m_grid.Cells(2, 1));
            m_setCount(phone.isEmpty() ? QString()
                                       : FormatThousands(QString::number(m_grid.RowCount() - 1), m_locale) +
                                             QStringLiteral("명"));
        }
    });
    m_timer.start();
}

void PeriodicRefresh::officeMarker(Query &q)
{
    if (!m_runners.OpenQuery(q, m_dm.store().refreshOffice))
        return;
    const QString x = q.FieldByName(QStringLiteral("값5"));
    const QString y = q.FieldByName(QStringLiteral("값6"));
    q.Close();
    // The list measures each rider's distance from where the office stands.
    m_grid.SetOffice(StaffGridModel::ReadPoint(x, y));
    if (TextToInt(x) > 0 && TextToInt(y) > 0)
        m_page.RunPageScript(PageScript::setMarkerHouse(x, y, m_session.MemberId, m_session.CompanyName));
}

// Returns false when filling the grid failed part way; the count is then
// left as it was.
bool PeriodicRefresh::staffList(Query &q)
{
    if (!m_runners.OpenQuery(q, m_dm.store().refreshStaff))
        return true;
    // The rows are gathered first and handed to the grid in one piece: a
    // grid filled cell by cell is far too slow for thousands of staff.
    QList<StaffGridModel::Row> rows{StaffGridModel::Row{}};
    rows.reserve(m_grid.RowCount());
    // A row that cannot be read ends the filling: the grid gets the rows
    // read so far, and the count stays as it was.
    const bool complete = RunGuarded("TimerRefresh staff list", [&] {
        const int name = q.FieldIndex(QStringLiteral("직원이름"));
        const int phone = q.FieldIndex(QStringLiteral("직원전화"));
        const int x = q.FieldIndex(QStringLiteral("X"));
        const int y = q.FieldIndex(QStringLiteral("Y"));
        const int time = q.FieldIndex(QStringLiteral("접속시간"));
        const int state = q.FieldIndex(QStringLiteral("접속여부"));
        const QString one = QStringLiteral("1"); // shared by every row
        bool firstHoldsPhone = false;
        // The riders keep their order from tick to tick, and most cells read
        // as they did: such a cell takes over the text the grid already has
        // at its place instead of a new copy.
        auto cell = [&](int column, const StaffGridModel::Row *before, int gridColumn) {
            if (before && q.FieldEquals(column, (*before)[gridColumn]))
                return (*before)[gridColumn];
            return Trim(q.Field(column));
        };
        for (; !q.Eof(); q.Next()) {
            // Nearly every state is stored as "1" or "0"; only others need cleaning.
            const bool plainOne = q.FieldEquals(state, u"1");
            const bool plainZero = !plainOne && q.FieldEquals(state, u"0");
            if (!plainOne && (plainZero || IntegerTextOr(q.Field(state), QStringLiteral("0")) != u"1"))
                continue;
            // A new row is added only once the first row holds a phone number.
            if (firstHoldsPhone)
                rows.append(StaffGridModel::Row{});
            StaffGridModel::Row &r = rows.last();
            const StaffGridModel::Row *before = m_grid.RowAt(int(rows.size()));
            r[1] = cell(name, before, 1);
            r[2] = cell(phone, before, 2);
            r[3] = cell(x, before, 3);
            r[4] = cell(y, before, 4);
            r[5] = cell(time, before, 5);
            r[6] = one;
            firstHoldsPhone = firstHoldsPhone || !r[2].isEmpty();
        }
    });
    q.Close();
    m_grid.SetDataRows(std::move(rows));
    return complete;
}

} // namespace rt
