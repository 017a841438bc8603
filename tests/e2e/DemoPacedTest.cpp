#include "PacedSender.h"
#include "RiderSimulation.h"
#include "WireCodec.h"
#include "WireLines.h"

#include "support/TestSupport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace rt::demo;

namespace {

// A monitor's end of the paced sender's link: every line that came in.
class Reader {
public:
    explicit Reader(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            pending += socket.readAll();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                lines << pending.left(end);
                pending.remove(0, end + 1);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(
            rt::test::waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000));
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    QTcpSocket socket;
    QByteArray pending;
    QList<QByteArray> lines;
};

std::vector<QByteArray> Numbered(int n)
{
    std::vector<QByteArray> out;
    for (int i = 0; i < n; ++i)
        out.push_back("L" + QByteArray::number(i) + '\n');
    return out;
}

} // namespace

TEST(PacedSender, AnswersTheGreetingThenWritesWhatItIsHandedInTurn)
{
    const WireCodec codec(QStringLiteral("CP949"));
    PacedSender sender(codec.encode(GreetingAnswer(QStringLiteral("demo"), QStringLiteral("1")) + u'\n'));
    ASSERT_NE(sender.port(), 0);
    sender.start();
    Reader monitor(sender.port());
    // Handed over before the greeting: it waits for the answer.
    QByteArray burst;
    AppendReportLine(burst, ReportPrefix(codec, 0), 300001, 550000);
    AppendReportLine(burst, ReportPrefix(codec, 101), 300002, 550001);
    sender.send(burst);
    sender.sendPaced(Numbered(20), 2000);
    // The greeting arrives cut in two and ended by CR LF.
    monitor.send("CONN|demo|0|");
    monitor.send("|demo\r\n");
    ASSERT_TRUE(rt::test::waitUntil([&] { return sender.idle() && monitor.lines.size() >= 23; }, 10000));

    ASSERT_EQ(monitor.lines.size(), 23);
    EXPECT_EQ(codec.decode(monitor.lines[0]), QStringLiteral("CONN|server|0||demo|1"));
    // The report lines are the load run's: rider 0 and rider 101 as the
    // simulation names them.
    EXPECT_EQ(codec.decode(monitor.lines[1]), QStringLiteral("ZM0001||01020000001|김민수|300001|550000|1"));
    EXPECT_EQ(codec.decode(monitor.lines[2]), QStringLiteral("ZM0001||") + RiderSimulation::riderPhone(101) +
                                                  u'|' + RiderSimulation::riderName(101) +
                                                  QStringLiteral("|300002|550001|1"));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(monitor.lines[3 + i], "L" + QByteArray::number(i));
    const std::vector<qint64> written = sender.writtenNs();
    ASSERT_EQ(written.size(), 20u);
    EXPECT_GT(written[0], 0);
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    EXPECT_TRUE(sender.greeted());
}

TEST(PacedSender, AMonitorThatWentAwayDoesNotStopTheRun)
{
    PacedSender sender("CONN|server|0||demo|1\n");
    sender.start();
    {
        Reader monitor(sender.port());
        monitor.send("CONN|demo|0||demo\n");
        ASSERT_TRUE(rt::test::waitUntil([&] { return !monitor.lines.empty(); }, 10000));
        monitor.socket.abort();
    }
    // Writing to the closed link must neither end the program (no SIGPIPE)
    // nor leave the run hanging.
    sender.send(QByteArray(1 << 20, 'x'));
    sender.sendPaced(Numbered(50), 5000);
    ASSERT_TRUE(rt::test::waitUntil([&] { return sender.idle(); }, 10000));
    EXPECT_EQ(sender.writtenNs().size(), 50u);
}

TEST(PacedSender, StopsInTheMiddleOfAPacedRunAndClosesTheLink)
{
    auto sender = std::make_unique<PacedSender>("CONN|server|0||demo|1\n");
    sender->start();
    Reader monitor(sender->port());
    monitor.send("CONN|demo|0||demo\n");
    // A line every 100 ms for 100 s: only the stop can end it in time.
    sender->sendPaced(Numbered(1000), 10);
    ASSERT_TRUE(rt::test::waitUntil([&] { return monitor.lines.size() >= 3; }, 10000));
    sender.reset();
    EXPECT_TRUE(rt::test::waitUntil(
        [&] { return monitor.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_LT(monitor.lines.size(), 100);
}

TEST(PacedSender, StopsWhileWaitingForAMonitor)
{
    // Nobody connects: the thread waits in its accept, which the stop ends.
    PacedSender sender("CONN|server|0||demo|1\n");
    sender.start();
    sender.sendPaced(Numbered(5), 1000);
    EXPECT_FALSE(sender.greeted());
    EXPECT_FALSE(sender.idle());
}
