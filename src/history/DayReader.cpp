/*
 * Reads a day's history file back into riders' tracks, events and points at a given moment.
 * Positions come from two tables, positions and journal. forEachRider merges both for each rider
 * and hands every non-empty track to a callback, which read and ReadDaySummary build on. Times are
 * stored as offsets from the start of the day and made absolute here by adding dayStartMs.
 * storedPhone matches a typed phone to its stored form, and positionsAt gives each rider's last
 * known point at or before a moment.
 */
#include "history/DayReader.h"

#include "history/HistoryFile.h"

#include <QDir>

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace rt {

// This is local midnight of the day in ms since the epoch. The stored times are offsets from it.
qint64 dayStartMs(QDate day) { return day.startOfDay().toMSecsSinceEpoch(); }

namespace {

// Reads four columns from first on: time offset, x, y and state. The positions query uses first 0,
// and the journal query uses first 1, because its column 0 is the rider.
TrackPoint pointAt(const HistoryStatement &s, qint64 start, int first)
{
    return TrackPoint{start + s.integer(first), int(s.integer(first + 1)), int(s.integer(first + 2)),
                      int(s.integer(first + 3))};
}

struct RiderRow {
    qint64 id;
    QString phone;
    QString name;
};

// An empty phone reads every rider, ordered by phone. Otherwise only riders stored with exactly
// that phone are read. Rows are appended to riders, and a failed prepare or step sets *error from
// the file and returns false.
bool readRiders(HistoryFile &file, const QString &phone, std::vector<RiderRow> &riders, QString *error)
{
    HistoryStatement s(file.handle(), phone.isEmpty()
                                          ? "SELECT id, phone, name FROM riders ORDER BY phone"
                                          : "SELECT id, phone, name FROM riders WHERE phone = ?1");
    if (!s.ok()) {
        *error = file.errorMessage();
        return false;
    }
    if (!phone.isEmpty())
        s.bind(1, phone);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        riders.push_back({s.integer(0), s.text(1), s.text(2)});
    if (rc != SQLITE_DONE) {
        *error = file.errorMessage();
        return false;
    }
    return true;
}

} // namespace

bool DayReader::forEachRider(HistoryFile &file, QDate day, const QString &phone,
                             const std::function<void(RiderTrack &)> &each, QString *error)
{
    const qint64 start = dayStartMs(day);
    std::vector<RiderRow> riders;
    if (!readRiders(file, phone, riders, error))
        return false;
    // No rider means success with no callback, and the journal is never read.
    if (riders.empty())
        return true;

    // What the journal holds, by rider: a few minutes of the day.
    std::unordered_map<qint64, std::vector<TrackPoint>> journal;
    {
        // Journal rows come in rowid order, so each rider's list keeps the order the rows were
        // written, and the stable sort below keeps that order among equal times.
        HistoryStatement s(file.handle(), phone.isEmpty()
                                              ? "SELECT rider, t, x, y, state FROM journal ORDER BY rowid"
                                              : "SELECT rider, t, x, y, state FROM journal WHERE rider = ?1 "
                                                "ORDER BY rowid");
        if (!s.ok()) {
            *error = file.errorMessage();
            return false;
        }
        // With a phone given, the journal is filtered by the first matching rider's id only.
        if (!phone.isEmpty())
            s.bind(1, riders.front().id);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            journal[s.integer(0)].push_back(pointAt(s, start, 1));
        if (rc != SQLITE_DONE) {
            *error = file.errorMessage();
            return false;
        }
    }

    // One statement is prepared once and then reset and rebound for each rider.
    HistoryStatement s(file.handle(), "SELECT t, x, y, state FROM positions WHERE rider = ?1 ORDER BY t");
    if (!s.ok()) {
        *error = file.errorMessage();
        return false;
    }
    // track is reused for every rider. The callback gets it by reference and may move from it, as
    // read does, which is why phone, name and points are all set again before each use.
    RiderTrack track;
    for (const RiderRow &rider : riders) {
        track.phone = rider.phone;
        track.name = rider.name;
        track.points.clear();
        s.reset();
        s.bind(1, rider.id);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            track.points.push_back(pointAt(s, start, 0));
        if (rc != SQLITE_DONE) {
            *error = file.errorMessage();
            return false;
        }
        // Only riders with journal points need the merge, since positions already come sorted by
        // t.
        if (const auto j = journal.find(rider.id); j != journal.end()) {
            track.points.insert(track.points.end(), j->second.begin(), j->second.end());
            std::stable_sort(track.points.begin(), track.points.end(),
                             [](const TrackPoint &a, const TrackPoint &b) { return a.ms < b.ms; });
            // Two reports of one rider in the same millisecond: the later one
            // stands, as the fold keeps it.
            std::vector<TrackPoint> &v = track.points;
            // kept is the length of the output so far. Times 5, 5, 7 with points a, b, c leave b,
            // c: b overwrites a, and c is appended.
            size_t kept = 0;
            for (const TrackPoint &p : v) {
                if (kept > 0 && v[kept - 1].ms == p.ms)
                    v[kept - 1] = p;
                else
                    v[kept++] = p;
            }
            v.resize(kept);
        }
        // A rider with no point that day is skipped, so the callback never sees an empty track.
        if (!track.points.empty())
            each(track);
    }
    return true;
}

std::vector<DayEvent> DayReader::events(HistoryFile &file, QDate day)
{
    const qint64 start = dayStartMs(day);
    std::vector<DayEvent> events;
    // Events are ordered by time, and by rowid within the same millisecond. If the prepare or a
    // step fails, the list ends with what was read, since this function has no error to report.
    HistoryStatement s(file.handle(), "SELECT t, kind, x, y FROM events ORDER BY t, rowid");
    if (!s.ok())
        return events;
    while (s.step() == SQLITE_ROW)
        events.push_back(
            DayEvent{start + s.integer(0), LinkEvent(s.integer(1)), int(s.integer(2)), int(s.integer(3))});
    return events;
}

std::optional<DayRecord> DayReader::read(HistoryFile &file, QDate day, const QString &phone, QString *error)
{
    DayRecord record;
    record.day = day;
    if (!forEachRider(
            file, day, phone, [&record](RiderTrack &track) { record.riders.push_back(std::move(track)); },
            error))
        return std::nullopt;
    // Events are read only for a whole-day read. One rider's record leaves them empty.
    if (phone.isEmpty())
        record.events = events(file, day);
    return record;
}

std::optional<DayRecord> DayReader::read(const QString &programFolder, QDate day, const QString &phone,
                                         QString *error)
{
    const QString path = QDir(HistoryFile::folder(programFolder)).filePath(HistoryFile::fileName(day));
    const std::unique_ptr<HistoryFile> file = HistoryFile::openForReading(path, error);
    if (!file)
        return std::nullopt;
    return read(*file, day, phone, error);
}

QString DayReader::storedPhone(const QString &programFolder, QDate day, const QString &typed)
{
    // Keeps only ASCII digits, so spaces, dashes and brackets do not count when phones are
    // compared.
    const auto digits = [](const QString &phone) {
        QString only;
        for (const QChar c : phone) {
            if (c >= u'0' && c <= u'9')
                only += c;
        }
        return only;
    };
    const QString wanted = digits(typed);
    // A typed phone with no digits is returned untouched and never matched.
    if (wanted.isEmpty())
        return typed;
    QString error;
    const QString path = QDir(HistoryFile::folder(programFolder)).filePath(HistoryFile::fileName(day));
    const std::unique_ptr<HistoryFile> file = HistoryFile::openForReading(path, &error);
    std::vector<RiderRow> riders;
    // If the file cannot be opened or read, the typed text is returned as it is, and the read that
    // follows reports the problem.
    if (!file || !readRiders(*file, QString(), riders, &error))
        return typed;
    QString found;
    for (const RiderRow &rider : riders) {
        // An exact match wins at once, even over riders that match only by their digits.
        if (rider.phone == typed)
            return typed;
        // For example, a typed 1234 matches a stored 12-34 and returns the stored form.
        if (digits(rider.phone) == wanted) {
            if (!found.isEmpty())
                return typed; // two riders whose numbers differ only in their dashes: neither is guessed
            found = rider.phone;
        }
    }
    return found.isEmpty() ? typed : found;
}

std::optional<DayRecord> DayReader::read(const QString &programFolder, QDate day, QString *error)
{
    return read(programFolder, day, QString(), error);
}

std::optional<DayRecord> DayReader::positionsAt(HistoryFile &file, QDate day, qint64 ms, QString *error)
{
    const qint64 start = dayStartMs(day);
    // t is the moment as an offset from the day's start, the unit both tables store.
    const qint64 t = ms - start;
    std::vector<RiderRow> riders;
    if (!readRiders(file, QString(), riders, error))
        return std::nullopt;
    std::unordered_map<qint64, TrackPoint> latest;
    {
        // The journal is scanned once for all riders, keeping for each the latest point at or
        // before t. On equal times, the row read later wins, because of >=.
        HistoryStatement s(file.handle(), "SELECT rider, t, x, y, state FROM journal WHERE t <= ?1");
        s.bind(1, t);
        while (s.step() == SQLITE_ROW) {
            const TrackPoint p = pointAt(s, start, 1);
            // A rider's slot starts as a placeholder at ms -1, which the first journal point read
            // replaces.
            TrackPoint &kept = latest.try_emplace(s.integer(0), TrackPoint{-1}).first->second;
            if (p.ms >= kept.ms)
                kept = p;
        }
    }
    // For positions, the database picks each rider's latest point at or before t.
    HistoryStatement s(file.handle(), "SELECT t, x, y, state FROM positions WHERE rider = ?1 AND t <= ?2 "
                                      "ORDER BY t DESC LIMIT 1");
    if (!s.ok()) {
        *error = file.errorMessage();
        return std::nullopt;
    }
    DayRecord record;
    record.day = day;
    for (const RiderRow &rider : riders) {
        s.reset();
        s.bind(1, rider.id);
        s.bind(2, t);
        std::optional<TrackPoint> at;
        if (s.step() == SQLITE_ROW)
            at = pointAt(s, start, 0);
        // The journal point wins when there is no position, or when it is at least as recent, so
        // on equal times the journal's report stands.
        if (const auto j = latest.find(rider.id); j != latest.end() && (!at || j->second.ms >= at->ms))
            at = j->second;
        // Riders with nothing at or before t are left out. Each rider that is kept carries exactly
        // one point.
        if (at)
            record.riders.push_back(RiderTrack{rider.phone, rider.name, {*at}});
    }
    return record;
}

} // namespace rt
