/*
 * Reads the demo accounts file into a list, looks accounts up by id regardless of case, and checks
 * or makes libsodium password verifier strings. load must run before find or all see anything, and
 * checkPassword works on an Account that find returned.
 */
#include "Accounts.h"

#include <QFile>

#include <sodium.h>

namespace rt::demo {

bool Accounts::load(const QString &path, QString *error)
{
    // Cleared first, so a file that cannot be opened leaves no accounts.
    m_accounts.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    Account *current = nullptr;
    for (QString line : text.split(u'\n')) {
        // trimmed also drops the CR at the end of lines in CRLF files.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        // A repeated id adds a second account, but find returns only the first.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            Account account;
            account.id = line.mid(1, line.size() - 2).trimmed().toLower();
            m_accounts << account;
            // The pointer is taken after the append, because appending can move the list's
            // elements.
            current = &m_accounts.last();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Key lines before the first section, and lines without '=', are skipped.
        if (!current || eq < 0)
            continue;
        // Keys ignore case and unknown keys are ignored. An OfficeX or OfficeY that is not a
        // number becomes 0.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"password")
            current->verifier = value;
        else if (key == u"consent")
            current->consent = value;
        else if (key == u"company")
            current->company = value;
        else if (key == u"track")
            current->trackResult = value;
        else if (key == u"officex")
            current->officeX = value.toLongLong();
        else if (key == u"officey")
            current->officeY = value.toLongLong();
    }
    return true;
}

std::optional<Account> Accounts::find(const QString &id) const
{
    const QString wanted = id.trimmed().toLower();
    for (const Account &a : m_accounts)
        if (a.id == wanted)
            return a;
    return std::nullopt;
}

bool Accounts::checkPassword(const Account &account, const QString &password) const
{
    // An account without a verifier accepts nobody.
    if (account.verifier.isEmpty() || sodium_init() < 0)
        return false;
    // crypto_pwhash_str_verify reads the verifier as a NUL-terminated C string, which constData
    // provides.
    const QByteArray verifier = account.verifier.toLatin1();
    const QByteArray secret = password.toUtf8();
    return crypto_pwhash_str_verify(verifier.constData(), secret.constData(),
                                    static_cast<unsigned long long>(secret.size())) == 0;
}

QString Accounts::makeVerifier(const QString &password)
{
    if (sodium_init() < 0)
        return {};
    // crypto_pwhash_STRBYTES holds the longest string crypto_pwhash_str writes, terminator
    // included.
    char out[crypto_pwhash_STRBYTES];
    const QByteArray secret = password.toUtf8();
    // An empty result means failure. Written as Password, it gives an account that checkPassword
    // never accepts.
    if (crypto_pwhash_str(out, secret.constData(), static_cast<unsigned long long>(secret.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

} // namespace rt::demo
