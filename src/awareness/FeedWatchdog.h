#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace rt {

// Watches the tracking feed for silence. A link can stay open while its
// server has stopped sending; the operator would then watch positions that
// no longer move. While the watch is on (the session is accepted and some
// rider is listed), a silence of silenceMs shows the link as delayed until
// the next line, and a silence of reconnectMs (0: never) gives the link up,
// so that the usual reconnect makes it anew.
class FeedWatchdog : public QObject {
public:
    struct Hooks {
        std::function<bool()> watching; // link up and a rider listed
        std::function<void(bool delayed)> showDelayed;
        std::function<void(qint64 silentMs)> reconnect;
    };

    FeedWatchdog(int silenceMs, int reconnectMs, Hooks hooks, QObject *parent = nullptr);

    // Every received line; cheap, it runs for each one.
    void LineReceived()
    {
        ++m_lines;
        if (m_delayed)
            setDelayed(false);
    }
    // The tick of CheckTimer: compares the time since the last line with the limits.
    void Check();
    bool Delayed() const { return m_delayed; }
    QTimer &CheckTimer() { return m_timer; }

private:
    void setDelayed(bool delayed);

    int m_silenceMs;
    int m_reconnectMs;
    Hooks m_hooks;
    QTimer m_timer;
    QElapsedTimer m_sinceLine; // since the last line seen by Check, or the watch began
    quint64 m_lines = 0;
    quint64 m_linesSeen = 0;
    bool m_watching = false;
    bool m_delayed = false;
};

} // namespace rt
