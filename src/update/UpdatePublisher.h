#pragma once

// Publishing a version: the control file and its signature for a folder of
// files, as the update host serves them.

#include "update/UpdateManifest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rt {

// The 32-byte Ed25519 seed from its text form: hex on one line, blank lines
// and lines starting with "#" ignored. Empty when there is no valid seed.
QByteArray UpdateSeedFromText(const QByteArray &text);
// Lower-case hex of the public key that belongs to the seed.
QString UpdatePublicKeyHex(const QByteArray &seed);

// The control file text for a version and its files, in the given order.
QByteArray MakeUpdateControl(const QString &version, const QList<UpdateFileEntry> &files);
// The detached signature text of the control file: 128 lower-case hex
// characters and a line end. Empty when the seed is not 32 bytes.
QByteArray SignUpdateControl(const QByteArray &control, const QByteArray &seed);

// Writes `controlName` and `controlName`.sig into `folder`, listing every
// plain file of the folder (by name order) except those two and files whose
// names start with a dot. False, with the reason, when a file name cannot be
// listed (a blank or control character in it) or nothing could be written.
bool PublishUpdateFolder(const QString &folder, const QString &version, const QByteArray &seed,
                         QString *error = nullptr,
                         const QString &controlName = QStringLiteral("ridertrak.inf"));

} // namespace rt
