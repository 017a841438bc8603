/*
 * Records page calls instead of running them; ReadPageCentre also logs the centre-reading script,
 * so tests see it among the statements, in order.
 */
#include "support/RecordingPage.h"

#include "page/PageScript.h"

namespace rt {

void RecordingPage::RunPageScript(const QString &statement) { statements << statement; }

std::optional<PageCentre> RecordingPage::ReadPageCentre()
{
    statements << PageScript::getPointCenter2();
    return centre;
}

void RecordingPage::FocusMap() { ++focusCalls; }

void RecordingPage::HasFunction(const QString &name, std::function<void(bool)> answer)
{
    asked << name;
    if (hasFunctions)
        answer(*hasFunctions);
}

} // namespace rt
