#pragma once

#include <QByteArray>
#include <QString>

namespace rt {

// Before a file of the monitor is written at path: a symbolic link there that
// leads to no regular file (a device, a pipe, a folder, or nothing) is
// removed, so that the write puts a regular file in its place. An atomic save
// or an append writes through a link to its target, which would replace or
// feed a device, or create a file wherever a dangling link points. A link to
// a regular file stays, and is written through as before.
void DropLinkToNonRegularFile(const QString &path);

// Whether what is at path may be opened for writing without holding the
// caller or writing elsewhere: nothing there yet, a regular file, or a link
// to one (after DropLinkToNonRegularFile). A pipe, a device or a folder is not.
bool WritableAsRegularFile(const QString &path);

// Every save of the monitor: bytes into path whole or not at all. They are
// written beside the file and renamed over it only when every byte went in
// and reached the disk, so a full disk, a quota or a crash on the way leaves
// the old file as it was. False with *error set (when given) when the file
// was not replaced; nothing is then left beside it.
bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace rt
