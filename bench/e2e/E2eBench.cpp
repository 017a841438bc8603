// The monitor as it runs (main window, data module, tracking link, the real
// map page in QtWebEngine, offscreen) against the demo server's load run.
// Each run starts a fresh demo server and a fresh monitor (MonitorUnderLoad);
// the modes and their defaults are in Modes.h:
//
//   bench_e2e throughput [rate] [seconds] [riders]   150000/s for 4 s, 1000 riders
//   bench_e2e gap [rate] [seconds] [riders]          5000/s for 10 s, 1000 riders
//   bench_e2e memory [reports] [rate] [riders]       1,000,000 at 25,000/s, 1000 riders
//   bench_e2e delay [rate] [seconds] [riders]        1000/s for 10 s, 1000 riders
//
// A figure left out, or not above 0, takes its default. Every run checks
// that the page ends with the last position of every rider, as the server's
// own simulation replayed here says, and prints a last line
// "RESULT <mode> key=value ...".

#include "Modes.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

using namespace rt::e2e;

namespace {

// Figure i of the arguments into field, when it is given and above 0.
template <typename T> void take(const QStringList &args, int i, T &field)
{
    if (const qint64 v = args.value(i).toLongLong(); v > 0)
        field = T(v);
}

} // namespace

int main(int argc, char **argv)
{
    // Headless and, as root, without the engine's sandbox: HeadlessEnv.cpp.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == u"throughput") {
        ThroughputOptions o;
        take(args, 1, o.rate);
        take(args, 2, o.seconds);
        take(args, 3, o.riders);
        return runThroughput(o);
    }
    if (mode == u"gap") {
        GapOptions o;
        take(args, 1, o.rate);
        take(args, 2, o.seconds);
        take(args, 3, o.riders);
        return runGap(o);
    }
    if (mode == u"memory") {
        MemoryOptions o;
        take(args, 1, o.reports);
        take(args, 2, o.rate);
        take(args, 3, o.riders);
        return runMemory(o);
    }
    if (mode == u"delay") {
        DelayOptions o;
        take(args, 1, o.rate);
        take(args, 2, o.seconds);
        take(args, 3, o.riders);
        return runDelay(o);
    }
    std::fprintf(stderr, "usage: bench_e2e throughput [rate] [seconds] [riders]\n"
                         "       bench_e2e gap [rate] [seconds] [riders]\n"
                         "       bench_e2e delay [rate] [seconds] [riders]\n"
                         "       bench_e2e memory [reports] [rate] [riders]\n");
    return 2;
}
