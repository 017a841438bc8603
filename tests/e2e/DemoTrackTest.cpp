/*
 * Starts the tracking server on a local port, with an accounts file written to a temporary folder,
 * and talks to it over TCP the way a monitor does. Monitor connects, sends raw bytes, and decodes
 * each newline-ended reply through a CP949 WireCodec. The fixture writes three accounts and
 * shrinks the simulation so that reports come quickly. start() builds the server from the config
 * at that moment, so tests change the config first and call it afterwards. Server log lines are
 * kept so that tests can wait on them.
 */
#include "Accounts.h"
#include "TrackServer.h"
#include "WireCodec.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rt::demo;

namespace {

bool WaitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return rt::test::waitUntil(done, timeoutMs);
}

// A monitor's end of the link: raw bytes out, decoded lines in.
class Monitor {
public:
    explicit Monitor(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Bytes gather in pending until a newline arrives; each full line is decoded and removed
        // together with its newline, and a partial tail waits for the next read, so "A\nB" adds
        // only "A".
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            pending += socket.readAll();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                lines << codec.decode(pending.left(end));
                pending.remove(0, end + 1);
            }
        });
        // The constructor blocks for up to 10 s until the socket connects, and the test fails if
        // it does not.
        EXPECT_TRUE(WaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }));
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    bool waitLines(int n)
    {
        return WaitFor([&] { return lines.size() >= n; });
    }
    // Only lines in which the code is followed by an empty field, as in "ZM0001||...", are
    // matched.
    QStringList starting(const QString &code) const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith(code + QStringLiteral("||")))
                out << l;
        return out;
    }

    QTcpSocket socket;
    QByteArray pending;
    QStringList lines;
    WireCodec codec{QStringLiteral("CP949")};
};

class TrackFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile f(dir.filePath(QStringLiteral("accounts.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The CONN reply returns each account's Track value as its result: demo 1, refused 2,
        // oldver 0; the demo office point comes back in ZM0002.
        f.write("[demo]\nTrack=1\nOfficeX=300000\nOfficeY=500000\n[refused]\nTrack=2\n[oldver]\nTrack=0\n");
        f.close();
        QString error;
        ASSERT_TRUE(accounts.load(f.fileName(), &error));
        config.simulation.riders = 4;
        config.simulation.rate = 20; // a report every 50 to 250 ms
        // The map command test sets its own interval before start().
        config.commandIntervalMs = 0;
    }
    void start()
    {
        server = std::make_unique<TrackServer>(config, accounts, [this](const QString &l) { log << l; });
        QString error;
        // Port 0 lets the system pick a free port, which port() then reports.
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    // The lines are joined so the text can be found anywhere in the log.
    bool logged(const QString &text) const { return log.join(u'\n').contains(text); }

    QTemporaryDir dir;
    Accounts accounts;
    TrackConfig config;
    QStringList log;
    std::unique_ptr<TrackServer> server;
};

} // namespace

TEST_F(TrackFixture, AcceptedMonitorGetsTheResultTheOfficeAndRiderReports)
{
    start();
    Monitor m(server->port());
    // The greeting arrives cut in two and ended by CR LF.
    m.send("CONN|demo|0|");
    // Waiting for this log line ensures the first half is handled on its own before the rest is
    // sent.
    ASSERT_TRUE(WaitFor([&] { return logged(QStringLiteral("monitor connected")); }));
    m.send("|demo\r\n");
    // Eight reports from four riders, so each rider has reported at least once on average.
    ASSERT_TRUE(WaitFor([&] { return m.starting(QStringLiteral("ZM0001")).size() >= 8; }));
    EXPECT_EQ(m.lines.value(0), QStringLiteral("CONN|server|0||demo|1"));
    EXPECT_EQ(m.lines.value(1), QStringLiteral("ZM0002||300000|500000"));
    for (const QString &line : m.starting(QStringLiteral("ZM0001"))) {
        // mid(8) skips "ZM0001||", leaving phone, name, x, y and the online flag.
        const QStringList f = line.mid(8).split(u'|');
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        EXPECT_TRUE(f[0].startsWith(QStringLiteral("010")));
        EXPECT_TRUE(f[1] == QStringLiteral("김민수") || f[1] == QStringLiteral("이영희") ||
                    f[1] == QStringLiteral("박지훈") || f[1] == QStringLiteral("최서연"))
            << line.toStdString();
        // Every reported position lies within 3000 units of the office on each axis.
        EXPECT_LT(std::abs(f[2].toLongLong() - 300000), 3001);
        EXPECT_LT(std::abs(f[3].toLongLong() - 500000), 3001);
        EXPECT_EQ(f[4], QStringLiteral("1"));
    }
    // The monitor's answer to ZM0080 and its DISCONN are logged, decoded.
    m.send(m.codec.encode(QStringLiteral("ZM0080|demo|1||316885|550917\nDISCONN|demo|1||demo\n")));
    EXPECT_TRUE(WaitFor([&] { return logged(QStringLiteral("monitor gives the session up")); }));
    EXPECT_TRUE(logged(QStringLiteral("monitor map centre: X 316885, Y 550917")));
}

TEST_F(TrackFixture, RefusedAndUnknownMembersGetTheirResultAndNoReports)
{
    start();
    struct Case {
        const char *greeting;
        const char *reply;
    };
    for (const Case &c : {Case{"CONN|refused|0||refused\n", "CONN|server|0||refused|2"},
                          Case{"CONN|oldver|0||oldver\n", "CONN|server|0||oldver|0"},
                          Case{"CONN|stranger|0||stranger\n", "CONN|server|0||stranger|2"}}) {
        Monitor m(server->port());
        m.send(c.greeting);
        ASSERT_TRUE(m.waitLines(1)) << c.greeting;
        EXPECT_EQ(m.lines.value(0), QString::fromUtf8(c.reply));
    }
    // Neither refused nor unknown members start a simulation.
    EXPECT_FALSE(logged(QStringLiteral("simulating")));
    EXPECT_FALSE(logged(QStringLiteral("accepted")));
}

TEST_F(TrackFixture, MapCommandsComeInTurn)
{
    config.commandIntervalMs = 30;
    start();
    Monitor m(server->port());
    m.send("CONN|demo|0||demo\n");
    const auto commands = [&m] {
        QStringList out;
        for (const QString &l : m.lines)
            if (l.startsWith(QStringLiteral("ZM008")))
                out << l;
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return commands().size() >= 3; }));
    const QStringList c = commands();
    // The commands must arrive in the order ZM0080, ZM0084, ZM0085.
    EXPECT_EQ(c[0], QStringLiteral("ZM0080||1"));
    EXPECT_TRUE(c[1].startsWith(QStringLiteral("ZM0084||010")) && c[1].endsWith(QStringLiteral("|0|0")))
        << c[1].toStdString();
    // mid(8) skips "ZM0085||", leaving the x and y of the point.
    const QStringList point = c[2].mid(8).split(u'|');
    ASSERT_EQ(point.size(), 2) << c[2].toStdString();
    EXPECT_TRUE(c[2].startsWith(QStringLiteral("ZM0085||")));
    EXPECT_LE(std::abs(point[0].toLongLong() - 300000), 1500);
}

TEST_F(TrackFixture, EachMonitorHasItsOwnSession)
{
    start();
    Monitor a(server->port()), b(server->port());
    a.send("CONN|demo|0||demo\n");
    b.send("CONN|demo|0||demo\n");
    EXPECT_TRUE(WaitFor([&] {
        return a.starting(QStringLiteral("ZM0001")).size() >= 4 &&
               b.starting(QStringLiteral("ZM0001")).size() >= 4;
    }));
    EXPECT_EQ(server->sessionCount(), 2);
    a.socket.disconnectFromHost();
    // Closing one socket ends only its own session.
    EXPECT_TRUE(WaitFor([&] { return server->sessionCount() == 1; }));
}

TEST_F(TrackFixture, LoadRunSendsExactlyWhatWasAskedAndSaysSo)
{
    config.simulation.riders = 7;
    config.floodPerSecond = 4000;
    config.floodSeconds = 1;
    start();
    Monitor m(server->port());
    m.send("CONN|demo|0||demo\n");
    ASSERT_TRUE(WaitFor([&] { return logged(QStringLiteral("load run done")); }));
    ASSERT_TRUE(WaitFor([&] { return m.starting(QStringLiteral("ZM0001")).size() >= 4000; }));
    // Waits a fixed 100 ms so that any extra report after the count is reached would show.
    WaitFor([] { return false; }, 100);
    // Exactly floodPerSecond * floodSeconds = 4000 reports, no more.
    EXPECT_EQ(m.starting(QStringLiteral("ZM0001")).size(), 4000);
    EXPECT_TRUE(logged(QStringLiteral("sent 4000 of 4000 reports")));
}
