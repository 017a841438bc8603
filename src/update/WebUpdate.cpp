#include "update/WebUpdate.h"

#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <sodium.h>

namespace rt {

namespace {

// Far above any control file or signature we publish; a host that sends more
// is not our update host.
constexpr qint64 kControlLimit = 64 * 1024;
constexpr qint64 kSignatureLimit = 1024;

const QString kUpdaterName = QStringLiteral("ridertrak-updater");
// The version last restarted into, in the program folder beside the other
// bookkeeping of the update.
const QString kAttemptedName = QStringLiteral(".update-attempted");

bool isSuccessStatus(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

QUrl withPath(QUrl url, const QString &path)
{
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

WebUpdate::WebUpdate(const SiteSettings &site, QString programFolder, QString runningVersion, QObject *parent)
    : QObject(parent), m_site(site), m_folder(QDir(programFolder).absolutePath()),
      m_runningVersion(std::move(runningVersion)),
      m_restartProgram(QDir(m_folder).filePath(QStringLiteral("ridertrak"))),
      m_monitorPid(QCoreApplication::applicationPid()), m_network(new QNetworkAccessManager(this))
{
}

WebUpdate::~WebUpdate()
{
    if (m_reply)
        m_reply->abort();
}

void WebUpdate::DoUpdate()
{
    // A nested event during a wait must not start a second check.
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    const auto done = qScopeGuard([this] { m_running = false; });
    run();
}

void WebUpdate::Cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

QString WebUpdate::stagingFolder() const { return UpdateStagingFolder(m_folder); }

void WebUpdate::note(const QString &text)
{
    if (m_log)
        m_log(text);
}

void WebUpdate::removeStaging()
{
    // Only our own folder: never through a link, never another user's.
    if (StagingFolderProblem(m_folder, stagingFolder()).isEmpty())
        RemoveUpdateFolder(stagingFolder(), nullptr);
}

QString WebUpdate::attemptedVersion() const
{
    QByteArray text;
    QString why;
    if (!ReadUpdateFile(QDir(m_folder).filePath(kAttemptedName), 256, &text, &why))
        return {};
    return QString::fromUtf8(text).trimmed();
}

void WebUpdate::rememberAttempt(const QString &version)
{
    QString why;
    if (!WriteUpdateFile(QDir(m_folder).filePath(kAttemptedName), version.toUtf8(), &why))
        note(QStringLiteral("Update: cannot remember the version restarted into: ") + why);
}

void WebUpdate::fail(const QString &text, Error error)
{
    removeStaging();
    if (!m_cancelled)
        emit Status(text, 2, error);
}

void WebUpdate::refuse(const QString &text, int code, Error error)
{
    note(QStringLiteral("Update refused: ") + text);
    if (!m_cancelled)
        emit Status(text, code, error);
}

void WebUpdate::run()
{
    const QUrl url(m_site.updateUrl.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
        sodium_init() < 0) {
        emit Status(QStringLiteral("cannot open an update session for ") + m_site.updateUrl, 1, BadSettings);
        return;
    }

    // The staging folder and the journal are the updater's while it runs.
    UpdateLock lock(m_folder);
    if (!lock.tryLock()) {
        if (!lock.errorText().isEmpty())
            refuse(lock.errorText(), 2, UnsafeFile);
        else
            emit Status(QStringLiteral("an update is being installed in ") + m_folder, 2, UpdaterRunning);
        return;
    }
    // Checked before anything is written or removed: a link in the place of
    // one of these names would have the update write or delete what it
    // points at, and the updater would refuse it half-way.
    if (const QString problem = UpdateNamesProblem(m_folder); !problem.isEmpty()) {
        refuse(problem, 2, UnsafeFile);
        return;
    }
    // A replacement that was cut short is finished (or undone) before anything
    // new is staged, so the folder never holds two half versions.
    UpdateInstaller installer(m_folder);
    const UpdateInstaller::Result earlier = installer.Recover();
    if (earlier == UpdateInstaller::Result::Failed) {
        // The journal stays for a person to look at, and every start says so.
        refuse(QStringLiteral("an earlier update cannot be completed, and none is taken while its journal %1 "
                              "remains: %2")
                   .arg(UpdateJournalPath(m_folder), installer.errorText()),
               2, InterruptedUpdate);
        return;
    }
    if (earlier == UpdateInstaller::Result::RolledBack && !installer.errorText().isEmpty())
        note(QStringLiteral("Update: an earlier update was undone: ") + installer.errorText());
    // Without a key of its own publisher the monitor trusts no control file,
    // so it does not even fetch one.
    if (m_site.updatePublicKey.trimmed().isEmpty()) {
        refuse(QStringLiteral("no update key is set ([update] PublicKey in site.ini)"), 2, NoUpdateKey);
        return;
    }

    QByteArray control;
    Fetched got = fetch(
        url, kControlLimit,
        [&control](QByteArrayView chunk) {
            control.append(chunk);
            return true;
        },
        {}, m_controlDeadline);
    if (m_cancelled)
        return;
    if (got.error == SizeMismatch) {
        refuse(QStringLiteral("update control file ") + got.text, 2, got.error);
        return;
    }
    if (got.error != NoError) {
        emit Status(QStringLiteral("update control file not found: ") + got.text, 2, got.error);
        return;
    }
    QByteArray signature;
    got = fetch(
        withPath(url, url.path() + QStringLiteral(".sig")), kSignatureLimit,
        [&signature](QByteArrayView chunk) {
            signature.append(chunk);
            return true;
        },
        {}, m_controlDeadline);
    if (m_cancelled)
        return;
    if (got.error == SizeMismatch) {
        refuse(QStringLiteral("update signature ") + got.text, 2, got.error);
        return;
    }
    if (got.error != NoError) {
        emit Status(QStringLiteral("update signature not found: ") + got.text, 2, got.error);
        return;
    }
    if (!VerifyUpdateSignature(control, signature, m_site.updatePublicKey)) {
        refuse(QStringLiteral("the update control file %1 is not signed by the update key")
                   .arg(url.toDisplayString()),
               2, BadSignature);
        return;
    }
    QString why;
    const auto manifest = ParseUpdateManifest(control, &why);
    if (!manifest) {
        refuse(
            QStringLiteral("the update control file %1 cannot be read: %2").arg(url.toDisplayString(), why),
            2, BadControlFile);
        return;
    }
    if (!IsNewerVersion(manifest->version, m_runningVersion)) {
        // The same version is what most starts find; an older one is a
        // step back that is not taken, and a person may want to know.
        if (IsNewerVersion(m_runningVersion, manifest->version))
            refuse(QStringLiteral("the published version %1 is older than the running %2")
                       .arg(manifest->version, m_runningVersion),
                   4, NoError);
        else
            emit Status(QStringLiteral("no new version"), 4, NoError);
        return;
    }
    // A published version that the last restart did not bring (its files
    // are not what it claims) would restart the monitor at every start.
    if (manifest->version == attemptedVersion()) {
        refuse(QStringLiteral("version %1 was installed once already and the program is still %2")
                   .arg(manifest->version, m_runningVersion),
               2, RepeatedVersion);
        return;
    }
    emit Status(QStringLiteral("new version ") + manifest->version, 5, NoError);
    if (download(*manifest, url))
        startUpdater(manifest->version);
}

WebUpdate::Fetched WebUpdate::fetch(const QUrl &url, qint64 limit, const Sink &sink,
                                    const std::function<void(qint64)> &progress, int deadlineMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_stepTimeout);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("TWebUpdate"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    Fetched out;
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    m_reply = reply.get();
    const auto forget = qScopeGuard([this] { m_reply = nullptr; });
    QNetworkReply *r = reply.get();

    auto stop = [&out, r](Error error, const QString &text) {
        if (out.error == NoError) {
            out.error = error;
            out.text = text;
        }
        r->abort();
    };
    // A body longer than listed is refused as soon as it is announced or
    // arrives, so a hostile host cannot fill the disk.
    connect(r, &QNetworkReply::metaDataChanged, this, [&, r] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (isSuccessStatus(r) && length.isValid() && length.toLongLong() > limit)
            stop(SizeMismatch, QStringLiteral("%1 announces %2 bytes, more than %3")
                                   .arg(url.toDisplayString())
                                   .arg(length.toLongLong())
                                   .arg(limit));
    });
    connect(r, &QNetworkReply::readyRead, this, [&, r] {
        const QByteArray chunk = r->readAll();
        if (out.error != NoError || !isSuccessStatus(r))
            return; // an error page is not the file
        if (out.received + chunk.size() > limit) {
            stop(SizeMismatch,
                 QStringLiteral("%1 is longer than %2 bytes").arg(url.toDisplayString()).arg(limit));
            return;
        }
        out.received += chunk.size();
        if (!sink(chunk)) {
            stop(WriteFailed, QStringLiteral("cannot store %1").arg(url.toDisplayString()));
            return;
        }
        if (progress)
            progress(out.received);
    });

    // The step time-out restarts with every byte; a peer that trickles is
    // cut off by the whole fetch's deadline or, for a file, by its rate.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [&] {
        stop(TimedOut,
             QStringLiteral("%1: not complete within %2 ms").arg(url.toDisplayString()).arg(deadlineMs));
    });
    QTimer rate;
    qint64 windowStart = 0;
    connect(&rate, &QTimer::timeout, this, [&] {
        const qint64 least = m_minimumRate * m_rateWindow / 1000;
        if (out.received - windowStart < least)
            stop(TimedOut,
                 QStringLiteral("%1: slower than %2 bytes/s").arg(url.toDisplayString()).arg(m_minimumRate));
        windowStart = out.received;
    });
    if (!r->isFinished()) {
        if (deadlineMs > 0)
            deadline.start(deadlineMs);
        if (progress && m_minimumRate > 0 && m_rateWindow > 0)
            rate.start(m_rateWindow);
        QEventLoop loop;
        connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    deadline.stop();
    rate.stop();
    // The loop also ends when the application quits; the check ends with it.
    if (!r->isFinished()) {
        m_cancelled = true;
        r->abort();
    }
    if (out.error != NoError || m_cancelled)
        return out;

    switch (r->error()) {
    case QNetworkReply::NoError:
        if (!isSuccessStatus(r)) {
            out.error = NotFound;
            out.text = QStringLiteral("%1 answered %2")
                           .arg(url.toDisplayString())
                           .arg(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        }
        break;
    case QNetworkReply::OperationCanceledError: // what the transfer time-out reports
    case QNetworkReply::TimeoutError:
        out.error = TimedOut;
        out.text = QStringLiteral("%1: no answer within %2 ms").arg(url.toDisplayString()).arg(m_stepTimeout);
        break;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::OperationNotImplementedError:
        out.error = NotFound;
        out.text = r->errorString();
        break;
    default:
        out.error = Unreachable;
        out.text = r->errorString();
        break;
    }
    return out;
}

bool WebUpdate::download(const UpdateManifest &manifest, const QUrl &controlUrl)
{
    const QString staging = stagingFolder();
    if (const QString problem = StagingFolderProblem(m_folder, staging); !problem.isEmpty()) {
        note(QStringLiteral("Update refused: ") + problem);
        if (!m_cancelled)
            emit Status(problem, 2, UnsafeStaging);
        return false;
    }
    // Made afresh here, so it is no link and nobody else's; the files in it
    // are created the same way.
    QString why;
    if (!RemoveUpdateFolder(staging, &why) || !QDir(m_folder).mkdir(QFileInfo(staging).fileName())) {
        fail(QStringLiteral("cannot create ") + staging +
                 (why.isEmpty() ? QString() : QStringLiteral(": ") + why),
             WriteFailed);
        return false;
    }
    const QString base = controlUrl.path().left(controlUrl.path().lastIndexOf(u'/') + 1);
    for (const UpdateFileEntry &f : manifest.files) {
        emit Status(QStringLiteral("downloading ") + f.name, 3, NoError);
        emit FileProgress(f.name, f.size, 0);
        qint64 reported = 0;

        QFile file;
        if (!CreateUpdateFile(file, QDir(staging).filePath(f.name), &why)) {
            fail(why, WriteFailed);
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const Fetched got = fetch(
            withPath(controlUrl, base + f.name), f.size,
            [&](QByteArrayView chunk) {
                hash.addData(chunk);
                return file.write(chunk.data(), chunk.size()) == chunk.size();
            },
            [&](qint64 position) {
                reported = position;
                emit FileProgress(f.name, f.size, position);
            });
        if (m_cancelled) {
            fail(QString(), NoError);
            return false;
        }
        // A file that is not what the signed control file lists is a
        // refusal and is logged; one the host did not deliver is not.
        const auto refuseFile = [&](const QString &text, Error error) {
            note(QStringLiteral("Update refused: version %1: %2").arg(manifest.version, text));
            fail(text, error);
        };
        if (got.error == SizeMismatch) {
            refuseFile(QStringLiteral("update file %1 is too long: %2").arg(f.name, got.text), got.error);
            return false;
        }
        if (got.error != NoError) {
            fail(QStringLiteral("update file %1 not fetched: %2").arg(f.name, got.text), got.error);
            return false;
        }
        if (got.received != f.size) {
            refuseFile(QStringLiteral("update file %1 has %2 bytes, not %3")
                           .arg(f.name)
                           .arg(got.received)
                           .arg(f.size),
                       SizeMismatch);
            return false;
        }
        if (hash.result() != f.sha256) {
            refuseFile(QStringLiteral("update file %1 does not match its hash").arg(f.name), HashMismatch);
            return false;
        }
        if (!file.flush() || (file.close(), file.error() != QFileDevice::NoError)) {
            fail(QStringLiteral("cannot write ") + file.fileName(), WriteFailed);
            return false;
        }
        if (reported != f.size)
            emit FileProgress(f.name, f.size, f.size);
    }
    return true;
}

void WebUpdate::startUpdater(const QString &version)
{
    // The installed updater is the one known to work here; the new one is
    // used only when there is none.
    QString updater = QDir(m_folder).filePath(kUpdaterName);
    if (!QFileInfo(updater).isExecutable()) {
        updater = QDir(stagingFolder()).filePath(kUpdaterName);
        if (!QFileInfo::exists(updater) ||
            !QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner | QFile::ExeGroup |
                                                QFile::ExeOther)) {
            fail(QStringLiteral("no updater program in ") + m_folder, UpdaterFailed);
            return;
        }
    }

    emit Success();
    bool allow = true;
    emit AppRestart(&allow);
    if (!allow) {
        removeStaging();
        return;
    }
    const QStringList arguments = {
        QStringLiteral("--pid"),     QString::number(m_monitorPid),
        QStringLiteral("--folder"),  m_folder,
        QStringLiteral("--staging"), stagingFolder(),
        QStringLiteral("--restart"), m_restartProgram,
    };
    if (!QProcess::startDetached(updater, arguments, m_folder)) {
        fail(QStringLiteral("cannot start ") + updater, UpdaterFailed);
        return;
    }
    rememberAttempt(version);
    emit AppDoClose();
}

} // namespace rt
