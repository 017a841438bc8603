#include "signin/PasswordProtection.h"

#include "util/OwnRegularFile.h"

#include "signin/SecretStore.h"
#include "signin/Uuencode.h"
#include "util/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QByteArray newKey()
{
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}
} // namespace

QString MakePasswordVerifier(const QString &password)
{
    if (!sodiumReady())
        return {};
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), quint64(bytes.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool CheckPasswordVerifier(const QString &verifier, const QString &password)
{
    if (!sodiumReady() || verifier.isEmpty())
        return false;
    const QByteArray str = verifier.toLatin1();
    if (str.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(str.constData(), bytes.constData(), quint64(bytes.size())) == 0;
}

bool PasswordVerifierNeedsRenewal(const QString &verifier)
{
    if (!sodiumReady())
        return true;
    const QByteArray str = verifier.toLatin1();
    if (str.isEmpty() || str.size() >= crypto_pwhash_STRBYTES)
        return true;
    return crypto_pwhash_str_needs_rehash(str.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

PasswordKeyStore::PasswordKeyStore(QString keyFolder, SecretStore *store, const DiagnosticLog *log)
    : m_folder(std::move(keyFolder)), m_store(store), m_log(log)
{
}

QString PasswordKeyStore::keyPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(KeyFileName));
}

void PasswordKeyStore::tell(const QString &what) const
{
    if (!m_log || m_told.contains(what))
        return;
    m_told << what;
    m_log->WriteLog(what);
}

std::optional<QByteArray> PasswordKeyStore::readFile() const
{
    const QString path = keyPath();
    const OwnFileOpen own = OpenOwnRegularFile(path, OwnFileMode::Read);
    switch (own.problem) {
    case OwnFileOpen::Problem::None: break;
    case OwnFileOpen::Problem::Link:
    case OwnFileOpen::Problem::NotRegular:
        // Replaced like a damaged key file when a key is next made.
        tell(QStringLiteral("Key file %1 is not a regular file; it is not read.").arg(path));
        return std::nullopt;
    case OwnFileOpen::Problem::OtherUser:
        tell(QStringLiteral("Key file %1 belongs to another user; it is ignored.").arg(path));
        return std::nullopt;
    case OwnFileOpen::Problem::Missing:
    case OwnFileOpen::Problem::Failed: return std::nullopt;
    }
    const int fd = own.fd;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    if ((opened.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
            ::close(fd);
            tell(QStringLiteral("Key file %1 can be read by others and could not be made private; it is "
                                "ignored.")
                     .arg(path));
            return std::nullopt;
        }
        tell(QStringLiteral("Key file %1 could be read by others; it is now readable by its owner only.")
                 .arg(path));
    }
    QByteArray key(crypto_secretbox_KEYBYTES + 1, '\0');
    qsizetype got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, size_t(key.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got != crypto_secretbox_KEYBYTES) {
        sodium_memzero(key.data(), size_t(key.size()));
        return std::nullopt;
    }
    key.truncate(got);
    return key;
}

std::optional<QByteArray> PasswordKeyStore::makeFile() const
{
    if (m_folder.isEmpty())
        return std::nullopt;
    const QDir folder(m_folder);
    if (!folder.exists()) {
        const QString parent = QFileInfo(folder.absolutePath()).absolutePath();
        if (!QDir().mkpath(parent) ||
            !QDir().mkdir(folder.absolutePath(), kOwnerOnly | QFileDevice::ExeOwner))
            return std::nullopt;
    }
    // A key file that cannot be read as a key protects nothing; a new one
    // takes its place (the values it held could not be read anyway).
    if (QFile::exists(keyPath()))
        QFile::remove(keyPath());
    QByteArray key = newKey();
    QFile file(keyPath());
    // Made new with the owner's permissions only, never opened if another
    // file appeared in between.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        sodium_memzero(key.data(), size_t(key.size()));
        return readFile();
    }
    const bool written = file.write(key) == key.size() && file.flush();
    file.close();
    if (!written) {
        file.remove();
        return std::nullopt;
    }
    return key;
}

void PasswordKeyStore::fallBack(const QString &why)
{
    if (m_fallback)
        return;
    m_fallback = true;
    if (m_log)
        m_log->WriteLog(QStringLiteral("Secret store: none answered (%1); the saved password's key is kept "
                                       "in the key file %2 for this run.")
                            .arg(why, keyPath()));
}

PasswordKeyStore::Lookup PasswordKeyStore::lookUp(QByteArray &key)
{
    if (!m_store || m_fallback)
        return Lookup::Fallback;
    const SecretStore::Reply reply = m_store->Read(QString::fromLatin1(Account));
    switch (reply.answer) {
    case SecretStore::Answer::Done:
        if (reply.data.size() == crypto_secretbox_KEYBYTES) {
            key = reply.data;
            return Lookup::Found;
        }
        // Not a key of ours: it is replaced like a damaged key file.
        return Lookup::Missing;
    case SecretStore::Answer::NotFound: return Lookup::Missing;
    case SecretStore::Answer::Refused: return Lookup::Refused;
    case SecretStore::Answer::NoStore: break;
    }
    fallBack(reply.detail);
    return Lookup::Fallback;
}

QList<QByteArray> PasswordKeyStore::KeysToOpen()
{
    Lookup how = Lookup::Fallback;
    return keysToOpen(how);
}

QList<QByteArray> PasswordKeyStore::keysToOpen(Lookup &how)
{
    if (!sodiumReady())
        return {};
    QByteArray stored;
    how = lookUp(stored);
    const std::optional<QByteArray> file = readFile();
    if (how == Lookup::Fallback)
        return file ? QList<QByteArray>{*file} : QList<QByteArray>{};
    // A store that is locked or refuses gives no key at all: the saved
    // password is not offered. A key file that has not moved into the store
    // yet stays where it is for a run whose store answers.
    if (how == Lookup::Refused)
        return {};
    if (how == Lookup::Found) {
        // A key file beside another key in the store was made while no store
        // answered; values sealed then still open with it.
        if (file && *file != stored)
            return {stored, *file};
        if (file)
            QFile::remove(keyPath());
        return {stored};
    }
    if (!file)
        return {};
    // The key moves into the store; the file goes only once the store is
    // seen to hold it.
    // A store that reads as empty but does not take the key is a locked one
    // (the library tells a failed unlock as "not found"): no key, as above.
    const QString account = QString::fromLatin1(Account);
    if (m_store->Write(account, *file).answer != SecretStore::Answer::Done)
        return {};
    const SecretStore::Reply back = m_store->Read(account);
    if (back.answer == SecretStore::Answer::Done && back.data == *file)
        QFile::remove(keyPath());
    return {*file};
}

std::optional<QByteArray> PasswordKeyStore::KeyToSeal()
{
    Lookup how = Lookup::Fallback;
    const QList<QByteArray> keys = keysToOpen(how);
    if (!keys.isEmpty())
        return keys.constFirst();
    if (!sodiumReady() || how == Lookup::Refused)
        return std::nullopt;
    if (how == Lookup::Fallback)
        return makeFile();
    // The store answered and holds no key: a new one goes there. A store
    // that answers but does not take it counts as refusing, never as absent:
    // a locked collection whose unlock prompt went unanswered reads as empty
    // through the library, and its key must not be shadowed by a file.
    QByteArray key = newKey();
    if (m_store->Write(QString::fromLatin1(Account), key).answer == SecretStore::Answer::Done)
        return key;
    sodium_memzero(key.data(), size_t(key.size()));
    return std::nullopt;
}

QString PasswordVault::Protect(const QString &password) const
{
    if (!sodiumReady())
        return {};
    std::optional<QByteArray> key = m_keys.KeyToSeal();
    if (!key)
        return {};
    const QByteArray plain = password.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()), quint64(plain.size()),
                          nonce, reinterpret_cast<const unsigned char *>(key->constData()));
    sodium_memzero(key->data(), size_t(key->size()));
    return QString::fromLatin1(Prefix) + QString::fromLatin1(sealed.toBase64(QByteArray::Base64UrlEncoding |
                                                                             QByteArray::OmitTrailingEquals));
}

QString PasswordVault::Unprotect(const QString &stored) const
{
    if (stored.isEmpty())
        return {};
    const QString prefix = QString::fromLatin1(Prefix);
    if (!stored.startsWith(prefix)) {
        const std::optional<QByteArray> old = UudecodeLine(stored);
        return old ? QString::fromUtf8(*old) : QString();
    }
    if (!sodiumReady())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(QStringView(stored).mid(prefix.size()).toLatin1(),
                                                        QByteArray::Base64UrlEncoding |
                                                            QByteArray::OmitTrailingEquals |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return {};
    const QByteArray &sealed = decoded.decoded;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    int opened = -1;
    QList<QByteArray> keys = m_keys.KeysToOpen();
    for (QByteArray &key : keys) {
        if (opened != 0)
            opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                                nonce + crypto_secretbox_NONCEBYTES,
                                                quint64(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
                                                reinterpret_cast<const unsigned char *>(key.constData()));
        sodium_memzero(key.data(), size_t(key.size()));
    }
    return opened == 0 ? QString::fromUtf8(plain) : QString();
}

QString DefaultKeyFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("ridertrak"));
}

} // namespace rt
