#pragma once

#include "awareness/OperatorAwareness.h"
#include "core/MainSequence.h"
#include "map/MapButtons.h"
#include "page/MapPage.h"
#include "riders/RiderBoard.h"
#include "staff/StaffGridModel.h"

namespace rt {

class AlarmSound;
class Notifier;

// What the program's start gives the monitor: what it runs on, the
// desktop's notifications and the alarms' loudspeaker, and the start steps a
// test or a load run gives in place of the real ones.
struct MonitorContext : MonitorBasics {
    Notifier &notifier;
    AlarmSound *sound = nullptr; // none: silent
    StartHooks hooks = {};
    // Where the kernel lists the sound cards; without one the alarms start
    // muted, until the operator says otherwise.
    QString soundCards = QStringLiteral("/proc/asound/cards");
};

// The monitor without its window: the one owner of the session and the
// timers, the link, the store's users, the history, the rider board, the
// feed's watchdog, the operator's notices and alarms, and the staff grid's
// cells. Built by the program's start before the window and taken down
// after it; the window shows what it holds and attaches itself to it, so
// that the sequence's calls to the window and the map page reach them while
// they exist and nothing afterwards.
class Monitor {
public:
    explicit Monitor(MonitorContext ctx);
    ~Monitor();
    Monitor(const Monitor &) = delete;
    Monitor &operator=(const Monitor &) = delete;

    // The window's hold on the monitor: while it lives, the calls to the
    // window and to the map page reach those given to Attach.
    class [[nodiscard]] Attachment {
    public:
        Attachment() = default;
        Attachment(Attachment &&other) noexcept;
        Attachment &operator=(Attachment &&other) noexcept;
        Attachment(const Attachment &) = delete;
        Attachment &operator=(const Attachment &) = delete;
        ~Attachment();

    private:
        friend class Monitor;
        explicit Attachment(Monitor &monitor) : m_monitor(&monitor) {}
        Monitor *m_monitor = nullptr;
    };
    Attachment Attach(MainView &view, MapPage &page);

    const MonitorContext &context() const { return m_ctx; }
    Session &session() { return m_session; }
    MainSequence &sequence() { return m_sequence; }
    StaffGridModel &grid() { return m_grid; }
    RiderBoard &board() { return m_board; }
    OperatorAwareness &awareness() { return m_awareness; }
    // The five view buttons, the save toggle and the panel width's memory.
    MapButtons &mapButtons() { return m_buttons; }
    // The map page the monitor's parts work on: the attached one, or none.
    MapPage &page() { return m_page; }

    // The operator's mute toggle, kept in "RIDERTRAK.INI" for the next start.
    void SetAlarmMuted(bool muted);

private:
    // The attached page; before and after, a page that is not there.
    class PageRelay : public MapPage {
    public:
        MapPage *to = nullptr;
        void RunPageScript(const QString &statement) override;
        std::optional<PageCentre> ReadPageCentre() override;
        void FocusMap() override;
        void HasFunction(const QString &name, std::function<void(bool)> answer) override;
        void MoveRider(const QString &phone, const QString &statement) override;
    };
    // The attached window; before and after, nothing is shown.
    class ViewRelay : public MainView {
    public:
        MainView *to = nullptr;
        void SetCaption(const QString &caption) override;
        void ClearDetails() override;
        void LoadMarkerLook() override;
        void SetUpMapHidden() override;
        void ShowSignIn(const SignInContext &context) override;
        void ShowAndNavigate(const QString &url) override;
        void ShowProgress() override;
        void SetProgress(int maximum, int value) override;
        void SetStaffCount() override;
        void CloseWindow() override;
    };
    void detach();

    // In the order of building; each goes before what it was built on.
    MonitorContext m_ctx;
    Session m_session;
    PageRelay m_page;
    ViewRelay m_view;
    MapButtons m_buttons;
    RiderBoard m_board;
    StaffGridModel m_grid;
    OperatorAwareness m_awareness;
    MainSequence m_sequence;
};

} // namespace rt
