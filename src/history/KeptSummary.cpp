/*
 * Keeps a finished day's computed summary inside the day's own SQLite file and gives it back only
 * while the format, the rules and the file's content still match. encode and decode turn a
 * DaySummary into bytes with QDataStream, behind a magic number and the format. keyOf joins the
 * rules text with counts read from the file, so a file written to again after its figures were
 * kept no longer matches. DaySummaryOf tries the kept row for a finished day, reckons from
 * positions otherwise, and then keeps the result for a finished day through a second, writable
 * connection.
 */
#include "history/KeptSummary.h"

#include "history/DayExport.h"
#include "history/DayReader.h"
#include "history/HistoryFile.h"

#include <QDataStream>
#include <QDir>
#include <QIODevice>

#include <sqlite3.h>

namespace rt {

namespace {

constexpr quint32 kMagic = 0x52544453; // "RTDS"

// What the file held when its figures were reckoned: a day the monitor
// wrote to again (its clock set back) no longer matches.
QString contentOf(HistoryFile &file)
{
    // One row of four figures: riders, events, the latest event time (0 when there are none) and
    // journal rows.
    HistoryStatement s(file.handle(),
                       "SELECT (SELECT count(*) FROM riders), (SELECT count(*) FROM events), "
                       "(SELECT coalesce(max(t), 0) FROM events), (SELECT count(*) FROM journal)");
    // A failed statement gives an empty text, which keyOf turns into an empty key; read and keep
    // both give up on that.
    if (!s.ok() || s.step() != SQLITE_ROW)
        return QString();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(s.integer(0))
        .arg(s.integer(1))
        .arg(s.integer(2))
        .arg(s.integer(3));
}

QString keyOf(HistoryFile &file, const SummaryRules &rules)
{
    const QString content = contentOf(file);
    // The key reads like "stale=… zone=…/…;3 120 … 0": the rules first, then the four file
    // figures, so a change in either side misses the kept row.
    return content.isEmpty() ? QString() : KeptSummary::rulesKey(rules) + u';' + content;
}

} // namespace

namespace KeptSummary {

QString rulesKey(const SummaryRules &rules)
{
    // Seventeen significant digits tell any two distinct doubles apart, so even a tiny change to a
    // rule gives a different key.
    return QStringLiteral("stale=%1 speed=%2 mpu=%3 stop=%4/%5 zone=%6/%7")
        .arg(rules.staleAfterMs)
        .arg(rules.maxSpeedKmh, 0, 'g', 17)
        .arg(rules.metresPerUnit, 0, 'g', 17)
        .arg(rules.stopRadiusMetres, 0, 'g', 17)
        .arg(rules.stopMinMs)
        .arg(rules.zoneMetres, 0, 'g', 17)
        .arg(rules.zoneSettleMs);
}

QByteArray encode(const DaySummary &summary)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinning the stream version keeps the byte layout fixed whichever Qt build writes or reads
    // it.
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << qint32(Format) << quint32(summary.rows.size());
    for (const RiderSummary &r : summary.rows) {
        out << r.name << r.phone << r.firstMs << r.lastMs << r.onlineMs << r.distanceKm << qint32(r.stops)
            << r.longestSilenceMs << r.silenceStartMs;
        const DeliveryRuns &d = r.runs;
        out << d.known << qint32(d.runs) << qint32(d.open) << d.closedMs << d.longestMs << d.waitingMs;
    }
    // No count is written for online: decode reads as many values as a fresh DaySummary's
    // chart.online holds, so the two agree only while that number is the same for every summary.
    for (int n : summary.chart.online)
        out << qint32(n);
    out << quint32(summary.chart.spells.size());
    for (const DayChart::Spell &s : summary.chart.spells)
        out << s.startMs << s.endMs << s.lost;
    return bytes;
}

std::optional<DaySummary> decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    qint32 format = 0;
    quint32 rows = 0;
    in >> magic >> format >> rows;
    // Each row takes more than 64 bytes: a count beyond that is damage, not
    // a reason to reserve memory for it.
    if (in.status() != QDataStream::Ok || magic != kMagic || format != Format || rows > bytes.size() / 64)
        return std::nullopt;
    DaySummary summary;
    summary.rows.resize(rows);
    for (RiderSummary &r : summary.rows) {
        qint32 stops = 0;
        in >> r.name >> r.phone >> r.firstMs >> r.lastMs >> r.onlineMs >> r.distanceKm >> stops >>
            r.longestSilenceMs >> r.silenceStartMs;
        r.stops = stops;
        DeliveryRuns &d = r.runs;
        qint32 runs = 0;
        qint32 open = 0;
        in >> d.known >> runs >> open >> d.closedMs >> d.longestMs >> d.waitingMs;
        d.runs = runs;
        d.open = open;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
    }
    for (int &n : summary.chart.online) {
        qint32 v = 0;
        in >> v;
        n = v;
    }
    quint32 spells = 0;
    in >> spells;
    // The bound counts a spell as 17 bytes; a count larger than the bytes could hold is damage, as
    // for the rows above.
    if (in.status() != QDataStream::Ok || spells > bytes.size() / 17)
        return std::nullopt;
    summary.chart.spells.resize(spells);
    for (DayChart::Spell &s : summary.chart.spells)
        in >> s.startMs >> s.endMs >> s.lost;
    // Bytes left over after the last spell also reject the whole summary.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return summary;
}

std::optional<DaySummary> read(HistoryFile &file, const SummaryRules &rules)
{
    // A file of an older version has no such table: the statement fails.
    HistoryStatement s(file.handle(), "SELECT data FROM kept_summary WHERE format = ?1 AND rules = ?2");
    if (!s.ok())
        return std::nullopt;
    // The key is rebuilt from the file as it is now, so rows kept before the file changed fail the
    // match.
    const QString key = keyOf(file, rules);
    if (key.isEmpty())
        return std::nullopt;
    s.bind(1, qint64(Format));
    s.bind(2, key);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    // A row that does not decode gives nullopt, and the caller reckons the day from its positions
    // again.
    return decode(s.blob(0));
}

bool keep(const QString &path, const SummaryRules &rules, const DaySummary &summary)
{
    QString error;
    const std::unique_ptr<HistoryFile> file = HistoryFile::openForKeeping(path, &error);
    if (!file)
        return false;
    const QString key = keyOf(*file, rules);
    // BEGIN IMMEDIATE takes the write lock at once, so a busy or read-only file fails here, before
    // anything is changed.
    if (key.isEmpty() || !file->exec("BEGIN IMMEDIATE"))
        return false;
    const bool kept = [&] {
        // The DELETE leaves at most one kept row, the one inserted next.
        if (!file->exec(
                "CREATE TABLE IF NOT EXISTS kept_summary(format INTEGER NOT NULL, rules TEXT NOT NULL, "
                "data BLOB NOT NULL); DELETE FROM kept_summary;"))
            return false;
        HistoryStatement insert(file->handle(),
                                "INSERT INTO kept_summary(format, rules, data) VALUES (?1, ?2, ?3)");
        if (!insert.ok())
            return false;
        insert.bind(1, qint64(Format));
        insert.bind(2, key);
        insert.bindBlob(3, encode(summary));
        return insert.step() == SQLITE_DONE;
    }();
    if (kept && file->exec("COMMIT"))
        return true;
    // On any failure the transaction is rolled back, leaving whatever row was kept before.
    file->exec("ROLLBACK");
    return false;
}

} // namespace KeptSummary

std::optional<DaySummary> DaySummaryOf(const QString &programFolder, QDate day, const SummaryRules &rules,
                                       qint64 nowMs, QString *error, SummarySource *source)
{
    const QString path = QDir(HistoryFile::folder(programFolder)).filePath(HistoryFile::fileName(day));
    const qint64 dayEnd = dayStartMs(day.addDays(1));
    // A day is finished once nowMs reaches the start of the next day; only finished days use or
    // store kept figures.
    const bool finished = nowMs >= dayEnd;
    std::optional<DaySummary> summary;
    {
        // The reading connection lives only in this block, so it is closed before keep opens the
        // file for writing.
        const std::unique_ptr<HistoryFile> file = HistoryFile::openForReading(path, error);
        if (!file)
            return std::nullopt;
        if (finished && (summary = KeptSummary::read(*file, rules))) {
            if (source)
                *source = SummarySource::Kept;
            return summary;
        }
        // nowMs is clamped to the day's end, so a finished day is reckoned as of its last moment.
        summary = ReadDaySummary(*file, day, rules, std::min(nowMs, dayEnd), error);
    }
    if (source)
        *source = SummarySource::Positions;
    // keep's result is ignored: a failure only means the next call reckons the day again.
    if (summary && finished)
        KeptSummary::keep(path, rules, *summary);
    return summary;
}

} // namespace rt
