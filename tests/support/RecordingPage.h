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
    // Answers at once with hasFunctions, or never when it is unset.
    void HasFunction(const QString &name, std::function<void(bool)> answer) override;

    QStringList statements;
    std::optional<PageCentre> centre;
    int focusCalls = 0;
    std::optional<bool> hasFunctions;
    QStringList asked;
};

} // namespace rt
