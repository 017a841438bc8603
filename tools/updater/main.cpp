// ridertrak-updater: replaces the monitor's files with a downloaded version
// once the monitor has exited, keeps the previous version, and starts the
// monitor again.
//
//   ridertrak-updater --pid PID --folder DIR --staging DIR [--restart PROGRAM] [--wait-ms MS]
//   ridertrak-updater --recover --folder DIR [--restart PROGRAM]
//
// --recover finishes or undoes a replacement that was cut short (the monitor's
// update check does the same at every start).

#include "update/UpdateInstaller.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstdio>

using rt::UpdateInstaller;

namespace {

int usage()
{
    std::fputs(
        "usage: ridertrak-updater --pid PID --folder DIR --staging DIR [--restart PROGRAM] [--wait-ms MS]\n"
        "       ridertrak-updater --recover --folder DIR [--restart PROGRAM]\n",
        stderr);
    return 1;
}

void say(const QString &text)
{
    std::fprintf(stderr, "ridertrak-updater: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    // Closing the terminal the monitor was started from must not stop us
    // half-way; the journal would repair it, but only at the next start.
    std::signal(SIGHUP, SIG_IGN);
    QCoreApplication app(argc, argv);

    QStringList args = app.arguments();
    args.removeFirst();
    bool recover = false;
    qint64 pid = 0;
    int waitMs = 60000;
    QString folder, staging, restart;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--recover") {
            recover = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        const QString value = args.at(++i);
        bool ok = true;
        if (a == u"--pid")
            pid = value.toLongLong(&ok);
        else if (a == u"--wait-ms")
            waitMs = value.toInt(&ok);
        else if (a == u"--folder")
            folder = value;
        else if (a == u"--staging")
            staging = value;
        else if (a == u"--restart")
            restart = value;
        else
            return usage();
        if (!ok)
            return usage();
    }
    if (folder.isEmpty() || (!recover && staging.isEmpty()))
        return usage();

    // Nobody reads the updater's error output: the monitor's log keeps why
    // an update was not installed, a refused name or journal above all.
    const rt::DiagnosticLog log(folder, rt::systemClock());
    const auto notInstalled = [&log](const QString &why) {
        say(QStringLiteral("the update could not be completed: ") + why);
        log.WriteLog(QStringLiteral("Update not installed: ") + why);
    };

    // Taken before the wait, so a monitor started again by hand in the
    // meantime leaves the staged files alone. Without it nothing is
    // touched, but the monitor is still started again below.
    rt::UpdateLock lock(folder);
    const bool locked = lock.lock();
    if (!locked)
        notInstalled(lock.errorText().isEmpty() ? QStringLiteral("cannot lock ") + folder : lock.errorText());

    bool monitorGone = true;
    if (!recover && pid > 0) {
        std::printf("waiting for process %lld\n", static_cast<long long>(pid));
        std::fflush(stdout);
        monitorGone = rt::WaitForProcessExit(pid, waitMs);
        // Renaming over a running program is safe here, so the update goes
        // ahead; only a second monitor must not be started beside the first.
        if (!monitorGone)
            say(QStringLiteral("process %1 is still running; the monitor is not restarted").arg(pid));
    }

    int code = 3;
    if (locked) {
        UpdateInstaller installer(folder);
        const UpdateInstaller::Result result = recover ? installer.Recover() : installer.Install(staging);
        switch (result) {
        case UpdateInstaller::Result::Nothing:
        case UpdateInstaller::Result::Installed: code = 0; break;
        case UpdateInstaller::Result::RolledBack:
            notInstalled(QStringLiteral("the previous version was put back: ") + installer.errorText());
            code = 2;
            break;
        case UpdateInstaller::Result::Failed:
        case UpdateInstaller::Result::Interrupted:
            notInstalled(installer.errorText());
            code = 3;
            break;
        }
    }

    // Whatever version is in place now is started again: the monitor closed
    // for this update and the user expects it back.
    if (monitorGone && !restart.isEmpty()) {
        const QString program = QFileInfo(restart).absoluteFilePath();
        if (!QProcess::startDetached(program, {}, QDir(folder).absolutePath()))
            say(QStringLiteral("cannot start ") + program);
    }
    return code;
}
