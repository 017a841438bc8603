#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace rt::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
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
};

// A one-request-per-connection HTTP server on 127.0.0.1, plain or TLS, for
// the tests of the form post and the sign-in.
class HttpTestServer : public QTcpServer {
    Q_OBJECT
public:
    HttpTestServer();
    // TLS with this certificate and key.
    void useTls(const QSslCertificate &cert, const QSslKey &key);
    bool start();
    quint16 port() const { return serverPort(); }
    QString baseUrl() const;

    std::function<HttpAnswer(const HttpRequest &)> respond;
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
