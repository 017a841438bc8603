#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace rt::test {

// A small HTTP/1.1 server on 127.0.0.1 that answers GET requests from a table
// of paths, one request per connection. It runs on the test's own thread, so
// it only answers while the code under test lets events run.
class HttpFixture : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        bool silent = false;   // accept the request and never answer
        bool noLength = false; // no Content-Length: the body ends when the connection does
        int trickleMs = 0;     // send the body one byte at a time, this far apart
    };

    HttpFixture();
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const;
    void set(const QString &path, const QByteArray &body) { routes[path] = Route{200, body}; }

    QHash<QString, Route> routes;
    QList<QString> requested;   // paths in the order asked
    QList<QByteArray> agents;   // User-Agent of each request

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace rt::test
