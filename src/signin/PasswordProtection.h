#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace rt {

// Password verifier kept in the basic-settings row for the offline sign-in:
// the whole Argon2id string of crypto_pwhash_str with the interactive limits.
// Empty when it could not be made (out of memory).
QString MakePasswordVerifier(const QString &password);
// False for a wrong password and for text that is not a verifier.
bool CheckPasswordVerifier(const QString &verifier, const QString &password);
// True when the verifier was made with other limits (or is no verifier).
bool PasswordVerifierNeedsRenewal(const QString &verifier);

class DiagnosticLog;
class SecretStore;

// The key that seals the saved password. It is kept in the desktop's secret
// store; a key file of 32 random bytes, readable by the user alone, in the
// user's configuration folder (never in the program folder, so a copy of the
// program folder carries no usable password) stays only as the fallback where
// no store answers. One object lives for the whole run: after a store that did
// not answer it keeps to the file, and it says so in RIDERTRAK.LOG once.
class PasswordKeyStore {
public:
    static constexpr const char *Service = "org.ridertrak.Monitor";
    static constexpr const char *Account = "signin-key";
    static constexpr const char *KeyFileName = "signin.key";

    // store null: the key file alone. log null: the fallback is not told.
    explicit PasswordKeyStore(QString keyFolder, SecretStore *store = nullptr,
                              const DiagnosticLog *log = nullptr);

    // The keys to try on a saved value, best first; empty when there is none,
    // or when the store is locked or refuses (a key file that has not moved
    // into the store yet then stays for a later run). A key found only in the
    // file moves into the store, and the file goes once the store holds it.
    QList<QByteArray> KeysToOpen();
    // The key to seal a value with, made when there is none. Nothing when the
    // store is locked or refuses, or no key can be made: nothing is saved then.
    std::optional<QByteArray> KeyToSeal();

    QString keyPath() const;

private:
    enum class Lookup { Found, Missing, Refused, Fallback };
    Lookup lookUp(QByteArray &key);
    QList<QByteArray> keysToOpen(Lookup &how);
    void fallBack(const QString &why);
    // The key file's key. Only a regular file of the user's own is read: a
    // pipe or device named like it would hold the start, and a key others
    // can read or write protects nothing. Group or other permissions on the
    // user's own file are taken away first; a file of someone else's reads
    // as absent. Each is told in the log once a run.
    std::optional<QByteArray> readFile() const;
    std::optional<QByteArray> makeFile() const;
    void tell(const QString &what) const;

    QString m_folder;
    SecretStore *m_store;
    const DiagnosticLog *m_log;
    bool m_fallback = false;
    mutable QStringList m_told;
};

// The saved password of "C_P", protected with crypto_secretbox under the
// key of PasswordKeyStore.
class PasswordVault {
public:
    // Prefix of a protected value. Lower-case letters never occur in a
    // uuencode line, so the two forms cannot be taken for each other.
    static constexpr const char *Prefix = "sbox1:";
    static constexpr const char *KeyFileName = PasswordKeyStore::KeyFileName;

    // The key file in keyFolder alone, without the desktop's store.
    explicit PasswordVault(QString keyFolder) : m_own(std::move(keyFolder)), m_keys(m_own) {}
    explicit PasswordVault(PasswordKeyStore &keys) : m_own(QString()), m_keys(keys) {}
    PasswordVault(const PasswordVault &) = delete;
    PasswordVault &operator=(const PasswordVault &) = delete;

    // The protected text; the key is made on first use. Empty when no key
    // can be had: an empty value saves nothing.
    QString Protect(const QString &password) const;
    // The password a saved value holds: a protected value, or a uuencode
    // line written by earlier versions. Empty for an empty value and for one
    // that cannot be unprotected (another user's key, a damaged value, a
    // locked store).
    QString Unprotect(const QString &stored) const;

    QString keyPath() const { return m_keys.keyPath(); }

private:
    PasswordKeyStore m_own;
    PasswordKeyStore &m_keys;
};

// Where the real program keeps the key: the monitor's folder under the
// user's configuration folder.
QString DefaultKeyFolder();

} // namespace rt
