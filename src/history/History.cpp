/*
 * Passes reports and link events from the user-interface thread to a HistoryWriter. When history
 * is disabled, the constructor creates no writer and prunes every kept day. Otherwise it builds
 * the writer, and each of the writer's notices is re-posted as a queued call that emits notice on
 * this object's thread. Positions and events are packed as numbers into HistoryEntry. Each rider's
 * name is remembered by rider number, so the writer receives a name only when it is new or has
 * changed. offThread runs work on the writer's thread and posts its continuation back to this
 * thread.
 */
#include "history/History.h"

#include "history/HistoryFile.h"

#include <QDate>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace rt {

namespace {

// These overloads turn each character form that QAnyStringView can hold into an int code unit.
// Bytes are cast unsigned so that values above 127 do not go negative.
int unitOf(QChar c) { return c.unicode(); }
int unitOf(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
int unitOf(char c) { return static_cast<uchar>(c); }

} // namespace

History::History(const QString &programFolder, HistorySettings settings, QObject *parent)
    : QObject(parent), m_folder(HistoryFile::folder(programFolder))
{
    if (!settings.enabled) {
        // The shop keeps no positions: not even those of earlier runs.
        const QStringList removed = HistoryWriter::prune(m_folder, QDate::currentDate(), 0);
        if (!removed.isEmpty()) {
            // Queued so that the notice is emitted after the constructor has returned, once a
            // connection to it can exist.
            QMetaObject::invokeMethod(
                this,
                [this, removed] {
                    emit notice(QStringLiteral("History: off ([history] Enabled=0); removed %1")
                                    .arg(removed.join(u' ')),
                                QString());
                },
                Qt::QueuedConnection);
        }
        return;
    }
    HistoryWriter::Options options;
    options.folder = m_folder;
    // Keeps at least one day even when keepDays is 0 or negative.
    options.keepDays = qMax(1, settings.keepDays);
    // The writer stops before this object goes, and a call queued for an
    // object that is gone is dropped with it.
    options.notify = [this](const HistoryNotice &n) {
        QMetaObject::invokeMethod(
            this, [this, n] { emit notice(n.log, n.status); }, Qt::QueuedConnection);
    };
    m_writer = std::make_unique<HistoryWriter>(std::move(options));
}

History::~History() = default;

QString History::failingText()
{
    return QStringLiteral("하루 기록을 저장하지 못합니다 (디스크 확인). 모니터는 계속 동작합니다.");
}

QString History::resumedText() { return QStringLiteral("하루 기록을 다시 저장합니다."); }

int History::stateValue(QAnyStringView state)
{
    return state.visit([](auto t) {
        // A single unit is read as a digit without building a string, so "1" gives 1 and "A" gives
        // -1. Any other length, including empty, goes through toInt and gives -1 when parsing
        // fails.
        if (t.size() == 1) {
            const int d = unitOf(t[0]) - '0';
            return d >= 0 && d <= 9 ? d : -1;
        }
        bool ok = false;
        const int v = t.toString().toInt(&ok);
        return ok ? v : -1;
    });
}

void History::named(qint32 rider, QAnyStringView phone, QAnyStringView name)
{
    // Called only from staffStored, after it has checked for a writer and a non-negative rider.
    if (size_t(rider) >= m_names.size())
        m_names.resize(size_t(rider) + 1);
    Named &kept = m_names[size_t(rider)];
    // Only a change of name triggers a resend; a changed phone alone does not.
    if (kept.told && kept.name.same(name))
        return;
    kept.told = true;
    kept.name.set(name);
    m_writer->pushRider(RiderName{rider, phone.toString(), kept.name.text});
}

void History::office(qint64 ms, int x, int y)
{
    if (m_writer)
        m_writer->push(HistoryEntry{ms, HistoryEntry::Event, 0, x, y, int(LinkEvent::Office)});
}

void History::event(LinkEvent kind, qint64 ms)
{
    if (m_writer)
        m_writer->push(HistoryEntry{ms, HistoryEntry::Event, 0, 0, 0, int(kind)});
}

void History::offThread(std::function<std::function<void()>()> work)
{
    if (!m_writer) {
        if (const std::function<void()> then = work())
            then();
        return;
    }
    m_writer->post([this, work = std::move(work)] {
        std::function<void()> then = work();
        // The returned step is queued on this object, so it runs on this object's thread.
        if (then)
            QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
    });
}

} // namespace rt
