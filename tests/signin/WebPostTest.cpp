/*
 * Tests TWebPost, which sends its Items as a form-encoded POST to Server, Port and Action, waits
 * up to TimeOut for the reply and reports failures through OnError. Each test starts an
 * HttpTestServer on the loopback, aims a Poster at it and calls Post. It then checks what the
 * server recorded (method, target, headers, body) against what the post kept in Response and in
 * the collected errors. Post returns true for any whole reply, whatever its status. Timeouts,
 * refused connections and failed TLS handshakes return false with one error each. Cut-short or
 * oversized replies, and posts that do not wait, return false with no error.
 */
#include "signin/WebPost.h"
#include "support/HttpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace rt;
using rt::test::HttpAnswer;
using rt::test::HttpRequest;
using rt::test::HttpTestServer;

namespace {
// One OnError report; code is compared with QNetworkReply::NetworkError values.
struct Error {
    QString text;
    int code;
};

// A post aimed at a test server, with every reported error kept.
struct Poster {
    TWebPost post;
    QList<Error> errors;
    explicit Poster(const HttpTestServer &server) : Poster(server.port()) {}
    explicit Poster(quint16 port)
    {
        post.Server = QStringLiteral("127.0.0.1");
        post.Port = port;
        post.Action = QStringLiteral("/form");
        // A default long enough for a local server; the timeout tests lower it.
        post.TimeOut = 5000;
        // The post is the connection's context, so the handler is dropped with it. Every report is
        // appended in order, so tests can count them, and each must come from this post.
        QObject::connect(&post, &TWebPost::OnError, &post,
                         [this](QObject *sender, const QString &text, int code) {
                             EXPECT_EQ(sender, &post);
                             errors << Error{text, code};
                         });
    }
};
} // namespace

TEST(WebPost, ValuesArriveIntactAfterFormDecoding)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    Poster p(server);
    // Covers the form's own separators, the '+' and '%' escapes, control bytes, multibyte UTF-8,
    // an empty value and reserved punctuation; each must survive encoding and the server's
    // decoding byte for byte.
    const QByteArray values[] = {"a b",        "+",
                                 "&",          "=",
                                 "%",          "a+b&c=d%20",
                                 "\x01\t\r\n", "서울특별시 중구 태평로1가",
                                 "",           "~*-._/:?#[]@!$'()"};
    for (const QByteArray &v : values)
        p.post.Items.Add(QStringLiteral("f") + QString::number(p.post.Items.Count()), v);
    ASSERT_TRUE(p.post.Post());
    ASSERT_EQ(server.requests.size(), 1);
    const auto form = server.requests[0].form();
    ASSERT_EQ(form.size(), qsizetype(std::size(values)));
    for (qsizetype i = 0; i < form.size(); ++i) {
        EXPECT_EQ(form[i].first, "f" + QByteArray::number(i));
        EXPECT_EQ(form[i].second, values[i]) << "value " << i;
    }
    // Only the form's own separators remain in the body.
    EXPECT_EQ(server.requests[0].body.count('&'), qsizetype(std::size(values)) - 1);
    EXPECT_EQ(server.requests[0].body.count('='), qsizetype(std::size(values)));
}

TEST(WebPost, BodyFormAndRequestLine)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    Poster p(server);
    // Action has no leading slash, yet the request target gets one.
    p.post.Action = QStringLiteral("api/naver/jibun.php");
    p.post.Referer = QStringLiteral("http://example.test/page");
    p.post.Items.Add(QStringLiteral("param1"), "a b");
    p.post.Items.Add(QStringLiteral("param2"), "c");
    p.post.Items.Add(QStringLiteral("key1"), "1");
    ASSERT_TRUE(p.post.Post());
    ASSERT_EQ(server.requests.size(), 1);
    const HttpRequest &r = server.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/naver/jibun.php");
    // Items keep their Add order, and a space is sent as '+'.
    EXPECT_EQ(r.body, "param1=a+b&param2=c&key1=1");
    EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.headers.value("user-agent"), "WebPost");
    EXPECT_EQ(r.headers.value("referer"), "http://example.test/page");
    EXPECT_EQ(p.post.Response, "ok");
    EXPECT_TRUE(p.errors.isEmpty());
}

TEST(WebPost, EmptyItemsAndErrorPagesAreAnswers)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    // 302 is included: its page body becomes Response just like a 200.
    for (const int status : {200, 404, 500, 302}) {
        server.respond = [status](const HttpRequest &) {
            return HttpAnswer{status, "<html>page " + QByteArray::number(status) + "</html>", 0, false};
        };
        Poster p(server);
        ASSERT_TRUE(p.post.Post()) << status;
        EXPECT_EQ(p.post.Response, "<html>page " + QByteArray::number(status) + "</html>");
        EXPECT_TRUE(p.errors.isEmpty());
        // With no items the request is still a POST, with an empty body.
        EXPECT_TRUE(server.requests.last().body.isEmpty());
    }
}

TEST(WebPost, ServerThatNeverAnswersTimesOut)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond = [](const HttpRequest &) { return HttpAnswer{200, {}, 0, true}; };
    Poster p(server);
    p.post.TimeOut = 300;
    // A stale value shows that a failed post clears Response rather than keeping the last reply.
    p.post.Response = "old";
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(p.post.Post());
    // Post blocks for at least TimeOut before giving up.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(server.requests.size(), 1);
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_EQ(p.errors[0].code, int(QNetworkReply::TimeoutError));
    EXPECT_TRUE(p.post.Response.isEmpty());
    // After the failure the post is no longer busy, so it can be posted again.
    EXPECT_FALSE(p.post.Busy());
}

TEST(WebPost, UnreachableServerIsReported)
{
    Poster p(test::closedPort());
    EXPECT_FALSE(p.post.Post());
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_EQ(p.errors[0].code, int(QNetworkReply::ConnectionRefusedError));
    EXPECT_FALSE(p.errors[0].text.isEmpty());

    Poster nameless(80);
    // An empty host still yields exactly one report; its code is left unchecked.
    nameless.post.Server.clear();
    EXPECT_FALSE(nameless.post.Post());
    EXPECT_EQ(nameless.errors.size(), 1);
}

TEST(WebPost, RepliesThatCannotBeReadWholeFailQuietly)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    const struct {
        const char *name;
        HttpAnswer answer;
    } cases[] = {
        {"cut short", HttpAnswer{200, "partial", 100, false}},
        {"over 1 MiB", HttpAnswer{200, QByteArray(TWebPost::MaxResponseSize + 1, 'x'), 0, false}},
    };
    for (const auto &c : cases) {
        server.respond = [&c](const HttpRequest &) { return c.answer; };
        Poster p(server);
        EXPECT_FALSE(p.post.Post()) << c.name;
        // These failures return false without raising OnError.
        EXPECT_TRUE(p.errors.isEmpty()) << c.name;
    }
    // Exactly the limit is still a reply.
    server.respond = [](const HttpRequest &) {
        // MaxResponseSize bytes exactly is accepted, so the limit is inclusive.
        return HttpAnswer{200, QByteArray(TWebPost::MaxResponseSize, 'y'), 0, false};
    };
    Poster p(server);
    EXPECT_TRUE(p.post.Post());
    EXPECT_EQ(p.post.Response.size(), TWebPost::MaxResponseSize);
}

TEST(WebPost, WithoutWaitResponseTheRequestGoesOutAndTheResultIsFalse)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    Poster p(server);
    // The request is sent without waiting: Post returns false, Response stays empty and nothing is
    // reported.
    p.post.WaitResponse = false;
    p.post.Items.Add(QStringLiteral("a"), "1");
    EXPECT_FALSE(p.post.Post());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body, "a=1");
    EXPECT_TRUE(p.post.Response.isEmpty());
    EXPECT_TRUE(p.errors.isEmpty());
}

TEST(WebPost, SecondPostWhileOneRunsIsRefused)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond = [](const HttpRequest &) { return HttpAnswer{200, {}, 0, true}; };
    Poster p(server);
    p.post.TimeOut = 300;
    // -1 would mean the timer never fired; 0 means the nested Post was refused.
    int nested = -1;
    // The timer fires inside the first Post's wait, which shows that Post runs the event loop
    // while blocking.
    QTimer::singleShot(50, &p.post, [&] {
        EXPECT_TRUE(p.post.Busy());
        nested = p.post.Post() ? 1 : 0;
    });
    EXPECT_FALSE(p.post.Post());
    EXPECT_EQ(nested, 0);
    // The refused Post never opened a connection of its own.
    EXPECT_EQ(server.connections, 1);
}

TEST(WebPost, TargetAddress)
{
    TWebPost post;
    post.Server = QStringLiteral("signin.example");
    post.Action = QStringLiteral("appdata/x.asp?a=1");
    // With the default Port the URL is plain http with no port in it.
    EXPECT_EQ(post.TargetUrl().toString(), QStringLiteral("http://signin.example/appdata/x.asp?a=1"));
    post.Port = 443;
    // Port 443 switches the scheme to https and leaves the port out.
    EXPECT_EQ(post.TargetUrl().toString(), QStringLiteral("https://signin.example/appdata/x.asp?a=1"));
    // The scheme, host and port are taken from the URL; its path is ignored and Action is kept.
    post.SetServerFromUrl(QUrl(QStringLiteral("https://h.example:8443/ignored")));
    EXPECT_EQ(post.TargetUrl().toString(), QStringLiteral("https://h.example:8443/appdata/x.asp?a=1"));
    post.SetServerFromUrl(QUrl(QStringLiteral("http://127.0.0.1:26280")));
    EXPECT_EQ(post.Port, 26280);
    EXPECT_FALSE(post.Secure);
    post.SetServerFromUrl(QUrl(QStringLiteral("https://h.example")));
    // An https URL without a port sets Port to 443.
    EXPECT_EQ(post.Port, 443);
    EXPECT_EQ(post.Version(), QStringLiteral("1.1.0.0"));
}

TEST(WebPost, TlsToAnUntrustedServerFails)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // A missing tool skips the test rather than failing it.
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is needed to make a throwaway certificate";
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess gen;
    gen.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                        QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                        QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().constData();
    QFile certFile(cert), keyFile(key);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));

    HttpTestServer server;
    server.useTls(QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa));
    ASSERT_TRUE(server.start());
    Poster p(server);
    p.post.Secure = true;
    // Secure forces TLS. The self-signed certificate is not trusted, so the handshake fails before
    // the server reads any request.
    EXPECT_FALSE(p.post.Post());
    EXPECT_TRUE(server.requests.isEmpty());
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_EQ(p.errors[0].code, int(QNetworkReply::SslHandshakeFailedError));
    EXPECT_FALSE(p.errors[0].text.isEmpty());
}
