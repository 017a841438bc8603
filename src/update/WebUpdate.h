#pragma once

#include "util/SiteSettings.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace rt {

struct UpdateManifest;

// The update check at start: fetches the signed control file, compares its
// version with the running one, downloads a newer version into a staging
// folder inside the program folder and hands the replacement to
// "ridertrak-updater", asking the monitor to close.
//
// What it reports, in order, for each way a check can end (Status(text,
// code, error)):
//
//   update URL not usable (no http/https address)  1, BadSettings
//   an updater is at work in the program folder    2, UpdaterRunning
//   one of the update's own names in the program
//   folder (see UpdateNamesProblem) a link, of the
//   wrong kind or someone else's                   2, UnsafeFile: nothing touched
//   an earlier replacement cannot be finished      2, InterruptedUpdate
//   no update key set                              2, NoUpdateKey (nothing fetched)
//   control file or signature not fetched          2, Unreachable, TimedOut or NotFound
//   control file or signature too long             2, SizeMismatch
//   signature does not check                       2, BadSignature
//   signed control file unreadable                 2, BadControlFile
//   published version not newer                    4, NoError
//   newer version, but the one already restarted
//   into at an earlier start                       2, RepeatedVersion
//   staging folder a link or someone else's        5, then 2, UnsafeStaging: nothing touched
//   newer version                                  5, NoError; then for each file 3, NoError and
//                                                  FileProgress(name, size, position) from
//                                                  position 0 up to size; then
//     a file not fetched, longer or shorter than
//     listed, other hash, not writable             2, <reason>: nothing replaced
//     no updater program to run                    2, UpdaterFailed: nothing replaced
//     all files good                               Success(), AppRestart(&allow), then
//       allow left true, updater started           AppDoClose()
//       allow left true, updater does not start    2, UpdaterFailed: nothing replaced
//       allow set false                            nothing more; nothing replaced
//
// Each refusal is also one line in the log given with setLog, beginning
// "Update refused: " and saying what was refused and why: an unsafe name or
// staging folder, a journal that blocks updates, no key, a control file or
// file too long, a signature that does not check, an unreadable control
// file, an older or a repeated version, a file of other length or hash. A
// host that cannot be reached or has no update is no refusal and is not
// logged.
//
// So every end but a restart brings a status 1, 2 or 4 or a Success, each of
// which leads the monitor on to the sign-in. Cancel() ends a check without
// any further report, for a monitor that is closing; the object must not be
// destroyed while DoUpdate() runs.
class WebUpdate : public QObject {
    Q_OBJECT
public:
    // The third number of Status: why the check ended.
    enum Error {
        NoError = 0,
        BadSettings,
        Unreachable,
        TimedOut,
        NotFound,
        BadSignature,
        BadControlFile,
        SizeMismatch,
        HashMismatch,
        WriteFailed,
        UpdaterFailed,
        InterruptedUpdate,
        UpdaterRunning,
        NoUpdateKey,
        RepeatedVersion,
        UnsafeStaging,
        UnsafeFile,
    };

    WebUpdate(const SiteSettings &site, QString programFolder, QString runningVersion,
              QObject *parent = nullptr);
    ~WebUpdate() override;

    // Runs the whole check and returns when it is over. Pending events are
    // handled while it waits for the network, so the window stays painted.
    void DoUpdate();
    // Stops a running check at its next wait; nothing more is reported.
    void Cancel();
    bool isRunning() const { return m_running; }

    // Time-out of each network step: no answer or no data for this long ends it.
    void setStepTimeout(int ms) { m_stepTimeout = ms; }
    // The whole of the control file and of its signature, each, must have
    // come within this time.
    void setControlDeadline(int ms) { m_controlDeadline = ms; }
    // A file of the new version must come at least this fast, measured over
    // each window: a peer that trickles is given up.
    void setMinimumRate(qint64 bytesPerSecond, int windowMs)
    {
        m_minimumRate = bytesPerSecond;
        m_rateWindow = windowMs;
    }
    // Where refusals are noted (the diagnostic log).
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    // The process the updater waits for before it replaces files (this one).
    void setMonitorPid(qint64 pid) { m_monitorPid = pid; }
    // The program the updater starts when it is done ("ridertrak" in the
    // program folder).
    void setRestartProgram(const QString &path) { m_restartProgram = path; }

signals:
    void Status(const QString &text, int code, int error);
    void FileProgress(const QString &file, qint64 size, qint64 position);
    void Success();
    void AppRestart(bool *allow);
    void AppDoClose();

private:
    struct Fetched {
        Error error = NoError;
        QString text;
        qint64 received = 0;
    };
    using Sink = std::function<bool(QByteArrayView)>;

    void run();
    // deadlineMs bounds the whole fetch; a progress callback marks a
    // download, which must keep the minimum rate instead.
    Fetched fetch(const QUrl &url, qint64 limit, const Sink &sink,
                  const std::function<void(qint64)> &progress = {}, int deadlineMs = 0);
    bool download(const UpdateManifest &manifest, const QUrl &controlUrl);
    void startUpdater(const QString &version);
    void fail(const QString &text, Error error);
    // Ends the check with the status and notes the refusal in the log.
    void refuse(const QString &text, int code, Error error);
    void removeStaging();
    void note(const QString &text);
    QString stagingFolder() const;
    QString attemptedVersion() const;
    void rememberAttempt(const QString &version);

    SiteSettings m_site;
    QString m_folder;
    QString m_runningVersion;
    QString m_restartProgram;
    qint64 m_monitorPid;
    int m_stepTimeout = 5000;
    int m_controlDeadline = 30000;
    qint64 m_minimumRate = 1024;
    int m_rateWindow = 15000;
    std::function<void(const QString &)> m_log;
    bool m_running = false;
    bool m_cancelled = false;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
};

} // namespace rt
