#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace rt::demo {

// "1.0.0.10" -> "1.0.0.11": the version that makes a monitor of this build
// find an update.
QString NextVersion(const QString &version);

// The signing seed from a seed file, or nothing with a reason.
std::optional<QByteArray> ReadUpdateSeed(const QString &path, QString *error);

// Copies the program files into `folder` and writes the signed control file
// "ridertrak.inf" with "ridertrak.inf.sig" for everything the folder holds.
bool FillUpdateFolder(const QString &folder, const QString &version, const QStringList &programFiles,
                      const QByteArray &seed, QString *error);

} // namespace rt::demo
