#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace rt {

// What the once-a-second age update found among the listed riders.
struct AgeSummary {
    int connected = 0;
    int stale = 0;
    int waiting = 0;
    QList<int> staleRows; // list rows, in list order
};

// The rider list as the operator's awareness reads it: the staff grid, which
// shows the ages, implements it.
class ListedRiders {
public:
    virtual ~ListedRiders();
    // Whether some rider is listed (a silent feed only matters then).
    virtual bool AnyListed() const = 0;
    // Moves the ages on to nowMs and counts who is listed and who is stale.
    virtual AgeSummary AgeTick(qint64 nowMs) = 0;
    // Of a listed row: phone, name, when its last position was stored (-1:
    // none this run), its slot in the position ages, whether it waits in the
    // zone around the shop.
    virtual QString PhoneAt(int row) const = 0;
    virtual QString NameAt(int row) const = 0;
    virtual qint64 LastMs(int row) const = 0;
    virtual int SlotAt(int row) const = 0;
    virtual bool IsWaiting(int row) const = 0;
};

} // namespace rt
