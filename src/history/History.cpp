#include "history/History.h"

#include "history/HistoryFile.h"

#include <QDate>

namespace rt {

namespace {

int unitOf(QChar c) { return c.unicode(); }
int unitOf(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
int unitOf(char c) { return static_cast<uchar>(c); }

// FNV-1a over the UTF-16 units of the text, so that the same phone hashes
// alike whether it came as bytes or as decoded text.
quint32 hashOf(QAnyStringView text)
{
    return text.visit([](auto t) {
        quint32 h = 2166136261u;
        for (auto c : t) {
            h ^= quint32(unitOf(c));
            h *= 16777619u;
        }
        return h;
    });
}

} // namespace

History::History(const QString &programFolder, HistorySettings settings, QObject *parent)
    : QObject(parent), m_folder(HistoryFile::folder(programFolder))
{
    if (!settings.enabled) {
        // The shop keeps no positions: not even those of earlier runs.
        const QStringList removed = HistoryWriter::prune(m_folder, QDate::currentDate(), 0);
        if (!removed.isEmpty()) {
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
    m_slots.resize(1024);
    HistoryWriter::Options options;
    options.folder = m_folder;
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
        if (t.size() == 1) {
            const int d = unitOf(t[0]) - '0';
            return d >= 0 && d <= 9 ? d : -1;
        }
        bool ok = false;
        const int v = t.toString().toInt(&ok);
        return ok ? v : -1;
    });
}

qint32 History::riderNumber(QAnyStringView phone, QAnyStringView name)
{
    const quint32 hash = hashOf(phone);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.rider < 0)
            return addRider(phone, name, hash);
        if (slot.hash != hash || !QAnyStringView::equal(m_riders[size_t(slot.rider)].phone, phone))
            continue;
        Rider &rider = m_riders[size_t(slot.rider)];
        if (!QAnyStringView::equal(rider.name, name)) {
            rider.name = name.toString();
            m_writer->pushRider(RiderName{slot.rider, rider.phone, rider.name});
        }
        return slot.rider;
    }
}

qint32 History::addRider(QAnyStringView phone, QAnyStringView name, quint32 hash)
{
    const auto number = qint32(m_riders.size());
    m_riders.push_back(Rider{phone.toString(), name.toString()});
    m_writer->pushRider(RiderName{number, m_riders.back().phone, m_riders.back().name});
    if (m_riders.size() * 2 > m_slots.size()) {
        std::vector<Slot> grown(m_slots.size() * 2);
        const size_t mask = grown.size() - 1;
        for (const Slot &slot : m_slots) {
            if (slot.rider < 0)
                continue;
            size_t i = slot.hash & mask;
            while (grown[i].rider >= 0)
                i = (i + 1) & mask;
            grown[i] = slot;
        }
        m_slots.swap(grown);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].rider >= 0)
        i = (i + 1) & mask;
    m_slots[i] = Slot{hash, number};
    return number;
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
        if (then)
            QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
    });
}

} // namespace rt
