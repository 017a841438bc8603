#include "signin/SecretStore.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace rt {

namespace {

SecretStore::Answer answerOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return SecretStore::Answer::Done;
    case QKeychain::EntryNotFound: return SecretStore::Answer::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return SecretStore::Answer::Refused;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError: break;
    }
    return SecretStore::Answer::NoStore;
}

// What a finished job leaves behind. Shared with the job's handler, because
// a job that outlives the wait still finishes some time later.
struct Outcome {
    bool finished = false;
    SecretStore::Reply reply;
};

// Starts the job and waits for it, at most waitMs. The job deletes itself once
// it has finished, also after the wait has given up on it: the store's library
// still holds it until then.
SecretStore::Reply run(QKeychain::Job *job, int waitMs)
{
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, waiting](QKeychain::Job *done) {
        outcome->finished = true;
        outcome->reply.answer = answerOf(done->error());
        outcome->reply.detail = done->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done);
            read && done->error() == QKeychain::NoError)
            outcome->reply.data = read->binaryData();
        if (waiting)
            waiting->quit();
    });
    job->setAutoDelete(true);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(waitMs);
    job->start();
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome->finished)
        return {SecretStore::Answer::NoStore, {}, QStringLiteral("no answer within %1 ms").arg(waitMs)};
    return outcome->reply;
}

} // namespace

SecretStore::SecretStore(QString service, int waitMs) : m_service(std::move(service)), m_waitMs(waitMs) {}

SecretStore::Reply SecretStore::Read(const QString &account)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(account);
    return run(job, m_waitMs);
}

SecretStore::Reply SecretStore::Write(const QString &account, const QByteArray &data)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(account);
    job->setBinaryData(data);
    return run(job, m_waitMs);
}

SecretStore::Reply SecretStore::Remove(const QString &account)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(account);
    return run(job, m_waitMs);
}

} // namespace rt
