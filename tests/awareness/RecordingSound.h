#pragma once

#include "awareness/ShopAlarms.h"

#include <QList>

namespace rt::test {

// The alarms' loudspeaker, kept: every cause played, in order.
class RecordingSound : public AlarmSound {
public:
    void Play(AlarmCause cause) override { played << cause; }
    QList<AlarmCause> played;
};

} // namespace rt::test
