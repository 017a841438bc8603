#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace rt::demo {

// A tracking server for timing a monitor, on a thread of its own. It
// accepts one monitor on 127.0.0.1, answers its greeting with the line it
// was given, whatever the member, and then writes what it is handed, in
// turn: bytes at once, or lines each at its own moment, noting when each
// write began. A TrackSession shares its event loop with all else that runs
// there and batches its load run as the monitor reads; here neither a busy
// event loop nor a monitor slow to read can move a line's moment, so a
// delay measured from it is the monitor's own.
class PacedSender {
public:
    // greetingAnswer: the whole line, LF included.
    explicit PacedSender(QByteArray greetingAnswer);
    // Stops at once, in the middle of a paced run too, and closes the link.
    ~PacedSender();
    PacedSender(const PacedSender &) = delete;
    PacedSender &operator=(const PacedSender &) = delete;

    // The free port it listens on; 0 when it could not listen.
    quint16 port() const { return m_port; }
    // The thread starts and waits for the monitor and its greeting.
    void start();
    bool greeted() const { return m_greeted; }

    // Handed over here, written by the thread in turn once the greeting is
    // answered. The bytes go at once.
    void send(QByteArray bytes);
    // Line k goes at the first moment plus k / perSecond; the first moment is
    // 10 ms after the thread takes the lines up.
    void sendPaced(std::vector<QByteArray> lines, qint64 perSecond);
    // Everything handed over is written (or failed: a monitor that went away
    // does not stop the run).
    bool idle() const;
    // When the write of each line of the last paced run began, in ns of
    // CLOCK_MONOTONIC; empty until that run is over.
    std::vector<qint64> writtenNs() const;

    static qint64 MonotonicNs();

private:
    struct Job {
        QByteArray bytes;
        std::vector<QByteArray> lines;
        qint64 perSecond = 0; // 0: bytes, at once
    };

    void serve();
    bool readGreeting();
    void writePaced(const Job &job);
    void writeAll(const QByteArray &bytes);

    const QByteArray m_greetingAnswer;
    int m_listen = -1;
    std::atomic<int> m_peer{-1};
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_greeted{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    std::vector<qint64> m_written;
};

} // namespace rt::demo
