#pragma once

#include <QLocale>
#include <QString>

#include <functional>

class QTimer;

namespace rt {

class MapPage;
class Runners;
class StaffGridModel;
class Tdmf;
struct Session;

// The refresh tick: puts the office marker again from the stored office
// position and rebuilds the list of connected staff with its count.
class PeriodicRefresh {
public:
    PeriodicRefresh(Session &session, Tdmf &dm, Runners &runners, MapPage &page, StaffGridModel &grid,
                    QTimer &timer, std::function<void(const QString &)> setCount, QLocale locale = QLocale());
    void TimerRefreshTimer();

private:
    void officeMarker(class Query &q);
    bool staffList(class Query &q);

    Session &m_session;
    Tdmf &m_dm;
    Runners &m_runners;
    MapPage &m_page;
    StaffGridModel &m_grid;
    QTimer &m_timer;
    std::function<void(const QString &)> m_setCount;
    QLocale m_locale;
};

} // namespace rt
