#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace rt {

struct PageCentre {
    QString x;
    QString y;
};

// The map page as the monitor sees it: statements run in the page, the centre
// read back from its first two input elements, and the keyboard focus.
// None of the operations reports an error to its caller.
class MapPage {
public:
    virtual ~MapPage();
    virtual void RunPageScript(const QString &statement) = 0;
    // Runs getPointCenter2(); and reads the value of the first and second
    // input element; nullopt when there is no document or fewer than two.
    virtual std::optional<PageCentre> ReadPageCentre() = 0;
    virtual void FocusMap() = 0;
};

// Keeps every statement, answers the centre it is given; for tests of the
// callers, whose statement texts are part of the contract.
class RecordingPage : public MapPage {
public:
    void RunPageScript(const QString &statement) override { statements << statement; }
    std::optional<PageCentre> ReadPageCentre() override
    {
        statements << QStringLiteral("getPointCenter2();");
        return centre;
    }
    void FocusMap() override { ++focusCalls; }

    QStringList statements;
    std::optional<PageCentre> centre;
    int focusCalls = 0;
};

} // namespace rt
