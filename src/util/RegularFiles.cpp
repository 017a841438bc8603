#include "util/RegularFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace rt {

void DropLinkToNonRegularFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() && !info.isFile())
        QFile::remove(path); // the link itself, never its target
}

bool WritableAsRegularFile(const QString &path)
{
    DropLinkToNonRegularFile(path);
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

namespace {

bool failed(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString LinkedOutputProblem(const QString &path)
{
    struct stat link {};
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return {};
    const uid_t me = ::geteuid();
    if (link.st_uid != me)
        return QStringLiteral("%1 is a symbolic link of another user").arg(path);
    const QFileInfo target(QFileInfo(path).canonicalFilePath());
    if (target.filePath().isEmpty())
        return QStringLiteral("%1 is a symbolic link that leads to nothing").arg(path);
    struct stat file {};
    struct stat folder {};
    if (::stat(QFile::encodeName(target.filePath()).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return QStringLiteral("%1 is a symbolic link to %2, which is no regular file")
            .arg(path, target.filePath());
    if (::stat(QFile::encodeName(target.absolutePath()).constData(), &folder) != 0 || folder.st_uid != me)
        return QStringLiteral("%1 is a symbolic link into %2, a folder of another user")
            .arg(path, target.absolutePath());
    return {};
}

bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    DropLinkToNonRegularFile(path);
    QSaveFile file(path);
    // Unbuffered, each write goes to the file at once and says how much the
    // disk took. Buffered, the last bytes went out only inside commit(),
    // which renamed the short file over the old one although that flush
    // had failed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(error, file.errorString());
    for (qint64 done = 0; done < bytes.size();) {
        // A short write is no error yet: the next one tells why.
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) // file takes its temporary copy away with it
            return failed(error, file.errorString());
        done += n;
    }
    // A file system that allocates late may refuse the bytes only now;
    // commit() syncs too, but goes on to the rename whatever it answers.
    if (::fdatasync(file.handle()) != 0)
        return failed(error, systemError());
    if (!file.commit())
        return failed(error, file.errorString());
    return true;
}

} // namespace rt
