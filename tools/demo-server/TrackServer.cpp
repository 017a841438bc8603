/*
 * Serves the monitor's tracking link over TCP. TrackServer accepts connections and wraps each
 * socket in a TrackSession that lives as the socket's child. A session splits incoming bytes into
 * lines and decodes them with the server's codec. Once a CONN greeting names an account whose
 * track result is "1", it sends the office position. It then runs either simulated rider reports
 * on a 100 ms tick, with map commands on a second timer, or a timed load run that writes
 * precomputed report lines as fast as the schedule and the socket backlog allow. Both paths watch
 * the socket's write buffer against a 1 MiB limit.
 */
#include "TrackServer.h"

#include "WireLines.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace rt::demo {

namespace {

// A monitor that stops reading must not make us buffer without end.
constexpr qint64 kBacklogLimit = 1 << 20;
// A line from a monitor is short; anything longer without LF is noise.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// Normal simulation tick; a load run switches the same timer to kFloodTickMs with a precise timer
// so its schedule is checked often.
constexpr int kTickMs = 100;
constexpr int kFloodTickMs = 5;
// At most this many report lines are assembled into one buffer per socket write during a load run.
constexpr int kFloodBatch = 512;

// Splits on '|', trims each field and drops empty ones, so "CONN| a |0" gives CONN, a, 0; a
// dropped field shifts the indices of those after it.
QStringList Fields(const QString &section)
{
    QStringList out;
    for (const QString &f : section.split(u'|'))
        if (!f.trimmed().isEmpty())
            out << f.trimmed();
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

TrackSession::TrackSession(int number, QTcpSocket *socket, TrackServer &server)
    : QObject(socket), m_number(number), m_socket(socket), m_server(server)
{
    connect(m_socket, &QTcpSocket::readyRead, this, &TrackSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        log(QStringLiteral("monitor disconnected"));
        // A load run cut off by the link still logs its result, marked as cut short.
        finishFloodIfDrained(true);
        m_tick.stop();
        m_commands.stop();
        // Deleting the socket also deletes this session, its child, which turns the server's
        // QPointer to it null.
        m_socket->deleteLater();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_floodEndMs >= 0) {
            pumpFlood();
            finishFloodIfDrained(false);
        }
    });
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &TrackSession::tick);
    connect(&m_commands, &QTimer::timeout, this, &TrackSession::sendCommand);
    log(QStringLiteral("monitor connected from ") + m_socket->peerAddress().toString() + u':' +
        QString::number(m_socket->peerPort()));
}

TrackSession::~TrackSession() = default;

void TrackSession::log(const QString &text) const
{
    QString who = QStringLiteral("[track #") + QString::number(m_number);
    if (!m_memberId.isEmpty())
        who += u' ' + m_memberId;
    m_server.log(who + QStringLiteral("] ") + text);
}

void TrackSession::send(const QString &line)
{
    // Lines for a socket that is no longer connected are dropped silently.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Above the backlog the line is lost, not queued. The warning is logged once per overflow
    // spell and is re-armed by the next line that gets written.
    if (m_socket->bytesToWrite() > kBacklogLimit) {
        if (!m_warnedBacklog)
            log(QStringLiteral("monitor is not reading; dropping lines until it catches up"));
        m_warnedBacklog = true;
        return;
    }
    m_warnedBacklog = false;
    // Each line is encoded in the configured code page and ended by a single LF.
    m_socket->write(m_server.codec().encode(line) + '\n');
    if (m_server.config().verbose)
        log(QStringLiteral("-> ") + line);
}

void TrackSession::onReadyRead()
{
    m_pending += m_socket->readAll();
    for (;;) {
        qsizetype end = m_pending.indexOf('\n');
        const qsizetype cr = m_pending.indexOf('\r');
        // A CR or an LF, whichever comes first, ends a line, so "CONN|a\r\n" yields "CONN|a" and
        // then an empty line that is skipped below.
        if (cr >= 0 && (end < 0 || cr < end))
            end = cr;
        if (end < 0)
            break;
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (!line.isEmpty())
            handleLine(line);
    }
    // Only the unterminated tail remains here; past 64 KiB it is discarded whole, and the next
    // bytes start a fresh line.
    if (m_pending.size() > kMaxLineBytes) {
        log(QStringLiteral("dropping ") + QString::number(m_pending.size()) +
            QStringLiteral(" bytes without a line end"));
        m_pending.clear();
    }
}

void TrackSession::handleLine(const QByteArray &raw)
{
    const QString line = m_server.codec().decode(raw);
    log(QStringLiteral("<- ") + line);
    // Header and payload are split at the first "||"; a line without one is all header with an
    // empty payload.
    const qsizetype cut = line.indexOf(QStringLiteral("||"));
    const QString header = cut < 0 ? line : line.left(cut);
    const QString payload = cut < 0 ? QString() : line.mid(cut + 2);
    const QStringList head = Fields(header);
    const QString code = head.value(0);

    if (code == u"CONN") {
        handleGreeting(header, payload);
    } else if (code == u"DISCONN") {
        log(QStringLiteral("monitor gives the session up"));
    } else if (code == u"ZM0080") {
        const QStringList centre = Fields(payload);
        log(QStringLiteral("monitor map centre: X ") + centre.value(0) + QStringLiteral(", Y ") +
            centre.value(1));
    } else if (code != u"COMM") {
        log(QStringLiteral("unknown message ") + code);
    }
}

void TrackSession::handleGreeting(const QString &header, const QString &payload)
{
    // The greeting is CONN|<id>|0||<id>; the id in the header counts.
    QString id = Fields(header).value(1);
    // With fewer than two header fields, the id falls back to the payload's first field.
    if (id.isEmpty())
        id = Fields(payload).value(0);
    m_memberId = id.toLower();
    const auto account = m_server.accounts().find(m_memberId);
    // An unknown member gets result "2", and a known one gets whatever its account holds; only "1"
    // goes on to start.
    const QString result = account ? account->trackResult : QStringLiteral("2");
    send(GreetingAnswer(m_memberId, result));
    if (!account) {
        log(QStringLiteral("unknown member; refused with 2"));
        return;
    }
    if (result != u"1") {
        log(QStringLiteral("refused with ") + result);
        return;
    }
    log(QStringLiteral("accepted"));
    start(*account);
}

void TrackSession::start(const Account &account)
{
    send(OfficeLine(account.officeX, account.officeY));
    // A repeated greeting resends the office position but keeps the running simulation and timers.
    if (m_started)
        return;
    m_started = true;

    const TrackConfig &config = m_server.config();
    // The simulation is centred on the account's office, overriding the configured one.
    RiderSimulation::Config simulation = config.simulation;
    simulation.officeX = account.officeX;
    simulation.officeY = account.officeY;
    m_simulation = std::make_unique<RiderSimulation>(simulation);
    m_clock.start();

    if (config.floodPerSecond > 0) {
        // Report prefixes are encoded once per rider, so each load-run line reuses its rider's
        // prefix.
        for (int i = 0; i < m_simulation->riderCount(); ++i)
            m_floodPrefix.push_back(ReportPrefix(m_server.codec(), i));
        // For example, 2000 reports/s over 10 s gives a target of 20000 reports, all due by 10000
        // ms; the command timer is never started in a load run.
        m_floodTarget = qint64(config.floodPerSecond) * config.floodSeconds;
        m_floodEndMs = qint64(config.floodSeconds) * 1000;
        log(QStringLiteral("load run: ") + QString::number(config.floodPerSecond) +
            QStringLiteral(" reports/s for ") + QString::number(config.floodSeconds) +
            QStringLiteral(" s over ") + QString::number(m_simulation->riderCount()) +
            QStringLiteral(" riders"));
        m_tick.setInterval(kFloodTickMs);
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.start();
        return;
    }
    log(QStringLiteral("simulating ") + QString::number(m_simulation->riderCount()) +
        QStringLiteral(" riders"));
    m_tick.start();
    if (config.commandIntervalMs > 0)
        m_commands.start(config.commandIntervalMs);
}

void TrackSession::tick()
{
    if (m_floodEndMs >= 0) {
        pumpFlood();
        finishFloodIfDrained(false);
        return;
    }
    // Simulated time is real elapsed time times clockFactor; with a factor of 60, one real second
    // advances the riders by 60000 ms.
    const auto now = qint64(double(m_clock.elapsed()) * m_server.config().clockFactor);
    for (const RiderReport &report : m_simulation->advance(now))
        send(QStringLiteral("ZM0001||") + report.payload());
}

void TrackSession::sendCommand()
{
    // Commands cycle 0, 1, 2; the counter advances even when case 1 finds no online rider and
    // sends nothing.
    switch (m_nextCommand++ % 3) {
    case 0: send(QStringLiteral("ZM0080||1")); break;
    case 1:
        if (const auto phone = m_simulation->randomOnlinePhone())
            send(QStringLiteral("ZM0084||") + *phone + QStringLiteral("|0|0"));
        break;
    default: {
        const QPoint p = m_simulation->randomPointNearOffice();
        send(QStringLiteral("ZM0085||") + QString::number(p.x()) + u'|' + QString::number(p.y()));
        break;
    }
    }
}

void TrackSession::pumpFlood()
{
    // An empty prefix list means no load run was set up for this session.
    if (m_floodPrefix.empty() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 now = std::min(m_clock.elapsed(), m_floodEndMs);
    // Reports due grow linearly with time and stop at the target: with 20000 over 10000 ms, 5000
    // are due at 2500 ms. The max with 1 avoids dividing by zero for a zero-second run.
    const qint64 due = std::min(m_floodTarget, m_floodTarget * now / std::max<qint64>(1, m_floodEndMs));
    // Write while the socket's buffer is modest; the rest waits for the
    // bytesWritten signal or the next tick, so the event loop never stalls.
    while (m_floodSent < due && m_socket->bytesToWrite() < kBacklogLimit) {
        QByteArray batch;
        // These writes bypass send(), so they are neither logged nor dropped; the loop condition
        // alone bounds the buffer.
        const qint64 n = std::min<qint64>(kFloodBatch, due - m_floodSent);
        for (qint64 i = 0; i < n; ++i) {
            const RiderReport r = m_simulation->nextFloodReport();
            AppendReportLine(batch, m_floodPrefix[size_t(r.rider)], r.x, r.y);
        }
        m_socket->write(batch);
        m_floodSent += n;
    }
}

void TrackSession::finishFloodIfDrained(bool linkLost)
{
    // The result is reported once per run; a session without a load run has m_floodEndMs below
    // zero.
    if (m_floodEndMs < 0 || m_floodReported)
        return;
    // The run ends once every report asked for has left our buffer, even if
    // the monitor read more slowly than asked; the rate printed is the real one.
    if (!linkLost &&
        (m_clock.elapsed() < m_floodEndMs || m_floodSent < m_floodTarget || m_socket->bytesToWrite() > 0))
        return;
    // After this, a pumpFlood from bytesWritten finds nothing more due, because either all reports
    // were sent or the socket is no longer connected.
    m_floodReported = true;
    m_tick.stop();
    // The 1 ms floor keeps the printed rate finite.
    const double seconds = std::max(0.001, double(m_clock.elapsed()) / 1000.0);
    log(QStringLiteral("load run ") +
        (linkLost ? QStringLiteral("cut short: sent ") : QStringLiteral("done: sent ")) +
        QString::number(m_floodSent) + QStringLiteral(" of ") + QString::number(m_floodTarget) +
        QStringLiteral(" reports in ") + QString::number(seconds, 'f', 2) + QStringLiteral(" s (") +
        QString::number(double(m_floodSent) / seconds, 'f', 0) + QStringLiteral(" reports/s, asked ") +
        QString::number(m_server.config().floodPerSecond) + QStringLiteral("/s)"));
}

// ---------------------------------------------------------------------------

TrackServer::TrackServer(TrackConfig config, const Accounts &accounts, Logger log, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_accounts(accounts), m_log(std::move(log)),
      m_codec(m_config.codePage), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TrackServer::onNewConnection);
}

TrackServer::~TrackServer()
{
    // Close the connections while the log and the codec they use still exist.
    delete m_server;
}

bool TrackServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // The code page is checked here rather than in the constructor, so a bad one surfaces as a
    // listen failure that names it.
    if (!m_codec.isValid()) {
        if (error)
            *error = QStringLiteral("unknown code page ") + m_config.codePage;
        return false;
    }
    if (!m_server->listen(address, port)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 TrackServer::port() const { return m_server->serverPort(); }

int TrackServer::sessionCount() const
{
    int n = 0;
    // Sessions already deleted along with their sockets read as null and are not counted.
    for (const auto &s : m_sessions)
        n += s ? 1 : 0;
    return n;
}

void TrackServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Dead entries are pruned on each new connection, so the list keeps only sessions still
        // alive; session numbers start at 1 and are never reused.
        m_sessions.removeAll(nullptr);
        m_sessions << new TrackSession(++m_counter, socket, *this);
    }
}

} // namespace rt::demo
