#include "signin/PasswordProtection.h"

#include "signin/Uuencode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

namespace rt {

namespace {
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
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

QString PasswordVault::keyPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(KeyFileName));
}

std::optional<QByteArray> PasswordVault::readKey() const
{
    QFile file(keyPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    return key;
}

std::optional<QByteArray> PasswordVault::makeKey() const
{
    if (m_folder.isEmpty())
        return std::nullopt;
    const QDir folder(m_folder);
    if (!folder.exists()) {
        const QString parent = QFileInfo(folder.absolutePath()).absolutePath();
        if (!QDir().mkpath(parent) || !QDir().mkdir(folder.absolutePath(),
                                                    kOwnerOnly | QFileDevice::ExeOwner))
            return std::nullopt;
    }
    // A key file that cannot be read as a key protects nothing; a new one
    // takes its place (the values it held could not be read anyway).
    if (QFile::exists(keyPath()))
        QFile::remove(keyPath());
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    QFile file(keyPath());
    // Made new with the owner's permissions only, never opened if another
    // file appeared in between.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        sodium_memzero(key.data(), size_t(key.size()));
        return readKey();
    }
    const bool written = file.write(key) == key.size() && file.flush();
    file.close();
    if (!written) {
        file.remove();
        return std::nullopt;
    }
    return key;
}

QString PasswordVault::Protect(const QString &password) const
{
    if (!sodiumReady())
        return {};
    std::optional<QByteArray> key = readKey();
    if (!key)
        key = makeKey();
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
    return QString::fromLatin1(Prefix) +
           QString::fromLatin1(sealed.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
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
    const auto decoded = QByteArray::fromBase64Encoding(
        QStringView(stored).mid(prefix.size()).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return {};
    std::optional<QByteArray> key = readKey();
    if (!key)
        return {};
    const QByteArray &sealed = decoded.decoded;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int opened = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
        quint64(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
        reinterpret_cast<const unsigned char *>(key->constData()));
    sodium_memzero(key->data(), size_t(key->size()));
    return opened == 0 ? QString::fromUtf8(plain) : QString();
}

QString DefaultKeyFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("ridertrak"));
}

} // namespace rt
