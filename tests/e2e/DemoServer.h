#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace rt::test {

// The demo server as a child process; everything it prints is kept.
class DemoServer {
public:
    ~DemoServer() { stop(); }

    // Starts on free ports and waits for the line that names them.
    bool start(const QStringList &options)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A test program that dies (the browser ends it when it cannot
        // start) must not leave the server running, holding the runner's
        // output open until its time-out.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QString::fromUtf8(RIDERTRAK_DEMO_SERVER),
                        QStringList{QString::fromUtf8("--http-port"), QString::fromUtf8("0"),
                                    QString::fromUtf8("--track-port"), QString::fromUtf8("0")} +
                            options);
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(
            QString::fromUtf8("^listening http 127\\.0\\.0\\.1:(\\d+) track 127\\.0\\.0\\.1:(\\d+)$"),
            QRegularExpression::MultilineOption);
        QRegularExpressionMatch m;
        const bool seen = QTest::qWaitFor(
            [&] {
                m = listening.match(output());
                return m.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            15000);
        if (!seen || !m.hasMatch())
            return false;
        httpPort = m.captured(1).toUShort();
        trackPort = m.captured(2).toUShort();
        return httpPort && trackPort;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString output() const { return QString::fromUtf8(m_output); }

    quint16 httpPort = 0;
    quint16 trackPort = 0;

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace rt::test
