/*
 * Runs the demo server as a child process on ports chosen by the system, with its stdout and
 * stderr merged, and reads what it reports from its log lines. start pumps the event loop until
 * the listening line fills in the ports. Later lines, such as the load-run summary, update the
 * public fields whenever the caller's own waits run the event loop. The destructor stops the
 * process.
 */
#include "DemoServerProcess.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

namespace rt::e2e {

bool DemoServerProcess::start(const QStringList &options)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Output can arrive in pieces; m_out keeps the unfinished tail until its newline comes.
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] {
        m_out += m_process.readAll();
        qsizetype nl;
        while ((nl = m_out.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_out.left(nl));
            m_out.remove(0, nl + 1);
            onLine(line);
        }
    });
    // The caller's options follow the fixed ones, so a mode only adds its own flags.
    m_process.start(
        QStringLiteral(RT_DEMO_SERVER),
        QStringList{QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--track-port"),
                    QStringLiteral("0"), QStringLiteral("--accounts"), QStringLiteral(RT_DEMO_ACCOUNTS),
                    QStringLiteral("--seed"), QString::number(kSeed), QStringLiteral("--no-commands"),
                    QStringLiteral("--returners"), QStringLiteral("0")} +
            options);
    QElapsedTimer t;
    t.start();
    // The loop also ends early if the process exits, for example on options it rejects.
    while (trackPort == 0 && t.elapsed() < 30000 && m_process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // httpPort comes from the same line, so it is set whenever this returns true.
    return trackPort != 0;
}

DemoServerProcess::~DemoServerProcess()
{
    m_process.terminate();
    // The process gets 5 s to exit after terminate before it is killed.
    if (!m_process.waitForFinished(5000))
        m_process.kill();
}

void DemoServerProcess::onLine(const QString &line)
{
    static const QRegularExpression listening(
        QStringLiteral("listening http 127.0.0.1:(\\d+) track 127.0.0.1:(\\d+)"));
    static const QRegularExpression done(
        QStringLiteral("load run done: sent (\\d+) of (\\d+) reports in ([0-9.]+) s"));
    if (const auto m = listening.match(line); m.hasMatch()) {
        httpPort = quint16(m.captured(1).toUInt());
        trackPort = quint16(m.captured(2).toUInt());
    } else if (const auto d = done.match(line); d.hasMatch()) {
        // This moves sent off -1, which is what waitLoadRunSent waits for.
        sent = d.captured(1).toLongLong();
        sentSeconds = d.captured(3).toDouble();
    } else if (line.contains(QStringLiteral("cut short"))) {
        std::fprintf(stderr, "demo server: %s\n", qPrintable(line));
    }
}

} // namespace rt::e2e
