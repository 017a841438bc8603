#include "signin/WebPost.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace rt {

TWebPostItems &TWebPostItems::operator=(const TWebPostItems &other)
{
    if (this != &other)
        m_items = other.m_items;
    return *this;
}

TWebPostItem &TWebPostItems::Add()
{
    m_items.emplace_back();
    return m_items.back();
}

TWebPostItem &TWebPostItems::Add(const QString &name, const QByteArray &value)
{
    TWebPostItem &item = Add();
    item.Name = name;
    item.Value = value;
    return item;
}

QByteArray FormUrlEncode(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' ||
            b == '-' || b == '.' || b == '_') {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

QByteArray FormBody(const TWebPostItems &items)
{
    QByteArray body;
    for (qsizetype i = 0; i < items.Count(); ++i) {
        if (!body.isEmpty())
            body += '&';
        body += FormUrlEncode(items[i].Name.toUtf8());
        body += '=';
        body += FormUrlEncode(items[i].Value);
    }
    return body;
}

namespace {
// Follows the proxy settings of the system, as a desktop program is expected
// to, without changing the setting for the whole application.
class SystemProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

// Errors Qt derives from the HTTP status of a reply that arrived whole. The
// status is not ours to judge: the page that came with it is the answer.
bool isStatusError(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError: return true;
    default: return false;
    }
}
} // namespace

TWebPost::TWebPost(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    m_nam->setProxyFactory(new SystemProxies);
}

TWebPost::~TWebPost() = default;

void TWebPost::SetServerFromUrl(const QUrl &url)
{
    Server = url.host();
    const bool tls = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    const int port = url.port(-1);
    if (port < 0)
        Port = tls ? 443 : 0;
    else
        Port = port;
    Secure = tls && Port != 443;
}

QUrl TWebPost::TargetUrl() const
{
    const bool tls = Port == 443 || Secure;
    QUrl url;
    url.setScheme(tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(Server.trimmed());
    const int port = Port == 0 ? 80 : Port;
    if (port != (tls ? 443 : 80))
        url.setPort(port);
    QString path = Action;
    QString query;
    const qsizetype mark = path.indexOf(u'?');
    if (mark >= 0) {
        query = path.mid(mark + 1);
        path.truncate(mark);
    }
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    url.setPath(path, QUrl::TolerantMode);
    if (mark >= 0)
        url.setQuery(query, QUrl::TolerantMode);
    return url;
}

void TWebPost::report(const QString &text, int code)
{
    if (code == 0)
        return;
    Q_EMIT OnError(this, text, code);
}

void TWebPost::Abort()
{
    if (!m_running)
        return;
    m_aborted = true;
    m_running->abort();
}

bool TWebPost::Post()
{
    // Disallow overlapping posts: the first one is still waiting in its loop
    // below us on the stack and owns Response.
    if (m_busy)
        return false;
    m_busy = true;
    const auto notBusy = qScopeGuard([this] { m_busy = false; });

    const QByteArray body = FormBody(Items);
    const QUrl url = TargetUrl();
    if (Server.trimmed().isEmpty() || !url.isValid() || url.port() > 65535 || Port < 0) {
        report(QStringLiteral("No valid server address: ") + url.toDisplayString(),
               QNetworkReply::HostNotFoundError);
        return false;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, Agent);
    if (!Referer.isEmpty())
        request.setRawHeader("Referer", Referer.toUtf8());
    // A redirect is an answer like any other page; following it would carry
    // the form, password included, to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    Response.clear();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_nam->post(request, body), [](QNetworkReply *r) { r->deleteLater(); });

    m_running = reply.get();
    m_aborted = false;
    const auto notRunning = qScopeGuard([this] { m_running = nullptr; });

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    // A coarse timer may fire up to 5% early, cutting a slow but working
    // server off before the time it was promised.
    idle.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    bool tooLarge = false;
    bool answering = false; // the status line and headers have arrived
    const auto progress = [&] {
        if (TimeOut > 0)
            idle.start(TimeOut);
    };
    connect(&idle, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // The idle limit restarts with every byte; this one does not.
    QTimer whole;
    whole.setSingleShot(true);
    whole.setTimerType(Qt::PreciseTimer);
    connect(&whole, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    if (Deadline > 0)
        whole.start(Deadline);
    connect(reply.get(), &QNetworkReply::uploadProgress, &loop, progress);
    connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        answering = true;
        progress();
        if (!WaitResponse)
            reply->abort();
    });
    connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        progress();
        if (!WaitResponse || tooLarge)
            return;
        Response += reply->readAll();
        if (Response.size() > MaxResponseSize) {
            tooLarge = true;
            reply->abort();
        }
    });
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    progress();
    if (!reply->isFinished())
        loop.exec();
    idle.stop();
    whole.stop();
    if (m_aborted)
        return false;

    // Failures after the server began to answer are failed reads: they give
    // false but are not reported, as before.
    if (timedOut) {
        if (!answering)
            report(QStringLiteral("The server did not answer in time"), QNetworkReply::TimeoutError);
        return false;
    }
    if (tooLarge || !WaitResponse) {
        if (!answering)
            report(reply->errorString(), reply->error());
        return false;
    }
    Response += reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return true;
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (hasStatus && isStatusError(error))
        return true;
    if (!answering)
        report(reply->errorString(), error);
    return false;
}

} // namespace rt
