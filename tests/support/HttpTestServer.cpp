/*
 * Serves tests a local HTTP or HTTPS endpoint whose answers are scripted per request. Each
 * accepted connection gets its own socket. serve() gathers bytes on it until the headers and the
 * declared body have arrived, parses one request, appends it to requests and passes it to respond.
 * By default, respond looks the raw target up in routes and falls back to otherwise. The answer's
 * flags shape the reply: no reply at all, a Content-Length that overstates the body, no length, or
 * a body sent byte by byte on a timer. useTls only affects connections accepted after it is
 * called.
 */
#include "support/HttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace rt::test {

// For example, "/a%20b?x=1" gives "/a b".
QString HttpRequest::path() const { return QUrl(QString::fromUtf8(target)).path(); }

QList<std::pair<QByteArray, QByteArray>> HttpRequest::form() const
{
    QList<std::pair<QByteArray, QByteArray>> out;
    if (body.isEmpty())
        return out;
    // '+' becomes a space before percent-decoding, so "a+b%2B" decodes to "a b+"; the other order
    // would turn an encoded plus into a space.
    const auto decode = [](QByteArray part) {
        return QByteArray::fromPercentEncoding(part.replace('+', ' '));
    };
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // A part without '=' is a name with an empty value; split keeps empty parts, so "a=1&&b=2"
        // yields three pairs, the middle one empty.
        if (eq < 0)
            out.append({decode(pair), QByteArray()});
        else
            out.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return out;
}

// The first pair with that name wins; a missing name and an empty value both give an empty array.
QByteArray HttpRequest::field(const QByteArray &name) const
{
    for (const auto &[n, v] : form())
        if (n == name)
            return v;
    return {};
}

HttpAnswer fileAnswer(const QString &root, const QString &path)
{
    // The leading slash is dropped so the path joins below root; QDir::filePath would return an
    // absolute path unchanged.
    QFile file(QDir(root).filePath(path.mid(path.startsWith(u'/') ? 1 : 0)));
    // Any "..", even inside a name like "a..b", gives 404, as does a file that cannot be opened.
    if (path.contains(QStringLiteral("..")) || !file.open(QIODevice::ReadOnly))
        return HttpAnswer{404, {}};
    HttpAnswer answer{200, file.readAll()};
    const struct {
        const char *suffix;
        const char *type;
    } types[] = {{".html", "text/html; charset=utf-8"},
                 {".js", "text/javascript"},
                 {".css", "text/css"},
                 {".svg", "image/svg+xml"},
                 {".png", "image/png"}};
    answer.contentType = "application/octet-stream";
    // Suffixes are compared case-sensitively, so "x.HTML" is served as application/octet-stream.
    for (const auto &t : types)
        if (path.endsWith(QLatin1String(t.suffix)))
            answer.contentType = t.type;
    return answer;
}

HttpTestServer::HttpTestServer()
{
    respond = [this](const HttpRequest &request) {
        // Route keys are the raw target, query included, so "/a?x=1" falls to otherwise even when
        // "/a" is set.
        return routes.value(QString::fromUtf8(request.target), otherwise);
    };
}

QStringList HttpTestServer::targets() const
{
    QStringList out;
    for (const HttpRequest &r : requests)
        out << QString::fromUtf8(r.target);
    return out;
}

void HttpTestServer::useTls(const QSslCertificate &cert, const QSslKey &key)
{
    m_tls = true;
    m_cert = cert;
    m_key = key;
}

bool HttpTestServer::start() { return listen(QHostAddress::LocalHost, 0); }

QString HttpTestServer::baseUrl() const
{
    return (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
           QString::number(port());
}

void HttpTestServer::incomingConnection(qintptr handle)
{
    // Counted as each connection is accepted, before any byte of a request arrives.
    ++connections;
    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto *ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(handle);
        ssl->setLocalCertificate(m_cert);
        ssl->setPrivateKey(m_key);
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
    }
    // Sockets are children of the server and are deleted once disconnected, taking their
    // per-connection properties with them.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
}

void HttpTestServer::serve(QTcpSocket *socket)
{
    // readyRead can deliver a request in pieces, so the bytes so far are kept in a dynamic
    // property on the socket.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Once done is set, later bytes on the connection are never parsed: one request per
    // connection.
    if (end < 0 || socket->property("done").toBool())
        return;
    HttpRequest request;
    // Lines split on '\n' and are trimmed, which drops the '\r' of each "\r\n"; a repeated header
    // name keeps its last value.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or non-numeric Content-Length reads as 0. Example: headers ending at index 100 in
    // a 110-byte buffer leave 6 body bytes, so a length of 20 waits for more.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() - end - 4 < length)
        return;
    request.body = buffer.mid(end + 4, length);
    socket->setProperty("done", true);
    requests << request;

    const HttpAnswer answer = respond(request);
    // The connection stays open and unanswered until the client closes it.
    if (answer.silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    if (!answer.noLength)
        head += "Content-Length: " + QByteArray::number(answer.body.size() + answer.extraLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (answer.trickleMs > 0) {
        socket->write(head);
        auto *drip = new QTimer(socket);
        // The counter is shared, so each tick resumes where the last one stopped. The timer is a
        // child of the socket, so it goes with the socket.
        auto sent = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, body = answer.body] {
            // The close comes one tick after the last byte, so n bytes take n+1 ticks; an empty
            // body closes on the first tick.
            if (*sent >= body.size()) {
                drip->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        drip->start(answer.trickleMs);
        return;
    }
    socket->write(head + answer.body);
    socket->disconnectFromHost();
}

quint16 closedPort()
{
    // Listens on port 0 to be handed a free port by the system, then closes, leaving nothing on
    // that port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace rt::test
