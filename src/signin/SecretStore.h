#pragma once

#include <QByteArray>
#include <QString>

namespace rt {

// The desktop's own secret store through QtKeychain: the Secret Service or
// KWallet on Linux, Credential Manager on Windows, Keychain on macOS.
// QtKeychain answers asynchronously; every call here waits for the answer in
// a local event loop (events keep running, as in the form-post client), and
// the wait is bounded: a store that never answers counts as no store.
class SecretStore {
public:
    enum class Answer {
        Done,     // read: the entry is there; write, remove: done
        NotFound, // the store answered and holds no such entry
        Refused,  // the store is locked, or it or its user refused access
        NoStore,  // no store answered: none running, no session bus, no answer in time
    };
    struct Reply {
        Answer answer = Answer::NoStore;
        QByteArray data;
        QString detail; // the store's own words, for the log
    };

    // service: the name the entries are filed under, such as "org.ridertrak.Monitor".
    explicit SecretStore(QString service, int waitMs = 10000);
    virtual ~SecretStore() = default;

    virtual Reply Read(const QString &account);
    virtual Reply Write(const QString &account, const QByteArray &data);
    virtual Reply Remove(const QString &account);

    const QString &service() const { return m_service; }
    int waitMs() const { return m_waitMs; }

private:
    QString m_service;
    int m_waitMs;
};

} // namespace rt
