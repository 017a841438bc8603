/*
 * Simulates the demo riders on a street grid of blocks around the office, with all randomness
 * drawn from one mt19937 seeded from the config. Each rider runs from corner to corner:
 * fromX/fromY and toX/toY give the current block, and travelled gives the distance along it.
 * advance moves each rider up to the moment of each report that is due and returns those reports
 * in time order. Returners alternate between waiting at the office and a drive that ends by homing
 * back. Quiet windows and offline windows hold reports back. Names and phones depend on the index
 * alone.
 */
#include "RiderSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rt::demo {

QString RiderReport::payload() const
{
    // The fields are joined by '|': phone, name, x, y, then 1 or 0 for online.
    return phone + u'|' + name + u'|' + QString::number(x) + u'|' + QString::number(y) + u'|' +
           (online ? u'1' : u'0');
}

namespace {

constexpr char16_t const *kSurnames[] = {u"김", u"이", u"박", u"최", u"정",
                                         u"강", u"조", u"윤", u"장", u"임"};
constexpr char16_t const *kGivenNames[] = {u"민수", u"영희", u"지훈", u"서연", u"현우",
                                           u"수빈", u"동현", u"지은", u"준호", u"하은"};

// A report more than this late (the event loop was stalled) is sent once
// instead of replaying every missed one.
constexpr qint64 kCatchUpLimitMs = 10000;

} // namespace

QString RiderSimulation::riderName(int index)
{
    // Each surname meets every given name once in the first hundred riders.
    const int a = index % 10;
    // Example: index 23 gives surname 3 and given name (2 + 3) % 10 = 5. Index 123 gives the same
    // pair with 2 appended.
    const int b = (index / 10 + a) % 10;
    QString name = QString::fromUtf16(kSurnames[a]) + QString::fromUtf16(kGivenNames[b]);
    if (index >= 100)
        name += QString::number(index / 100 + 1);
    return name;
}

QString RiderSimulation::riderPhone(int index)
{
    // After the prefix come eight digits: 20000001 plus the index, zero-padded.
    return QStringLiteral("010") + QStringLiteral("%1").arg(20000001 + index, 8, 10, QLatin1Char('0'));
}

RiderSimulation::RiderSimulation(const Config &config) : m_config(config), m_random(config.seed)
{
    // The clamps keep the grid usable: at least one unit a block, a radius of at least one block,
    // and a positive rate.
    m_config.riders = std::max(0, m_config.riders);
    m_config.blockSize = std::max(1, m_config.blockSize);
    m_config.radius = std::max(m_config.blockSize, m_config.radius);
    if (!(m_config.rate > 0))
        m_config.rate = 1.0;

    // Starting corners lie within two thirds of the radius. With 3000 units and 100 a block, the
    // reach is 20 blocks, and corners are drawn until one falls inside the circle.
    const int reach = m_config.radius * 2 / 3 / m_config.blockSize;
    m_riders.resize(size_t(m_config.riders));
    for (int i = 0; i < m_config.riders; ++i) {
        Rider &r = m_riders[size_t(i)];
        r.phone = riderPhone(i);
        r.name = riderName(i);
        do {
            r.fromX = int(uniform(-reach, reach));
            r.fromY = int(uniform(-reach, reach));
        } while (!insideRadius(r.fromX, r.fromY));
        r.toX = r.fromX;
        r.toY = r.fromY;
        // With from and to equal, pickNextCorner has no way back to leave out, so it picks any
        // open neighbour.
        pickNextCorner(r);
        // Riders start partway along their first block rather than all on corners.
        r.travelled = double(uniform(0, m_config.blockSize - 1));
        r.speed = double(uniform(50, 120)) / 10.0; // 18 to 43 km/h
        // Everyone reports within the first second, so a fresh monitor fills
        // its list at once.
        r.nextReportMs = uniform(0, 1000);
        // The last returners riders are the returners, with returners clamped to between 0 and the
        // rider count.
        r.returner = i >= m_config.riders - std::clamp(m_config.returners, 0, m_config.riders);
        if (r.returner) {
            // Returning riders start the run waiting at the office.
            r.fromX = r.fromY = r.toX = r.toY = 0;
            r.travelled = 0;
            r.waitUntilMs = uniform(m_config.waitMinMs, m_config.waitMaxMs);
        }
    }
}

qint64 RiderSimulation::uniform(qint64 lo, qint64 hi)
{
    return std::uniform_int_distribution<qint64>(lo, hi)(m_random);
}

qint64 RiderSimulation::reportInterval()
{
    // The gap is 1 to 5 s divided by rate, never under 10 ms: at rate 2 it is 0.5 to 2.5 s.
    return std::max<qint64>(10, qint64(double(uniform(1000, 5000)) / m_config.rate));
}

bool RiderSimulation::insideRadius(int gx, int gy) const
{
    const double dx = double(gx) * m_config.blockSize;
    const double dy = double(gy) * m_config.blockSize;
    // Compares squared distances in map units, so no square root is needed.
    return dx * dx + dy * dy <= double(m_config.radius) * m_config.radius;
}

void RiderSimulation::pickNextCorner(Rider &rider)
{
    const int prevX = rider.fromX, prevY = rider.fromY;
    rider.fromX = rider.toX;
    rider.fromY = rider.toY;
    // The corner straight on, continuing in the direction of the last block.
    const int aheadX = rider.fromX + (rider.fromX - prevX);
    const int aheadY = rider.fromY + (rider.fromY - prevY);

    struct Corner {
        int x, y;
    };
    const Corner around[] = {{rider.fromX + 1, rider.fromY},
                             {rider.fromX - 1, rider.fromY},
                             {rider.fromX, rider.fromY + 1},
                             {rider.fromX, rider.fromY - 1}};
    Corner choices[4];
    int count = 0;
    bool aheadOpen = false;
    for (const Corner &c : around) {
        // Leaves out the corner just come from and any corner outside the radius. If none is left,
        // next stays on the corner just come from, and the rider turns round.
        if ((c.x == prevX && c.y == prevY) || !insideRadius(c.x, c.y))
            continue;
        aheadOpen = aheadOpen || (c.x == aheadX && c.y == aheadY);
        choices[count++] = c;
    }
    Corner next{prevX, prevY}; // a dead end: turn round
    // A homing rider takes the open corner with the smallest street distance to the office; ties
    // go to the first in the order +x, -x, +y, -y.
    if (rider.homing && count > 0) {
        // The way home: the open corner nearest to the office, by streets.
        next = choices[0];
        for (int i = 1; i < count; ++i)
            if (std::abs(choices[i].x) + std::abs(choices[i].y) < std::abs(next.x) + std::abs(next.y))
                next = choices[i];
    } else if (aheadOpen && uniform(0, 1) == 0)
        next = {aheadX, aheadY};
    else if (count > 0)
        next = choices[uniform(0, count - 1)];
    // Otherwise next is straight on half the time when that corner is open, or else any open
    // corner, straight on included.
    rider.toX = next.x;
    rider.toY = next.y;
}

void RiderSimulation::move(Rider &rider, double units)
{
    const double block = m_config.blockSize;
    // Spends the units block by block. Each finished block picks the next corner, so a long gap
    // can carry a rider past many corners.
    while (units > 0) {
        const double left = block - rider.travelled;
        if (units < left) {
            rider.travelled += units;
            return;
        }
        units -= left;
        rider.travelled = 0;
        // A homing rider that reaches the office corner stops there. Any units left over are
        // dropped, and atOffice tells advance to start a wait.
        if (rider.homing && rider.toX == 0 && rider.toY == 0) {
            // At the office: it stops on its corner.
            rider.fromX = rider.toX;
            rider.fromY = rider.toY;
            rider.homing = false;
            rider.atOffice = true;
            return;
        }
        pickNextCorner(rider);
    }
}

void RiderSimulation::returnerStep(Rider &rider, qint64 t)
{
    // When the office wait ends, the drive length is drawn and the rider leaves. Homing begins
    // once homeAtMs has passed, and move stops the rider at the office.
    if (rider.waitUntilMs >= 0 && t >= rider.waitUntilMs) {
        // Off again, on a street of its choosing.
        rider.waitUntilMs = -1;
        rider.homeAtMs = t + uniform(m_config.driveMinMs, m_config.driveMaxMs);
        pickNextCorner(rider);
    }
    if (rider.waitUntilMs < 0 && !rider.homing && !rider.atOffice && rider.homeAtMs >= 0 &&
        t >= rider.homeAtMs)
        rider.homing = true;
}

RiderReport RiderSimulation::reportOf(int index, bool online) const
{
    const Rider &r = m_riders[size_t(index)];
    const double b = m_config.blockSize;
    // The position is interpolated along the current block: 40 units along a 100-unit block from
    // (2, 3) to (3, 3) gives grid x 2.4.
    const double f = r.travelled / b;
    const double gx = r.fromX + (r.toX - r.fromX) * f;
    const double gy = r.fromY + (r.toY - r.fromY) * f;
    RiderReport report;
    report.rider = index;
    report.phone = r.phone;
    report.name = r.name;
    report.x = m_config.officeX + qint64(std::llround(gx * b));
    report.y = m_config.officeY + qint64(std::llround(gy * b));
    report.online = online;
    return report;
}

std::vector<RiderReport> RiderSimulation::advance(qint64 nowMs)
{
    // Reports from all riders are gathered with their times, then sorted.
    std::vector<std::pair<qint64, RiderReport>> due;
    for (int i = 0; i < riderCount(); ++i) {
        Rider &r = m_riders[size_t(i)];
        for (;;) {
            if (r.offlineUntilMs >= 0) {
                if (r.offlineUntilMs > nowMs)
                    break;
                // The end of an offline window sends an online report at that moment, or at nowMs
                // when it is more than 10 s late.
                const qint64 t = r.offlineUntilMs < nowMs - kCatchUpLimitMs ? nowMs : r.offlineUntilMs;
                r.offlineUntilMs = -1;
                r.lastMoveMs = t;
                r.nextReportMs = t + reportInterval();
                due.emplace_back(t, reportOf(i, true));
                continue;
            }
            if (r.nextReportMs > nowMs)
                break;
            // A report more than 10 s late is made at nowMs, folding all the missed reports into
            // one.
            const qint64 t = r.nextReportMs < nowMs - kCatchUpLimitMs ? nowMs : r.nextReportMs;
            // In a quiet window the report is skipped, and the next report waits for the window's
            // end.
            if (const qint64 end = quietUntil(i, t); end > t) {
                r.nextReportMs = end;
                continue;
            }
            if (r.returner)
                returnerStep(r, t);
            // A rider waiting at the office stays on its corner.
            if (r.waitUntilMs < 0 && !m_config.parked)
                move(r, r.speed * double(t - r.lastMoveMs) / 1000.0);
            // Movement covers the time since lastMoveMs at the rider's speed, unless the rider is
            // parked or waiting. A rider that has just reached the office begins its wait here.
            if (r.atOffice) {
                r.atOffice = false;
                r.waitUntilMs = t + uniform(m_config.waitMinMs, m_config.waitMaxMs);
            }
            r.lastMoveMs = t;
            // A rider that goes offline sends this report with online false and then stays silent
            // for 10 to 40 s; otherwise the next report is scheduled.
            const bool goesOffline = std::uniform_real_distribution<double>(0, 1)(m_random) <
                                     m_config.offlineChance;
            if (goesOffline)
                r.offlineUntilMs = t + uniform(10000, 40000);
            else
                r.nextReportMs = t + reportInterval();
            due.emplace_back(t, reportOf(i, !goesOffline));
        }
    }
    // The sort is stable, so reports with the same time keep rider order.
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<RiderReport> out;
    out.reserve(due.size());
    for (auto &d : due)
        out.push_back(std::move(d.second));
    return out;
}

qint64 RiderSimulation::quietUntil(int index, qint64 t) const
{
    // Applies only to the first quietRiders riders, and only when quietForMs is positive.
    if (index >= m_config.quietRiders || m_config.quietForMs <= 0)
        return -1;
    const qint64 period = std::max<qint64>(0, m_config.quietAfterMs) + m_config.quietForMs;
    const qint64 phase = t % period;
    // Example: quietAfterMs 60000 and quietForMs 20000 give a period of 80000. t = 70000 has phase
    // 70000, so the answer is 80000, while t = 30000 gives -1.
    return phase >= m_config.quietAfterMs ? t - phase + period : -1;
}

RiderReport RiderSimulation::nextFloodReport()
{
    if (m_riders.empty())
        return {};
    const int i = m_floodNext;
    // Goes round robin over the riders, each call moving one rider a fifth of a block. Time,
    // offline windows and quiet windows play no part.
    m_floodNext = (m_floodNext + 1) % riderCount();
    move(m_riders[size_t(i)], m_config.blockSize / 5.0);
    return reportOf(i, true);
}

std::optional<QString> RiderSimulation::randomOnlinePhone()
{
    std::vector<int> online;
    // Online here means outside an offline window.
    for (int i = 0; i < riderCount(); ++i)
        if (m_riders[size_t(i)].offlineUntilMs < 0)
            online.push_back(i);
    if (online.empty())
        return std::nullopt;
    return m_riders[size_t(online[size_t(uniform(0, qint64(online.size()) - 1))])].phone;
}

QPoint RiderSimulation::randomPointNearOffice()
{
    const int reach = m_config.radius / 2 / m_config.blockSize;
    int gx, gy;
    do {
        gx = int(uniform(-reach, reach));
        gy = int(uniform(-reach, reach));
    } while (!insideRadius(gx * 2, gy * 2));
    return QPoint(int(m_config.officeX + qint64(gx) * m_config.blockSize),
                  int(m_config.officeY + qint64(gy) * m_config.blockSize));
}

} // namespace rt::demo
