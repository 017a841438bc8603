// The monitor as it runs (main window, data module, tracking link, the real
// map page in QtWebEngine, offscreen) against the demo server's load run.
// Each run starts a fresh demo server and a fresh monitor; the monitor signs
// in by a stand-in for the dialog (the exchange has its own tests) and
// connects once the page has loaded. Three measurements:
//
//   bench_e2e throughput [rate] [seconds] [riders]
//       The server asks for more reports than the monitor can take (it never
//       buffers more than 1 MiB ahead), so the time from the connection to
//       the moment the page shows every rider's last position gives the
//       monitor's rate. Defaults: 150000/s for 4 s, 1000 riders (more than
//       the monitor takes here, so the figure is its own).
//   bench_e2e gap [rate] [seconds] [riders]
//       While the reports come at rate (5000/s for 10 s), the longest gap
//       between ticks of a 10 ms timer of the monitor.
//   bench_e2e memory [reports] [rate] [riders]
//       Resident size of the monitor after the first 100,000 reports and
//       after all of them (1,000,000 at 25,000/s), the same riders
//       throughout. Reports are counted by the bytes the link has taken
//       from its socket, against the byte stream the server sends.
//   bench_e2e delay [rate] [seconds] [riders]
//       The delay from a report written on the socket to the page's call of
//       setMarkerMan for it, as percentiles (p50, p99, max), with reports
//       evenly spread at rate (1000/s for 10 s, 1000 riders), once every
//       rider has its marker on the page. The server
//       side is a thread of this program writing each report at its own
//       moment, so a busy monitor cannot hold the sender back; the page
//       notes when each call comes, and its clock is set against ours by
//       the quickest of several round trips.
//
// Every run checks that the page ends with the last position of every
// rider, as the server's own simulation replayed here says, and prints a
// last line "RESULT <mode> key=value ...".

#include "Accounts.h"
#include "RiderSimulation.h"
#include "WireCodec.h"

#include "app/Tmainf.h"
#include "link/ManLink.h"
#include "map/WebMapPage.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/MessageSink.h"
#include "util/SiteSettings.h"

#include "support/PageAnswer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rt;

namespace {

constexpr quint32 kSeed = 4242;

class PrintingMessages : public MessageSink {
public:
    int show(const MessageRequest &r) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(r.text));
        return IDOK;
    }
};

qint64 residentKiB(const QString &statm = QStringLiteral("/proc/self/statm"))
{
    QFile f(statm);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The browser's helper processes (renderer, GPU, zygote), for the record.
qint64 childrenResidentKiB()
{
    qint64 sum = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> f = s.mid(close + 2).split(' ');
        if (f.size() > 1 && f[1] == self.toLatin1()) {
            const qint64 kib = residentKiB(QStringLiteral("/proc/") + pid + QStringLiteral("/statm"));
            if (kib > 0)
                sum += kib;
        }
    }
    return sum;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Bytes the monitor has taken out of its socket so far.
qint64 consumedBytes(QTcpSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return -1;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return -1;
    int unread = 0;
    ::ioctl(int(fd), FIONREAD, &unread);
    return qint64(info.tcpi_bytes_received) - unread - socket.bytesAvailable();
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The tracking server of the delay run, on a thread of its own: it accepts
// the monitor, answers its greeting, then writes one report at each moment
// due (rate a second, riders in turn) and notes when each write began. The
// X of report k is kFirstX + k, which names it on the page.
class DelayWriter {
public:
    static constexpr qint64 kFirstX = 300000;

    DelayWriter(qint64 rate, qint64 reports, int riders) : m_rate(rate), m_reports(reports), m_riders(riders)
    {
        m_writtenNs.assign(size_t(reports), -1);
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~DelayWriter()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_peer >= 0)
            ::shutdown(m_peer, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_listen >= 0)
            ::close(m_listen);
    }

    // Accepts the monitor on the thread. At go() every rider reports once at
    // once, so that the timed reports find their markers on the page; the
    // timed reports start at goTimed().
    void start()
    {
        m_thread = std::thread([this] { serve(); });
    }
    void go() { m_go = true; }
    void goTimed() { m_goTimed = true; }
    bool done() const { return m_done; }
    bool greeted() const { return m_greeted; }
    const std::vector<qint64> &writtenNs() const { return m_writtenNs; }

    quint16 port = 0;

private:
    void writeAll(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::send(m_peer, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += n;
        }
    }

    void serve()
    {
        m_peer = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_peer < 0)
            return;
        // Each report leaves at once, as a tracking server would send it;
        // the sender's own batching is not the monitor's delay.
        const int one = 1;
        ::setsockopt(m_peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QByteArray in;
        char buf[4096];
        while (!m_stop && !in.contains('\n')) {
            const ssize_t n = ::recv(m_peer, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            in.append(buf, n);
        }
        writeAll("CONN|server|0||demo|1\n");
        m_greeted = true;
        while (!m_go && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<QByteArray> prefix;
        for (int r = 0; r < m_riders; ++r)
            prefix.push_back("ZM0001|server||0109" + QByteArray::number(1000000 + r) + "|R" +
                             QByteArray::number(r) + '|');
        QByteArray first;
        for (int r = 0; r < m_riders; ++r)
            first += prefix[size_t(r)] + QByteArray::number(kFirstX - 1) + '|' +
                     QByteArray::number(550000 + r) + "|1\n";
        writeAll(first);
        while (!m_goTimed && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const qint64 startNs = monotonicNs() + 10000000;
        for (qint64 k = 0; k < m_reports && !m_stop; ++k) {
            const qint64 due = startNs + k * 1000000000 / m_rate;
            const timespec at{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            const int r = int(k % m_riders);
            const QByteArray line = prefix[size_t(r)] + QByteArray::number(kFirstX + k) + '|' +
                                    QByteArray::number(550000 + r) + "|1\n";
            m_writtenNs[size_t(k)] = monotonicNs();
            writeAll(line);
        }
        m_done = true;
    }

    const qint64 m_rate;
    const qint64 m_reports;
    const int m_riders;
    int m_listen = -1;
    int m_peer = -1;
    std::vector<qint64> m_writtenNs;
    std::thread m_thread;
    std::atomic<bool> m_go{false};
    std::atomic<bool> m_goTimed{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_greeted{false};
};

struct Expected {
    // Last report of each rider: phone -> (x, y).
    std::map<QString, std::pair<qint64, qint64>> last;
    // Bytes the server has sent once report i (counted from 1) is out.
    std::vector<qint64> endOfReport;
};

// The server's load run replayed: the same simulation, seed and office.
Expected replay(const demo::Account &account, int riders, qint64 reports, bool offsets)
{
    demo::RiderSimulation::Config config;
    config.riders = riders;
    config.seed = kSeed;
    config.officeX = account.officeX;
    config.officeY = account.officeY;
    demo::RiderSimulation sim(config);
    demo::WireCodec codec(QStringLiteral("CP949"));
    std::vector<qint64> prefix;
    qint64 at = 0;
    Expected e;
    if (offsets) {
        for (int i = 0; i < riders; ++i)
            prefix.push_back(codec
                                 .encode(QStringLiteral("ZM0001||") + demo::RiderSimulation::riderPhone(i) +
                                         u'|' + demo::RiderSimulation::riderName(i) + u'|')
                                 .size());
        // What comes before the reports: the answer to CONN and the office.
        at = codec.encode(QStringLiteral("CONN|server|0||demo|1\n")).size() +
             codec
                 .encode(QStringLiteral("ZM0002||") + QString::number(account.officeX) + u'|' +
                         QString::number(account.officeY) + u'\n')
                 .size();
        e.endOfReport.reserve(size_t(reports));
    }
    for (qint64 i = 0; i < reports; ++i) {
        const demo::RiderReport r = sim.nextFloodReport();
        e.last[r.phone] = {r.x, r.y};
        if (offsets) {
            at += prefix[size_t(r.rider)] + QByteArray::number(r.x).size() + 1 +
                  QByteArray::number(r.y).size() + 3;
            e.endOfReport.push_back(at);
        }
    }
    return e;
}

// The demo server of one run, on free ports.
class DemoServer {
public:
    bool start(const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] {
            m_out += m_process.readAll();
            qsizetype nl;
            while ((nl = m_out.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(m_out.left(nl));
                m_out.remove(0, nl + 1);
                onLine(line);
            }
        });
        m_process.start(
            QStringLiteral(RT_DEMO_SERVER),
            QStringList{QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--track-port"),
                        QStringLiteral("0"), QStringLiteral("--accounts"), QStringLiteral(RT_DEMO_ACCOUNTS),
                        QStringLiteral("--seed"), QString::number(kSeed), QStringLiteral("--no-commands")} +
                args);
        QElapsedTimer t;
        t.start();
        while (trackPort == 0 && t.elapsed() < 30000 && m_process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return trackPort != 0;
    }
    ~DemoServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    quint16 httpPort = 0;
    quint16 trackPort = 0;
    qint64 sent = -1;       // reports, once the load run is done
    double sentSeconds = 0; // as the server counted them
    QElapsedTimer doneAt;

private:
    void onLine(const QString &line)
    {
        static const QRegularExpression listening(
            QStringLiteral("listening http 127.0.0.1:(\\d+) track 127.0.0.1:(\\d+)"));
        static const QRegularExpression done(
            QStringLiteral("load run done: sent (\\d+) of (\\d+) reports in ([0-9.]+) s"));
        if (const auto m = listening.match(line); m.hasMatch()) {
            httpPort = quint16(m.captured(1).toUInt());
            trackPort = quint16(m.captured(2).toUInt());
        } else if (const auto d = done.match(line); d.hasMatch()) {
            sent = d.captured(1).toLongLong();
            sentSeconds = d.captured(3).toDouble();
            doneAt.start();
        } else if (line.contains(QStringLiteral("cut short"))) {
            std::fprintf(stderr, "demo server: %s\n", qPrintable(line));
        }
    }

    QProcess m_process;
    QByteArray m_out;
};

// Runs fn while the event loop turns, until it returns true or ms pass.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The rows of OFFICEMAN as phone -> (X, Y).
std::map<QString, std::pair<qint64, qint64>> storedPositions(Tdmf &dm)
{
    std::map<QString, std::pair<qint64, qint64>> out;
    Query q(dm.db());
    q.Prepare(QString::fromUtf8("SELECT 직원전화, X, Y FROM OFFICEMAN"), {});
    q.Open();
    for (; !q.Eof(); q.Next())
        out[q.Field(0)] = {q.Field(1).toLongLong(), q.Field(2).toLongLong()};
    return out;
}

// How many riders the page shows away from their last position (both the
// position it was given and where the marker is drawn); -1 when unreadable,
// -2 when the page did not answer within 30 s.
int pageMismatches(QWebEnginePage *page, const Expected &expected)
{
    // The page's read-only views come from a module the page itself never
    // loads (web/map/test/hooks.js).
    test::PageAnswer(
        *page,
        QStringLiteral("window.__markers || document.head.appendChild(Object.assign("
                       "document.createElement('script'), {type: 'module', src: 'test/hooks.js'}))"),
        30000);
    for (int tries = 0; tries < 100; ++tries) {
        const std::optional<QVariant> ready = test::PageAnswer(
            *page, QStringLiteral("typeof window.__markers === 'function'"), 30000);
        if (!ready || ready->toBool())
            break;
        QThread::msleep(50);
    }
    const std::optional<QVariant> answer = test::PageAnswer(
        *page, QStringLiteral("JSON.stringify(window.__markers ? window.__markers() : null)"), 30000);
    if (!answer)
        return -2;
    const QJsonDocument doc = QJsonDocument::fromJson(answer->toString().toUtf8());
    if (!doc.isArray())
        return -1;
    std::map<QString, QJsonObject> shown;
    for (const QJsonValue &m : doc.array())
        shown[m.toObject().value(QStringLiteral("phone")).toString()] = m.toObject();
    int bad = 0;
    for (const auto &[phone, xy] : expected.last) {
        const auto it = shown.find(phone);
        if (it == shown.end()) {
            ++bad;
            continue;
        }
        const QJsonObject &o = it->second;
        if (qint64(o.value(QStringLiteral("x")).toDouble()) != xy.first ||
            qint64(o.value(QStringLiteral("y")).toDouble()) != xy.second ||
            qint64(o.value(QStringLiteral("shownX")).toDouble()) != xy.first ||
            qint64(o.value(QStringLiteral("shownY")).toDouble()) != xy.second)
            ++bad;
    }
    return bad;
}

// The page's performance.now() less our monotonic clock, in ms: from the
// quickest of several round trips, off by at most half of it.
double pageClockOffsetMs(QWebEnginePage *page, double *roundTripMs)
{
    double best = 1e18;
    double offset = 0;
    for (int i = 0; i < 40; ++i) {
        const qint64 t0 = monotonicNs();
        qint64 t1 = 0;
        double js = -1;
        page->runJavaScript(QStringLiteral("performance.now()"), 0, [&](const QVariant &v) {
            t1 = monotonicNs();
            js = v.toDouble();
        });
        if (!waitFor([&] { return js >= 0; }, 5000))
            continue;
        const double rtt = double(t1 - t0) / 1e6;
        if (rtt < best) {
            best = rtt;
            offset = js - double(t0 + t1) / 2e6;
        }
    }
    *roundTripMs = best;
    return offset;
}

// Runs script in the page and waits for its result.
QVariant pageValue(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, 0, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    waitFor([&] { return done; }, 30000);
    return result;
}

// The delay run once the page has loaded and before the link starts.
int runDelay(QWebEnginePage *page, DelayWriter &writer, Session &session, qint64 rate, qint64 reports,
             int riders, const std::function<void()> &startLink)
{
    // Every call of setMarkerMan is noted with its X and the page's time.
    pageValue(page, QStringLiteral("(function () { var real = window.setMarkerMan; window.__calls = [];"
                                   " window.setMarkerMan = function (x, y, phone, name) {"
                                   " window.__calls.push([Number(x), performance.now()]);"
                                   " return real(x, y, phone, name); }; return true; })()"));
    writer.start();
    startLink();
    if (!waitFor([&] { return writer.greeted() && session.LinkAccepted; }, 10000)) {
        std::fprintf(stderr, "the link did not connect\n");
        return 1;
    }
    writer.go();
    if (!waitFor(
            [&] { return pageValue(page, QStringLiteral("window.__calls.length")).toLongLong() >= riders; },
            60000)) {
        std::fprintf(stderr, "the riders' first reports did not reach the page\n");
        return 1;
    }
    pageValue(page, QStringLiteral("window.__calls = []; true"));
    double rttBefore = 0;
    const double offsetBefore = pageClockOffsetMs(page, &rttBefore);
    writer.goTimed();
    if (!waitFor([&] { return writer.done(); }, int(reports * 1000 / rate) + 60000)) {
        std::fprintf(stderr, "the writer did not finish\n");
        return 1;
    }
    const qint64 expectedCalls = reports;
    qint64 calls = 0;
    waitFor(
        [&] {
            calls = pageValue(page, QStringLiteral("window.__calls.length")).toLongLong();
            return calls >= expectedCalls;
        },
        30000);
    double rttAfter = 0;
    const double offsetAfter = pageClockOffsetMs(page, &rttAfter);
    const double offset = (offsetBefore + offsetAfter) / 2;

    const QJsonArray noted =
        QJsonDocument::fromJson(
            pageValue(page, QStringLiteral("JSON.stringify(window.__calls)")).toString().toUtf8())
            .array();
    const std::vector<qint64> &written = writer.writtenNs();
    std::vector<double> delays;
    delays.reserve(size_t(reports));
    std::vector<std::pair<double, qint64>> longest; // delay, report
    for (const QJsonValue &v : noted) {
        const QJsonArray call = v.toArray();
        const qint64 k = qint64(call.at(0).toDouble()) - DelayWriter::kFirstX;
        if (k < 0 || k >= reports || written[size_t(k)] < 0)
            continue;
        delays.push_back(call.at(1).toDouble() - offset - double(written[size_t(k)]) / 1e6);
        longest.emplace_back(delays.back(), k);
    }
    std::sort(delays.begin(), delays.end());
    // Where the longest delays fall in the run tells a periodic stall (a
    // timer of the monitor or the page) from scattered ones.
    std::sort(longest.begin(), longest.end(), std::greater<>());
    QStringList worst;
    for (size_t i = 0; i < std::min<size_t>(longest.size(), 12); ++i)
        worst << QStringLiteral("%1 ms at %2 ms")
                     .arg(longest[i].first, 0, 'f', 1)
                     .arg(double(written[size_t(longest[i].second)] - written[0]) / 1e6, 0, 'f', 0);
    std::printf("longest delays: %s\n", qPrintable(worst.join(QStringLiteral(", "))));
    const auto at = [&](int percent) {
        return delays.empty() ? 0.0 : delays[delays.size() * size_t(percent) / 100];
    };
    const bool complete = qint64(delays.size()) == reports;
    std::printf("%lld reports over %d riders at %lld/s; %zu page calls matched; clock offset %.3f ms before, "
                "%.3f ms after (round trips %.3f, %.3f ms)\n",
                static_cast<long long>(reports), riders, static_cast<long long>(rate), delays.size(),
                offsetBefore, offsetAfter, rttBefore, rttAfter);
    std::printf(
        "RESULT delay p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f min_ms=%.2f reports=%lld complete=%d\n",
        at(50), at(90), at(99), delays.empty() ? 0.0 : delays.back(), delays.empty() ? 0.0 : delays.front(),
        static_cast<long long>(reports), complete ? 1 : 0);
    std::fflush(stdout);
    return complete ? 0 : 3;
}

struct Options {
    QString mode;
    qint64 a = 0, b = 0, c = 0;
};

int run(const Options &o)
{
    const bool memory = o.mode == u"memory";
    const bool gap = o.mode == u"gap";
    const bool delay = o.mode == u"delay";
    qint64 rate, seconds, reports;
    int riders;
    if (memory) {
        reports = o.a > 0 ? o.a : 1000000;
        rate = o.b > 0 ? o.b : 25000;
        riders = o.c > 0 ? int(o.c) : 1000;
        seconds = std::max<qint64>(1, reports / rate);
        reports = rate * seconds;
    } else {
        rate = o.a > 0 ? o.a : (delay ? 1000 : gap ? 5000 : 150000);
        seconds = o.b > 0 ? o.b : (gap || delay ? 10 : 4);
        riders = o.c > 0 ? int(o.c) : 1000;
        reports = rate * seconds;
    }

    demo::Accounts accounts;
    QString error;
    if (!accounts.load(QStringLiteral(RT_DEMO_ACCOUNTS), &error)) {
        std::fprintf(stderr, "accounts: %s\n", qPrintable(error));
        return 1;
    }
    const demo::Account account = accounts.find(QStringLiteral("demo")).value();
    // The byte stream is worked out before the run, the positions after it.
    Expected expected = memory ? replay(account, riders, reports, true) : Expected{};

    // The delay run's reports come from a thread of this program; the demo
    // server still serves the map page.
    DelayWriter writer(rate, delay ? reports : 0, riders);
    DemoServer server;
    const QStringList serverArgs = delay ? QStringList{QStringLiteral("--riders"), QString::number(riders)}
                                         : QStringList{
                                               QStringLiteral("--flood"),         QString::number(rate),
                                               QStringLiteral("--flood-seconds"), QString::number(seconds),
                                               QStringLiteral("--riders"),        QString::number(riders)};
    if (!server.start(serverArgs) || (delay && writer.port == 0)) {
        std::fprintf(stderr, "the demo server did not start (%s)\n", RT_DEMO_SERVER);
        return 1;
    }

    QTemporaryDir folder;
    PrintingMessages messages;
    SiteSettings site;
    site.linkPort = delay ? writer.port : server.trackPort;
    Tdmf dm(folder.path(), messages);
    Tmainf window(
        {dm, messages, site, systemClock(), folder.path(), QCoreApplication::applicationFilePath()});
    bool pageLoaded = false;
    QWebEnginePage *page = window.webPage()->WB1()->page();
    QObject::connect(page, &QWebEnginePage::loadFinished, &window, [&](bool ok) { pageLoaded = ok; });
    window.sequence().UpdateCheck = [&] {
        window.sequence().session.UpdateBusy = false;
        window.sequence().LoginTimer.start();
    };
    window.sequence().SignInDialog = [&] {
        Session &s = window.sequence().session;
        s.AuthFlag = QStringLiteral("T");
        s.SignedIn = true;
        s.MemberId = QStringLiteral("demo");
        s.CompanyName = account.company;
        s.ServerAddress = QStringLiteral("127.0.0.1");
        s.MapPageUrl = QStringLiteral("http://127.0.0.1:") + QString::number(server.httpPort) +
                       QStringLiteral("/map/index.html");
    };
    bool linkStarted = false;
    QString linkAddress;
    const auto realStart = window.sequence().StartLink;
    window.sequence().StartLink = [&](const QString &address) {
        linkAddress = address;
        linkStarted = true;
    };
    window.resize(1264, 860);
    window.show();
    if (!waitFor([&] { return linkStarted && pageLoaded; }, 60000)) {
        std::fprintf(stderr, "the monitor did not sign in and load its page\n");
        return 1;
    }

    if (delay)
        return runDelay(page, writer, window.sequence().session, rate, reports, riders,
                        [&] { realStart(linkAddress); });

    QTcpSocket &socket = window.sequence().link().ManClientSocket();
    QElapsedTimer clock;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, &window, [&] {
        clock.start();
        connected = true;
    });
    // The 10 ms timer whose gaps the user would feel.
    QElapsedTimer tick;
    qint64 tickCpuNs = 0;
    qint64 longestGapNs = 0;
    qint64 longestGapCpuNs = 0; // of the main thread, within the longest gap
    qint64 busiestGapCpuNs = 0; // the most it worked between two ticks
    qint64 longestGapEndNs = 0;
    std::vector<qint64> gaps;
    // When the refresh tick ran, to tell its pauses from the reports' own.
    std::vector<qint64> refreshAt;
    QObject::connect(&window.sequence().TimerRefresh, &QTimer::timeout, &window,
                     [&] { refreshAt.push_back(clock.isValid() ? clock.nsecsElapsed() : -1); });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &window, [&] {
        const qint64 g = tick.nsecsElapsed();
        tick.start();
        const qint64 cpu = threadCpuNs();
        const qint64 worked = cpu - tickCpuNs;
        tickCpuNs = cpu;
        if (server.sent < 0) {
            if (g > longestGapNs) {
                longestGapNs = g;
                longestGapCpuNs = worked;
                longestGapEndNs = clock.nsecsElapsed();
            }
            busiestGapCpuNs = std::max(busiestGapCpuNs, worked);
            gaps.push_back(g);
        }
    });
    // Resident size against the reports taken, every 50 ms.
    struct Sample {
        qint64 bytes, kib;
    };
    std::vector<Sample> samples;
    const qint64 mark = memory ? expected.endOfReport[size_t(std::min<qint64>(100000, reports) - 1)]
                               : 0; // report 100,000
    qint64 helpersAtMark = -1;
    QTimer sampler;
    sampler.setInterval(50);
    QObject::connect(&sampler, &QTimer::timeout, &window, [&] {
        samples.push_back({consumedBytes(socket), residentKiB()});
        if (helpersAtMark < 0 && samples.back().bytes >= mark)
            helpersAtMark = childrenResidentKiB();
    });

    realStart(linkAddress);
    if (!waitFor([&] { return connected; }, 10000)) {
        std::fprintf(stderr, "the link did not connect\n");
        return 1;
    }
    tick.start();
    tickCpuNs = threadCpuNs();
    if (gap)
        probe.start();
    if (memory)
        sampler.start();

    // The server's run ends once all its reports are in the socket; then the
    // monitor finishes reading and the page catches up.
    if (!waitFor([&] { return server.sent >= 0; }, int(seconds) * 60000 + 120000)) {
        std::fprintf(stderr, "the load run did not end\n");
        return 1;
    }
    probe.stop();
    if (!memory)
        expected = replay(account, riders, server.sent, false);
    const auto stored = [&] { return storedPositions(dm) == expected.last; };
    int mismatches = -1;
    const bool caughtUp = waitFor(
        [&] {
            if (socket.bytesAvailable() > 0 || !stored())
                return false;
            mismatches = pageMismatches(page, expected);
            return mismatches == 0;
        },
        120000);
    const double took = clock.nsecsElapsed() / 1e9;
    sampler.stop();
    const qint64 residentEnd = residentKiB();
    const qint64 helpersEnd = childrenResidentKiB();

    std::printf("%lld reports over %d riders asked at %lld/s; the server sent %lld in %.2f s\n",
                static_cast<long long>(reports), riders, static_cast<long long>(rate),
                static_cast<long long>(server.sent), server.sentSeconds);
    std::printf("page shows every last position: %s (%d riders off); stored: %s\n", caughtUp ? "yes" : "NO",
                mismatches, stored() ? "yes" : "NO");
    if (o.mode == u"throughput") {
        std::printf("RESULT throughput reports_per_s=%.0f reports=%lld seconds=%.3f complete=%d\n",
                    double(server.sent) / took, static_cast<long long>(server.sent), took, caughtUp ? 1 : 0);
    } else if (gap) {
        std::sort(gaps.begin(), gaps.end());
        const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] / 1e6;
        QStringList ticks;
        for (qint64 at : refreshAt)
            ticks << QString::number(at / 1e6, 'f', 0);
        std::printf("longest gap ended %.0f ms into the run, the main thread working %.1f ms of it; the most "
                    "it worked between two ticks: %.1f ms; refresh ticks at %s ms\n",
                    longestGapEndNs / 1e6, longestGapCpuNs / 1e6, busiestGapCpuNs / 1e6,
                    qPrintable(ticks.join(QStringLiteral(", "))));
        std::printf(
            "RESULT gap longest_ms=%.1f p99_ms=%.1f busiest_cpu_ms=%.1f ticks=%zu rate=%lld complete=%d\n",
            longestGapNs / 1e6, p99, busiestGapCpuNs / 1e6, gaps.size(), static_cast<long long>(rate),
            caughtUp ? 1 : 0);
    } else {
        // The first sample at or past report 100,000, and the end.
        qint64 residentAtMark = -1;
        for (const Sample &s : samples)
            if (s.bytes >= mark) {
                residentAtMark = s.kib;
                break;
            }
        std::printf("RESULT memory rss_100k_kib=%lld rss_end_kib=%lld growth_kib=%lld helpers_100k_kib=%lld "
                    "helpers_end_kib=%lld reports=%lld complete=%d\n",
                    static_cast<long long>(residentAtMark), static_cast<long long>(residentEnd),
                    static_cast<long long>(residentEnd - residentAtMark),
                    static_cast<long long>(helpersAtMark), static_cast<long long>(helpersEnd),
                    static_cast<long long>(server.sent), caughtUp ? 1 : 0);
    }
    std::fflush(stdout);
    return caughtUp ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    // Headless and, as root, without the engine's sandbox: HeadlessEnv.cpp.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    Options o;
    o.mode = args.value(0);
    if (o.mode != u"throughput" && o.mode != u"gap" && o.mode != u"memory" && o.mode != u"delay") {
        std::fprintf(stderr, "usage: bench_e2e throughput [rate] [seconds] [riders]\n"
                             "       bench_e2e gap [rate] [seconds] [riders]\n"
                             "       bench_e2e delay [rate] [seconds] [riders]\n"
                             "       bench_e2e memory [reports] [rate] [riders]\n");
        return 2;
    }
    o.a = args.value(1).toLongLong();
    o.b = args.value(2).toLongLong();
    o.c = args.value(3).toLongLong();
    return run(o);
}
