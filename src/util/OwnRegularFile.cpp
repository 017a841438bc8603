/*
 * Opens with O_NOFOLLOW so that a final symbolic link fails with ELOOP. It then checks the opened
 * descriptor itself with fstat for a regular file owned by the effective user, so a swap after the
 * open cannot pass. Any failed check closes the descriptor and returns fd -1 with the problem.
 */
#include "util/OwnRegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

OwnFileOpen OpenOwnRegularFile(const QString &path, OwnFileMode mode, int permissions)
{
    using Problem = OwnFileOpen::Problem;
    int flags = O_NOFOLLOW | O_CLOEXEC;
    switch (mode) {
    // Not blocking on open: a pipe put there must not hold the caller.
    case OwnFileMode::Read: flags |= O_RDONLY | O_NONBLOCK; break;
    case OwnFileMode::ReadWrite: flags |= O_RDWR | O_CREAT | O_NONBLOCK; break;
    case OwnFileMode::CreateAlone: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags, mode_t(permissions));
    if (fd < 0) {
        const int e = errno;
        // Only Read reports a missing path as Missing; in the creating modes ENOENT is returned as
        // Failed with its errno.
        if (e == ENOENT && mode == OwnFileMode::Read)
            return {-1, Problem::Missing, e};
        return {-1, e == ELOOP ? Problem::Link : Problem::Failed, e};
    }
    struct stat st {};
    Problem problem = Problem::None;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        problem = Problem::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        problem = Problem::NotRegular;
    } else if (st.st_uid != ::geteuid()) {
        problem = Problem::OtherUser;
    } else if (mode != OwnFileMode::CreateAlone) {
        // Made non-blocking only for the open; reads and locks then wait as usual.
        const int fl = ::fcntl(fd, F_GETFL);
        // CreateAlone never set O_NONBLOCK, so it skips this step.
        if (fl >= 0 && (fl & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    if (problem != Problem::None) {
        ::close(fd);
        return {-1, problem, error};
    }
    return {fd, Problem::None, 0};
}

} // namespace rt
