/*
 * Tests the demo's services in process: the CP949 wire codec, form decoding, sign-in answers built
 * from an accounts file, file lookup kept inside a web root, the signed update folder, and the web
 * host over real local sockets. SigninFixture writes one accounts file for the whole suite,
 * because making a verifier is slow, and each test loads it into its own Accounts. WebHostFixture
 * builds a web root, an update folder and accounts for each test. It then binds a WebHost to a
 * listener on a free local port and queries it through QNetworkAccessManager, or through
 * hand-written requests when a path must arrive unnormalised.
 */
#include "Accounts.h"
#include "SigninService.h"
#include "UpdateFolder.h"
#include "WebHost.h"
#include "WireCodec.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePublisher.h"
#include "util/SiteSettings.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rt::demo;

namespace {

// Parent folders are made first, so nested paths such as "node_modules/leaflet/dist" work.
// ASSERT_TRUE needs a void function; a failed open ends this helper and records a fatal failure.
void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Ten seconds by default; rawGet passes 100 ms for its final drain.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return rt::test::waitUntil(done, timeoutMs);
}

// One verifier for the whole suite: Argon2id is slow on purpose.
class SigninFixture : public ::testing::Test {
protected:
    // Runs once before the suite's tests. kim01 and nocon share the verifier for "Pass word1",
    // nopass has no Password key, and the directory is kept on the heap until TearDownTestSuite
    // deletes it.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString verifier = Accounts::makeVerifier(QStringLiteral("Pass word1"));
        WriteFile(s_dir->filePath(QStringLiteral("accounts.ini")),
                  QStringLiteral("; members\n[kim01]\nPassword=%1\nConsent=1\nCompany=김's 상사\n"
                                 "[nocon]\nPassword=%1\nConsent=0\nCompany=x\n[nopass]\nConsent=1\n")
                      .arg(verifier)
                      .toUtf8());
    }
    static void TearDownTestSuite() { delete s_dir; }
    // The accounts are reloaded in each test, so no test sees another's Accounts object. The map
    // URL is never contacted; it is only echoed into the reply row.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(accounts.load(s_dir->filePath(QStringLiteral("accounts.ini")), &error))
            << error.toStdString();
        settings.mapUrl = QStringLiteral("http://127.0.0.1:1/map/index.html");
    }
    // An empty token is replaced by today's DateToken with the settings' addend, so the default
    // form passes the key check. Passing a token lets a test send a stale one.
    QHash<QString, QString> form(const char *id, const char *password, QString token = {}) const
    {
        if (token.isEmpty())
            token = DateToken(today, settings.dateAddend);
        return {{QStringLiteral("key1"), QStringLiteral("ridertrakdm")},
                {QStringLiteral("key2"), token},
                {QStringLiteral("param1"), QString::fromUtf8(id)},
                {QStringLiteral("param2"), QString::fromUtf8(password)}};
    }

    static QTemporaryDir *s_dir;
    Accounts accounts;
    SigninSettings settings;
    // A fixed date makes serverdate and the expected token predictable.
    const QDate today{2024, 3, 15};
};
QTemporaryDir *SigninFixture::s_dir = nullptr;

} // namespace

TEST(WireCodec, KoreanTravelsAsCp949AndBadInputNeverStopsALine)
{
    WireCodec codec(QStringLiteral("CP949"));
    ASSERT_TRUE(codec.isValid());
    // The expected bytes pin the exact code-page output for the Korean name, while the ASCII
    // fields pass through unchanged.
    const QByteArray bytes = codec.encode(QStringLiteral("ZM0001||010|김민수|1|2|1"));
    EXPECT_EQ(bytes, QByteArray("ZM0001||010|\xB1\xE8\xB9\xCE\xBC\xF6|1|2|1"));
    EXPECT_EQ(codec.decode(bytes), QStringLiteral("ZM0001||010|김민수|1|2|1"));
    // A character the code page lacks, and bytes that are not CP949.
    EXPECT_EQ(codec.encode(QStringLiteral("a😀b")), QByteArray("a?b"));
    // The literal is split because "\xFFb" would be read as one hex escape. The stray byte becomes
    // U+FFFD and decoding carries on.
    EXPECT_EQ(codec.decode(QByteArray("a\xFF"
                                      "b")),
              QStringLiteral("a\uFFFDb"));
    EXPECT_FALSE(WireCodec(QStringLiteral("NO-SUCH-CODEPAGE")).isValid());
}

TEST(DecodeForm, FollowsFormUrlEncoding)
{
    struct Case {
        const char *body;
        const char *name;
        QString value;
    };
    // Cases: '+' becomes a space, percent escapes decode through UTF-8, the first of two duplicate
    // names wins, a name without '=' maps to an empty value, and names are decoded as well as
    // values.
    const Case cases[] = {
        {"param1=kim01&param2=a+b", "param2", QStringLiteral("a b")},
        {"param2=%2B%26%3D", "param2", QStringLiteral("+&=")},
        {"param1=%EA%B9%80", "param1", QStringLiteral("김")},
        {"param1=first&param1=second", "param1", QStringLiteral("first")},
        {"flag&param1=x", "flag", QString()},
        {"a+b=1", "a b", QStringLiteral("1")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeForm(c.body).value(QString::fromUtf8(c.name)), c.value) << c.body;
    // An empty body gives an empty map.
    EXPECT_TRUE(DecodeForm("").isEmpty());
}

TEST_F(SigninFixture, AcceptedMemberGetsTheRowTheMonitorReads)
{
    // " KIM01 " still finds kim01, so the id is matched after trimming and without regard to case.
    const SigninAnswer a = AnswerSignin(form(" KIM01 ", "Pass word1"), accounts, settings, today);
    EXPECT_EQ(a.reply.value(QStringLiteral("results")).toString(), QStringLiteral("1"));
    EXPECT_EQ(a.reply.value(QStringLiteral("records")).toString(), QStringLiteral("1"));
    EXPECT_EQ(a.reply.value(QStringLiteral("serverdate")).toString(), QStringLiteral("2024-03-15"));
    const QJsonObject row = a.reply.value(QStringLiteral("rows")).toArray().at(0).toObject();
    EXPECT_EQ(row.value(QStringLiteral("type21_value1")).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(QStringLiteral("type21_value3")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(row.value(QStringLiteral("company")).toString(), QStringLiteral("김's 상사"));
    EXPECT_EQ(row.value(QStringLiteral("mapApi")).toString(), settings.mapUrl);
    // The note, which is the log text, must not carry the password.
    EXPECT_FALSE(a.note.contains(QStringLiteral("Pass word1")));

    // nocon is accepted, but type21_value1 is "0": in both cases shown it follows the account's
    // Consent value.
    const SigninAnswer noConsent = AnswerSignin(form("nocon", "Pass word1"), accounts, settings, today);
    EXPECT_EQ(noConsent.reply.value(QStringLiteral("rows"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("type21_value1"))
                  .toString(),
              QStringLiteral("0"));
}

TEST_F(SigninFixture, RefusalsCarryAMessageAndNoRow)
{
    struct Case {
        QHash<QString, QString> form;
        QString msg;
    };
    // Only key1 is changed here, so the refusal can come only from the request key.
    auto wrongKey = form("kim01", "Pass word1");
    wrongKey[QStringLiteral("key1")] = QStringLiteral("otherkeyxxx");
    // A wrong key1 and yesterday's token share the key message. A wrong-case password, an unknown
    // id and an account without a Password share one id-or-password message. Each refusal still
    // reports serverdate.
    const Case cases[] = {
        {wrongKey, QStringLiteral("인증키가 올바르지 않습니다.")},
        {form("kim01", "Pass word1", DateToken(today.addDays(-1), 4321)),
         QStringLiteral("인증키가 올바르지 않습니다.")},
        {form("kim01", "pass word1"), QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다.")},
        {form("nobody", "Pass word1"), QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다.")},
        {form("nopass", ""), QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다.")},
    };
    for (const Case &c : cases) {
        const SigninAnswer a = AnswerSignin(c.form, accounts, settings, today);
        EXPECT_EQ(a.reply.value(QStringLiteral("results")).toString(), QStringLiteral("0"));
        EXPECT_EQ(a.reply.value(QStringLiteral("records")).toString(), QStringLiteral("0"));
        EXPECT_EQ(a.reply.value(QStringLiteral("msg")).toString(), c.msg);
        EXPECT_EQ(a.reply.value(QStringLiteral("serverdate")).toString(), QStringLiteral("2024-03-15"));
        EXPECT_TRUE(a.reply.value(QStringLiteral("rows")).toArray().isEmpty());
    }
    // The expected token equals 20240315 + 4321, the date as digits plus the addend.
    EXPECT_EQ(DateToken(QDate(2024, 3, 15), 4321), QStringLiteral("20244636"));
}

TEST(ResolveFile, StaysInsideTheRoot)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    WriteFile(root + QStringLiteral("/index.html"), "<html>");
    WriteFile(root + QStringLiteral("/sub/a.js"), "1");
    WriteFile(dir.filePath(QStringLiteral("secret.txt")), "secret");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), root + QStringLiteral("/out.txt")));

    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // An empty path resolves to index.html, and results come back as canonical paths.
    EXPECT_EQ(ResolveFile(root, QString()).value_or(QString()),
              canonicalRoot + QStringLiteral("/index.html"));
    EXPECT_EQ(ResolveFile(root, QStringLiteral("sub/a.js")).value_or(QString()),
              canonicalRoot + QStringLiteral("/sub/a.js"));
    // Refused: parent, dot and double-slash segments, backslashes, absolute paths, missing files,
    // folders with or without a trailing slash, and out.txt, a symlink inside the root that points
    // outside it.
    for (const char *bad : {"../secret.txt", "sub/../index.html", "./index.html", "sub//a.js", "sub\\a.js",
                            "/index.html", "missing.js", "sub", "sub/", "out.txt"})
        EXPECT_FALSE(ResolveFile(root, QString::fromUtf8(bad))) << bad;
    // The extension is matched regardless of case, so "a.JS" still gets the JavaScript type.
    EXPECT_EQ(ContentTypeOf(QStringLiteral("a.JS")), QByteArray("text/javascript; charset=utf-8"));
    EXPECT_EQ(ContentTypeOf(QStringLiteral("icon.svg")), QByteArray("image/svg+xml"));
}

TEST(UpdateFolder, PublishesTheBuildSignedWithTheKeyTheMonitorTrusts)
{
    QString error;
    const auto seed = ReadUpdateSeed(QStringLiteral(RIDERTRAK_DEMO_SOURCE_DIR "/demo-update-seed.txt"),
                                     &error);
    ASSERT_TRUE(seed) << error.toStdString();
    // The monitor trusts no key by default; the demo's is the one that
    // scripts/run gives it in its site.ini.
    EXPECT_TRUE(rt::SiteSettings().updatePublicKey.isEmpty());
    QFile run(QStringLiteral(RIDERTRAK_DEMO_SOURCE_DIR "/../../scripts/run"));
    ASSERT_TRUE(run.open(QIODevice::ReadOnly));
    // Takes the 64 lowercase hex digits on a line of their own after "PublicKey=". The public key
    // derived from the seed must equal them.
    const QString trusted = QRegularExpression(QStringLiteral("\nPublicKey=([0-9a-f]{64})\n"))
                                .match(QString::fromUtf8(run.readAll()))
                                .captured(1);
    EXPECT_EQ(rt::UpdatePublicKeyHex(*seed), trusted);

    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("build/ridertrak")), "program bytes");
    const QString folder = dir.filePath(QStringLiteral("update"));
    const QString version = NextVersion(QStringLiteral("1.0.0.10"));
    EXPECT_EQ(version, QStringLiteral("1.0.0.11"));
    ASSERT_TRUE(
        FillUpdateFolder(folder, version, {dir.filePath(QStringLiteral("build/ridertrak"))}, *seed, &error))
        << error.toStdString();

    // FillUpdateFolder writes ridertrak.inf and a detached signature beside it. The signature must
    // verify against the trusted key before the manifest is parsed.
    QFile control(folder + QStringLiteral("/ridertrak.inf")),
        sig(folder + QStringLiteral("/ridertrak.inf.sig"));
    ASSERT_TRUE(control.open(QIODevice::ReadOnly) && sig.open(QIODevice::ReadOnly));
    const QByteArray text = control.readAll();
    EXPECT_TRUE(rt::VerifyUpdateSignature(text, sig.readAll(), trusted));
    const auto manifest = rt::ParseUpdateManifest(text, &error);
    ASSERT_TRUE(manifest) << error.toStdString();
    EXPECT_EQ(manifest->version, QStringLiteral("1.0.0.11"));
    ASSERT_EQ(manifest->files.size(), 1);
    // The manifest names the file by its base name; 13 is the length of "program bytes".
    EXPECT_EQ(manifest->files[0].name, QStringLiteral("ridertrak"));
    EXPECT_EQ(manifest->files[0].size, 13);
}

class WebHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only leaflet.js and kdbush.min.js under node_modules are expected to be served;
        // other/index.js and package.json are there to be refused. secret.txt lies outside the
        // root.
        root = dir.filePath(QStringLiteral("web"));
        WriteFile(root + QStringLiteral("/index.html"), "<html></html>");
        WriteFile(root + QStringLiteral("/node_modules/leaflet/dist/leaflet.js"), "L");
        WriteFile(root + QStringLiteral("/node_modules/kdbush/kdbush.min.js"), "K");
        WriteFile(root + QStringLiteral("/node_modules/kdbush/package.json"), "{}");
        WriteFile(root + QStringLiteral("/node_modules/other/index.js"), "x");
        WriteFile(dir.filePath(QStringLiteral("secret.txt")), "secret");
        WriteFile(dir.filePath(QStringLiteral("update/ridertrak.inf")), "ridertrak-update 1\n");
        WriteFile(dir.filePath(QStringLiteral("accounts.ini")), "[demo]\nConsent=1\n");
        QString error;
        ASSERT_TRUE(accounts.load(dir.filePath(QStringLiteral("accounts.ini")), &error));

        WebHost::Config config;
        config.webRoot = root;
        config.updateDir = dir.filePath(QStringLiteral("update"));
        // Every log line from the host is kept in log, so tests can check what it reported.
        host = std::make_unique<WebHost>(config, accounts, [this](const QString &line) { log << line; });
        // The listener is owned by the host and goes with it. Port 0 takes a free port, read back
        // before bind.
        auto *listener = new QTcpServer(host.get());
        ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
        port = listener->serverPort();
        host->bind(listener);
    }

    // A request written by hand, so the path reaches the server unnormalised.
    QByteArray rawGet(const QByteArray &path)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray reply;
        // Stops once the headers end or the server closes the link.
        WaitFor([&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState || reply.contains("\r\n\r\n");
        });
        // The predicate is always false, so this spends the full 100 ms collecting any body that
        // follows the headers.
        WaitFor(
            [&] {
                reply += socket.readAll();
                return false;
            },
            100);
        return reply;
    }

    // Returns the same reply, so callers can wrap it in a unique_ptr in one expression.
    QNetworkReply *wait(QNetworkReply *reply)
    {
        EXPECT_TRUE(WaitFor([reply] { return reply->isFinished(); }));
        return reply;
    }
    static int status(QNetworkReply *reply)
    {
        // Gives 0 when the reply carries no HTTP status.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    QUrl url(const char *path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QString::fromUtf8(path));
    }

    QTemporaryDir dir;
    QString root;
    Accounts accounts;
    std::unique_ptr<WebHost> host;
    quint16 port = 0;
    QStringList log;
    QNetworkAccessManager net;
};

TEST_F(WebHostFixture, ServesTheSigninProbeAndFiles)
{
    QNetworkRequest form(url("/appdata/ridertrak/ridertrakload.asp"));
    form.setHeader(QNetworkRequest::ContentTypeHeader,
                   QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A wrong key1 is still HTTP 200: the refusal is in the JSON, with results "0", a message, and
    // a log line naming the wrong key.
    std::unique_ptr<QNetworkReply> signin(
        wait(net.post(form, QByteArray("key1=wrong&key2=1&param1=demo&param2=x"))));
    EXPECT_EQ(status(signin.get()), 200);
    const QJsonObject reply = QJsonDocument::fromJson(signin->readAll()).object();
    EXPECT_EQ(reply.value(QStringLiteral("results")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(reply.value(QStringLiteral("msg")).toString().isEmpty());
    EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("wrong request key")));

    QNetworkRequest probeRequest(url("/api/naver/jibun.php"));
    probeRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                           QByteArrayLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> probe(wait(net.post(probeRequest, QByteArray("q=1"))));
    EXPECT_EQ(status(probe.get()), 200);

    // "/map/" is served from the web root with a UTF-8 HTML type.
    std::unique_ptr<QNetworkReply> page(wait(net.get(QNetworkRequest(url("/map/index.html")))));
    EXPECT_EQ(page->readAll(), QByteArray("<html></html>"));
    EXPECT_EQ(page->header(QNetworkRequest::ContentTypeHeader).toString(),
              QStringLiteral("text/html; charset=utf-8"));

    std::unique_ptr<QNetworkReply> leaflet(
        wait(net.get(QNetworkRequest(url("/map/node_modules/leaflet/dist/leaflet.js")))));
    EXPECT_EQ(status(leaflet.get()), 200);
    std::unique_ptr<QNetworkReply> index(
        wait(net.get(QNetworkRequest(url("/map/node_modules/kdbush/kdbush.min.js")))));
    EXPECT_EQ(status(index.get()), 200);
    // "/smartupdate/ridertrak/" is served from the update folder.
    std::unique_ptr<QNetworkReply> control(
        wait(net.get(QNetworkRequest(url("/smartupdate/ridertrak/ridertrak.inf")))));
    EXPECT_EQ(control->readAll(), QByteArray("ridertrak-update 1\n"));
}

TEST_F(WebHostFixture, RefusesPathsOutsideWhatItPublishes)
{
    // Plain, percent-encoded (both cases) and encoded-slash parent segments, unlisted packages and
    // package.json, and a root path outside both published trees. Each must get 404 with no
    // "secret" in the reply. rawGet sends them as written, since QNetworkAccessManager would
    // normalise the dots.
    for (const char *path : {"/map/../secret.txt", "/map/%2e%2e/secret.txt", "/map/%2E%2E%2Fsecret.txt",
                             "/map/node_modules/other/index.js", "/map/node_modules/kdbush/package.json",
                             "/smartupdate/ridertrak/../secret.txt",
                             "/smartupdate/ridertrak/..%2F..%2Fsecret.txt", "/secret.txt"}) {
        const QByteArray reply = rawGet(path);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 404")) << path << "\n" << reply.left(200).constData();
        EXPECT_FALSE(reply.contains("secret")) << path;
    }
    QNetworkRequest get(url("/appdata/ridertrak/ridertrakload.asp"));
    // The sign-in endpoint takes only POST, so a GET gets 405.
    std::unique_ptr<QNetworkReply> wrongMethod(wait(net.get(get)));
    EXPECT_EQ(status(wrongMethod.get()), 405);
}
