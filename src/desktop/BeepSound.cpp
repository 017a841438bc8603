/*
 * Beeps once now and, for riders stale outside, a second time 250 ms later.
 */
#include "desktop/BeepSound.h"

#include <QApplication>
#include <QTimer>

namespace rt {

void BeepSound::Play(AlarmCause cause)
{
    QApplication::beep();
    if (cause == AlarmCause::StaleOutside)
        QTimer::singleShot(250, qApp, [] { QApplication::beep(); });
}

} // namespace rt
