/*
 * Builds one made-up day of rider positions and link events and writes it as a history day file.
 * DayMaker writes each rider's reports in turn into one shared vector. Every random draw comes
 * from a single mt19937 seeded from the config, so the same seed, rider count and day give the
 * same entries. WriteDemoDay then adds the day's link events, sorts everything by time and pushes
 * it through HistoryWriter with the rider names. Any writer notice, or any dropped entry, becomes
 * the error.
 */
#include "DemoDay.h"

#include "RiderSimulation.h"
#include "history/DayReader.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace rt::demo {

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kSecond = 1000;

// One rider's day, as reports at the live demo's pace (every 3 to 7 s).
class DayMaker {
public:
    DayMaker(const DemoDayConfig &config, std::vector<HistoryEntry> &out)
        : m_config(config), m_random(config.seed), m_out(out), m_dayStart(dayStartMs(config.day))
    {
        // The grid reach in blocks, never below 1: with the defaults, 3000 / 100 gives 30 blocks.
        const int blocks = std::max(1, m_config.radius / std::max(1, m_config.blockSize));
        m_blocks = blocks;
    }

    qint64 at(int minute) const { return m_dayStart + minute * kMinute; }

    void rider(int index)
    {
        m_rider = index;
        // The rider starts between 9:00 and 10:30, plus up to 59 s. The day ends between 19:00 and
        // 21:00, but the end is checked only between rounds, so the last round may run past it.
        qint64 t = at(9 * 60 + uniform(0, 90)) + uniform(0, 59) * kSecond;
        const qint64 end = at(19 * 60 + uniform(0, 120));
        // Every third rider takes a break offline after noon.
        bool breakTaken = index % 3 != 1;
        // breakTaken starts false only for indexes that leave 1 after division by 3 (riders 1, 4,
        // 7, ...). Such a rider takes its break at the first office stop at or after a moment
        // between 12:30 and 13:30.
        const qint64 breakFrom = at(12 * 60 + 30 + uniform(0, 60));
        int cx = 0, cy = 0; // corner, in blocks from the office
        while (t < end) {
            // Each round opens with 3 to 12 minutes at the office, with up to 3 units of jitter.
            t = wait(t, 0, 0, uniform(3, 12) * kMinute, 3);
            if (!breakTaken && t >= breakFrom) {
                // State 0 at the office marks going offline. No reports are made during the 30 to
                // 50 minutes that are skipped.
                report(t, 0, 0, 0);
                t += uniform(30, 50) * kMinute;
                breakTaken = true;
                continue;
            }
            const int customers = uniform(1, 3);
            for (int k = 0; k < customers; ++k) {
                int gx = 0, gy = 0;
                // Redraws until the corner is off the office and within a circle of m_blocks. With
                // 30 blocks, (20, 25) is rejected because 400 + 625 > 900. The corner drawn may
                // equal the current one, and then drive reports nothing.
                do {
                    gx = uniform(-m_blocks, m_blocks);
                    gy = uniform(-m_blocks, m_blocks);
                } while ((gx == 0 && gy == 0) ||
                         double(gx) * gx + double(gy) * gy > double(m_blocks) * m_blocks);
                t = drive(t, cx, cy, gx, gy);
                cx = gx;
                cy = gy;
                // At the customer's door: 3 to 7 minutes within a few metres.
                t = wait(t, cx, cy, uniform(3, 7) * kMinute, 5);
            }
            // Back to the office after the last customer of the round.
            t = drive(t, cx, cy, 0, 0);
            cx = cy = 0;
        }
        // Off for the day, at the office.
        report(t, 0, 0, 0);
    }

private:
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    qint64 step() { return uniform(3000, 7000); }

    // Drops entries for every rider in the feed-silent and link-lost windows, and rider 0's
    // entries during its silence. Time still passes, so the rider shows up again somewhere else.
    bool heard(qint64 ms) const
    {
        const auto within = [this, ms](int minute, int minutes) {
            return ms >= at(minute) && ms < at(minute + minutes);
        };
        if (within(DemoDayTimes::FeedSilentMinute, DemoDayTimes::FeedSilentMinutes) ||
            within(DemoDayTimes::LinkLostMinute, DemoDayTimes::LinkLostMinutes))
            return false;
        return !(m_rider == 0 && within(DemoDayTimes::SilenceMinute, DemoDayTimes::SilenceMinutes));
    }

    // A report in map units: blocks from the office, plus units.
    void report(qint64 ms, double bx, double by, int state, int jitter = 0)
    {
        if (!heard(ms))
            return;
        const qint64 b = m_config.blockSize;
        // Jitter is drawn only when asked for, so reports on the road lie exactly on the streets.
        const int jx = jitter ? uniform(-jitter, jitter) : 0;
        const int jy = jitter ? uniform(-jitter, jitter) : 0;
        m_out.push_back(HistoryEntry{ms, HistoryEntry::Position, m_rider,
                                     qint32(m_config.officeX + std::llround(bx * b) + jx),
                                     qint32(m_config.officeY + std::llround(by * b) + jy), state});
    }

    qint64 wait(qint64 t, int bx, int by, qint64 length, int jitter)
    {
        const qint64 until = t + length;
        // One report every 3 to 7 s. The returned time may pass until by less than one step, and
        // the next stretch starts from there.
        for (; t < until; t += step())
            report(t, bx, by, 1, jitter);
        return t;
    }

    // Along the streets: first east or west, then north or south.
    qint64 drive(qint64 t, int fx, int fy, int tx, int ty)
    {
        // Example: from (0, 0) to (3, -2) is 5 blocks; at 100 units a block and 10 units a second,
        // that takes 50 s. When done reaches 4 blocks, x is 3 and y has moved 1 block toward -2.
        const double legX = std::abs(tx - fx), legY = std::abs(ty - fy);
        const double blocks = legX + legY;
        const double speed = uniform(6, 10); // units a second
        const qint64 length = qint64(blocks * m_config.blockSize / speed * 1000);
        const qint64 start = t;
        for (; t < start + length; t += step()) {
            double done = double(t - start) / double(length) * blocks;
            double x = fx, y = fy;
            if (done <= legX) {
                x += (tx > fx ? 1 : -1) * done;
            } else {
                x = tx;
                y += (ty > fy ? 1 : -1) * (done - legX);
            }
            report(t, x, y, 1);
        }
        // Returns the exact arrival time rather than the last report's time, so the stop that
        // follows starts on arrival.
        return start + length;
    }

    DemoDayConfig m_config;
    std::mt19937 m_random;
    std::vector<HistoryEntry> &m_out;
    qint64 m_dayStart;
    int m_blocks = 1;
    int m_rider = 0;
};

} // namespace

std::optional<DemoDayWritten> WriteDemoDay(const QString &programFolder, const DemoDayConfig &config,
                                           QString *error)
{
    // An existing day file is never overwritten, and this check comes before anything is
    // generated.
    const QString folder = HistoryFile::folder(programFolder);
    DemoDayWritten written;
    written.file = QDir(folder).filePath(HistoryFile::fileName(config.day));
    if (QFileInfo::exists(written.file)) {
        *error = QStringLiteral("%1 is there already; it is left as it is").arg(written.file);
        return std::nullopt;
    }
    std::vector<HistoryEntry> entries;
    // All riders come from one DayMaker, so they share its random stream in rider order.
    DayMaker maker(config, entries);
    for (int r = 0; r < config.riders; ++r)
        maker.rider(r);
    // Link events carry rider 0 and store their kind as the state; only the Office events carry
    // coordinates.
    const auto event = [&](int minute, LinkEvent kind, qint64 x = 0, qint64 y = 0) {
        entries.push_back(
            HistoryEntry{maker.at(minute), HistoryEntry::Event, 0, qint32(x), qint32(y), int(kind)});
    };
    event(8 * 60 + 55, LinkEvent::SignIn);
    event(8 * 60 + 55, LinkEvent::Connected);
    event(8 * 60 + 55, LinkEvent::Office, config.officeX, config.officeY);
    event(DemoDayTimes::FeedSilentMinute, LinkEvent::FeedSilent);
    event(DemoDayTimes::FeedSilentMinute + DemoDayTimes::FeedSilentMinutes, LinkEvent::FeedBack);
    event(DemoDayTimes::LinkLostMinute, LinkEvent::Lost);
    event(DemoDayTimes::LinkLostMinute + DemoDayTimes::LinkLostMinutes, LinkEvent::Connected);
    event(DemoDayTimes::LinkLostMinute + DemoDayTimes::LinkLostMinutes, LinkEvent::Office, config.officeX,
          config.officeY);
    // Quit comes at 23:30. The sort that follows interleaves the riders, which were generated one
    // after another. Because it is stable, entries with the same ms keep their push order: a
    // rider's reports come before the events, and SignIn, Connected and Office stay in that order.
    event(23 * 60 + 30, LinkEvent::Quit);
    // In time order, as the monitor hands them over.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry &a, const HistoryEntry &b) { return a.ms < b.ms; });

    // Holds the log of the first notice only; later notices are ignored.
    QString failure;
    {
        HistoryWriter::Options options;
        options.folder = folder;
        // The writer deletes days older than this before today: none here.
        options.keepDays = 100000;
        options.notify = [&failure](const HistoryNotice &notice) {
            if (failure.isEmpty())
                failure = notice.log;
        };
        // The writer lives in this block and is destroyed at its end, before failure is looked at.
        HistoryWriter writer(std::move(options));
        // The names and phones come from RiderSimulation, so the day's riders match the demo
        // server's riders by index.
        for (int r = 0; r < config.riders; ++r)
            writer.pushRider(RiderName{r, RiderSimulation::riderPhone(r), RiderSimulation::riderName(r)});
        size_t pushed = 0;
        for (const HistoryEntry &entry : entries) {
            // Flushing after every 65536 pushes keeps the ring at most half full between flushes.
            writer.push(entry);
            // The ring holds 131,072 entries; the writer empties it as it goes.
            if (++pushed % 65536 == 0)
                writer.flush();
            // Counts Position entries only, including any the writer may have dropped.
            written.positions += entry.kind == HistoryEntry::Position ? 1 : 0;
        }
        writer.flush();
        // A dropped count becomes the error only if no notice came first.
        if (writer.counters().dropped > 0 && failure.isEmpty())
            failure = QStringLiteral("%1 reports were dropped").arg(writer.counters().dropped);
    }
    if (!failure.isEmpty()) {
        *error = failure;
        return std::nullopt;
    }
    // riders is set only on success; the file path was set earlier.
    written.riders = config.riders;
    return written;
}

} // namespace rt::demo
