#pragma once

#include "link/LinkFraming.h"
#include "link/TextCodec.h"

#include <QAbstractSocket>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace rt {

struct Session;

// Who takes the lines the connection receives.
class LinkReceiver {
public:
    virtual ~LinkReceiver() = default;
    // One complete line, without its line end. Whatever goes wrong in it
    // stays there: the next line is handled as usual.
    virtual void lineReceived(QByteArrayView line) noexcept = 0;
};

// What the connection uses of the monitor: its session and refresh timer,
// handed over by reference and outliving the connection, and the hooks
// through which the connection tells the monitor what happened.
struct ConnectionContext {
    Session &session;
    QString codePage;     // SiteSettings::linkCodePage
    QTimer &TimerRefresh; // switched on by the link-lost steps
    // The status panel pnlconnect: true blue (session accepted), false red.
    std::function<void(bool accepted)> setPanelAccepted;
    // The link came up (true) or went down (false), once for each.
    std::function<void(bool up)> linkChanged;
};

// The connection to the tracking server: the socket ManClientSocket with its
// supervision and reconnect timer, the receive buffer that cuts the bytes
// into lines for the receiver, the tail wait for a last line without its
// end, and the code page both ways. Everything runs on the thread of the
// event loop.
class LinkConnection : public QObject {
public:
    static constexpr int TimerManInterval = 5000;
    // How long the link must have had nothing to read before a received
    // text without a line end counts as a line of its own. A retransmission
    // or a busy machine holds the rest of a line back for far longer than a
    // few hundred milliseconds.
    static constexpr int TailInterval = 1000;

    LinkConnection(ConnectionContext ctx, LinkReceiver &receiver, QObject *parent = nullptr);
    ~LinkConnection() override;

    QTcpSocket &ManClientSocket() { return *m_socket; }
    QTimer &TimerMan() { return m_timerMan; }
    QTimer &TailTimer() { return m_tailTimer; }
    TextCodec &codec() { return m_codec; }

    // The sign-in step: set the address and port and connect; when the link
    // already reports itself connected, greet with COMM. The address is an
    // IPv4 address in dotted form; nothing else is looked up.
    void Start(const QString &address, quint16 port);
    // Ends the link for good and without a word: no link-lost steps, no
    // reconnect, nothing more read. For the quit, after which no report may
    // be handled.
    void StopQuietly();

    // Socket events and timer ticks.
    void ManClientSocketConnect();
    void ManClientSocketDisconnect();
    void ManClientSocketError(QAbstractSocket::SocketError error);
    void ManClientSocketRead();
    void TimerManTimer();
    void TailTimerTimer();

    // The work of a read event once the bytes are taken from the socket:
    // joins them to the kept tail and hands every complete line on, in order.
    void HandleReceived(QByteArrayView data);
    qsizetype ReceiveBufferSize() const { return m_framer.tailSize(); }

    // Writes code "|" member id "|" flag "||" payload LF in the link's code
    // page. A line is never queued: when the link is down it is dropped.
    bool SendLine(const QString &code, const QString &flag, const QString &payload);
    bool Send(const QByteArray &bytes);

private:
    void activate();
    void linkLost();
    // The kernel holds received bytes that the socket has not read yet.
    bool unreadInKernel() const;

    ConnectionContext m_ctx;
    LinkReceiver &m_receiver;
    QTcpSocket *m_socket;
    QTimer m_timerMan;
    QTimer m_tailTimer;
    LineFramer m_framer;
    TextCodec m_codec;
    QString m_address = QStringLiteral("127.0.0.1");
    quint16 m_port = 26200;
};

} // namespace rt
