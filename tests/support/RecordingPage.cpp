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

} // namespace rt
