#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

namespace rt {

class Clock;

// When each staff phone last had a position stored, in this run only: the
// monitor's own memory, never written to the staff table or its file.
//
// Every phone gets a slot, a small number that stays its own for the run, so
// that the grid can look ages up by slot once a second instead of hashing
// thousands of phones each time.
class PositionAges {
public:
    explicit PositionAges(const Clock &clock) : m_clock(clock) {}

    // A report for phone was stored just now. The text is only read during
    // the call; it may refer to a buffer that is gone afterwards.
    void Stored(QStringView phone);
    // The slot of phone, made on first use (without a report yet).
    int Slot(const QString &phone);
    // Milliseconds since the epoch of the last stored report, -1 when none.
    qint64 LastMs(int slot) const
    {
        return slot >= 0 && size_t(slot) < m_last.size() ? m_last[size_t(slot)] : -1;
    }
    qint64 NowMs() const;

private:
    const Clock &m_clock;
    QHash<QString, int> m_slots;
    std::vector<qint64> m_last;
};

// The age of a position as the grid shows it, rounded down: "방금" under
// 10 s, then "N초", "N분", "N시간"; "-" for no report in this run.
QString PositionAgeText(qint64 lastMs, qint64 nowMs);

} // namespace rt
