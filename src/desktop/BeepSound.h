#pragma once

#include "awareness/ShopAlarms.h"

namespace rt {

// The alarm sounds as the desktop's bell: one short beep for a lost link,
// two close together for riders gone stale away from the shop, so the two
// causes tell apart by ear.
class BeepSound : public AlarmSound {
public:
    void Play(AlarmCause cause) override;
};

} // namespace rt
