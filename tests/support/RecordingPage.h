#pragma once

#include "page/MapPage.h"

#include <QStringList>

namespace rt {

// Keeps every statement, answers the centre it is given; for tests of the
// callers, whose statement texts are part of the contract.
class RecordingPage : public MapPage {
public:
    void RunPageScript(const QString &statement) override;
    std::optional<PageCentre> ReadPageCentre() override;
    void FocusMap() override;

    QStringList statements;
    std::optional<PageCentre> centre;
    int focusCalls = 0;
};

} // namespace rt
