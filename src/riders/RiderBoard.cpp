#include "awareness/PositionAges.h"

#include "util/Clock.h"

namespace rt {

void PositionAges::Stored(QStringView phone)
{
    // Looked up without a copy: the report's text is borrowed.
    const QString borrowed = QString::fromRawData(phone.data(), phone.size());
    const auto it = m_slots.constFind(borrowed);
    int slot;
    if (it != m_slots.cend()) {
        slot = it.value();
    } else {
        slot = int(m_last.size());
        m_slots.insert(phone.toString(), slot);
        m_last.push_back(-1);
    }
    m_last[size_t(slot)] = m_clock.epochMs();
}

int PositionAges::Slot(const QString &phone)
{
    const auto it = m_slots.constFind(phone);
    if (it != m_slots.cend())
        return it.value();
    const int slot = int(m_last.size());
    // A copy of its own: the grid's text may refer to a shared buffer.
    m_slots.insert(QString(phone.constData(), phone.size()), slot);
    m_last.push_back(-1);
    return slot;
}

qint64 PositionAges::NowMs() const { return m_clock.epochMs(); }

QString PositionAgeText(qint64 lastMs, qint64 nowMs)
{
    if (lastMs < 0)
        return QStringLiteral("-");
    // A clock set back shows the report as new, not as from the future.
    const qint64 seconds = std::max<qint64>(0, nowMs - lastMs) / 1000;
    if (seconds < 10)
        return QStringLiteral("방금");
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("초");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral("분");
    return QString::number(seconds / 3600) + QStringLiteral("시간");
}

} // namespace rt
