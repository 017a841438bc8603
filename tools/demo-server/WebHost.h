#pragma once

#include "Accounts.h"
#include "SigninService.h"

#include <QAbstractHttpServer>
#include <QString>

#include <functional>
#include <optional>

namespace rt::demo {

// The file under `root` that the relative URL path names, or nothing when the
// path leaves the root (a ".." or "." segment, a backslash, a link pointing
// outside) or names no regular file. An empty path or one ending in "/" means
// "index.html" in that folder.
std::optional<QString> ResolveFile(const QString &root, const QString &relativePath);

// The content type sent for a file, by its suffix.
QByteArray ContentTypeOf(const QString &fileName);

// The web side of the demo: the sign-in service, the address-lookup probe,
// the map page host and the update host, all on one port.
class WebHost : public QAbstractHttpServer {
public:
    struct Config {
        SigninSettings signin;
        QString webRoot;   // the map page folder, served under /map/
        QString updateDir; // served under /smartupdate/ridertrak/
        bool verbose = false;
    };
    using Logger = std::function<void(const QString &)>;

    WebHost(Config config, const Accounts &accounts, Logger log, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void serveFile(const QHttpServerRequest &request, QTcpSocket *socket, const QString &root,
                   const QString &relativePath, const QString &note);
    void reply(const QHttpServerRequest &request, QTcpSocket *socket, const QByteArray &body,
               const QByteArray &contentType, int status, const QString &note);

    Config m_config;
    const Accounts &m_accounts;
    Logger m_log;
};

} // namespace rt::demo
