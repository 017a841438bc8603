#pragma once

// What the fault tests share: a tracking link on a real store whose page
// seam only counts (a flood of millions of reports must not be kept), the
// resident size of this process, and child processes that can be killed.

#include "link/ManLink.h"
#include "page/MapPage.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QTimer>

#include <functional>

#include <sys/types.h>

namespace rt::test {

inline QString u8(const char *s) { return QString::fromUtf8(s); }

// Resident size of this process in bytes, from /proc/self/statm.
qint64 residentBytes();
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
// Under AddressSanitizer the shadow memory and the quarantine of freed blocks
// make the resident size say nothing of what the link itself holds.
inline constexpr bool kResidentSizeMeasures = !kUnderAddressSanitizer;

// The page seam of a link that may see millions of reports: it keeps the
// count of marker moves and the last statement of each staff phone.
class CountingPage : public MapPage {
public:
    void RunPageScript(const QString &statement) override;
    std::optional<PageCentre> ReadPageCentre() override
    {
        return PageCentre{QStringLiteral("1"), QStringLiteral("2")};
    }
    void FocusMap() override {}

    // Called with each statement, for checks of the order.
    std::function<void(const QString &)> onStatement;
    qint64 markerMoves = 0;
    QStringList other;
};

// A signed-in tracking link on a real store in a temporary program folder.
struct FaultLink : StoreFixture {
    explicit FaultLink(const Clock &clock);

    DiagnosticLog log{folder.path(), systemClock()};
    Runners runners{log};
    CountingPage page;
    Session session;
    QTimer refresh;
    ManLink link;

    // OFFICEMAN as phone -> "name/X/Y/state".
    QHash<QString, QString> rows();
};

// A child process made by fork() that runs body and leaves with _exit(), so
// that nothing of the test program (its files, its exit handlers) runs twice.
pid_t forkChild(const std::function<int()> &body);
// Waits for the child; its exit status as waitpid reports it.
int waitChild(pid_t pid);

} // namespace rt::test
