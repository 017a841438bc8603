/*
 * Samples resident size every 50 ms while a load run streams in. Reports taken are judged by the
 * bytes the link has read from its socket, compared against the byte offsets that replay works out
 * for the server's stream. The size at the first sample past report 100,000 is compared with the
 * size at the end. The helpers' resident size is read once at that mark and once at the end.
 */
#include "Modes.h"
#include "MonitorUnderLoad.h"
#include "Probes.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace rt::e2e {

int runMemory(const MemoryOptions &o)
{
    // The run lasts at least 1 s: 1,000,000 / 25,000 gives 40 s, while 10,000 at 25,000/s gives 1
    // s, i.e. 25,000 reports.
    const qint64 seconds = std::max<qint64>(1, o.reports / o.rate);
    const qint64 reports = o.rate * seconds;
    const std::optional<demo::Account> account = demoAccount();
    if (!account)
        return 1;
    // The byte stream is worked out before the run.
    const Expected expected = replay(*account, o.riders, reports, true);
    MonitorUnderLoad monitor;
    if (!monitor.start(*account, floodOptions(o.rate, seconds, o.riders)))
        return 1;

    // Resident size against the reports taken, every 50 ms.
    struct Sample {
        qint64 bytes, kib;
    };
    std::vector<Sample> samples;
    // This is the end offset of report 100,000, or of the last report when fewer are sent.
    const qint64 mark = expected.endOfReport[size_t(std::min<qint64>(100000, reports) - 1)]; // report 100,000
    // A value of -1 means not yet read; it is filled once, by the first sample at or past the
    // mark.
    qint64 helpersAtMark = -1;
    QTimer sampler;
    sampler.setInterval(50);
    // Last, so that its connections go before what they write to.
    QObject run;
    QObject::connect(&sampler, &QTimer::timeout, &run, [&] {
        samples.push_back({consumedBytes(monitor.linkSocket()), residentKiB()});
        if (helpersAtMark < 0 && samples.back().bytes >= mark)
            helpersAtMark = childrenResidentKiB();
    });

    if (!monitor.connectLink())
        return 1;
    sampler.start();
    if (!monitor.waitLoadRunSent(seconds))
        return 1;
    // The sampler keeps running until the page has caught up, so the samples cover the monitor's
    // reading after the server is done.
    const LoadRunEnd end = monitor.waitCaughtUp(expected);
    sampler.stop();
    const qint64 residentEnd = residentKiB();
    const qint64 helpersEnd = childrenResidentKiB();

    monitor.printLoadRun(reports, o.riders, o.rate, end, expected);
    // The first sample at or past report 100,000, and the end.
    qint64 residentAtMark = -1;
    // residentAtMark stays -1 if no sample reached the mark.
    for (const Sample &s : samples)
        if (s.bytes >= mark) {
            residentAtMark = s.kib;
            break;
        }
    // The printed report count is the server's own count of reports sent.
    std::printf("RESULT memory rss_100k_kib=%lld rss_end_kib=%lld growth_kib=%lld helpers_100k_kib=%lld "
                "helpers_end_kib=%lld reports=%lld complete=%d\n",
                static_cast<long long>(residentAtMark), static_cast<long long>(residentEnd),
                static_cast<long long>(residentEnd - residentAtMark), static_cast<long long>(helpersAtMark),
                static_cast<long long>(helpersEnd), static_cast<long long>(monitor.server().sent),
                end.caughtUp ? 1 : 0);
    std::fflush(stdout);
    return end.caughtUp ? 0 : 3;
}

} // namespace rt::e2e
