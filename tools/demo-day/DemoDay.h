#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace rt::demo {

// A past day of a shop, for the demo's "하루 기록", replay and exports: the
// demo server's riders (the same names and phones) on the same street grid
// around the office, each going out to customers, stopping there, coming
// back to wait at the office; some go offline for a break, one falls silent
// for a while without going offline, the feed goes silent once and the link
// is lost once. Written through the monitor's own history writer, so the
// file is what the monitor itself would have written.
struct DemoDayConfig {
    QDate day;
    int riders = 30;
    quint32 seed = 7;
    qint64 officeX = 316885;
    qint64 officeY = 550917;
    int blockSize = 100;
    int radius = 3000;
};

struct DemoDayWritten {
    QString file;
    int riders = 0;
    qint64 positions = 0;
};

// The day into the history folder of programFolder. An existing file of the
// day is left alone: nullopt with *error saying so (and whatever else went
// wrong).
std::optional<DemoDayWritten> WriteDemoDay(const QString &programFolder, const DemoDayConfig &config,
                                           QString *error);

// The moments of the day's link trouble, for the README and the tests:
// the feed silent from 11:40 for 2 minutes, the link lost from 14:10 to 14:21.
struct DemoDayTimes {
    static constexpr int FeedSilentMinute = 11 * 60 + 40;
    static constexpr int FeedSilentMinutes = 2;
    static constexpr int LinkLostMinute = 14 * 60 + 10;
    static constexpr int LinkLostMinutes = 11;
    // Rider 0 reports nothing (still connected) from 15:30 for 25 minutes.
    static constexpr int SilenceMinute = 15 * 60 + 30;
    static constexpr int SilenceMinutes = 25;
};

} // namespace rt::demo
