#pragma once

#include <QDateTime>
#include <QString>

#include <limits>

namespace rt {

// Source of the local time for time stamps; tests set a fixed one.
class Clock {
public:
    virtual ~Clock();
    virtual QDateTime now() const;
    // Milliseconds since the epoch, for ages and silences. The system clock
    // answers without the time zone look-up that now() costs.
    virtual qint64 epochMs() const;
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(QDateTime at) { m_at = std::move(at); }

private:
    QDateTime m_at;
};

Clock &systemClock();

// The local time of a clock as "YYYY-MM-DD HH:NN:SS", worked out again only
// when the clock has moved to another second: the conversion to local time
// reads the zone rules, which costs more than storing a report.
class SecondStamp {
public:
    explicit SecondStamp(const Clock &clock) : m_clock(clock) {}
    const QString &text();
    // The milliseconds since the epoch that the last text() read.
    qint64 ms() const { return m_ms; }

private:
    const Clock &m_clock;
    qint64 m_ms = 0;
    qint64 m_second = std::numeric_limits<qint64>::min();
    QString m_text;
};

} // namespace rt
