#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace rt::e2e {

// The seed of the server's simulation, so that a run can be replayed here.
// Its riders are all alike (no returners, which start at the office and
// draw their own numbers): the replay makes the same riders.
constexpr quint32 kSeed = 4242;

// The demo server program of one run, on free ports: the sign-in, the map
// page and the tracking server's load run. A process of its own, so that the
// monitor's memory and time are the monitor's alone. What it reports comes
// from its log lines.
class DemoServerProcess {
public:
    DemoServerProcess() = default;
    ~DemoServerProcess();
    DemoServerProcess(const DemoServerProcess &) = delete;
    DemoServerProcess &operator=(const DemoServerProcess &) = delete;

    // Starts it with these options besides the ports, the accounts and the
    // seed, and waits up to 30 s for the line naming its ports.
    bool start(const QStringList &options);

    quint16 httpPort = 0;
    quint16 trackPort = 0;
    qint64 sent = -1;       // reports, once the load run is done
    double sentSeconds = 0; // as the server counted them

private:
    void onLine(const QString &line);

    QProcess m_process;
    QByteArray m_out;
};

} // namespace rt::e2e
