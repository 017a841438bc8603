#include "MonitorUnderLoad.h"

#include "Probes.h"

#include "core/Monitor.h"
#include "desktop/BeepSound.h"
#include "desktop/TrayNotifier.h"
#include "link/ManLink.h"
#include "map/WebMapPage.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "window/Tmainf.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

namespace rt::e2e {

std::optional<demo::Account> demoAccount()
{
    demo::Accounts accounts;
    QString error;
    if (!accounts.load(QStringLiteral(RT_DEMO_ACCOUNTS), &error)) {
        std::fprintf(stderr, "accounts: %s\n", qPrintable(error));
        return std::nullopt;
    }
    return accounts.find(QStringLiteral("demo")).value();
}

QStringList floodOptions(qint64 rate, qint64 seconds, int riders)
{
    return {QStringLiteral("--flood"), QString::number(rate),      QStringLiteral("--flood-seconds"),
            QString::number(seconds),  QStringLiteral("--riders"), QString::number(riders)};
}

int MonitorUnderLoad::PrintingMessages::show(const MessageRequest &r)
{
    std::fprintf(stderr, "message box: %s\n", qPrintable(r.text));
    return IDOK;
}

MonitorUnderLoad::MonitorUnderLoad()
{
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    m_gapTimer.setInterval(10);
}

MonitorUnderLoad::~MonitorUnderLoad() = default;

// ===========================================================================
// The monitor's start, as the run gives it. Every start step the run puts in
// place of the real one, and every handle it takes out, is here and nowhere
// else:
//   - the update check: no update host asked; straight on to the sign-in
//     timer, as when the host has nothing newer.
//   - the sign-in dialog: a stand-in that signs in as the demo account.
//   - the map's navigation: the real one; the window's browser loads the page.
//   - the link: held back; the run starts the real one (startLink).
//   - the session, the link's socket, TimerRefresh and the browser's page,
//     handed out to the modes.
// ===========================================================================
void MonitorUnderLoad::makeMonitor(const demo::Account &account)
{
    const QString mapUrl = QStringLiteral("http://127.0.0.1:") + QString::number(m_server.httpPort) +
                           QStringLiteral("/map/index.html");
    StartHooks hooks{
        .updateCheck =
            [this] {
                MainSequence &sequence = m_monitor->sequence();
                sequence.session().UpdateBusy = false;
                sequence.LoginTimer().start();
            },
        .signInDialog =
            [this, company = account.company, mapUrl] {
                Session &s = m_monitor->session();
                s.AuthFlag = QStringLiteral("T");
                s.SignedIn = true;
                s.MemberId = QStringLiteral("demo");
                s.CompanyName = company;
                s.ServerAddress = QStringLiteral("127.0.0.1");
                s.MapPageUrl = mapUrl;
            },
        .startLink =
            [this](const QString &address) {
                m_linkAddress = address;
                m_linkAsked = true;
            },
    };
    m_notifier = std::make_unique<TrayNotifier>();
    m_sound = std::make_unique<BeepSound>();
    m_monitor = std::make_unique<Monitor>(MonitorContext{
        {*m_dm, m_messages, m_site, systemClock(), m_folder.path(), QCoreApplication::applicationFilePath()},
        *m_notifier,
        m_sound.get(),
        std::move(hooks)});
    m_window = std::make_unique<Tmainf>(*m_monitor);
    MainSequence &sequence = m_monitor->sequence();
    m_session = &m_monitor->session();
    m_socket = &sequence.link().ManClientSocket();
    m_refreshTimer = &sequence.TimerRefresh();
    m_page = m_window->webPage()->WB1()->page();
}
// ===========================================================================

bool MonitorUnderLoad::start(const demo::Account &account, const QStringList &serverOptions, quint16 linkPort)
{
    if (!m_server.start(serverOptions)) {
        std::fprintf(stderr, "the demo server did not start (%s)\n", RT_DEMO_SERVER);
        return false;
    }
    m_site.linkPort = linkPort != 0 ? linkPort : m_server.trackPort;
    m_dm = std::make_unique<Tdmf>(m_folder.path(), m_messages);
    makeMonitor(account);
    QObject::connect(m_page, &QWebEnginePage::loadFinished, m_window.get(),
                     [this](bool ok) { m_pageLoaded = ok; });
    m_window->resize(1264, 860);
    m_window->show();
    if (!waitFor([this] { return m_linkAsked && m_pageLoaded; }, 60000)) {
        std::fprintf(stderr, "the monitor did not sign in and load its page\n");
        return false;
    }
    return true;
}

void MonitorUnderLoad::startLink() { m_monitor->sequence().StartLink(m_linkAddress); }

bool MonitorUnderLoad::connectLink()
{
    QObject::connect(m_socket, &QTcpSocket::connected, m_window.get(), [this] {
        m_runClock.start();
        m_linkConnected = true;
    });
    startLink();
    if (!waitFor([this] { return m_linkConnected; }, 10000)) {
        std::fprintf(stderr, "the link did not connect\n");
        return false;
    }
    return true;
}

bool MonitorUnderLoad::waitLoadRunSent(qint64 seconds)
{
    // The server's run ends once all its reports are in the socket; then the
    // monitor finishes reading and the page catches up.
    if (!waitFor([this] { return m_server.sent >= 0; }, int(seconds) * 60000 + 120000)) {
        std::fprintf(stderr, "the load run did not end\n");
        return false;
    }
    return true;
}

LoadRunEnd MonitorUnderLoad::waitCaughtUp(const Expected &expected)
{
    LoadRunEnd end;
    end.caughtUp = waitFor(
        [&] {
            if (m_socket->bytesAvailable() > 0 || storedPositions(*m_dm) != expected.last)
                return false;
            end.mismatches = pageMismatches(m_page, expected);
            return end.mismatches == 0;
        },
        120000);
    end.seconds = m_runClock.nsecsElapsed() / 1e9;
    return end;
}

void MonitorUnderLoad::printLoadRun(qint64 reports, int riders, qint64 rate, const LoadRunEnd &end,
                                    const Expected &expected)
{
    std::printf("%lld reports over %d riders asked at %lld/s; the server sent %lld in %.2f s\n",
                static_cast<long long>(reports), riders, static_cast<long long>(rate),
                static_cast<long long>(m_server.sent), m_server.sentSeconds);
    std::printf("page shows every last position: %s (%d riders off); stored: %s\n",
                end.caughtUp ? "yes" : "NO", end.mismatches,
                storedPositions(*m_dm) == expected.last ? "yes" : "NO");
}

} // namespace rt::e2e
