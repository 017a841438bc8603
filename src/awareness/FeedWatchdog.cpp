#include "awareness/FeedWatchdog.h"

#include <algorithm>

namespace rt {

FeedWatchdog::FeedWatchdog(int silenceMs, int reconnectMs, Hooks hooks, QObject *parent)
    : QObject(parent), m_silenceMs(std::max(1, silenceMs)), m_reconnectMs(std::max(0, reconnectMs)),
      m_hooks(std::move(hooks))
{
    // A line only counts up; the time is looked at a few times within the
    // shorter limit, never per line.
    m_timer.setInterval(std::clamp(m_silenceMs / 10, 20, 1000));
    connect(&m_timer, &QTimer::timeout, this, &FeedWatchdog::Check);
    m_sinceLine.start();
}

void FeedWatchdog::setDelayed(bool delayed)
{
    m_delayed = delayed;
    if (m_hooks.showDelayed)
        m_hooks.showDelayed(delayed);
}

void FeedWatchdog::Check()
{
    const bool watching = m_hooks.watching && m_hooks.watching();
    if (!watching || !m_watching || m_lines != m_linesSeen) {
        // A silence counts from the last line, or from when the watch began.
        m_sinceLine.restart();
        m_linesSeen = m_lines;
    }
    m_watching = watching;
    if (!watching) {
        if (m_delayed)
            setDelayed(false);
        return;
    }
    const qint64 silent = m_sinceLine.elapsed();
    if (m_reconnectMs > 0 && silent >= m_reconnectMs) {
        m_sinceLine.restart();
        if (m_delayed)
            setDelayed(false);
        if (m_hooks.reconnect)
            m_hooks.reconnect(silent);
        return;
    }
    if (!m_delayed && silent >= m_silenceMs)
        setDelayed(true);
}

} // namespace rt
