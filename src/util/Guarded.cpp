/*
 * Keeps one count, shared by all threads, of the errors RunGuarded swallowed, raised by a relaxed
 * atomic add, and logs each one at debug level.
 */
#include "util/Guarded.h"

#include <QLoggingCategory>

#include <atomic>

namespace rt {

namespace {
Q_LOGGING_CATEGORY(lcGuarded, "ridertrak.guarded", QtWarningMsg)
std::atomic<quint64> g_guardedErrors{0};
} // namespace

quint64 GuardedErrorCount() { return g_guardedErrors.load(std::memory_order_relaxed); }

namespace detail {
void NoteGuardedError(const char *where, const char *what) noexcept
{
    g_guardedErrors.fetch_add(1, std::memory_order_relaxed);
    // A null what comes from the catch-all branch, for an error that is not a std::exception.
    qCDebug(lcGuarded, "%s: %s", where, what ? what : "an error of no known type");
}
} // namespace detail

} // namespace rt
