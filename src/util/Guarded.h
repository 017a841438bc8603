#pragma once

#include <QtGlobal>

#include <exception>
#include <utility>

namespace rt {

// How many errors RunGuarded has let go in this run, in every thread. Each is
// also written to the debug output under the category "ridertrak.guarded"
// (QT_LOGGING_RULES="ridertrak.guarded.debug=true" shows them).
quint64 GuardedErrorCount();

namespace detail {
void NoteGuardedError(const char *where, const char *what) noexcept;
} // namespace detail

// Runs step for a caller that must go on whatever the step raises: a map
// script on a page that is not there, a row that cannot be written while
// the window closes. The error is counted and noted, never passed on.
// Returns whether the step ran to its end.
template <typename Step> bool RunGuarded(const char *where, Step &&step) noexcept
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const std::exception &e) {
        detail::NoteGuardedError(where, e.what());
    } catch (...) {
        detail::NoteGuardedError(where, nullptr);
    }
    return false;
}

} // namespace rt
