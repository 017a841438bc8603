#include "util/RegularFiles.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace rt
