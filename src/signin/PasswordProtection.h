#pragma once

#include <QByteArray>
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

// The saved password of "C_P", protected with crypto_secretbox under a key
// of the user's own: a file of 32 random bytes, readable by the user alone,
// kept in the user's configuration folder and never in the program folder,
// so a copy of the program folder carries no usable password.
class PasswordVault {
public:
    // Prefix of a protected value. Lower-case letters never occur in a
    // uuencode line, so the two forms cannot be taken for each other.
    static constexpr const char *Prefix = "sbox1:";
    static constexpr const char *KeyFileName = "signin.key";

    explicit PasswordVault(QString keyFolder) : m_folder(std::move(keyFolder)) {}

    // The protected text; the key file is made on first use. Empty when the
    // key cannot be made or read: an empty value saves nothing.
    QString Protect(const QString &password) const;
    // The password a saved value holds: a protected value, or a uuencode
    // line written by earlier versions. Empty for an empty value and for one
    // that cannot be unprotected (another user's key, a damaged value).
    QString Unprotect(const QString &stored) const;

    QString keyPath() const;

private:
    std::optional<QByteArray> readKey() const;
    std::optional<QByteArray> makeKey() const;

    QString m_folder;
};

// Where the real program keeps the key: the monitor's folder under the
// user's configuration folder.
QString DefaultKeyFolder();

} // namespace rt
