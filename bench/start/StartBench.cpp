// Start time of the monitor as its user sees it: from starting the program to
// its sign-in window. The window's probe of the address-lookup host is the
// first thing the sign-in window does once it is shown, so its request at a
// loopback host marks the moment; the update check's request marks the main
// window shown and activated. Both hosts answer at once (not found), which
// ends the update check with its not-found report and the probe with a
// failure. The program is stopped as soon as the probe has come in.
//
//   bench_start [runs] [program]     10 runs of the monitor built here by default
//
// Prints one RESULT line per run and the medians. The sign-in timer waits
// LoginTimerMs between the update check's end and the sign-in window.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 LoginTimerMs = 1000;

// Notes when each path was first asked for and answers everything with 404.
class AnsweringHost : public QTcpServer {
public:
    QElapsedTimer *clock = nullptr;
    qint64 updateAt = -1, probeAt = -1;

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray head = socket->peek(socket->bytesAvailable());
            if (!head.contains("\r\n\r\n"))
                return;
            const QByteArray path = head.left(head.indexOf('\n')).split(' ').value(1);
            if (path.endsWith(".inf") && updateAt < 0)
                updateAt = clock->elapsed();
            if (path.endsWith("/probe") && probeAt < 0)
                probeAt = clock->elapsed();
            socket->readAll();
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

double median(std::vector<qint64> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const QString original = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(RT_PROGRAM);

    QElapsedTimer clock;
    AnsweringHost host;
    host.clock = &clock;
    if (!host.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "no loopback port to listen on\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(host.serverPort());

    std::vector<qint64> windows, signIns;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("ridertrak"));
        if (!QFile::copy(original, program)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(original));
            return 1;
        }
        QFile site(folder.filePath(QStringLiteral("site.ini")));
        if (!site.open(QIODevice::WriteOnly))
            return 1;
        // An update key, so that the check asks the host.
        site.write((QStringLiteral("[signin]\nBaseUrl=") + base + QStringLiteral("\nProbeUrl=") + base +
                    QStringLiteral("/probe\n[update]\nUrl=") + base +
                    QStringLiteral("/smartupdate/ridertrak/ridertrak.inf\nPublicKey=") + QString(64, u'a') +
                    QStringLiteral("\n"))
                       .toUtf8());
        site.close();

        host.updateAt = host.probeAt = -1;
        QProcess monitor;
        monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        monitor.setStandardOutputFile(QProcess::nullDevice());
        clock.start();
        monitor.start(program, {});
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (host.probeAt >= 0 || clock.hasExpired(30000) || monitor.state() == QProcess::NotRunning)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        monitor.kill();
        monitor.waitForFinished(5000);
        if (host.probeAt < 0) {
            std::fprintf(stderr, "run %d: no sign-in window within 30 s\n", run + 1);
            return 1;
        }
        windows.push_back(host.updateAt);
        signIns.push_back(host.probeAt);
        std::printf("RESULT start run=%d window_ms=%lld signin_ms=%lld own_ms=%lld\n", run + 1,
                    static_cast<long long>(host.updateAt), static_cast<long long>(host.probeAt),
                    static_cast<long long>(host.probeAt - LoginTimerMs));
        std::fflush(stdout);
    }
    std::vector<qint64> own;
    for (const qint64 s : signIns)
        own.push_back(s - LoginTimerMs);
    std::printf("median: window shown and checking %.0f ms, sign-in window %.0f ms, of which the monitor's "
                "own %.0f ms "
                "(the rest is the %lld ms sign-in timer)\n",
                median(windows), median(signIns), median(own), static_cast<long long>(LoginTimerMs));
    return 0;
}
