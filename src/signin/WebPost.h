#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>

class QNetworkAccessManager;
class QNetworkReply;

namespace rt {

class TWebPost;

// One field of a form: the name as written, the value as bytes (callers put
// UTF-8 text here).
struct TWebPostItem {
    QString Name;
    QByteArray Value;
};

// The ordered fields of a form. Items keep their place in memory while more
// are added, so the reference Add returns stays good.
class TWebPostItems {
public:
    explicit TWebPostItems(TWebPost *owner) : m_owner(owner) {}
    TWebPostItems(const TWebPostItems &) = delete;
    // Copies the other collection's items; the owner stays.
    TWebPostItems &operator=(const TWebPostItems &other);

    TWebPostItem &Add();
    TWebPostItem &Add(const QString &name, const QByteArray &value);
    void Clear() { m_items.clear(); }
    qsizetype Count() const { return qsizetype(m_items.size()); }
    TWebPostItem &operator[](qsizetype index) { return m_items.at(size_t(index)); }
    const TWebPostItem &operator[](qsizetype index) const { return m_items.at(size_t(index)); }
    TWebPost *Owner() const { return m_owner; }

private:
    TWebPost *m_owner;
    std::deque<TWebPostItem> m_items;
};

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are,
// space as "+", every other byte as %XX.
QByteArray FormUrlEncode(const QByteArray &bytes);
// name=value pairs in item order joined by "&"; no items give an empty body.
QByteArray FormBody(const TWebPostItems &items);

// Posts a form to a web server and keeps the reply's bytes. Post waits in a
// local event loop, so timers and input go on while it runs.
class TWebPost : public QObject {
    Q_OBJECT
public:
    explicit TWebPost(QObject *parent = nullptr);
    ~TWebPost() override;

    QString Agent = QStringLiteral("WebPost");
    // 0 means 80; 443 means TLS.
    int Port = 0;
    // TLS on a port other than 443.
    bool Secure = false;
    QString Server;
    // Request path; one without a leading "/" gets one.
    QString Action;
    TWebPostItems Items{this};
    QString Referer;
    // Milliseconds the exchange may go without progress, while connecting,
    // sending and receiving alike; 0 or less leaves no limit of our own.
    int TimeOut = 0;
    // Milliseconds the whole exchange may take, however steadily the server
    // trickles; 0 or less leaves no limit of its own.
    int Deadline = 0;
    // Read the reply after sending. Without it Post waits only until the
    // server has begun to answer and returns false.
    bool WaitResponse = true;
    // Bytes of the last reply; emptied when a request is sent.
    QByteArray Response;

    // Replies larger than this are not taken in: the read fails.
    static constexpr qsizetype MaxResponseSize = 1024 * 1024;

    QString Version() const { return QStringLiteral("1.1.0.0"); }
    bool Busy() const { return m_busy; }
    // The address Post sends to, from Server, Port, Secure and Action.
    QUrl TargetUrl() const;
    // Sets Server, Port and Secure from an address such as
    // "https://host:8443" (the address's path is not used).
    void SetServerFromUrl(const QUrl &url);

    // True only when the request was sent and the whole reply read, whatever
    // the HTTP status. A second call while one runs returns false at once.
    bool Post();
    // Ends a running Post at once: it returns false, without an error report.
    void Abort();

Q_SIGNALS:
    // A failure before the server began to answer: the network error's text
    // and code (QNetworkReply::NetworkError).
    void OnError(QObject *sender, const QString &text, int code);

private:
    void report(const QString &text, int code);

    QNetworkAccessManager *m_nam;
    QNetworkReply *m_running = nullptr;
    bool m_aborted = false;
    bool m_busy = false;
};

} // namespace rt
