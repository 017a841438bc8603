/*
 * The base clock reads the local date-time and derives epoch milliseconds from it. The system
 * clock reads the epoch directly. SecondStamp formats the local time only when the whole second
 * changes.
 */
#include "util/Clock.h"

#include "util/GlobalModule.h"

namespace rt {

Clock::~Clock() = default;

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

qint64 Clock::epochMs() const { return now().toMSecsSinceEpoch(); }

namespace {
class SystemClock : public Clock {
public:
    qint64 epochMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
} // namespace

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

const QString &SecondStamp::text()
{
    const qint64 ms = m_clock.epochMs();
    m_ms = ms;
    // This is a floor division, so times before the epoch fall into the right second: ms -1 gives
    // (-1 - 999) / 1000 = -1, not 0.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != m_second) {
        m_text = DateTimeText(m_clock.now());
        m_second = second;
    }
    return m_text;
}

} // namespace rt
