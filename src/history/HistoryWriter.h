#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rt {

class HistoryFile;

// One thing to keep, as the user-interface thread hands it over: fixed size
// and without a text, so that handing it over costs a few stores.
struct HistoryEntry {
    enum Kind : qint32 { Position = 0, Event = 1 };
    qint64 ms = 0; // since the epoch
    qint32 kind = Position;
    qint32 rider = 0; // Position: the rider's number given by RiderName
    qint32 x = 0;
    qint32 y = 0;
    qint32 value = 0; // Position: state; Event: the LinkEvent
};

// A rider's phone and name for its number; handed over when the rider is
// first seen and when its name changes.
struct RiderName {
    qint32 rider;
    QString phone;
    QString name;
};

// What the writer tells the monitor, once for each change: a line for
// RIDERTRAK.LOG and, for the operator, a status-bar text (empty: none).
struct HistoryNotice {
    QString log;
    QString status;
};

// The writer of the history: a thread of its own with its own connection
// to the day's file, fed through a bounded queue, so that the user-interface
// thread never waits on the disk. It commits what came in about once a
// second: a kill loses that second at most. A full or failing disk keeps
// what waits in memory, as far as the queue's bound, and writes it once it
// can; nothing else stops.
class HistoryWriter {
public:
    struct Options {
        QString folder;            // the history folder
        int keepDays = 31;         // days kept, today included
        int commitMs = 1000;       // the most time one transaction holds
        int foldMs = 10 * 60'000;  // how often, in report time, the journal goes into positions
        bool direct = false;       // no journal: each commit straight into positions (for measuring)
        size_t capacity = 1 << 17; // entries waiting at most (4 MiB), rounded up to a power of two
        // Called on the writer's thread; the monitor passes it on to its own.
        std::function<void(const HistoryNotice &)> notify;
    };

    explicit HistoryWriter(Options options);
    // Writes what waits, folds the journal and closes the file.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter &) = delete;
    HistoryWriter &operator=(const HistoryWriter &) = delete;

    // From one thread only, the user-interface thread: a ring that the
    // writer empties, so that the caller never waits, not even for a lock.
    // A full ring drops the entry.
    void push(const HistoryEntry &entry)
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tailSeen >= m_capacity) {
            m_tailSeen = m_tail.load(std::memory_order_acquire);
            if (head - m_tailSeen >= m_capacity) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
        m_ring[head & (m_capacity - 1)] = entry;
        m_head.store(head + 1, std::memory_order_release);
    }
    void pushRider(RiderName rider);
    // Runs job on the writer's thread after what was pushed before it.
    void post(std::function<void()> job);
    // Blocks until everything pushed before is committed (or failed):
    // for tests, measurements and the end of a run, never for the monitor's
    // own work.
    void flush();

    // Deletes the day files (and damaged copies) older than keepDays before
    // today; keepDays 0 deletes them all. The names of those deleted.
    static QStringList prune(const QString &folder, QDate today, int keepDays);

    // Counters for tests and measurements (writer's thread; read after flush()).
    struct Counters {
        qint64 written = 0;
        qint64 dropped = 0;
        qint64 commits = 0;
        qint64 folds = 0;
    };
    Counters counters() const;

private:
    struct Failure;
    void run();
    // Writes pending in transactions of one day each; false when the disk
    // or the file refused, with what stays pending.
    bool writePending();
    bool openDay(QDate day);
    void closeDay();
    bool fold();
    static constexpr qint64 UnknownRider = -1;
    static constexpr qint64 RiderFailed = -2;
    // The rider's id in the open file, named there at its first position.
    qint64 fileRider(qint32 rider);
    void failed(const QString &what);
    void notify(const QString &log, const QString &status = QString());
    QDate dayOf(qint64 ms);

    Options m_opt;
    const size_t m_capacity; // a power of two

    // The ring: entries [tail, head) wait. The pushing thread alone moves
    // head, the writer alone tail.
    std::unique_ptr<HistoryEntry[]> m_ring;
    alignas(64) std::atomic<size_t> m_head{0};
    size_t m_tailSeen = 0; // the pushing thread's last look at tail
    alignas(64) std::atomic<size_t> m_tail{0};
    std::atomic<qint64> m_dropped{0};

    // Rare things, under m_mutex: names, jobs, the stop.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<RiderName> m_riderQueue;
    std::vector<std::function<void()>> m_jobs;
    bool m_stopping = false;

    // The writer's own.
    std::vector<HistoryEntry> m_pending;
    std::vector<RiderName> m_riders; // by rider number
    std::vector<qint64> m_fileRider; // rider number -> id in the open file, -1 unknown
    std::unique_ptr<HistoryFile> m_file;
    struct Statements;
    std::unique_ptr<Statements> m_st;
    QDate m_day;
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
    qint64 m_lastFold = 0;    // the report time of the last fold (0: none yet in this file)
    qint64 m_lastWritten = 0; // the latest report time committed
    QDate m_prunedFor;
    bool m_failing = false;
    qint64 m_failingSince = 0;
    qint64 m_overflow = 0; // dropped while the disk refused
    qint64 m_droppedTold = 0;
    mutable std::mutex m_countersMutex;
    Counters m_counters;

    std::thread m_thread; // last: starts when the rest is made
};

} // namespace rt
