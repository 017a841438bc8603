#pragma once

#include <QtGlobal>

namespace rt {

// A loss of the tracking link, as far as the operator is to be told of it:
// only a link that was up can be lost; every failed reconnect reports the
// loss again and must not restart its time; it is due once, when it has
// lasted longer than TellAfterMs, and again only after the link was back.
class LinkLoss {
public:
    static constexpr qint64 TellAfterMs = 10000;

    // The session was accepted (true) or the link went down (false).
    // Returns whether this ends a loss that was due (its end is news).
    bool Changed(bool accepted, qint64 nowMs)
    {
        if (accepted) {
            const bool wasTold = m_told;
            m_wasAccepted = true;
            m_sinceMs = -1;
            m_told = false;
            return wasTold;
        }
        if (m_wasAccepted && m_sinceMs < 0)
            m_sinceMs = nowMs;
        return false;
    }
    // True once per loss, at the first look after it has lasted long enough.
    bool DueNow(qint64 nowMs)
    {
        if (m_sinceMs < 0 || m_told || nowMs - m_sinceMs <= TellAfterMs)
            return false;
        m_told = true;
        return true;
    }

private:
    bool m_wasAccepted = false;
    qint64 m_sinceMs = -1;
    bool m_told = false;
};

} // namespace rt
