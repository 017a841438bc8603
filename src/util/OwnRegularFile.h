#pragma once

#include <QString>

namespace rt {

// Opening a file that must be a regular file of this user's own (a key, the
// updater's files and lock): never through a symbolic link, never waiting on
// a pipe or a device that took the file's place, and checked once opened, so
// that what was opened is what was asked for. The monitor's own files in its
// program folder follow RegularFiles.h instead, where a link to a regular
// file is kept.
struct OwnFileOpen {
    enum class Problem {
        None,       // fd is open
        Missing,    // nothing at the path (and no file was to be made)
        Link,       // a symbolic link at the path
        NotRegular, // a folder, a pipe, a device
        OtherUser,  // a regular file of another user
        Failed,     // the open or the look failed; error holds errno
    };
    int fd = -1;
    Problem problem = Problem::Failed;
    int error = 0;
};

// How the file is opened.
enum class OwnFileMode {
    Read,        // read only; a missing file is Missing
    ReadWrite,   // read and write, made (with permissions) when missing
    CreateAlone, // write only, made new: an existing one is Failed with EEXIST
};

// Opens path as said; the caller closes fd when problem is None. permissions
// are those of a file made here (before the umask).
OwnFileOpen OpenOwnRegularFile(const QString &path, OwnFileMode mode, int permissions = 0600);

} // namespace rt
