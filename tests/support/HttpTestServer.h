#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace rt::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // The target's path, percent-decoded, without the query.
    QString path() const;
    // The body read back as a form: names and values after standard
    // application/x-www-form-urlencoded decoding, in order.
    QList<std::pair<QByteArray, QByteArray>> form() const;
    QByteArray field(const QByteArray &name) const;
};

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    // Claim more bytes than are sent and close: a reply cut short.
    qsizetype extraLength = 0;
    // Read the request and never answer.
    bool silent = false;
    // Send the body one byte at a time, this far apart.
    int trickleMs = 0;
    // No Content-Length: the body ends when the connection does.
    bool noLength = false;
    QByteArray contentType = "text/html; charset=utf-8";
};

// A file of root by the request's path, with the type a browser expects of
// its name; 404 when there is none or the path leaves root.
HttpAnswer fileAnswer(const QString &root, const QString &path);

// A one-request-per-connection HTTP server on 127.0.0.1, plain or TLS. It runs
// on the test's own thread, so it only answers while the code under test lets
// events run. By default it answers from routes by the request's target, and
// with `otherwise` where none is set.
class HttpTestServer : public QTcpServer {
    Q_OBJECT
public:
    HttpTestServer();
    // TLS with this certificate and key.
    void useTls(const QSslCertificate &cert, const QSslKey &key);
    bool start();
    quint16 port() const { return serverPort(); }
    QString baseUrl() const;
    QString url(const QString &target) const { return baseUrl() + target; }
    void set(const QString &target, const QByteArray &body) { routes[target] = HttpAnswer{200, body}; }
    // The targets asked for, in order.
    QStringList targets() const;

    std::function<HttpAnswer(const HttpRequest &)> respond;
    QHash<QString, HttpAnswer> routes;
    HttpAnswer otherwise{200, "ok"};
    QList<HttpRequest> requests;
    int connections = 0;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(QTcpSocket *socket);

    bool m_tls = false;
    QSslCertificate m_cert;
    QSslKey m_key;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace rt::test
