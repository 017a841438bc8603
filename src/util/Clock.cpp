#include "util/Clock.h"

namespace rt {

Clock::~Clock() = default;

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

Clock &systemClock()
{
    static Clock clock;
    return clock;
}

} // namespace rt
