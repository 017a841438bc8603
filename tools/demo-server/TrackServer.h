#pragma once

#include "Accounts.h"
#include "RiderSimulation.h"
#include "WireCodec.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace rt::demo {

using Logger = std::function<void(const QString &)>;

struct TrackConfig {
    RiderSimulation::Config simulation;
    QString codePage = QStringLiteral("CP949");
    // Map commands (ZM0080, ZM0084, ZM0085 in turn) every this many ms; 0: none.
    int commandIntervalMs = 20000;
    // Load run: this many reports a second for floodSeconds, instead of the
    // simulation; 0: off.
    int floodPerSecond = 0;
    int floodSeconds = 10;
    // The simulation's clock runs this many times faster than the real one,
    // so that a day of riding (stops, silences, riders going offline) fits
    // in a short demonstration of the day's history.
    double clockFactor = 1;
    bool verbose = false;
};

class TrackServer;

// One monitor's connection: waits for its CONN greeting, answers it, and for
// an accepted member sends the office position and the riders' reports.
class TrackSession : public QObject {
public:
    TrackSession(int number, QTcpSocket *socket, TrackServer &server);
    ~TrackSession() override;

private:
    void onReadyRead();
    void handleLine(const QByteArray &raw);
    void handleGreeting(const QString &header, const QString &payload);
    void start(const Account &account);
    void tick();
    void sendCommand();
    void pumpFlood();
    void finishFloodIfDrained(bool linkLost);
    void send(const QString &line);
    void log(const QString &text) const;

    int m_number;
    QTcpSocket *m_socket;
    TrackServer &m_server;
    QByteArray m_pending;
    QString m_memberId;
    bool m_started = false;
    std::unique_ptr<RiderSimulation> m_simulation;
    QElapsedTimer m_clock;
    QTimer m_tick;
    QTimer m_commands;
    int m_nextCommand = 0;
    bool m_warnedBacklog = false;
    // Load run
    std::vector<QByteArray> m_floodPrefix;
    qint64 m_floodTarget = 0;
    qint64 m_floodSent = 0;
    qint64 m_floodEndMs = -1;
    bool m_floodReported = false;
};

class TrackServer : public QObject {
public:
    TrackServer(TrackConfig config, const Accounts &accounts, Logger log, QObject *parent = nullptr);
    ~TrackServer() override;

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    int sessionCount() const;

    const TrackConfig &config() const { return m_config; }
    const Accounts &accounts() const { return m_accounts; }
    const WireCodec &codec() const { return m_codec; }
    void log(const QString &text) const { m_log(text); }

private:
    void onNewConnection();

    TrackConfig m_config;
    const Accounts &m_accounts;
    Logger m_log;
    WireCodec m_codec;
    QTcpServer *m_server;
    QList<QPointer<TrackSession>> m_sessions;
    int m_counter = 0;
};

} // namespace rt::demo
