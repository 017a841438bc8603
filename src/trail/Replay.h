#pragma once

#include "history/DayRecord.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

namespace rt {

class Clock;
class History;
class MapPage;

// A day played back on the map: the riders where they were at a moment of
// the day, the moment moving at 1, 10, 60 or 600 times the real pace. The
// page draws them in place of the live riders (showReplay); the live riders
// go on being stored and moved on the page while hidden, so "실시간"
// (endReplay) shows each one where it is now, and nothing is missed.
//
// Time comes from the clock at every tick, so that tests step it by hand.
class Replay : public QObject {
    Q_OBJECT
public:
    struct Context {
        MapPage &page;
        History &history;
        const Clock &clock;
    };
    static constexpr int Speeds[] = {1, 10, 60, 600};
    // How often a playing replay moves on; the page draws at its own frames.
    static constexpr int TickMs = 100;

    explicit Replay(Context ctx, QObject *parent = nullptr);

    // Reads the day (one rider by phone, or all when empty) on the history's
    // thread and starts at its first report, paused; loaded() when ready.
    void Load(QDate day, const QString &phone);
    // Starts with a day already read (loaded() at once).
    void Start(DayRecord record);
    bool active() const { return m_active; }

    void Play();
    void Pause();
    bool playing() const { return m_playing; }
    void SetSpeed(int speed); // one of Speeds
    int speed() const { return m_speed; }
    void Seek(qint64 ms);
    // Moves the moment on by the clock's time since the last tick, times the
    // speed; at the day's last report the replay pauses.
    void Tick();
    // Back to live.
    void End();

    qint64 at() const { return m_atMs; }
    qint64 startMs() const { return m_startMs; }
    qint64 endMs() const { return m_endMs; }
    const DayRecord &record() const { return m_record; }
    // "재생 중 HH:mm:ss", the moment shown.
    QString caption() const;
    QTimer &timer() { return m_timer; }

signals:
    void loaded();
    void moved(qint64 atMs);
    void ended();

private:
    void SendFrame(bool always);

    Context m_ctx;
    DayRecord m_record;
    // Per rider, the index of its position shown (-1: none yet).
    std::vector<qsizetype> m_shown;
    qint64 m_startMs = 0;
    qint64 m_endMs = 0;
    qint64 m_atMs = 0;
    qint64 m_lastTickMs = 0;
    int m_speed = 60;
    bool m_playing = false;
    bool m_active = false;
    quint64 m_request = 0;
    QTimer m_timer;
};

} // namespace rt
