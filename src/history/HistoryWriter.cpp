/*
 * A single background thread owns the open day file and writes the history into it. Each pass it
 * wakes after commitMs, or sooner when a job is posted or it is stopped. It takes the queued rider
 * names, copies the ring entries between m_tail and the acquired m_head into m_pending, and
 * writePending commits them in one transaction per day, opening each day's file as reports cross
 * midnight. Positions go to journal, or straight to positions when direct is set, and fold moves
 * them over once the reports span foldMs. Failures and drops are told once through notify, and
 * counters are shared under m_countersMutex.
 */
#include "history/HistoryWriter.h"

#include "history/DayRecord.h"
#include "history/History.h"
#include "history/HistoryFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <future>

namespace rt {

namespace {

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

struct HistoryWriter::Statements {
    // The rider upsert gives back the id both for a new phone and for a known one whose name it
    // updates, so one step always yields the rider's id in this file.
    explicit Statements(sqlite3 *db)
        : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"),
          journal(db, "INSERT INTO journal(rider, t, x, y, state) VALUES (?1, ?2, ?3, ?4, ?5)"),
          direct(db, "INSERT OR REPLACE INTO positions(rider, t, x, y, state) VALUES (?1, ?2, ?3, ?4, ?5)"),
          event(db, "INSERT INTO events(t, kind, x, y) VALUES (?1, ?2, ?3, ?4)"),
          rider(db, "INSERT INTO riders(phone, name) VALUES (?1, ?2) "
                    "ON CONFLICT(phone) DO UPDATE SET name = excluded.name RETURNING id")
    {
    }
    bool ok() const
    {
        return begin.ok() && commit.ok() && journal.ok() && direct.ok() && event.ok() && rider.ok();
    }
    HistoryStatement begin, commit, journal, direct, event, rider;
};

// The capacity is rounded up to a power of two, at least 2, so that run can wrap ring indices with
// a mask: a capacity of 1000 becomes 1024, and index 1030 lands on slot 1030 & 1023 = 6.
HistoryWriter::HistoryWriter(Options options)
    : m_opt(std::move(options)), m_capacity(std::bit_ceil(std::max<size_t>(m_opt.capacity, 2))),
      m_ring(new HistoryEntry[m_capacity]), m_thread([this] { run(); })
{
}

HistoryWriter::~HistoryWriter()
{
    {
        // m_stopping is set under the mutex, so run's wait predicate cannot miss it; the final
        // pass still writes what waits and closes the day before join returns.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryWriter::pushRider(RiderName rider)
{
    // Names wake nothing; they are picked up on the next pass, before that pass copies positions.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_riderQueue.push_back(std::move(rider));
}

void HistoryWriter::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void HistoryWriter::flush()
{
    std::promise<void> done;
    std::future<void> wait = done.get_future();
    // Jobs run at the end of a pass, after its writes, so when this returns everything pushed
    // before the call has been written or is held in m_pending. Called on the writer thread
    // itself, it would wait for ever.
    post([&done] { done.set_value(); });
    wait.wait();
}

HistoryWriter::Counters HistoryWriter::counters() const
{
    std::lock_guard<std::mutex> lock(m_countersMutex);
    return m_counters;
}

QStringList HistoryWriter::prune(const QString &folder, QDate today, int keepDays)
{
    QStringList removed;
    // With keepDays 3 and day D, oldestKept is D-2, so D, D-1 and D-2 stay; with keepDays 0 or
    // less, every file with a day in its name goes.
    const QDate oldestKept = today.addDays(-(qMax(keepDays, 0) - 1));
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        // A file's journal and index go with it.
        QString base = name;
        for (const char *suffix : {"-wal", "-shm"})
            if (base.endsWith(QLatin1StringView(suffix)))
                base.chop(4);
        const std::optional<QDate> day = HistoryFile::dayOfFileName(base);
        if (!day || (keepDays > 0 && *day >= oldestKept))
            continue;
        if (QFile::remove(dir.filePath(name)))
            removed << name;
    }
    return removed;
}

void HistoryWriter::notify(const QString &log, const QString &status)
{
    if (m_opt.notify)
        m_opt.notify(HistoryNotice{log, status});
}

QDate HistoryWriter::dayOf(qint64 ms)
{
    // Times inside the open day skip the local-date conversion, which is done for every report
    // that falls outside it.
    if (ms >= m_dayStart && ms < m_dayEnd && m_day.isValid())
        return m_day;
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

void HistoryWriter::closeDay()
{
    if (!m_file)
        return;
    fold();
    // Statements are finalized before the checkpoint and the close, so neither is held back by a
    // live statement.
    m_st.reset();
    // Leaves the file whole without its journal beside it.
    m_file->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    m_file.reset();
    m_day = QDate();
    m_dayStart = m_dayEnd = 0;
}

bool HistoryWriter::openDay(QDate day)
{
    closeDay();
    if (m_prunedFor != day) {
        // Pruning runs once per opened day, against the later of that day and today.
        const QStringList removed = prune(m_opt.folder, qMax(day, QDate::currentDate()), m_opt.keepDays);
        if (!removed.isEmpty())
            notify(QStringLiteral("History: days older than %1 days removed: %2")
                       .arg(m_opt.keepDays)
                       .arg(removed.join(u' ')));
        m_prunedFor = day;
    }
    const QString path = QDir(m_opt.folder).filePath(HistoryFile::fileName(day));
    QString error;
    QString movedTo;
    m_file = HistoryFile::openForWriting(path, QDateTime::currentDateTime(), &error, &movedTo);
    if (!movedTo.isEmpty())
        notify(QStringLiteral("History: %1 could not be read (%2); it is kept as %3 and a new one starts")
                   .arg(path, error, movedTo),
               QStringLiteral("하루 기록 파일이 손상되어 옆으로 옮기고 새로 시작합니다."));
    if (!m_file) {
        failed(QStringLiteral("cannot open %1: %2").arg(path, error));
        return false;
    }
    m_st = std::make_unique<Statements>(m_file->handle());
    if (!m_st->ok()) {
        failed(QStringLiteral("cannot prepare the statements of %1: %2").arg(path, m_file->errorMessage()));
        m_st.reset();
        m_file.reset();
        return false;
    }
    m_day = day;
    m_dayStart = day.startOfDay().toMSecsSinceEpoch();
    m_dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    // Rider ids belong to one file, so each rider is looked up again in the new day.
    m_fileRider.assign(m_riders.size(), -1);
    // Zeroed here, m_lastFold takes the time of the first report committed to this day.
    m_lastFold = 0;
    m_lastWritten = 0;
    return true;
}

qint64 HistoryWriter::fileRider(qint32 rider)
{
    // A number with no name handed over is UnknownRider, and its reports are skipped rather than
    // stored under no rider.
    if (rider < 0 || size_t(rider) >= m_riders.size() || m_riders[size_t(rider)].rider < 0)
        return UnknownRider;
    if (m_fileRider.size() < m_riders.size())
        m_fileRider.resize(m_riders.size(), -1);
    qint64 &id = m_fileRider[size_t(rider)];
    if (id >= 0)
        return id;
    HistoryStatement &s = m_st->rider;
    s.bind(1, m_riders[size_t(rider)].phone);
    s.bind(2, m_riders[size_t(rider)].name);
    if (s.step() != SQLITE_ROW) {
        s.reset();
        return RiderFailed;
    }
    id = s.integer(0);
    // Steps the upsert to its end before reset; the id is already read from the returned row.
    s.step();
    s.reset();
    return id;
}

void HistoryWriter::failed(const QString &what)
{
    // Only the first failure is told; m_failing stays set until a later pass writes all it holds.
    if (m_failing)
        return;
    m_failing = true;
    m_failingSince = nowMs();
    notify(QStringLiteral("History: %1; the monitor goes on, and the history is written again once it can "
                          "(what waits meanwhile is kept in memory up to %2 reports)")
               .arg(what)
               .arg(m_capacity),
           History::failingText());
}

bool HistoryWriter::writePending()
{
    // done counts entries already committed; on failure only those are erased, and the rest wait
    // for the next pass.
    size_t done = 0;
    auto fail = [&](const QString &what) {
        if (m_file) {
            const int code = sqlite3_errcode(m_file->handle()) & 0xff;
            m_file->exec("ROLLBACK");
            // A damaged file is looked at again when it is opened anew,
            // and moved aside then.
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_IOERR) {
                m_st.reset();
                m_file.reset();
                m_day = QDate();
                m_dayStart = m_dayEnd = 0;
            }
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(done));
        failed(what);
        return false;
    };
    while (done < m_pending.size()) {
        const QDate day = dayOf(m_pending[done].ms);
        // Entries from just before and just after midnight end up in two transactions, one in each
        // day's file.
        if (day != m_day || !m_file) {
            if (!openDay(day))
                return fail(QStringLiteral("cannot open the day's file"));
        }
        if (m_st->begin.step() != SQLITE_DONE) {
            m_st->begin.reset();
            return fail(m_file->errorMessage());
        }
        m_st->begin.reset();
        size_t i = done;
        for (; i < m_pending.size(); ++i) {
            const HistoryEntry &e = m_pending[i];
            // The day's run ends at its bound; the outer loop then opens the next day.
            if (e.ms < m_dayStart || e.ms >= m_dayEnd)
                break;
            const qint64 t = e.ms - m_dayStart;
            HistoryStatement *s;
            if (e.kind == HistoryEntry::Position) {
                const qint64 rider = fileRider(e.rider);
                if (rider == RiderFailed)
                    return fail(m_file->errorMessage());
                if (rider == UnknownRider)
                    continue; // a number never named: nothing to file it under
                s = m_opt.direct ? &m_st->direct : &m_st->journal;
                s->bind(1, rider);
                s->bind(2, t);
                s->bind(3, e.x);
                s->bind(4, e.y);
                s->bind(5, e.value);
            } else {
                s = &m_st->event;
                s->bind(1, t);
                s->bind(2, e.value);
                s->bind(3, e.x);
                s->bind(4, e.y);
            }
            const int rc = s->step();
            s->reset();
            if (rc != SQLITE_DONE)
                return fail(m_file->errorMessage());
        }
        if (m_st->commit.step() != SQLITE_DONE) {
            m_st->commit.reset();
            return fail(m_file->errorMessage());
        }
        m_st->commit.reset();
        {
            std::lock_guard<std::mutex> lock(m_countersMutex);
            m_counters.written += qint64(i - done);
            ++m_counters.commits;
        }
        if (i > done) {
            // Later entries of the run raise m_lastWritten, which times the folds.
            m_lastWritten = std::max(m_lastWritten, m_pending[i - 1].ms);
            if (m_lastFold == 0)
                m_lastFold = m_pending[done].ms;
        }
        done = i;
    }
    m_pending.clear();
    return true;
}

bool HistoryWriter::fold()
{
    if (!m_file || m_opt.direct)
        return true;
    // Set before the fold, so a failed fold is tried again only after another foldMs of reports.
    m_lastFold = m_lastWritten;
    // Sorted by key, the rows of each rider go into its pages one after the
    // other; of two in the same millisecond the later one stands.
    const bool ok = m_file->exec("BEGIN IMMEDIATE;"
                                 "INSERT OR REPLACE INTO positions(rider, t, x, y, state) "
                                 "SELECT rider, t, x, y, state FROM journal ORDER BY rider, t, rowid;"
                                 "DELETE FROM journal;"
                                 "COMMIT;");
    if (!ok) {
        m_file->exec("ROLLBACK");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_countersMutex);
    ++m_counters.folds;
    return true;
}

void HistoryWriter::run()
{
    std::vector<HistoryEntry> incoming;
    std::vector<RiderName> riders;
    std::vector<std::function<void()>> jobs;
    QString why;
    const int tightened = HistoryFile::makePrivateFolder(m_opt.folder, &why);
    if (tightened > 0)
        notify(QStringLiteral("History: %1 was kept where others could read it; made the user's alone "
                              "(the folder 0700, its files 0600; %2 changed)")
                   .arg(m_opt.folder)
                   .arg(tightened),
               QString());
    else if (tightened < 0)
        failed(QStringLiteral("cannot make the folder %1: %2").arg(m_opt.folder, why));
    for (bool last = false; !last;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Reports alone do not wake the thread; they wait for the timeout, at most commitMs.
            m_wake.wait_for(lock, std::chrono::milliseconds(m_opt.commitMs),
                            [this] { return m_stopping || !m_jobs.empty(); });
            jobs.swap(m_jobs);
            last = m_stopping;
        }
        // In this order: a job sees what was pushed before it was posted,
        // and a position finds its rider's name, handed over before it.
        const size_t head = m_head.load(std::memory_order_acquire);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            riders.swap(m_riderQueue);
        }
        for (size_t i = m_tail.load(std::memory_order_relaxed); i != head; ++i)
            incoming.push_back(m_ring[i & (m_capacity - 1)]);
        m_tail.store(head, std::memory_order_release);
        qint64 dropped = m_dropped.load(std::memory_order_relaxed);
        for (RiderName &r : riders) {
            if (r.rider < 0)
                continue;
            if (size_t(r.rider) >= m_riders.size())
                m_riders.resize(size_t(r.rider) + 1, RiderName{-1, {}, {}});
            if (size_t(r.rider) < m_fileRider.size())
                m_fileRider[size_t(r.rider)] = -1; // named anew in the file
            m_riders[size_t(r.rider)] = std::move(r);
        }
        riders.clear();
        // While the disk refuses, what waits is held up to the queue's bound.
        const size_t room = m_capacity > m_pending.size() ? m_capacity - m_pending.size() : 0;
        const size_t taken = std::min(room, incoming.size());
        m_pending.insert(m_pending.end(), incoming.begin(), incoming.begin() + qsizetype(taken));
        m_overflow += qint64(incoming.size() - taken);
        dropped += m_overflow;
        incoming.clear(); // keeps its capacity for the next swap
        if (!m_pending.empty() && writePending() && m_failing) {
            m_failing = false;
            notify(QStringLiteral("History: written again after %1 s").arg((nowMs() - m_failingSince) / 1000),
                   History::resumedText());
        }
        {
            std::lock_guard<std::mutex> lock(m_countersMutex);
            m_counters.dropped = dropped;
        }
        // m_droppedTold keeps the notice to one, as drops only grow.
        if (dropped > m_droppedTold) {
            // Told when it starts, not for every report.
            if (m_droppedTold == 0)
                notify(QStringLiteral("History: the writer falls behind; reports are dropped from the "
                                      "history (the monitor itself goes on)"));
            m_droppedTold = dropped;
        }
        const QDate today = QDate::currentDate();
        // Prunes once a day while the same file stays open across midnight.
        if (m_file && m_prunedFor.isValid() && today > m_prunedFor) {
            prune(m_opt.folder, today, m_opt.keepDays);
            m_prunedFor = today;
        }
        // Timed by the reports, so that a day made up faster than it passes
        // (the measurements) is folded as a real one.
        if (m_file && !m_failing && m_lastWritten - m_lastFold >= m_opt.foldMs)
            fold();
        // The last pass closes the day, folding and checkpointing, before the jobs run and the
        // loop ends.
        if (last)
            closeDay();
        // Jobs run after this pass's writes, so a flush sees them done.
        for (std::function<void()> &job : jobs)
            job();
        jobs.clear();
    }
}

} // namespace rt
