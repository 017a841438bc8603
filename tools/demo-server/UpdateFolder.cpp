/*
 * Prepares the update host's folder. NextVersion bumps the last dotted number of a version, and
 * ReadUpdateSeed loads the signing seed from a text file. FillUpdateFolder copies the program
 * files in by file name and then hands the folder, version and seed to PublishUpdateFolder.
 */
#include "UpdateFolder.h"

#include "update/UpdatePublisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rt::demo {

QString NextVersion(const QString &version)
{
    QStringList parts = version.split(u'.');
    bool ok = false;
    const int last = parts.last().toInt(&ok);
    // A non-numeric last part, as in "1.0.beta", leaves the version unchanged; a bare "7" becomes
    // "8".
    if (!ok)
        return version;
    parts.last() = QString::number(last + 1);
    return parts.join(u'.');
}

std::optional<QByteArray> ReadUpdateSeed(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    const QByteArray seed = UpdateSeedFromText(file.readAll());
    // An empty result from UpdateSeedFromText is taken as an unusable seed file.
    if (seed.isEmpty()) {
        if (error)
            *error = path + QStringLiteral(": no seed of 64 hex digits");
        return std::nullopt;
    }
    return seed;
}

bool FillUpdateFolder(const QString &folder, const QString &version, const QStringList &programFiles,
                      const QByteArray &seed, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = folder + QStringLiteral(": cannot create the folder");
        return false;
    }
    for (const QString &path : programFiles) {
        const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
        // QFile::copy does not overwrite, so an earlier copy is removed first; two inputs that
        // share a file name leave only the later one.
        QFile::remove(target);
        // A copy, so a rebuild while we run cannot change what the control
        // file describes.
        if (!QFile::copy(path, target)) {
            if (error)
                *error = path + QStringLiteral(": cannot copy into ") + folder;
            return false;
        }
    }
    return PublishUpdateFolder(folder, version, seed, error);
}

} // namespace rt::demo
