#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class QTcpSocket;
class QWebEnginePage;

namespace rt::e2e {

// Turns the event loop until done() or ms pass; false when they passed.
bool waitFor(const std::function<bool()> &done, int ms);

// Resident size of this process (or of the one whose statm file is given).
qint64 residentKiB(const QString &statm = QStringLiteral("/proc/self/statm"));
// The browser's helper processes (renderer, GPU, zygote), for the record.
qint64 childrenResidentKiB();
// CPU time of the calling thread.
qint64 threadCpuNs();
// Bytes the monitor has taken out of its socket so far; -1 without one.
qint64 consumedBytes(QTcpSocket &socket);

// Runs script in the page and waits up to 30 s for its result.
QVariant pageValue(QWebEnginePage *page, const QString &script);
// The page's performance.now() less CLOCK_MONOTONIC, in ms: from the
// quickest of several round trips, off by at most half of it.
double pageClockOffsetMs(QWebEnginePage *page, double *roundTripMs);

} // namespace rt::e2e
