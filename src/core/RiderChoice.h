#pragma once

#include <QObject>
#include <QString>

namespace rt {

class MapPage;
class RiderTrail;
class StaffGridModel;

// The one rider the operator has chosen, for the whole monitor: every way of
// choosing (a click in the list, Enter in its search, Enter or a double
// click in "가까운 기사", a double click in "하루 기록", the server's ZM0084)
// goes through Choose, and Escape or a click below the list's rows through
// Clear. The trail and the page's highlight follow here; the list's row and
// the details block follow the changed signal. A rider no longer listed can
// be chosen: its trail is what the day kept.
class RiderChoice : public QObject {
    Q_OBJECT
public:
    struct Context {
        MapPage &page;
        RiderTrail &trail;
        const StaffGridModel &grid;
    };
    explicit RiderChoice(Context ctx, QObject *parent = nullptr);

    // Chooses the rider of this phone (trimmed; an empty one chooses nobody).
    void Choose(const QString &phone);
    // Gives the choice up.
    void Clear();

    // The trimmed phone of the chosen rider, empty for none.
    const QString &phone() const { return m_phone; }
    // Whether the list shows the chosen rider now.
    bool Listed() const;

signals:
    // The choice changed, or was made again; an empty phone: none.
    void changed(const QString &phone);

private:
    Context m_ctx;
    QString m_phone;
};

} // namespace rt
