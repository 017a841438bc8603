/*
 * Keeps one rider's recent track drawn on the map page. Show selects the rider and starts Read,
 * which gathers the last minutes of points from the history's day files inside the history's
 * offThread work, adds the stops found by SummariseRider, and hands back a callback that sends the
 * text with setTrail. A generation counter ties each read to the selection that started it, so
 * Clear or a newer Show makes a pending result drop silently. StaffStored starts another read only
 * when no read is pending and the window start has moved at least ResendAfterMs past the one last
 * sent.
 */
#include "trail/RiderTrail.h"

#include "history/DayReader.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "page/MapPage.h"
#include "page/PageScript.h"
#include "riders/RiderBoard.h"
#include "util/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace rt {

RiderTrail::RiderTrail(Context ctx, QObject *parent) : QObject(parent), m_ctx(std::move(ctx)) {}

void RiderTrail::Show(const QString &phone)
{
    // A blank phone is ignored, and so is every call while minutes is zero or negative, which
    // turns trails off.
    const QString p = phone.trimmed();
    if (p.isEmpty() || m_ctx.minutes <= 0)
        return;
    // m_asked is per object, not per rider, so the page is asked about its trail function at most
    // once in this object's life.
    if (!m_asked) {
        // The page comes from the server, and one without trails draws none:
        // said once, so that nobody looks for a fault in the monitor.
        m_asked = true;
        // The page answers later; the QPointer turns the answer into a no-op if this object has
        // been destroyed by then.
        QPointer<RiderTrail> self(this);
        m_ctx.page.HasFunction(QString::fromUtf16(PageScript::TrailFunction), [self](bool has) {
            if (self && !has && self->m_ctx.log)
                self->m_ctx.log(QStringLiteral("The map page draws no trails (it has no setTrail)."));
        });
    }
    m_phone = p;
    // The board id is kept so that StaffStored can compare ids instead of phones.
    m_rider = m_ctx.board.Id(p);
    // Read raises m_generation, so any read still pending for the previous rider is dropped when
    // it returns.
    Read();
}

void RiderTrail::Clear()
{
    if (m_phone.isEmpty())
        return;
    m_phone.clear();
    m_rider = -1;
    ++m_generation; // a read still under way is not drawn
    // The abandoned read will never clear m_reading itself, so it is cleared here; otherwise
    // StaffStored would stay blocked.
    m_reading = false;
    m_ctx.page.RunPageScript(PageScript::clearTrail());
}

void RiderTrail::StaffStored(int rider)
{
    // While a read is pending nothing is started, since that read will set m_windowStartMs itself
    // when it is delivered.
    if (m_reading || m_phone.isEmpty() || rider != m_rider)
        return;
    const qint64 start = m_ctx.clock.epochMs() - qint64(m_ctx.minutes) * 60'000;
    // Example with 60 minutes: a trail sent with its window starting at 10:00 is read again only
    // when the current window start reaches 10:05, that is, at 11:05; at 11:04 the difference is 4
    // minutes and nothing happens.
    if (start - m_windowStartMs >= ResendAfterMs)
        Read();
}

void RiderTrail::Read()
{
    const quint64 generation = ++m_generation;
    const qint64 now = m_ctx.clock.epochMs();
    const qint64 from = now - qint64(m_ctx.minutes) * 60'000;
    m_reading = true;
    // Phone, folder and rules are copied into locals so that the background work captures values
    // and never reads members of this object.
    const QString phone = m_phone;
    // With the history off the folder is empty, no disk is read, and an empty trail is still sent
    // and reported as zero points.
    const QString folder = m_ctx.history.enabled() ? m_ctx.history.folder() : QString();
    const SummaryRules rules = m_ctx.rules;
    QPointer<RiderTrail> self(this);
    // The disk is read on the history's own thread, after what it still has
    // to write, so the trail holds every report stored until now.
    m_ctx.history.offThread([=]() -> std::function<void()> {
        auto points = std::make_shared<std::vector<TrackPoint>>(
            folder.isEmpty() ? std::vector<TrackPoint>{} : ReadTrack(folder, phone, from, now));
        std::vector<TrackStop> stops;
        SummariseRider(RiderTrack{phone, QString(), *points}, rules, &stops);
        auto text = std::make_shared<QString>(TrailText(*points, stops));
        const int count = int(points->size());
        return [self, generation, phone, from, text, count] {
            // A stale generation means Clear or another Show came in between, so this result is
            // discarded without touching m_reading.
            if (!self || self->m_generation != generation)
                return;
            self->m_reading = false;
            // The window start is recorded only on delivery, so StaffStored measures from the
            // trail the page actually has.
            self->m_windowStartMs = from;
            self->m_ctx.page.RunPageScript(PageScript::setTrail(phone, *text));
            Q_EMIT self->sent(phone, count);
        };
    });
}

QString RiderTrail::TrailText(const std::vector<TrackPoint> &points, const std::vector<TrackStop> &stops)
{
    QString text;
    // The reserve of 24 characters per point is only a size estimate; the text grows past it if
    // needed.
    text.reserve(qsizetype(points.size()) * 24);
    auto stop = stops.begin();
    for (const TrackPoint &p : points) {
        // A skipped point can still match a stop; the while loop below then steps past that stop
        // at the next drawn point.
        if (p.x <= 0 || p.y <= 0)
            continue; // no fix: nowhere to draw
        // Milliseconds are truncated to whole seconds, e.g. 125999 ms becomes 125.
        text += QString::number(p.ms / 1000);
        text += u',';
        text += QString::number(p.x);
        text += u',';
        text += QString::number(p.y);
        // Points and stops are walked together, so this matching relies on both being in ascending
        // time order.
        while (stop != stops.end() && stop->fromMs < p.ms)
            ++stop;
        if (stop != stops.end() && stop->fromMs == p.ms) {
            text += u',';
            // Example: a stop from 60000 ms until 245500 ms appends ",185" to the point at 60000
            // ms.
            text += QString::number((stop->untilMs - stop->fromMs) / 1000);
            ++stop;
        }
        text += u'|';
    }
    return text;
}

std::vector<TrackPoint> RiderTrail::ReadTrack(const QString &historyFolder, const QString &phone,
                                              qint64 fromMs, qint64 toMs)
{
    std::vector<TrackPoint> points;
    // The dates come from local time, so a window from 23:30 to 00:30 spans two days and reads two
    // files.
    const QDate first = QDateTime::fromMSecsSinceEpoch(fromMs).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(toMs).date();
    // A window over midnight reads the end of yesterday's file too.
    for (QDate day = first; day.isValid() && day <= last; day = day.addDays(1)) {
        const QString path = QDir(historyFolder).filePath(HistoryFile::fileName(day));
        // Days without a file, or whose file cannot be opened, are skipped silently, and the
        // reader's error text is not used.
        if (!QFileInfo::exists(path))
            continue;
        QString error;
        const std::unique_ptr<HistoryFile> file = HistoryFile::openForReading(path, &error);
        if (!file)
            continue;
        DayReader::forEachRider(
            *file, day, phone,
            [&](RiderTrack &track) {
                // A day file covers the whole day, so points outside the window at either end are
                // filtered out here.
                for (const TrackPoint &p : track.points)
                    if (p.ms >= fromMs && p.ms <= toMs)
                        points.push_back(p);
            },
            &error);
    }
    return points;
}

} // namespace rt
