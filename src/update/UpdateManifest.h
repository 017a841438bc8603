#pragma once

// The update control file and its detached signature.
//
// The control file is UTF-8 text with LF line ends:
//
//     ridertrak-update 1
//     version 1.0.0.11
//     file ridertrak 123456 <sha256 of the file, lower-case hex>
//     file ridertrak-updater 23456 <sha256>
//
// The signature, fetched from the control file's address with ".sig" added,
// is the Ed25519 signature of the control file's exact bytes as 128 hex
// characters. Nothing in a control file is read before its signature checks.

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace rt {

struct UpdateFileEntry {
    QString name;
    qint64 size = 0;
    QByteArray sha256; // 32 bytes
};

struct UpdateManifest {
    QString version; // four numbers joined by points
    QList<UpdateFileEntry> files;
};

using VersionNumbers = std::array<quint32, 4>;

// Four decimal numbers joined by points, such as 1.0.0.11.
std::optional<VersionNumbers> ParseVersion(QStringView text);
// True when `published` is a later version than `running`, number by number.
// An empty or unreadable running version counts as 0.0.0.0; an unreadable
// published version is never newer.
bool IsNewerVersion(QStringView published, QStringView running);

std::optional<UpdateManifest> ParseUpdateManifest(const QByteArray &control, QString *error = nullptr);

// Checks the detached signature text (128 hex characters, blanks around it
// ignored) of `control` against the hex public key.
bool VerifyUpdateSignature(const QByteArray &control, const QByteArray &signatureText,
                           const QString &publicKeyHex);

// Hex digits only, of exactly `bytes` bytes, either letter case; empty otherwise.
QByteArray DecodeHex(QByteArrayView text, qsizetype bytes);

} // namespace rt
