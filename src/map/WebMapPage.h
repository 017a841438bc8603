#pragma once

#include "map/MapPage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace rt {

// The map page in the embedded browser `WB1`, which fills `pnlmap`.
//
// Statements issued while the page loads wait (the application keeps handling
// its events) and run once loading completes, in the order issued. Without a
// requested page, or after the load failed, a statement is dropped at once.
// No wait lasts longer than WaitLimitMs, so the monitor never hangs on a page
// that does not come.
//
// Statements issued in one turn of the event loop reach the page in one
// script, each inside its own try/catch so that one failing statement never
// stops the next; a statement that is not a plain call of literals runs on its
// own, so that even a syntax error in it cannot take its neighbours along.
class WebMapPage : public QObject, public MapPage {
    Q_OBJECT
public:
    static constexpr int WaitLimitMs = 15000;

    explicit WebMapPage(QWidget *pnlmap, QObject *parent = nullptr);
    ~WebMapPage() override;

    QWebEngineView *WB1() const;

    // Set-up step 1, when the main window is shown: fill pnlmap, stay hidden.
    void SetUpHidden();
    // Set-up step 2, after sign-in: fill pnlmap, show, and load the page. The
    // only navigation the monitor makes.
    void ShowAndNavigate(const QString &url);

    void RunPageScript(const QString &statement) override;
    std::optional<PageCentre> ReadPageCentre() override;
    void FocusMap() override;

Q_SIGNALS:
    // The load in progress ended (completed, failed or given up); ends waits.
    void loadSettled();

private:
    enum class LoadState { NoPage, Loading, Loaded, Failed };

    void Fill();
    void Enqueue(const QString &statement);
    void PostFlush();
    void Flush();
    bool WaitForLoad();
    void WB1LoadStarted();
    void WB1LoadFinished(bool ok);
    void WB1Destroyed();

    QPointer<QWidget> m_pnlmap;
    QPointer<QWebEngineView> m_wb1;
    QWebEnginePage *m_page = nullptr;
    LoadState m_state = LoadState::NoPage;
    // Scripts ready to hand to the page, in order; the last one is still open
    // for more plain calls while m_lastOpen is set.
    QStringList m_scripts;
    bool m_lastOpen = false;
    bool m_flushPosted = false;
    int m_waitDepth = 0;
};

} // namespace rt
