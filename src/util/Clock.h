#pragma once

#include <QDateTime>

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

} // namespace rt
