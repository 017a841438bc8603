/*
 * Answers the demo's HTTP traffic on a QAbstractHttpServer. handleRequest matches the decoded URL
 * path against the sign-in form, a probe, a redirect to the map page, the map page's files and the
 * update folder. It returns false for anything else, so missingHandler sends 404. Files go through
 * ResolveFile, which confines relative paths to a root folder, and ContentTypeOf, which picks the
 * content type from the suffix. Every answer except the redirect passes through reply, which adds
 * no-cache and logs notes, errors, or everything when verbose.
 */
#include "WebHost.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>

namespace rt::demo {

namespace {

const QString kSigninPath = QStringLiteral("/appdata/ridertrak/ridertrakload.asp");
const QString kProbePath = QStringLiteral("/api/naver/jibun.php");
const QString kMapPrefix = QStringLiteral("/map/");
const QString kUpdatePrefix = QStringLiteral("/smartupdate/ridertrak/");
// Of the page's npm folder only what the page loads is published: the built
// files of Leaflet and the spatial index its cluster worker imports.
const QString kNodeModules = QStringLiteral("node_modules/");
const QString kLeafletDist = QStringLiteral("node_modules/leaflet/dist/");
const QString kIndexFile = QStringLiteral("node_modules/kdbush/kdbush.min.js");

// Used only for log lines; methods not listed show as "other".
QString MethodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    default: return QStringLiteral("other");
    }
}

QByteArray TextBody(const char *text) { return QByteArray(text) + '\n'; }

} // namespace

std::optional<QString> ResolveFile(const QString &root, const QString &relativePath)
{
    QString rel = relativePath;
    // An empty path or one ending in '/' names the folder's index page: "" becomes "index.html"
    // and "css/" becomes "css/index.html".
    if (rel.isEmpty() || rel.endsWith(u'/'))
        rel += QStringLiteral("index.html");
    if (rel.contains(u'\\') || rel.contains(QChar(0)) || rel.startsWith(u'/'))
        return std::nullopt;
    // Empty, "." and ".." segments are refused outright, so "a//b" and "a/../b" never reach the
    // file system.
    for (const QString &segment : rel.split(u'/'))
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return std::nullopt;

    // An empty canonical root means the root folder does not exist, and nothing is served from it.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return std::nullopt;
    const QFileInfo info(QDir(canonicalRoot).filePath(rel));
    const QString canonical = info.canonicalFilePath();
    // The canonical path resolves links, so a link to outside is caught too.
    if (canonical.isEmpty() || !info.isFile() || !canonical.startsWith(canonicalRoot + u'/'))
        return std::nullopt;
    return canonical;
}

QByteArray ContentTypeOf(const QString &fileName)
{
    // Matching is on the lowercased last suffix only, so "app.min.JS" is JavaScript; unknown
    // suffixes fall back to octet-stream.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm")
        return "text/html; charset=utf-8";
    if (suffix == u"js" || suffix == u"mjs")
        return "text/javascript; charset=utf-8";
    if (suffix == u"css")
        return "text/css; charset=utf-8";
    if (suffix == u"png")
        return "image/png";
    if (suffix == u"svg")
        return "image/svg+xml";
    // Source maps (.map) are served as JSON.
    if (suffix == u"json" || suffix == u"map")
        return "application/json";
    if (suffix == u"ico")
        return "image/x-icon";
    if (suffix == u"txt" || suffix == u"inf" || suffix == u"sig")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

WebHost::WebHost(Config config, const Accounts &accounts, Logger log, QObject *parent)
    : QAbstractHttpServer(parent), m_config(std::move(config)), m_accounts(accounts), m_log(std::move(log))
{
}

void WebHost::reply(const QHttpServerRequest &request, QTcpSocket *socket, const QByteArray &body,
                    const QByteArray &contentType, int status, const QString &note)
{
    // status is cast straight to the responder's enum, so callers pass plain HTTP codes.
    const auto code = static_cast<QHttpServerResponder::StatusCode>(status);
    QHttpServerResponder responder = makeResponder(request, socket);
    // The map page is edited while the demo runs; the browser asks again.
    responder.write(body, {{"Content-Type", contentType}, {"Cache-Control", "no-cache"}}, code);
    // Successful requests without a note are logged only when verbose.
    if (!note.isEmpty() || status >= 400 || m_config.verbose)
        m_log(QStringLiteral("[http] ") + MethodName(request.method()) + u' ' + request.url().path() + u' ' +
              QString::number(status) + (note.isEmpty() ? QString() : QStringLiteral(" ") + note));
}

void WebHost::serveFile(const QHttpServerRequest &request, QTcpSocket *socket, const QString &root,
                        const QString &relativePath, const QString &note)
{
    // Only GET reads files; HEAD also gets 405.
    if (request.method() != QHttpServerRequest::Method::Get) {
        reply(request, socket, TextBody("method not allowed"), "text/plain", 405, {});
        return;
    }
    const auto path = ResolveFile(root, relativePath);
    QFile file(path.value_or(QString()));
    // A refused path and an unreadable file both answer 404 with the caller's note; a file that
    // opens is read whole into memory.
    if (!path || !file.open(QIODevice::ReadOnly)) {
        reply(request, socket, TextBody("not found"), "text/plain", 404, note);
        return;
    }
    reply(request, socket, file.readAll(), ContentTypeOf(*path), 200, note);
}

bool WebHost::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The path is fully decoded first, so "%2F" becomes a separator before the prefix checks and
    // ResolveFile see it.
    const QString path = request.url().path(QUrl::FullyDecoded);

    if (path == kSigninPath) {
        if (request.method() != QHttpServerRequest::Method::Post) {
            reply(request, socket, TextBody("method not allowed"), "text/plain", 405, {});
            return true;
        }
        // Today's local date feeds the date-token check.
        const SigninAnswer answer = AnswerSignin(DecodeForm(request.body()), m_accounts, m_config.signin,
                                                 QDate::currentDate());
        reply(request, socket, QJsonDocument(answer.reply).toJson(QJsonDocument::Compact),
              "application/json; charset=utf-8", 200, QStringLiteral("sign-in ") + answer.note);
        return true;
    }
    if (path == kProbePath) {
        reply(request, socket, QByteArrayLiteral("{\"result\":\"1\",\"msg\":\"ok\"}"),
              "application/json; charset=utf-8", 200, QStringLiteral("probe"));
        return true;
    }
    if (path == u"/" || path == u"/map") {
        QHttpServerResponder responder = makeResponder(request, socket);
        // The redirect is written directly and is not logged.
        responder.write({{"Location", "/map/index.html"}}, QHttpServerResponder::StatusCode::Found);
        return true;
    }
    if (path.startsWith(kMapPrefix)) {
        const QString rel = path.mid(kMapPrefix.size());
        // Inside node_modules only Leaflet's dist folder and kdbush.min.js are served, so
        // "node_modules/leaflet/dist/leaflet.js" is sent and "node_modules/leaflet/package.json"
        // gets 404.
        if (rel.startsWith(kNodeModules) && !rel.startsWith(kLeafletDist) && rel != kIndexFile)
            reply(request, socket, TextBody("not found"), "text/plain", 404, {});
        else
            serveFile(request, socket, m_config.webRoot, rel, {});
        return true;
    }
    if (path.startsWith(kUpdatePrefix)) {
        const QString rel = path.mid(kUpdatePrefix.size());
        // Only files directly inside the update folder are served; any subpath gets 404.
        if (rel.contains(u'/'))
            reply(request, socket, TextBody("not found"), "text/plain", 404, {});
        else
            serveFile(request, socket, m_config.updateDir, rel, QStringLiteral("update host"));
        return true;
    }
    // Returning false hands the request to missingHandler.
    return false;
}

void WebHost::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    reply(request, socket, TextBody("not found"), "text/plain", 404, {});
}

} // namespace rt::demo
