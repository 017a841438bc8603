#pragma once

#include <QtGlobal>

namespace rt::e2e {

// Each mode starts a fresh demo server and a fresh monitor (MonitorUnderLoad),
// checks that the page ends with the last position of every rider, prints a
// last line "RESULT <mode> key=value ..." and returns 0, or 3 when the page
// did not catch up (1: the run could not be set up).

// bench_e2e throughput [rate] [seconds] [riders]
// The server asks for more reports than the monitor can take (it never
// buffers more than 1 MiB ahead), so the time from the connection to the
// moment the page shows every rider's last position gives the monitor's
// rate. The defaults ask more than the monitor takes here, so the figure is
// its own.
struct ThroughputOptions {
    qint64 rate = 150000;
    qint64 seconds = 4;
    int riders = 1000;
};
int runThroughput(const ThroughputOptions &options);

// bench_e2e gap [rate] [seconds] [riders]
// While the reports come at rate, the longest gap between ticks of a 10 ms
// timer of the monitor.
struct GapOptions {
    qint64 rate = 5000;
    qint64 seconds = 10;
    int riders = 1000;
};
int runGap(const GapOptions &options);

// bench_e2e memory [reports] [rate] [riders]
// Resident size of the monitor after the first 100,000 reports and after
// all of them, the same riders throughout. Reports are counted by the bytes
// the link has taken from its socket, against the byte stream the server
// sends. The reports are rounded down to whole seconds at rate.
struct MemoryOptions {
    qint64 reports = 1000000;
    qint64 rate = 25000;
    int riders = 1000;
};
int runMemory(const MemoryOptions &options);

// bench_e2e delay [rate] [seconds] [riders]
// The delay from a report written on the socket to the page's call of
// setMarkerMan for it, as percentiles (p50, p99, max), with reports evenly
// spread at rate, once every rider has its marker on the page. The
// tracking server is the demo's paced sender on a thread of this program,
// writing each report at its own moment, so a busy monitor cannot hold the
// sender back (the demo server still serves the page); the page notes when
// each call comes, and its clock is set against ours by the quickest of
// several round trips.
struct DelayOptions {
    qint64 rate = 1000;
    qint64 seconds = 10;
    int riders = 1000;
};
int runDelay(const DelayOptions &options);

} // namespace rt::e2e
