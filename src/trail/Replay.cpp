/*
 * Plays a recorded day of rider positions back on the map page. Load reads the day on the
 * history's thread and hands the record to Start, which drops positions without a fix, works out
 * the day's span and shows the first frame paused. Play starts the timer, and each Tick moves the
 * moment on by the clock's elapsed time times the speed. Seek and Tick both end in SendFrame,
 * which runs a page script only when some rider's shown position has changed. End moves the
 * request number on, so a read still in flight is dropped, and returns the page to live.
 */
#include "trail/Replay.h"

#include "history/DayReader.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "page/MapPage.h"
#include "page/PageScript.h"
#include "util/Clock.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace rt {

Replay::Replay(Context ctx, QObject *parent) : QObject(parent), m_ctx(ctx)
{
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &Replay::Tick);
}

void Replay::Load(QDate day, const QString &phone)
{
    // Every Load and End moves this number on, so when several reads overlap only the newest one
    // reaches Start.
    const quint64 request = ++m_request;
    const QString folder = m_ctx.history.folder();
    const QString p = phone.trimmed();
    // The QPointer lets the returned callback do nothing when the Replay is gone by the time the
    // read finishes.
    QPointer<Replay> self(this);
    m_ctx.history.offThread([=]() -> std::function<void()> {
        // When the file cannot be opened or read, the record keeps only its day, and Start still
        // runs with no riders.
        auto record = std::make_shared<DayRecord>();
        record->day = day;
        const QString path = folder + u'/' + HistoryFile::fileName(day);
        QString error;
        if (const std::unique_ptr<HistoryFile> file = HistoryFile::openForReading(path, &error))
            if (std::optional<DayRecord> read = DayReader::read(*file, day, p, &error))
                *record = std::move(*read);
        return [self, request, record] {
            if (self && self->m_request == request)
                self->Start(std::move(*record));
        };
    });
}

void Replay::Start(DayRecord record)
{
    m_record = std::move(record);
    // Only positions with a fix can be drawn; a rider without any is left out.
    for (RiderTrack &t : m_record.riders)
        t.points.erase(std::remove_if(t.points.begin(), t.points.end(),
                                      [](const TrackPoint &p) { return p.x <= 0 || p.y <= 0; }),
                       t.points.end());
    m_record.riders.erase(std::remove_if(m_record.riders.begin(), m_record.riders.end(),
                                         [](const RiderTrack &t) { return t.points.empty(); }),
                          m_record.riders.end());
    // With no riders left, start and end both stay at the day's start, giving a span of zero.
    m_startMs = m_endMs = dayStartMs(m_record.day);
    bool first = true;
    for (const RiderTrack &t : m_record.riders) {
        // The first rider sets both ends and later riders only widen them; each track is taken to
        // be in time order.
        m_startMs = first ? t.points.front().ms : std::min(m_startMs, t.points.front().ms);
        m_endMs = first ? t.points.back().ms : std::max(m_endMs, t.points.back().ms);
        first = false;
    }
    m_shown.assign(m_record.riders.size(), -2); // differs from every index: the first frame goes out
    m_active = true;
    m_playing = false;
    m_timer.stop();
    m_atMs = m_startMs;
    SendFrame(true);
    emit loaded();
}

void Replay::Play()
{
    if (!m_active)
        return;
    if (m_atMs >= m_endMs)
        Seek(m_startMs); // played to its end: from the start again
    m_playing = true;
    // The clock is taken again, so time spent paused is not played.
    m_lastTickMs = m_ctx.clock.epochMs();
    m_timer.start();
}

void Replay::Pause()
{
    m_playing = false;
    m_timer.stop();
}

void Replay::SetSpeed(int speed)
{
    // A speed outside Speeds is ignored.
    if (std::find(std::begin(Speeds), std::end(Speeds), speed) == std::end(Speeds))
        return;
    // The time played so far goes at the old speed.
    if (m_playing)
        Tick();
    m_speed = speed;
}

void Replay::Seek(qint64 ms)
{
    if (!m_active)
        return;
    // A moment before the first report or after the last is held at that end.
    m_atMs = std::clamp(ms, m_startMs, m_endMs);
    m_lastTickMs = m_ctx.clock.epochMs();
    SendFrame(false);
}

void Replay::Tick()
{
    if (!m_active || !m_playing)
        return;
    const qint64 now = m_ctx.clock.epochMs();
    // Example: 100 ms since the last tick at speed 60 moves the moment 6000 ms. A clock that went
    // backwards gives no step at all.
    const qint64 step = std::max<qint64>(0, now - m_lastTickMs) * m_speed;
    m_lastTickMs = now;
    m_atMs = std::min(m_endMs, m_atMs + step);
    if (m_atMs >= m_endMs)
        Pause();
    SendFrame(false);
}

void Replay::End()
{
    ++m_request; // a day still being read is not shown
    if (!m_active)
        return;
    Pause();
    m_active = false;
    m_record = DayRecord{};
    m_shown.clear();
    m_ctx.page.RunPageScript(PageScript::endReplay());
    emit ended();
}

QString Replay::caption() const
{
    return QStringLiteral("재생 중 ") +
           QDateTime::fromMSecsSinceEpoch(m_atMs).time().toString(QStringLiteral("HH:mm:ss"));
}

void Replay::SendFrame(bool always)
{
    // Each rider at its last report at or before the moment; a rider not
    // yet reporting is not drawn.
    bool changed = always;
    for (size_t i = 0; i < m_record.riders.size(); ++i) {
        const std::vector<TrackPoint> &points = m_record.riders[i].points;
        // Example: with reports at 10, 20 and 30 ms and the moment at 25, the first report after
        // it is index 2, so index 1 is shown. At 5 the result is -1, and the rider is not drawn.
        const auto after = std::upper_bound(points.begin(), points.end(), m_atMs,
                                            [](qint64 ms, const TrackPoint &p) { return ms < p.ms; });
        const qsizetype shown = qsizetype(after - points.begin()) - 1;
        if (shown != m_shown[i]) {
            m_shown[i] = shown;
            changed = true;
        }
    }
    if (changed) {
        QString xs, ys, phones, names;
        for (size_t i = 0; i < m_record.riders.size(); ++i) {
            if (m_shown[i] < 0)
                continue;
            const RiderTrack &t = m_record.riders[i];
            const TrackPoint &p = t.points[size_t(m_shown[i])];
            // Each entry in every list is followed by '|', so all four lists have the same number
            // of entries.
            xs += QString::number(p.x) + u'|';
            ys += QString::number(p.y) + u'|';
            phones += PageScript::ListEntry(t.phone) + u'|';
            names += PageScript::ListEntry(t.name.trimmed().isEmpty() ? t.phone : t.name) + u'|';
        }
        m_ctx.page.RunPageScript(PageScript::showReplay(xs, ys, phones, names));
    }
    // This is sent even when nothing was redrawn, so the panel's caption and slider follow every
    // tick.
    emit moved(m_atMs);
}

} // namespace rt
