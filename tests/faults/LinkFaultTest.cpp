// The tracking link under a server that dies in the middle of a line, a peer
// that never ends its line, and a flood of reports: a real QTcpServer (or a
// child process) on 127.0.0.1, the link's own reconnect timer, a real store.
#include "FaultSupport.h"

#include "link/TextCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rt;
using namespace rt::test;

namespace {

QByteArray cp949(const char *utf8)
{
    static TextCodec codec(QStringLiteral("CP949"));
    return codec.encode(QString::fromUtf8(utf8));
}

const FixedClock kClock{QDateTime(QDate(2024, 3, 15), QTime(14, 5, 9))};

// The link connected to server, greeting read; nullptr when that failed.
QTcpSocket *connectLink(FaultLink &f, QTcpServer &server)
{
    f.link.Start(QStringLiteral("127.0.0.1"), server.serverPort());
    if (!waitUntil([&] { return server.hasPendingConnections(); }, 5000))
        return nullptr;
    QTcpSocket *peer = server.nextPendingConnection();
    if (!waitUntil([&] { return f.session.LinkConnected && peer->canReadLine(); }, 5000))
        return nullptr;
    peer->readLine();
    return peer;
}

// Everything sent before is handled once the answer to a ZM0080 is back.
bool sync(QTcpSocket *peer)
{
    peer->write("ZM0080|srv||sync\n");
    peer->flush();
    if (!waitUntil([&] { return peer->canReadLine(); }, 10000))
        return false;
    return peer->readLine().startsWith("ZM0080|shop01|1||");
}

} // namespace

TEST(LinkFaults, ServerKilledMidLineAndBackAfterSevenSeconds)
{
    FaultLink f(kClock);
    QStringList moves;
    f.page.onStatement = [&](const QString &s) { moves << s; };
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    QTcpSocket *peer = connectLink(f, server);
    ASSERT_NE(peer, nullptr);

    const QByteArray half = cp949("ZM0001||01099990000|이영희|316900|5509");
    peer->write("CONN|srv||shop01|1\n" + cp949("ZM0001||01011110000|김철수|316885|550917|1\n") + half);
    peer->flush();
    ASSERT_TRUE(waitUntil([&] { return f.link.ReceiveBufferSize() == half.size(); }, 5000));

    // The server dies: its connection and its listener go at once.
    peer->abort();
    server.close();
    QElapsedTimer down;
    down.start();
    ASSERT_TRUE(waitUntil([&] { return !f.session.LinkConnected; }, 5000));
    EXPECT_EQ(f.link.ReceiveBufferSize(), 0);
    EXPECT_TRUE(f.link.TimerMan().isActive());
    EXPECT_EQ(f.link.TimerMan().interval(), ManLink::TimerManInterval);

    // The link's own timer makes the attempts while the server is away.
    waitUntil([&] { return down.elapsed() >= 7000; }, 8000);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port)) << server.errorString().toStdString();
    QElapsedTimer up;
    up.start();
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }, 8000));
    const qint64 reconnectMs = up.elapsed();
    EXPECT_LT(reconnectMs, 5000);
    std::printf("new connection %lld ms after the server came back\n", static_cast<long long>(reconnectMs));
    peer = server.nextPendingConnection();
    ASSERT_TRUE(waitUntil([&] { return peer->canReadLine(); }, 5000));
    EXPECT_EQ(peer->readLine(), QByteArray("CONN|shop01|0||shop01\n"));

    // The rest of the line the old server was sending, then a new report.
    peer->write(cp949("17|1\nZM0001||01022220000|박지훈|316950|550950|1\n"));
    ASSERT_TRUE(sync(peer));
    // One new connection, not more.
    waitUntil([] { return false; }, 1000);
    EXPECT_FALSE(server.hasPendingConnections());

    const QHash<QString, QString> rows = f.rows();
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.value(QStringLiteral("01011110000")), u8("김철수/316885/550917/1"));
    EXPECT_EQ(rows.value(QStringLiteral("01022220000")), u8("박지훈/316950/550950/1"));
    EXPECT_FALSE(rows.contains(QStringLiteral("01099990000")));
    // Each report reached the page once.
    EXPECT_EQ(moves, QStringList({u8("setMarkerMan( '316885', '550917', '01011110000', '김철수' );"),
                                  u8("setMarkerMan( '316950', '550950', '01022220000', '박지훈' );")}));
}

TEST(LinkFaults, TenMebibytesWithoutALineEndThenAGoodLine)
{
    FaultLink f(kClock);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket *peer = connectLink(f, server);
    ASSERT_NE(peer, nullptr);

    // After each read event: what the receive buffer holds, and this process.
    qsizetype largestBuffer = 0;
    qint64 peakResident = 0;
    const qint64 residentBefore = residentBytes();
    int reads = 0;
    QObject::connect(&f.link.ManClientSocket(), &QTcpSocket::readyRead, &server, [&] {
        ++reads;
        largestBuffer = std::max(largestBuffer, f.link.ReceiveBufferSize());
        peakResident = std::max(peakResident, residentBytes());
    });

    // Sent a piece at a time, each read by the monitor before the next goes,
    // so the buffer sees the line grow up to the limit and past it. No "|"
    // in it: even cut short it could not pass for a report.
    constexpr qint64 kJunk = qint64(10) << 20;
    constexpr qsizetype kPiece = 16 * 1024;
    QByteArray piece;
    while (piece.size() < kPiece)
        piece += "ZM0001 no line end here 0123456789 ";
    piece.truncate(kPiece);
    for (qint64 sent = 0; sent < kJunk; sent += kPiece) {
        const int readsBefore = reads;
        peer->write(piece);
        peer->flush();
        ASSERT_TRUE(waitUntil(
            [&] { return reads > readsBefore && f.link.ManClientSocket().bytesAvailable() == 0; }, 10000));
    }
    peer->write(cp949("\nZM0001||01033330000|최서연|316700|550800|1\n"));
    ASSERT_TRUE(sync(peer));

    EXPECT_GT(largestBuffer, 0);
    EXPECT_LE(largestBuffer, LineFramer::MaxLineBytes);
    const QHash<QString, QString> rows = f.rows();
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.value(QStringLiteral("01033330000")), u8("최서연/316700/550800/1"));
    EXPECT_EQ(f.page.markerMoves, 1);
    // The junk was never held: far less than its size was ever added.
    if (kResidentSizeMeasures) {
        EXPECT_LT(peakResident - residentBefore, kJunk);
    }
    std::printf("%d reads; largest receive buffer %lld bytes; resident size grew by at most %lld KiB\n",
                reads, static_cast<long long>(largestBuffer),
                static_cast<long long>((peakResident - residentBefore) / 1024));
}

namespace {

// The tracking server of the flood: a child process that listens on a free
// port, sends lines on a fixed schedule and then waits to be killed. Each
// line's X is 100000000 plus its number, so order and loss show on the page.
[[noreturn]] void floodServer(int portPipe, int perSecond, qint64 total, int riders)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        ::_exit(2);
    const quint16 port = ntohs(addr.sin_port);
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        ::_exit(2);
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        ::_exit(2);
    const auto start = std::chrono::steady_clock::now();
    std::string batch;
    char line[128];
    for (qint64 sent = 0; sent < total;) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const qint64 due = std::min<qint64>(total, qint64(elapsed * perSecond));
        if (due <= sent) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        batch.clear();
        const qint64 n = std::min<qint64>(due - sent, 2000);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 seq = sent + i;
            const int rider = int(seq % riders);
            // "\xc1\xf7\xbf\xf8" is 직원 in code page 949.
            const int k = std::snprintf(line, sizeof line, "ZM0001||010%08d|\xc1\xf7\xbf\xf8%d|%lld|%lld|1\n",
                                        rider, rider, 100000000LL + seq, 500000000LL - seq);
            batch.append(line, size_t(k));
        }
        for (size_t off = 0; off < batch.size();) {
            const ssize_t w = ::write(fd, batch.data() + off, batch.size() - off);
            if (w <= 0)
                ::_exit(3);
            off += size_t(w);
        }
        sent += n;
    }
    char sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::_exit(0);
}

// The flood server in a child process, its port read back through a pipe;
// the child is killed when this goes.
struct FloodChild {
    FloodChild(int perSecond, qint64 total, int riders)
    {
        int portPipe[2];
        if (::pipe(portPipe) != 0)
            return;
        pid = forkChild([&]() -> int { floodServer(portPipe[1], perSecond, total, riders); });
        ::close(portPipe[1]);
        if (pid > 0 && ::read(portPipe[0], &port, sizeof port) != sizeof port)
            port = 0;
        ::close(portPipe[0]);
    }
    ~FloodChild()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitChild(pid);
        }
    }
    FloodChild(const FloodChild &) = delete;
    FloodChild &operator=(const FloodChild &) = delete;

    pid_t pid = -1;
    quint16 port = 0; // 0: the server did not start
};

} // namespace

// 100,000 lines a second: three seconds here, thirty in the benchmark run
// (RT_FAULT_FLOOD_SECONDS=30).
TEST(LinkFaults, FloodOfAHundredThousandLinesASecond)
{
    bool given = false;
    const int asked = qEnvironmentVariableIntValue("RT_FAULT_FLOOD_SECONDS", &given);
    const int seconds = given && asked > 0 ? asked : 3;
    constexpr int kPerSecond = 100000;
    constexpr int kRiders = 1000;
    const qint64 total = qint64(seconds) * kPerSecond;

    auto server = std::make_unique<FloodChild>(kPerSecond, total, kRiders);
    ASSERT_NE(server->port, 0) << "the flood server did not start";

    FaultLink f(systemClock());
    qint64 handled = 0;
    qint64 outOfOrder = 0;
    f.page.onStatement = [&](const QString &s) {
        // "setMarkerMan( '" and then X.
        if (QStringView(s).mid(15, 9) != QString::number(100000000 + handled))
            ++outOfOrder;
        ++handled;
    };
    const qint64 residentBefore = residentBytes();
    qint64 peakResident = residentBefore;
    QTimer sampler;
    sampler.setInterval(50);
    QObject::connect(&sampler, &QTimer::timeout, &sampler,
                     [&] { peakResident = std::max(peakResident, residentBytes()); });
    sampler.start();
    QElapsedTimer clock;
    clock.start();
    f.link.Start(QStringLiteral("127.0.0.1"), server->port);
    const bool all = waitUntil([&] { return handled >= total; }, seconds * 4000 + 30000);
    const double took = clock.nsecsElapsed() / 1e9;
    peakResident = std::max(peakResident, residentBytes());
    server.reset();

    EXPECT_TRUE(all) << handled << " of " << total << " lines handled";
    EXPECT_EQ(handled, total);
    EXPECT_EQ(outOfOrder, 0);
    if (kResidentSizeMeasures) {
        EXPECT_LT(peakResident - residentBefore, qint64(50) << 20);
    }
    // Every rider holds its last report.
    const QHash<QString, QString> rows = f.rows();
    EXPECT_EQ(rows.size(), kRiders);
    for (int rider = 0; rider < kRiders; ++rider) {
        const qint64 last = total - 1 - ((total - 1 - rider) % kRiders);
        const QString phone = QStringLiteral("010%1").arg(rider, 8, 10, QLatin1Char('0'));
        EXPECT_EQ(rows.value(phone), u8("직원") + QString::number(rider) + u'/' +
                                         QString::number(100000000 + last) + u'/' +
                                         QString::number(500000000 - last) + QStringLiteral("/1"))
            << phone.toStdString();
    }
    EXPECT_TRUE(f.page.other.isEmpty());
    std::printf("flood: %lld lines in %.2f s (%.0f lines/s, asked %d/s); resident size grew by %lld KiB\n",
                static_cast<long long>(handled), took, double(handled) / took, kPerSecond,
                static_cast<long long>((peakResident - residentBefore) / 1024));
}

namespace {

// This process (every thread of it) on the one CPU it runs on now, and back
// on its earlier CPUs when it goes. Children forked meanwhile share the CPU.
class OneCpu {
public:
    OneCpu()
    {
        sched_getaffinity(0, sizeof m_before, &m_before);
        const int cpu = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu < 0 ? 0 : cpu, &one);
        setAll(one);
    }
    ~OneCpu() { setAll(m_before); }

private:
    static void setAll(const cpu_set_t &set)
    {
        const QStringList tasks =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &tid : tasks)
            sched_setaffinity(pid_t(tid.toInt()), sizeof set, &set);
    }
    cpu_set_t m_before;
};

} // namespace

// The flood on one CPU shared with three busy loops and the server: the
// monitor gets a fraction of a core, reads late and in large pieces, and
// its timers come due while the rest of a line waits in the kernel.
TEST(LinkFaults, FloodOnOneCpuBesideThreeBusyLoops)
{
    constexpr int kPerSecond = 100000;
    constexpr int kSeconds = 2;
    constexpr int kRiders = 1000;
    constexpr qint64 kTotal = qint64(kSeconds) * kPerSecond;

    OneCpu pinned;
    QList<pid_t> busy;
    for (int i = 0; i < 3; ++i)
        busy << forkChild([]() -> int {
            volatile unsigned n = 0;
            for (;;)
                n = n + 1;
        });
    auto stopBusy = qScopeGuard([&] {
        for (pid_t pid : busy) {
            ::kill(pid, SIGKILL);
            waitChild(pid);
        }
    });

    const FloodChild server(kPerSecond, kTotal, kRiders);
    ASSERT_NE(server.port, 0) << "the flood server did not start";

    FaultLink f(systemClock());
    qint64 handled = 0;
    qint64 outOfOrder = 0;
    f.page.onStatement = [&](const QString &s) {
        if (QStringView(s).mid(15, 9) != QString::number(100000000 + handled))
            ++outOfOrder;
        ++handled;
    };
    QElapsedTimer clock;
    clock.start();
    f.link.Start(QStringLiteral("127.0.0.1"), server.port);
    // Every line comes; a lost one leaves the count short, which shows once
    // nothing has come for a while.
    qint64 seen = -1;
    QElapsedTimer still;
    waitUntil(
        [&] {
            if (handled != seen) {
                seen = handled;
                still.start();
            }
            return handled >= kTotal || still.elapsed() > 10000;
        },
        110000);
    const double took = clock.nsecsElapsed() / 1e9;

    std::printf("starved flood: %lld lines sent, %lld handled, %lld lost, %lld out of order, in %.1f s "
                "(%.0f lines/s)\n",
                static_cast<long long>(kTotal), static_cast<long long>(handled),
                static_cast<long long>(kTotal - handled), static_cast<long long>(outOfOrder), took,
                double(handled) / took);
    EXPECT_EQ(handled, kTotal);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(f.rows().size(), kRiders);
    EXPECT_TRUE(f.page.other.isEmpty());
}

// A broken server that names a new phone in every report: the staff table
// stops at the cap, new phones place no marker, stored ones keep moving, and
// the log says so once.
TEST(LinkFaults, EndlessNewPhonesStopAtTheStaffCap)
{
    FaultLink f(kClock);
    constexpr int cap = 5000; // the default of [link] MaxStaff
    QByteArray reads;
    for (int i = 0; i < cap + 1000; ++i)
        reads += QStringLiteral("ZM0001||010%1|n|%2|550917|1\n")
                     .arg(i, 8, 10, QLatin1Char('0'))
                     .arg(300000 + i)
                     .toLatin1();
    f.link.HandleReceived(reads);
    f.link.HandleReceived("ZM0001||01000000007|moved|316000|550000|0\nZM0001||01099999999|late|1|1|1\n");

    const QHash<QString, QString> rows = f.rows();
    EXPECT_EQ(rows.size(), cap);
    EXPECT_TRUE(rows.contains(QStringLiteral("0100000%1").arg(cap - 1, 4, 10, QLatin1Char('0'))));
    EXPECT_FALSE(rows.contains(QStringLiteral("0100000%1").arg(cap, 4, 10, QLatin1Char('0'))));
    EXPECT_FALSE(rows.contains(QStringLiteral("01099999999")));
    EXPECT_EQ(rows.value(QStringLiteral("01000000007")), QStringLiteral("moved/316000/550000/0"));
    EXPECT_EQ(f.page.markerMoves, cap + 1);
    QFile file(f.log.path());
    const QByteArray log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_EQ(log.count("MaxStaff"), 1) << log.constData();
    EXPECT_TRUE(log.contains(QByteArray("0100000").append(QByteArray::number(cap)))) << log.constData();
}
