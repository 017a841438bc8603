/*
 * Turns off the browser engine's info log category before startup.
 */
#include "app/QuietStart.h"

#include <QLoggingCategory>

namespace rt {

void QuietEngineNotes()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

} // namespace rt
