#include "link/LinkConnection.h"

#include "util/Session.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <sys/ioctl.h>

namespace rt {

namespace {

void switchOn(QTimer &timer)
{
    if (!timer.isActive())
        timer.start();
}

} // namespace

LinkConnection::LinkConnection(ConnectionContext ctx, LinkReceiver &receiver, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_receiver(receiver), m_socket(new QTcpSocket(this)),
      m_codec(m_ctx.codePage)
{
    m_timerMan.setInterval(TimerManInterval);
    m_tailTimer.setInterval(TailInterval);
    m_tailTimer.setSingleShot(true);
    // Never early: a coarse timer may fire 5 % before its interval.
    m_tailTimer.setTimerType(Qt::PreciseTimer);
    // What arrives while a handler is at work waits in the socket, bounded
    // like a line: the rest stays with the transport until it is read.
    m_socket->setReadBufferSize(LineFramer::MaxWaitingBytes);
    connect(&m_timerMan, &QTimer::timeout, this, &LinkConnection::TimerManTimer);
    connect(&m_tailTimer, &QTimer::timeout, this, &LinkConnection::TailTimerTimer);
    connect(m_socket, &QTcpSocket::connected, this, &LinkConnection::ManClientSocketConnect);
    connect(m_socket, &QTcpSocket::disconnected, this, &LinkConnection::ManClientSocketDisconnect);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &LinkConnection::ManClientSocketError);
    connect(m_socket, &QTcpSocket::readyRead, this, &LinkConnection::ManClientSocketRead);
}

LinkConnection::~LinkConnection()
{
    // The socket closes as it is destroyed; that is no loss of the link to
    // report to a monitor that is going away.
    m_socket->disconnect(this);
}

void LinkConnection::Start(const QString &address, quint16 port)
{
    m_address = address;
    m_port = port;
    activate();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        SendLine(QStringLiteral("COMM"), QStringLiteral("0"), m_ctx.session.MemberId);
}

void LinkConnection::activate()
{
    // An active socket (connecting or connected) is left alone.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    QHostAddress address;
    if (!address.setAddress(m_address) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        // No name lookup: anything but a dotted IPv4 address fails like an
        // unreachable server, through the error event.
        QMetaObject::invokeMethod(
            this, [this] { ManClientSocketError(QAbstractSocket::HostNotFoundError); }, Qt::QueuedConnection);
        return;
    }
    m_socket->connectToHost(address, m_port);
}

void LinkConnection::ManClientSocketConnect()
{
    m_ctx.session.LinkConnected = true;
    if (m_ctx.linkChanged)
        m_ctx.linkChanged(true);
    SendLine(QStringLiteral("CONN"), QStringLiteral("0"), m_ctx.session.MemberId);
}

void LinkConnection::StopQuietly()
{
    m_socket->blockSignals(true);
    m_socket->abort();
    m_timerMan.stop();
    m_tailTimer.stop();
}

void LinkConnection::ManClientSocketDisconnect() { linkLost(); }

void LinkConnection::ManClientSocketError(QAbstractSocket::SocketError)
{
    linkLost();
    // Leaves the socket inactive so that the next attempt connects anew; when
    // it was open this runs the disconnect event too, which changes nothing.
    m_socket->abort();
}

void LinkConnection::linkLost()
{
    // Text of the old connection must not be joined to the new one.
    m_framer.clear();
    m_tailTimer.stop();
    Session &s = m_ctx.session;
    if (s.LinkConnected && m_ctx.linkChanged)
        m_ctx.linkChanged(false);
    s.LinkConnected = false;
    if (s.SignedIn)
        switchOn(m_timerMan);
    if (s.LinkAccepted && s.SignedIn)
        switchOn(m_ctx.TimerRefresh);
    if (m_ctx.setPanelAccepted)
        m_ctx.setPanelAccepted(false);
}

void LinkConnection::TimerManTimer()
{
    const Session &s = m_ctx.session;
    if (s.SignedIn && !s.LinkConnected) {
        m_timerMan.stop();
        activate();
    }
    if (s.LinkConnected && s.LinkAccepted && s.SignedIn)
        m_timerMan.stop();
}

void LinkConnection::ManClientSocketRead()
{
    // While a handler waits in a nested event loop (a message box, a page
    // still loading) the socket raises no new read event for what arrives,
    // so everything it holds is taken before returning.
    while (m_socket->bytesAvailable() > 0)
        HandleReceived(m_socket->read(LineFramer::MaxWaitingBytes));
}

bool LinkConnection::unreadInKernel() const
{
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return false;
    int pending = 0;
    return ::ioctl(int(fd), FIONREAD, &pending) == 0 && pending > 0;
}

void LinkConnection::TailTimerTimer()
{
    if (m_socket->bytesAvailable() > 0) {
        ManClientSocketRead();
        return;
    }
    // The socket only learns of new bytes at its next read event, which a
    // busy event loop may hand out after this tick: what the kernel holds is
    // the rest still coming, and the wait starts again.
    if (unreadInKernel()) {
        m_tailTimer.start();
        return;
    }
    // The peer stopped without a line end: what it sent is a line of its own.
    if (const std::optional<QByteArray> line = m_framer.flushTail()) {
        m_receiver.lineReceived(*line);
    }
}

void LinkConnection::HandleReceived(QByteArrayView data)
{
    const LineFramer::Cut cut = m_framer.cut(data);
    if (m_framer.tailSize() > 0 || m_framer.discarding())
        m_tailTimer.start();
    else
        m_tailTimer.stop();
    for (QByteArrayView line : cut.lines)
        m_receiver.lineReceived(line);
}

bool LinkConnection::Send(const QByteArray &bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->write(bytes) != bytes.size())
        return false;
    // On the wire now, not at the next turn of the event loop: a message box
    // may follow the line and hold the loop for as long as it is open.
    m_socket->flush();
    return true;
}

bool LinkConnection::SendLine(const QString &code, const QString &flag, const QString &payload)
{
    const QString line = code + u'|' + m_ctx.session.MemberId + u'|' + flag + u"||" + payload + u'\n';
    return Send(m_codec.encode(line));
}

} // namespace rt
