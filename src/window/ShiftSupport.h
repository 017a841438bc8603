#pragma once

#include "util/LookSettings.h"
#include "window/NightLook.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QKeySequence;
class QWidget;

namespace rt {

class Clock;
class Tmainf;

// The Korean names and descriptions that screen readers speak for the
// controls under root that the window makes in code, by object name, and
// for those Qt makes (splitter handles, scroll bars). The forms' controls
// have theirs in the forms; controls made here at run time get theirs where
// they are made.
void NameForScreenReaders(QWidget *root);

// Tells a screen reader that a status changed: the status's description
// becomes the new text and a change event goes out, at most once per
// MinGapMs for each status. A change inside that gap is told when it ends,
// only its latest text.
class StatusAnnouncer : public QObject {
public:
    static constexpr qint64 MinGapMs = 10000;

    explicit StatusAnnouncer(const Clock &clock, QObject *parent = nullptr);
    void Changed(QWidget *status, const QString &text);
    // The end of a gap: tells what waited. Public for tests.
    void GapTimer();

private:
    struct Pending {
        QPointer<QWidget> status;
        QString text;
        qint64 lastMs = 0;
        bool told = false;
        bool waiting = false;
    };
    void tell(Pending &p, qint64 now);

    const Clock &m_clock;
    QList<Pending> m_statuses;
    QTimer m_gap;
};

// What the operator of a night shift works with beyond the Parts: the keys
// of every action (shown in the tooltips), the F6 round between the list,
// the search field and the map, the night look, the map in a window of its
// own, and the screen reader's names and announcements. It works on the
// window's controls through the window's own handlers, so a key does exactly
// what a click does. The window owns it and lets it go before its controls.
class ShiftSupport : public QObject {
    Q_OBJECT
public:
    ShiftSupport(Tmainf &window, const QString &iniPath, const Clock &clock);
    ~ShiftSupport() override;

    LookSwitcher &look() { return m_look; }
    StatusAnnouncer &announcer() { return m_announcer; }

    // F6 and Shift+F6.
    void CycleFocus(int step);
    // "지도 분리": the map panel into its own window and back, page and all.
    void ToggleMapWindow();
    bool mapDetached() const;
    QWidget *mapWindow() const { return m_mapWindow; }
    // The map page has been asked for: it gets the look in use.
    void PageRequested();
    // How far an arrow key moves the map, in screen pixels.
    static constexpr int PanStep = 100;
    static constexpr int MapRingWidth = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addKey(const QKeySequence &key, QWidget *shownOn, const QString &what, std::function<void()> run);
    void LookChanged(bool night);
    void paintSaveButton(bool saveMode);
    // The ring around the map while it, or the page in it, has the keyboard.
    void paintMapRing();
    void Detach();
    // remember: the file learns that the map is back in the main window.
    void Attach(bool remember = true);
    void saveMapPlace();
    void restoreAtStart();

    Tmainf &m_window;
    LookSwitcher m_look;
    LookSettings m_settings;
    StatusAnnouncer m_announcer;
    QPointer<QWidget> m_mapWindow;
    QTimer m_placeSave;
    MapWindowPlace m_lastPlace;
    // The list's width beside the map when the map left; 0: it never sat
    // beside the list this run.
    int m_listWidth = 0;
    bool m_startDone = false;
    bool m_pageRequested = false;
};

} // namespace rt
