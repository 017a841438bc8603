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

// Whether a file named by the user (an export's --out) may be written at
// path when a symbolic link is there. A save renames a new file over the
// link's target, so the kernel's rule against following another user's
// link in a shared folder never applies: a link planted in /tmp would have
// the save replace whatever it points at, or create a file where a dangling
// one points. So a link is written through only when it is the user's own
// and leads to a regular file in a folder the user owns. Empty when path is
// no link or one that may be written through; else why not, for the user.
QString LinkedOutputProblem(const QString &path);

// Every save of the monitor: bytes into path whole or not at all. They are
// written beside the file and renamed over it only when every byte went in
// and reached the disk, so a full disk, a quota or a crash on the way leaves
// the old file as it was. False with *error set (when given) when the file
// was not replaced; nothing is then left beside it.
bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace rt
