#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace rt::demo {

// A member office known to the demo services.
struct Account {
    QString id;       // lower case, as the monitor sends it
    QString verifier; // Argon2id string of the password (libsodium crypto_pwhash_str)
    QString consent;  // sent as "type21_value1" exactly as written
    QString company;
    QString trackResult = QStringLiteral("1"); // the tracking server's CONN result
    qint64 officeX = 316885;
    qint64 officeY = 550917;
};

// The accounts file: one [id] section per member with Password (an Argon2id
// verifier, never the password itself), Consent, Company, Track, OfficeX and
// OfficeY. UTF-8 text; ';' and '#' start comments.
class Accounts {
public:
    // False, with a reason, when the file cannot be read.
    bool load(const QString &path, QString *error);

    std::optional<Account> find(const QString &id) const;
    bool checkPassword(const Account &account, const QString &password) const;
    const QList<Account> &all() const { return m_accounts; }

    // The verifier line for a password, for writing the accounts file.
    static QString makeVerifier(const QString &password);

private:
    QList<Account> m_accounts;
};

} // namespace rt::demo
