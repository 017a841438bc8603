/*
 * Linux-specific probes for the end-to-end bench that read /proc, socket state and the map page's
 * clock. waitFor turns the event loop until a condition holds, and pageClockOffsetMs uses it to
 * collect answers that the page delivers asynchronously.
 */
#include "Probes.h"

#include "PacedSender.h"

#include "support/PageAnswer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QWebEnginePage>

#include <ctime>
#include <memory>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rt::e2e {

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // Each pass handles pending events for at most 5 ms and then checks done() again; when
        // nothing is pending, the loop spins.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

qint64 residentKiB(const QString &statm)
{
    QFile f(statm);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second statm field is resident pages, scaled to KiB by the page size: for example, 1000
    // pages of 4096 bytes give 4000 KiB.
    return parts.size() > 1 ? parts[1].toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

qint64 childrenResidentKiB()
{
    qint64 sum = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        // The command name in parentheses may contain spaces, so the fields are cut after the last
        // ')': past ") ", field 0 is the state and field 1 is the parent pid, so only direct
        // children are summed.
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> f = s.mid(close + 2).split(' ');
        if (f.size() > 1 && f[1] == self.toLatin1()) {
            const qint64 kib = residentKiB(QStringLiteral("/proc/") + pid + QStringLiteral("/statm"));
            if (kib > 0)
                sum += kib;
        }
    }
    return sum;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 consumedBytes(QTcpSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return -1;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return -1;
    int unread = 0;
    ::ioctl(int(fd), FIONREAD, &unread);
    // Received bytes less those still queued in the kernel and those Qt buffered but has not
    // handed out: 10,000 received, 1,000 queued and 500 buffered give 8,500.
    return qint64(info.tcpi_bytes_received) - unread - socket.bytesAvailable();
}

QVariant pageValue(QWebEnginePage *page, const QString &script)
{
    return test::PageAnswer(*page, script, 30000).value_or(QVariant());
}

double pageClockOffsetMs(QWebEnginePage *page, double *roundTripMs)
{
    double best = 1e18;
    double offset = 0;
    for (int i = 0; i < 40; ++i) {
        // The answer may come after we gave up on it: the callback owns
        // what it writes.
        struct Answer {
            qint64 at = 0;
            double js = -1;
        };
        const auto answer = std::make_shared<Answer>();
        const qint64 t0 = demo::PacedSender::MonotonicNs();
        page->runJavaScript(QStringLiteral("performance.now()"), 0, [answer](const QVariant &v) {
            answer->at = demo::PacedSender::MonotonicNs();
            answer->js = v.toDouble();
        });
        // A try that times out is skipped; if all 40 do, roundTripMs is left at 1e18 and the
        // offset at 0.
        if (!waitFor([&] { return answer->js >= 0; }, 5000))
            continue;
        const double rtt = double(answer->at - t0) / 1e6;
        if (rtt < best) {
            best = rtt;
            // performance.now() is taken to have been read midway between sending and answering:
            // with t0 at 100 ms, the answer at 102 ms and js 5000, the offset is 5000 − 101 =
            // 4899.
            offset = answer->js - double(t0 + answer->at) / 2e6;
        }
    }
    *roundTripMs = best;
    return offset;
}

} // namespace rt::e2e
