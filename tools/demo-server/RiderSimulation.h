#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>
#include <random>
#include <vector>

namespace rt::demo {

// One staff report as the tracking server sends it (ZM0001).
struct RiderReport {
    int rider = 0;
    QString phone;
    QString name;
    qint64 x = 0;
    qint64 y = 0;
    bool online = true;

    // The payload after "ZM0001||", still Unicode.
    QString payload() const;
};

// Riders moving along a street grid around the office. Time is given by the
// caller in milliseconds, so tests can drive it without waiting.
//
// Streets run every `blockSize` units through the office, so the office sits
// on a corner. A rider drives from corner to neighbouring corner, never
// leaving the circle of `radius` around the office, and reports its position
// every 1 to 5 s (divided by `rate`). Now and then a rider goes offline: it
// reports state 0, stays silent for 10 to 40 s and comes back with state 1.
// Quiet riders (Config::quietRiders) fall silent without that state 0.
// Returning riders (Config::returners, the last ones) start the run waiting
// at the office, set out, and drive back to it now and then, street by
// street, to wait there again for a while, reporting their place at the
// office.
class RiderSimulation {
public:
    struct Config {
        int riders = 30;
        qint64 officeX = 316885;
        qint64 officeY = 550917;
        int blockSize = 100;
        int radius = 3000;
        double rate = 1.0;
        // Chance that a due report takes the rider offline instead.
        double offlineChance = 0.01;
        quint32 seed = 1;
        // The first quietRiders riders go quiet without going offline: they
        // report for quietAfterMs, send nothing for quietForMs (still
        // connected as far as the monitor knows), and so on in turn.
        int quietRiders = 0;
        qint64 quietAfterMs = 20000;
        qint64 quietForMs = 90000;
        // The last returners riders come back to the office after driving
        // for driveMinMs to driveMaxMs, and wait there for waitMinMs to
        // waitMaxMs.
        int returners = 0;
        qint64 driveMinMs = 30000;
        qint64 driveMaxMs = 120000;
        qint64 waitMinMs = 60000;
        qint64 waitMaxMs = 240000;
        // Riders report on their usual beat but never leave their corner: a
        // shop whose riders wait, for what the monitor pays for reports
        // that change nothing.
        bool parked = false;
    };

    explicit RiderSimulation(const Config &config);

    // Every report due at or before `nowMs`, oldest first.
    std::vector<RiderReport> advance(qint64 nowMs);

    // The next report of the load run: riders in turn, each moved by a few
    // units along its street, always online.
    RiderReport nextFloodReport();

    // A rider that is online now, for a "centre on this rider" command.
    std::optional<QString> randomOnlinePhone();
    // A street corner within half the radius, for a "centre here" command.
    QPoint randomPointNearOffice();

    int riderCount() const { return int(m_riders.size()); }
    const Config &config() const { return m_config; }

    static QString riderName(int index);
    static QString riderPhone(int index);

private:
    struct Rider {
        QString phone;
        QString name;
        // Grid corners (in blocks from the office) it drives from and to.
        int fromX = 0, fromY = 0, toX = 0, toY = 0;
        double travelled = 0; // units along the current block
        double speed = 8;     // units per second
        qint64 lastMoveMs = 0;
        qint64 nextReportMs = 0;
        qint64 offlineUntilMs = -1; // >= 0 while offline
        bool returner = false;
        bool homing = false;     // on its way back to the office
        bool atOffice = false;   // has just reached it
        qint64 homeAtMs = -1;    // when it turns for home
        qint64 waitUntilMs = -1; // >= 0 while it waits at the office
    };

    void move(Rider &rider, double units);
    // A returning rider's drive and wait, before its move at t.
    void returnerStep(Rider &rider, qint64 t);
    void pickNextCorner(Rider &rider);
    bool insideRadius(int gx, int gy) const;
    RiderReport reportOf(int index, bool online) const;
    qint64 reportInterval();
    // The end of the quiet spell rider index is in at t, or -1 when it reports.
    qint64 quietUntil(int index, qint64 t) const;
    qint64 uniform(qint64 lo, qint64 hi);

    Config m_config;
    std::mt19937 m_random;
    std::vector<Rider> m_riders;
    int m_floodNext = 0;
};

} // namespace rt::demo
