#pragma once

#include "Accounts.h"
#include "DemoServerProcess.h"
#include "LoadRunCheck.h"

#include "util/MessageSink.h"
#include "util/SiteSettings.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class QWebEnginePage;

namespace rt {
class BeepSound;
class Monitor;
class Tdmf;
class Tmainf;
class TrayNotifier;
struct Session;
} // namespace rt

namespace rt::e2e {

// The demo account the monitor signs in as, from the demo's accounts file;
// nothing, having said why, when the file cannot be read.
std::optional<demo::Account> demoAccount();

// The demo server's options for a load run: rate reports a second for
// seconds, over riders riders.
QStringList floodOptions(qint64 rate, qint64 seconds, int riders);

// How a load run ended on the monitor's side.
struct LoadRunEnd {
    bool caughtUp = false; // read to the end, stored, every last position on the page
    int mismatches = -1;   // riders the page showed elsewhere at the last look
    double seconds = 0;    // from the connection to caught up (or giving up)
};

// The monitor as it runs: its main window, data module, tracking link and
// the real map page in QtWebEngine (offscreen), against the demo services
// on free ports. It signs in by a stand-in for the dialog (the exchange has
// its own tests) and holds its link back until the run starts it, once the
// page has loaded. The modes measure through what it hands out.
class MonitorUnderLoad {
public:
    MonitorUnderLoad();
    ~MonitorUnderLoad();
    MonitorUnderLoad(const MonitorUnderLoad &) = delete;
    MonitorUnderLoad &operator=(const MonitorUnderLoad &) = delete;

    // Starts the demo server with these options, then the monitor, linked to
    // the server's tracking port or to linkPort when one is given; returns
    // once it has signed in and loaded its page, with the link not started.
    // False, having said why, when any of it fails.
    bool start(const demo::Account &account, const QStringList &serverOptions, quint16 linkPort = 0);

    // Starts the link the sign-in asked for.
    void startLink();
    // Starts it and waits up to 10 s for the connection, where the run
    // clock starts; false, having said why, when it does not connect.
    bool connectLink();

    // Waits until the server's load run has sent every report.
    bool waitLoadRunSent(qint64 seconds);
    // Then until the monitor has read and stored them all and the page
    // shows every rider's last position (at most 120 s).
    LoadRunEnd waitCaughtUp(const Expected &expected);
    // The two lines every load run prints before its result.
    void printLoadRun(qint64 reports, int riders, qint64 rate, const LoadRunEnd &end,
                      const Expected &expected);

    DemoServerProcess &server() { return m_server; }
    Tdmf &dm() { return *m_dm; }
    Session &session() { return *m_session; }
    QWebEnginePage *page() { return m_page; }
    QTcpSocket &linkSocket() { return *m_socket; }
    QTimer &refreshTimer() { return *m_refreshTimer; }
    // A 10 ms timer on the monitor's thread, not started: its gaps are what
    // the user would feel.
    QTimer &gapTimer() { return m_gapTimer; }
    // From the link's connection (connectLink) on.
    const QElapsedTimer &runClock() const { return m_runClock; }

private:
    void makeMonitor(const demo::Account &account);

    class PrintingMessages : public MessageSink {
    public:
        int show(const MessageRequest &r) override;
    };

    DemoServerProcess m_server;
    QTemporaryDir m_folder;
    PrintingMessages m_messages;
    SiteSettings m_site;
    std::unique_ptr<Tdmf> m_dm;
    std::unique_ptr<TrayNotifier> m_notifier;
    std::unique_ptr<BeepSound> m_sound;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<Tmainf> m_window;

    // Handed out by makeMonitor.
    Session *m_session = nullptr;
    QWebEnginePage *m_page = nullptr;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_refreshTimer = nullptr;

    bool m_pageLoaded = false;
    bool m_linkAsked = false;
    bool m_linkConnected = false;
    QString m_linkAddress;
    QElapsedTimer m_runClock;
    QTimer m_gapTimer;
};

} // namespace rt::e2e
