/*
 * Checks and reads the update control file on the receiving side. VerifyUpdateSignature checks a
 * libsodium Ed25519 detached signature over the exact control bytes, and the caller passes the
 * text to ParseUpdateManifest only after that, getting a version and a list of files with sizes
 * and SHA-256 hashes. ParseVersion, isDigits and DecodeHex are strict gatekeepers: they refuse
 * anything but plain decimal or hex digits before Qt's lenient converters see it. Each reader
 * stops at the first fault, returning empty or nullopt, and setError fills the optional reason.
 */
#include "update/UpdateManifest.h"

#include "update/UpdateInstaller.h"

#include <QSet>

#include <sodium.h>

namespace rt {

namespace {

// A size above 4 GiB (1 << 32 bytes) is refused as a bad line.
constexpr qint64 kMaxFileSize = qint64(1) << 32; // far above any program we ship

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// At least one ASCII digit and nothing else, so toLongLong never sees a sign, a blank or empty
// text.
bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::optional<VersionNumbers> ParseVersion(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    VersionNumbers out{};
    for (int i = 0; i < 4; ++i) {
        const QStringView p = parts.at(i);
        if (p.isEmpty() || p.size() > 9)
            return std::nullopt;
        for (QChar c : p) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        out[i] = p.toUInt();
    }
    return out;
}

bool IsNewerVersion(QStringView published, QStringView running)
{
    const auto pub = ParseVersion(published);
    if (!pub)
        return false;
    const VersionNumbers run = ParseVersion(running).value_or(VersionNumbers{});
    return *pub > run;
}

QByteArray DecodeHex(QByteArrayView text, qsizetype bytes)
{
    // The length is checked first and every character must be hex, because fromHex silently skips
    // other characters. A 32-byte hash therefore needs exactly 64 hex digits.
    if (text.size() != bytes * 2)
        return {};
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return {};
    }
    return QByteArray::fromHex(text.toByteArray());
}

std::optional<UpdateManifest> ParseUpdateManifest(const QByteArray &control, QString *error)
{
    QList<QByteArray> lines = control.split('\n');
    // A final LF leaves one empty last piece, which is dropped. Any other empty line stays and
    // fails as an unknown line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines.first() != "ridertrak-update 1") {
        setError(error, QStringLiteral("unknown control file format"));
        return std::nullopt;
    }
    UpdateManifest m;
    QSet<QString> names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // Fields are split on single blanks, so a doubled or trailing blank makes an empty field
        // and the line matches neither form.
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 2 && w.at(0) == "version") {
            const QString v = QString::fromLatin1(w.at(1));
            // A second version line is refused just as an unreadable one is.
            if (!m.version.isEmpty() || !ParseVersion(v)) {
                setError(error, QStringLiteral("bad version line"));
                return std::nullopt;
            }
            m.version = v;
        } else if (w.size() == 4 && w.at(0) == "file") {
            UpdateFileEntry f;
            f.name = QString::fromUtf8(w.at(1));
            // A name that does not survive the round trip was not valid UTF-8.
            if (!IsPlainFileName(f.name) || f.name.toUtf8() != w.at(1) || names.contains(f.name)) {
                setError(error, QStringLiteral("bad file name in line %1").arg(i + 1));
                return std::nullopt;
            }
            // Twelve digits at most keeps the number below 10^12, well inside qint64, before the
            // kMaxFileSize check.
            bool ok = isDigits(w.at(2)) && w.at(2).size() <= 12;
            f.size = ok ? w.at(2).toLongLong(&ok) : 0;
            // Only 64 lower-case hex characters are taken, so each hash has the one spelling that
            // MakeUpdateControl writes.
            f.sha256 = w.at(3).size() == 64 && w.at(3) == w.at(3).toLower() ? DecodeHex(w.at(3), 32)
                                                                            : QByteArray();
            if (!ok || f.size > kMaxFileSize || f.sha256.isEmpty()) {
                setError(error, QStringLiteral("bad size or hash in line %1").arg(i + 1));
                return std::nullopt;
            }
            names.insert(f.name);
            m.files << f;
        } else {
            setError(error, QStringLiteral("unknown line %1").arg(i + 1));
            return std::nullopt;
        }
    }
    // A header line alone, or files without a version line, is not a control file.
    if (m.version.isEmpty() || m.files.isEmpty()) {
        setError(error, QStringLiteral("control file without version or files"));
        return std::nullopt;
    }
    return m;
}

bool VerifyUpdateSignature(const QByteArray &control, const QByteArray &signatureText,
                           const QString &publicKeyHex)
{
    // libsodium must be initialised before use; a failure reads as an invalid signature.
    if (sodium_init() < 0)
        return false;
    const QByteArray key = DecodeHex(publicKeyHex.trimmed().toLatin1(), crypto_sign_PUBLICKEYBYTES);
    const QByteArray sig = DecodeHex(signatureText.trimmed(), crypto_sign_BYTES);
    // Wrong-length or non-hex key or signature text fails here, before libsodium is called.
    if (key.isEmpty() || sig.isEmpty())
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.constData()),
                                       reinterpret_cast<const unsigned char *>(control.constData()),
                                       quint64(control.size()),
                                       reinterpret_cast<const unsigned char *>(key.constData())) == 0;
}

} // namespace rt
