#pragma once

#include "page/MapPage.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTimer;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace rt {

// The map page in the embedded browser `WB1`, which fills `pnlmap`.
//
// No page call waits for the page. Statements issued while the page loads are
// kept, in order, and run once loading completes; they are dropped when it
// fails or has not completed within LoadLimitMs, and what is kept meanwhile is
// bounded. Without a requested page, or after the load failed, a statement is
// dropped at once, and the centre cannot be read until the page is there.
// The page's dialogs (alert, confirm, prompt, leaving the page) are answered
// as cancelled without showing anything, so a page never holds the event loop.
//
// Only http and https addresses are loaded: anything else leaves the map area
// blank and is noted once in the log.
//
// The page's own errors are read now and then from the count it keeps
// (window.pageErrors) and each new one is written to the log once; a page
// that keeps no such count has none to give.
//
// Statements issued in one turn of the event loop reach the page in one
// script, each inside its own try/catch so that one failing statement never
// stops the next; a statement that is not a plain call of literals runs on its
// own, so that even a syntax error in it cannot take its neighbours along.
//
// Riders' moves (MoveRider) wait up to MoveFlushMs and go over together,
// each rider's latest only, so that a shop's dozen reports a second cost the
// page a few frames a second instead of one each. A move that repeats what
// the page was last given for that rider is not sent; after any other
// statement, which may have placed riders itself, and for a page loading
// anew, every rider's next move is sent again. Whatever else is issued goes
// after the moves issued before it.
class WebMapPage : public QObject, public MapPage {
    Q_OBJECT
public:
    // How long the page's loading is waited on before what waits is dropped.
    static constexpr int LoadLimitMs = 15000;
    // How long reading the centre back from a loaded page may take. Once a
    // read has taken that long, later reads answer at once without a centre
    // until the page answers.
    static constexpr int ReadBackLimitMs = 1000;
    // Statements kept while the page loads, in characters; later ones are
    // dropped once this is reached.
    static constexpr qsizetype MaxPendingChars = qsizetype(8) << 20;
    // How long a rider's move may wait for others to go with it.
    static constexpr int MoveFlushMs = 200;
    // How often a loaded page's errors are read.
    static constexpr int PageErrorCheckMs = 30000;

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
    void HasFunction(const QString &name, std::function<void(bool)> answer) override;
    void MoveRider(const QString &phone, const QString &statement) override;

    void setLoadLimit(int ms) { m_loadLimitMs = ms; }
    // Where the bridge notes a refused map address (the diagnostic log).
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    bool isLoaded() const { return m_state == LoadState::Loaded; }
    // Reads the page's errors now and logs the new ones; the timer does this
    // every PageErrorCheckMs while a page is loaded.
    void CheckPageErrors();

Q_SIGNALS:
    // The load in progress ended (completed, failed or given up); ends waits.
    void loadSettled();

private:
    enum class LoadState { NoPage, Loading, Loaded, Failed };

    void Fill();
    void Enqueue(const QString &statement);
    void Append(const QString &statement);
    // The waiting moves into the scripts, in the order their riders first
    // moved.
    void TakeMoves();
    // The page may no longer show what it was given: every rider's next
    // move goes to it.
    void ForgetShown() { ++m_shownGeneration; }
    void PostFlush();
    void Flush();
    void LoadLimitTimer();
    void DropPending();
    void Ask(const QString &name, std::function<void(bool)> answer);
    void WB1LoadStarted();
    void WB1LoadFinished(bool ok);
    void WB1Destroyed();
    void LogPageErrors(const QVariant &read);

    QPointer<QWidget> m_pnlmap;
    QPointer<QWebEngineView> m_wb1;
    QWebEnginePage *m_page = nullptr;
    LoadState m_state = LoadState::NoPage;
    // Scripts ready to hand to the page, in order; the last one is still open
    // for more plain calls while m_lastOpen is set.
    QStringList m_scripts;
    bool m_lastOpen = false;
    qsizetype m_pendingChars = 0;
    bool m_flushPosted = false;
    int m_loadLimitMs = LoadLimitMs;
    // The last centre read timed out and its answer has not come yet.
    bool m_centreUnanswered = false;
    QTimer *m_loadTimer = nullptr;
    struct RiderMarker {
        QString shown;   // the last statement handed to the page
        QString waiting; // null while no move waits
        quint64 shownGeneration = 0;
    };
    QHash<QString, RiderMarker> m_markers;
    QStringList m_moved; // phones with a waiting move, in the order they moved
    quint64 m_shownGeneration = 1;
    QTimer *m_moveTimer = nullptr;
    QTimer *m_errorTimer = nullptr;
    // The number of the page's last error logged; 0 for a page just loaded.
    qint64 m_errorsLogged = 0;
    // Questions asked while the page loads, asked once it is there.
    std::vector<std::pair<QString, std::function<void(bool)>>> m_asks;
    std::function<void(const QString &)> m_log;
};

} // namespace rt
