#include "util/Clock.h"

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

} // namespace rt
