#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <vector>

namespace rt {

// One stored staff report, as the history keeps it.
struct TrackPoint {
    qint64 ms = 0; // arrival, milliseconds since the epoch
    int x = 0;
    int y = 0;
    int state = 0; // the state text as a number; -1 when it was not one
};

// What happened on the link, kept beside the positions so that a day can be
// told as it happened.
enum class LinkEvent : int {
    Office = 1,     // an office position (ZM0002), with its X and Y
    Connected = 2,  // the link came up
    Lost = 3,       // the link went down
    FeedSilent = 4, // the server stopped sending
    FeedBack = 5,   // and started again
    SignIn = 6,
    Quit = 7,
};

struct DayEvent {
    qint64 ms = 0;
    LinkEvent kind = LinkEvent::Office;
    int x = 0;
    int y = 0;
};

// One rider's reports of a day, in time order.
struct RiderTrack {
    QString phone;
    QString name;
    std::vector<TrackPoint> points;
};

// A day as read back: every rider that reported, ordered by phone, and the
// link's events in time order.
struct DayRecord {
    QDate day;
    std::vector<RiderTrack> riders;
    std::vector<DayEvent> events;
    bool empty() const { return riders.empty() && events.empty(); }
};

} // namespace rt
