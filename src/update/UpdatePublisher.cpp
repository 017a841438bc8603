/*
 * Produces what the update host serves: a control file listing each file of a folder with its size
 * and SHA-256, plus the Ed25519 detached signature of that text, made with libsodium from a
 * 32-byte seed. PublishUpdateFolder hashes the files, builds the text with MakeUpdateControl,
 * signs it with SignUpdateControl and saves both beside the files. UpdateSeedFromText and
 * UpdatePublicKeyHex turn the seed's text form into the seed and into the public key the receiving
 * side verifies with.
 */
#include "update/UpdatePublisher.h"

#include "update/UpdateInstaller.h"
#include "util/RegularFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sodium.h>

namespace rt {

namespace {

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

QByteArray UpdateSeedFromText(const QByteArray &text)
{
    // Only the first line that is neither blank nor a comment counts. If it is not exactly 64 hex
    // digits the result is empty, and no later line is tried.
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        return DecodeHex(line, crypto_sign_SEEDBYTES);
    }
    return {};
}

QString UpdatePublicKeyHex(const QByteArray &seed)
{
    // The key pair is derived from the seed on each call. The secret half is wiped at once, since
    // only the public half is returned.
    if (seed.size() != crypto_sign_SEEDBYTES || sodium_init() < 0)
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, bytes(seed));
    sodium_memzero(sk, sizeof sk);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pk), sizeof pk).toHex());
}

QByteArray MakeUpdateControl(const QString &version, const QList<UpdateFileEntry> &files)
{
    // The version goes in as Latin-1. PublishUpdateFolder checks it with ParseVersion first, so
    // there it holds only digits and points.
    QByteArray out = "ridertrak-update 1\nversion " + version.toLatin1() + '\n';
    for (const UpdateFileEntry &f : files)
        out += "file " + f.name.toUtf8() + ' ' + QByteArray::number(f.size) + ' ' + f.sha256.toHex() + '\n';
    return out;
}

QByteArray SignUpdateControl(const QByteArray &control, const QByteArray &seed)
{
    if (seed.size() != crypto_sign_SEEDBYTES || sodium_init() < 0)
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_seed_keypair(pk, sk, bytes(seed));
    // The signature covers these exact bytes, so the control file must be saved byte for byte as
    // built. A detached signature needs no length output, hence nullptr.
    crypto_sign_detached(sig, nullptr, bytes(control), quint64(control.size()), sk);
    sodium_memzero(sk, sizeof sk);
    return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toHex() + '\n';
}

bool PublishUpdateFolder(const QString &folder, const QString &version, const QByteArray &seed,
                         QString *error, const QString &controlName)
{
    if (!ParseVersion(version))
        return setError(error, QStringLiteral("version must be four numbers: ") + version);
    if (seed.size() != crypto_sign_SEEDBYTES)
        return setError(error, QStringLiteral("the seed must be 32 bytes"));
    const QDir dir(folder);
    const QString signatureName = controlName + QStringLiteral(".sig");
    QList<UpdateFileEntry> files;
    // Sorting by name makes the listing, and so the signature, the same for the same folder
    // contents.
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // The control file and its signature are left out so a later run does not list them; dot
        // names are skipped rather than refused.
        if (name == controlName || name == signatureName || name.startsWith(u'.'))
            continue;
        // A blank would split the name into extra fields in the control line.
        if (!IsPlainFileName(name) || name.contains(u' '))
            return setError(error, QStringLiteral("file name cannot be listed: ") + name);
        QFile file(dir.filePath(name));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return setError(error, QStringLiteral("cannot read ") + name);
        // These are the byte count and SHA-256 that the downloader checks each fetched file
        // against.
        files << UpdateFileEntry{name, file.size(), hash.result()};
    }
    if (files.isEmpty())
        return setError(error, QStringLiteral("no files to publish in ") + folder);
    const QByteArray control = MakeUpdateControl(version, files);
    if (!SaveWholeFile(dir.filePath(controlName), control) ||
        !SaveWholeFile(dir.filePath(signatureName), SignUpdateControl(control, seed)))
        return setError(error, QStringLiteral("cannot write the control file in ") + folder);
    return true;
}

} // namespace rt
