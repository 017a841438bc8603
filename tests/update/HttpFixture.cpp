/*
 * Runs a loopback HTTP responder for tests. The constructor listens and hooks each accepted socket
 * to serve. serve gathers bytes per socket until the blank line that ends the request head,
 * records the path and User-Agent, and writes the reply picked from the public routes table.
 * Routes must be filled before the client connects, and requested and agents each grow by one
 * entry per complete request head.
 */
#include "HttpFixture.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace rt::test {

HttpFixture::HttpFixture()
{
    // With no port given, the system picks a free one, which url then reads back through port().
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            // Parenting to the fixture frees any socket still open when the fixture goes.
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

QString HttpFixture::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void HttpFixture::serve(QTcpSocket *socket)
{
    // The first read creates an empty buffer; it is dropped once a full head arrives, so partial
    // heads survive across readyRead calls.
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    m_pending.remove(socket);
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    const QString path = first.size() >= 2 ? QString::fromUtf8(first.at(1)) : QString();
    requested << path;
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            agents << line.mid(11).trimmed();
    }

    const auto it = routes.constFind(path);
    // Paths missing from the table get a 404 with body "not here".
    const Route route = it != routes.cend() ? *it : Route{404, QByteArray("not here")};
    if (route.silent)
        return;
    const QByteArray reason = route.status == 200 ? "OK" : "Error";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!route.noLength)
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    if (route.trickleMs > 0) {
        socket->write(head + "\r\n");
        auto *drip = new QTimer(socket);
        // Each tick sends the next byte; a 3-byte body takes four ticks, the fourth stopping the
        // timer and closing.
        auto sent = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, body = route.body] {
            if (*sent >= body.size()) {
                drip->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        drip->start(route.trickleMs);
        return;
    }
    socket->write(head + "\r\n" + route.body);
    socket->disconnectFromHost();
}

} // namespace rt::test
