/*
 * Runs one throughput measurement: it floods the monitor from the demo server, waits for it to
 * catch up, and prints a RESULT line.
 */
#include "Modes.h"
#include "MonitorUnderLoad.h"

#include <cstdio>

namespace rt::e2e {

int runThroughput(const ThroughputOptions &o)
{
    const qint64 reports = o.rate * o.seconds;
    const std::optional<demo::Account> account = demoAccount();
    if (!account)
        return 1;
    MonitorUnderLoad monitor;
    if (!monitor.start(*account, floodOptions(o.rate, o.seconds, o.riders)))
        return 1;
    if (!monitor.connectLink() || !monitor.waitLoadRunSent(o.seconds))
        return 1;
    const qint64 sent = monitor.server().sent;
    // Expected is built from the reports the server actually sent, not from rate × seconds.
    const Expected expected = replay(*account, o.riders, sent, false);
    const LoadRunEnd end = monitor.waitCaughtUp(expected);

    monitor.printLoadRun(reports, o.riders, o.rate, end, expected);
    // The rate divides by the time from the connection until the monitor caught up or gave up.
    std::printf("RESULT throughput reports_per_s=%.0f reports=%lld seconds=%.3f complete=%d\n",
                double(sent) / end.seconds, static_cast<long long>(sent), end.seconds, end.caughtUp ? 1 : 0);
    std::fflush(stdout);
    // Exit code 1 means setup failed; 3 means the monitor never caught up.
    return end.caughtUp ? 0 : 3;
}

} // namespace rt::e2e
