/*
 * Serves one loopback connection from a thread of its own. The constructor binds and listens, and
 * start launches serve, which accepts one peer, waits for its first line, answers it and then
 * writes the queued jobs in order. send and sendPaced queue jobs under m_mutex and wake the thread
 * through m_wake; idle and writtenNs read the shared state under the same mutex. The destructor
 * sets m_stop and shuts the sockets down so that blocking calls in serve return.
 */
#include "PacedSender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rt::demo {

PacedSender::PacedSender(QByteArray greetingAnswer) : m_greetingAnswer(std::move(greetingAnswer))
{
    // sin_port stays 0, so bind takes a free port, which getsockname then reads back. On any
    // failure m_port stays 0, and start then does nothing.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
}

PacedSender::~PacedSender()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex so the thread cannot miss it between checking its wait predicate and
        // going to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    // Wakes the thread out of its accept, its read of the greeting or a
    // write the monitor does not take.
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    if (const int peer = m_peer; peer >= 0)
        ::shutdown(peer, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, so the thread never uses a descriptor that was closed underneath
    // it.
    if (const int peer = m_peer; peer >= 0)
        ::close(peer);
    if (m_listen >= 0)
        ::close(m_listen);
}

qint64 PacedSender::MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void PacedSender::start()
{
    // At most one thread, and only when listening.
    if (m_port != 0 && !m_thread.joinable())
        m_thread = std::thread([this] { serve(); });
}

void PacedSender::send(QByteArray bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(bytes), {}, 0});
    }
    m_wake.notify_all();
}

void PacedSender::sendPaced(std::vector<QByteArray> lines, qint64 perSecond)
{
    {
        const std::lock_guard lock(m_mutex);
        // perSecond is at least 1, so a paced job is never mistaken for a plain bytes job.
        m_jobs.push_back(Job{{}, std::move(lines), std::max<qint64>(1, perSecond)});
    }
    m_wake.notify_all();
}

bool PacedSender::idle() const
{
    const std::lock_guard lock(m_mutex);
    // m_busy covers a job that has been taken off the queue but is still being written.
    return m_jobs.empty() && !m_busy;
}

std::vector<qint64> PacedSender::writtenNs() const
{
    const std::lock_guard lock(m_mutex);
    return m_written;
}

void PacedSender::writeAll(const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        // MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE. On an error, or when
        // send returns 0, the rest of the bytes is dropped.
        const ssize_t n = ::send(m_peer, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += n;
    }
}

bool PacedSender::readGreeting()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(m_peer, buf, sizeof buf, 0);
        if (n <= 0 || m_stop)
            return false;
        // Any CR or LF ends the greeting; bytes after it in the same read are discarded.
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == '\n' || buf[i] == '\r')
                return true;
    }
}

void PacedSender::serve()
{
    const int peer = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return;
    // Stored before the stop check, so a destructor running now can shut this socket down.
    m_peer = peer;
    if (m_stop)
        return;
    // Each line leaves at once, as a tracking server would send it; the
    // sender's own batching is not the monitor's delay.
    const int one = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!readGreeting())
        return;
    writeAll(m_greetingAnswer);
    m_greeted = true;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        // The job is written outside the lock, so send and idle never wait on a write.
        if (job.perSecond > 0)
            writePaced(job);
        else
            writeAll(job.bytes);
        const std::lock_guard lock(m_mutex);
        m_busy = false;
    }
}

void PacedSender::writePaced(const Job &job)
{
    // -1 remains for any line not reached before a stop.
    std::vector<qint64> written(job.lines.size(), -1);
    // Each moment is reckoned from the first moment, not from the last write, so a late line does
    // not delay the lines after it. At 4 lines a second, lines go at 10, 260 and 510 ms.
    const qint64 firstNs = MonotonicNs() + 10000000;
    for (size_t k = 0; k < job.lines.size() && !m_stop; ++k) {
        const qint64 due = firstNs + qint64(k) * 1000000000 / job.perSecond;
        const timespec at{time_t(due / 1000000000), long(due % 1000000000)};
        // TIMER_ABSTIME sleeps until the moment itself, and a signal only restarts the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        written[k] = MonotonicNs();
        writeAll(job.lines[k]);
    }
    const std::lock_guard lock(m_mutex);
    // Replaced only when the run ends, whether it finished or was stopped.
    m_written = std::move(written);
}

} // namespace rt::demo
