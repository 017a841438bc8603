#include "history/History.h"

#include "history/HistoryFile.h"

#include <QDate>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace rt {

namespace {

int unitOf(QChar c) { return c.unicode(); }
int unitOf(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
int unitOf(char c) { return static_cast<uchar>(c); }

// A report costs the user-interface thread a look-up of its phone and a
// comparison of its name, so both are kept to a few instructions for texts
// as the link hands them over: bytes that read as themselves, or UTF-16.

// The phone's last eight units, a byte of each, as one number: read at once
// from bytes, and the same number for the same phone in UTF-16.
quint32 hashOf(QAnyStringView text)
{
    const quint64 packed = text.visit([](auto t) {
        const qsizetype n = t.size();
        quint64 v = 0;
        if constexpr (std::is_same_v<decltype(t), QLatin1StringView>) {
            if (n >= 8) {
                std::memcpy(&v, t.data() + n - 8, 8);
                return v;
            }
        }
        const qsizetype from = n > 8 ? n - 8 : 0;
        for (qsizetype i = from; i < n; ++i)
            v |= quint64(unitOf(t[i]) & 0xff) << (8 * (i - from));
        return v;
    });
    // Phones differ in their last digits, the top bytes here: mixed down to
    // the low bits that pick the slot.
    quint64 x = packed ^ quint64(text.size());
    x ^= x >> 31;
    x *= 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return quint32(x);
}

// Whether n bytes at a and b are the same. Phones (8 to 16 bytes) and
// short names take two overlapping loads of each instead of a call.
bool sameBytes(const void *a, const void *b, size_t n)
{
    const auto *p = static_cast<const char *>(a);
    const auto *q = static_cast<const char *>(b);
    if (n >= 8 && n <= 16) {
        quint64 p0, p1, q0, q1;
        std::memcpy(&p0, p, 8);
        std::memcpy(&q0, q, 8);
        std::memcpy(&p1, p + n - 8, 8);
        std::memcpy(&q1, q + n - 8, 8);
        return ((p0 ^ q0) | (p1 ^ q1)) == 0;
    }
    if (n >= 4 && n < 8) {
        quint32 p0, p1, q0, q1;
        std::memcpy(&p0, p, 4);
        std::memcpy(&q0, q, 4);
        std::memcpy(&p1, p + n - 4, 4);
        std::memcpy(&q1, q + n - 4, 4);
        return ((p0 ^ q0) | (p1 ^ q1)) == 0;
    }
    return std::memcmp(p, q, n) == 0;
}

} // namespace

void History::KeptText::set(QAnyStringView from)
{
    text = from.toString();
    fitsLatin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
    latin1 = fitsLatin1 ? text.toLatin1() : QByteArray();
}

bool History::KeptText::same(QAnyStringView other) const
{
    return other.visit([this](auto t) {
        using View = decltype(t);
        const auto n = size_t(t.size());
        if constexpr (std::is_same_v<View, QLatin1StringView>)
            return fitsLatin1 && size_t(latin1.size()) == n &&
                   std::memcmp(latin1.constData(), t.data(), n) == 0;
        else if constexpr (std::is_same_v<View, QStringView>)
            return size_t(text.size()) == n && sameBytes(text.constData(), t.data(), n * 2);
        else
            return QAnyStringView::equal(text, t);
    });
}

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
        if (slot.hash != hash || !m_riders[size_t(slot.rider)].phone.same(phone))
            continue;
        Rider &rider = m_riders[size_t(slot.rider)];
        if (!rider.name.same(name)) {
            rider.name.set(name);
            m_writer->pushRider(RiderName{slot.rider, rider.phone.text, rider.name.text});
        }
        return slot.rider;
    }
}

qint32 History::addRider(QAnyStringView phone, QAnyStringView name, quint32 hash)
{
    const auto number = qint32(m_riders.size());
    Rider &rider = m_riders.emplace_back();
    rider.phone.set(phone);
    rider.name.set(name);
    m_writer->pushRider(RiderName{number, rider.phone.text, rider.name.text});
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
