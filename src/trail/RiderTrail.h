#pragma once

#include "history/DaySummary.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace rt {

class Clock;
class History;
class MapPage;
class RiderBoard;

// The trail of the selected rider on the map: the last minutes of the
// rider's reports, read from the history, with the stops as the day's
// summary counts them. The page draws it with setTrail and extends it itself
// with every setMarkerMan of that rider, so a live report costs the monitor
// nothing; the trail is read and sent anew only once its oldest point has
// been out of the window for a while.
//
// Positions reach the page only, and only what the history keeps: with the
// history off, the page has only what it draws live from the selection on.
class RiderTrail : public QObject {
    Q_OBJECT
public:
    struct Context {
        MapPage &page;
        History &history;
        RiderBoard &board;
        const Clock &clock;
        SummaryRules rules;
        int minutes = 60; // [history] TrailMinutes; 0: no trails
        std::function<void(const QString &)> log;
    };
    // How long points may have left the window before the trail is sent anew.
    static constexpr qint64 ResendAfterMs = 5 * 60'000;

    explicit RiderTrail(Context ctx, QObject *parent = nullptr);

    // Draws the trail of this rider (trimmed phone) in place of any other.
    void Show(const QString &phone);
    // Takes the trail off the map.
    void Clear();
    // A stored report of the rider with this id on the board: the page has
    // extended the trail already; the trail is read anew when its window has
    // moved on far enough.
    void StaffStored(int rider);

    const QString &phone() const { return m_phone; }

    // The points as the page receives them: every position with a fix of
    // track from fromMs on, in time order, as "seconds,x,y|" (seconds since
    // the epoch), and ",length" in seconds before the "|" at a point where a
    // stop began.
    static QString TrailText(const std::vector<TrackPoint> &points, const std::vector<TrackStop> &stops);
    // The rider's reports from fromMs to toMs, from the history's day files.
    static std::vector<TrackPoint> ReadTrack(const QString &historyFolder, const QString &phone,
                                             qint64 fromMs, qint64 toMs);

signals:
    // The trail was sent to the page (for tests and benchmarks).
    void sent(const QString &phone, int points);

private:
    void Read();

    Context m_ctx;
    QString m_phone;
    int m_rider = -1; // the id of m_phone on the board
    quint64 m_generation = 0;
    qint64 m_windowStartMs = 0; // of the trail last sent
    bool m_reading = false;
    bool m_asked = false;
};

} // namespace rt
