#pragma once

#include "page/PageCentre.h"

#include <QString>

#include <functional>
#include <optional>

namespace rt {

// The map page as the monitor sees it: statements run in the page, the centre
// read back from its first two input elements, and the keyboard focus.
// None of the operations reports an error to its caller: a page that fails
// or is not there raises nothing, so a caller needs no guard around them.
class MapPage {
public:
    virtual ~MapPage();
    virtual void RunPageScript(const QString &statement) = 0;
    // Runs getPointCenter2(); and reads the value of the first and second
    // input element; nullopt when there is no document or fewer than two.
    virtual std::optional<PageCentre> ReadPageCentre() = 0;
    virtual void FocusMap() = 0;
    // Asks the loaded page, after every statement issued before, whether it
    // defines a function of this name; answer runs later on this thread, or
    // never when the page is not there or does not answer. A page that
    // cannot be asked never answers.
    virtual void HasFunction(const QString &name, std::function<void(bool)> answer);
    // A rider's marker placed: statement is the setMarkerMan of this phone.
    // The real page holds moves back for a moment and sends each rider's
    // latest only, and none that repeats what the page shows already; every
    // other statement, read or question goes after the moves issued before
    // it. By default a statement like any other.
    virtual void MoveRider(const QString &phone, const QString &statement);
};

} // namespace rt
