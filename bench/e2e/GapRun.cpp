#include "Modes.h"
#include "MonitorUnderLoad.h"
#include "Probes.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace rt::e2e {

int runGap(const GapOptions &o)
{
    const qint64 reports = o.rate * o.seconds;
    const std::optional<demo::Account> account = demoAccount();
    if (!account)
        return 1;
    MonitorUnderLoad monitor;
    if (!monitor.start(*account, floodOptions(o.rate, o.seconds, o.riders)))
        return 1;

    // Each tick of the 10 ms timer: the time since the last one, and what
    // the main thread worked in it, while the load run lasts.
    QElapsedTimer tick;
    qint64 tickCpuNs = 0;
    qint64 longestGapNs = 0;
    qint64 longestGapCpuNs = 0; // of the main thread, within the longest gap
    qint64 busiestGapCpuNs = 0; // the most it worked between two ticks
    qint64 longestGapEndNs = 0;
    std::vector<qint64> gaps;
    // When the refresh tick ran, to tell its pauses from the reports' own.
    std::vector<qint64> refreshAt;
    // Last, so that its connections go before what they write to.
    QObject run;
    const QElapsedTimer &clock = monitor.runClock();
    QObject::connect(&monitor.refreshTimer(), &QTimer::timeout, &run,
                     [&] { refreshAt.push_back(clock.isValid() ? clock.nsecsElapsed() : -1); });
    QObject::connect(&monitor.gapTimer(), &QTimer::timeout, &run, [&] {
        const qint64 g = tick.nsecsElapsed();
        tick.start();
        const qint64 cpu = threadCpuNs();
        const qint64 worked = cpu - tickCpuNs;
        tickCpuNs = cpu;
        if (monitor.server().sent < 0) {
            if (g > longestGapNs) {
                longestGapNs = g;
                longestGapCpuNs = worked;
                longestGapEndNs = clock.nsecsElapsed();
            }
            busiestGapCpuNs = std::max(busiestGapCpuNs, worked);
            gaps.push_back(g);
        }
    });

    if (!monitor.connectLink())
        return 1;
    tick.start();
    tickCpuNs = threadCpuNs();
    monitor.gapTimer().start();
    if (!monitor.waitLoadRunSent(o.seconds))
        return 1;
    monitor.gapTimer().stop();
    const Expected expected = replay(*account, o.riders, monitor.server().sent, false);
    const LoadRunEnd end = monitor.waitCaughtUp(expected);

    monitor.printLoadRun(reports, o.riders, o.rate, end, expected);
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] / 1e6;
    QStringList ticks;
    for (qint64 at : refreshAt)
        ticks << QString::number(at / 1e6, 'f', 0);
    std::printf("longest gap ended %.0f ms into the run, the main thread working %.1f ms of it; the most "
                "it worked between two ticks: %.1f ms; refresh ticks at %s ms\n",
                longestGapEndNs / 1e6, longestGapCpuNs / 1e6, busiestGapCpuNs / 1e6,
                qPrintable(ticks.join(QStringLiteral(", "))));
    std::printf(
        "RESULT gap longest_ms=%.1f p99_ms=%.1f busiest_cpu_ms=%.1f ticks=%zu rate=%lld complete=%d\n",
        longestGapNs / 1e6, p99, busiestGapCpuNs / 1e6, gaps.size(), static_cast<long long>(o.rate),
        end.caughtUp ? 1 : 0);
    std::fflush(stdout);
    return end.caughtUp ? 0 : 3;
}

} // namespace rt::e2e
