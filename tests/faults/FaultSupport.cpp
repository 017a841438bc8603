/*
 * Support for the fault tests: the resident size from /proc, a page seam that counts marker moves
 * rather than keeping them, a signed-in link on a store, and forked children that can be waited
 * for.
 */
#include "FaultSupport.h"

#include <QFile>

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

namespace rt::test {

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm is the resident size in pages, so it is scaled by the page size;
    // an unreadable file or a short line gives -1.
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

void CountingPage::RunPageScript(const QString &statement)
{
    // Only the count of marker moves grows, so a flood costs no memory; every other statement is
    // kept, and onStatement sees both kinds.
    if (statement.startsWith(u"setMarkerMan("))
        ++markerMoves;
    else
        other << statement;
    if (onStatement)
        onStatement(statement);
}

FaultLink::FaultLink(const Clock &clock)
    : link(LinkContext{.session = session,
                       .dm = dm,
                       .runners = runners,
                       .page = page,
                       .messages = messages,
                       .clock = clock,
                       .codePage = QStringLiteral("CP949"),
                       .TimerRefresh = refresh})
{
    session.MemberId = QStringLiteral("shop01");
    session.SignedIn = true;
    refresh.setInterval(8000);
}

QHash<QString, QString> FaultLink::rows()
{
    QHash<QString, QString> out;
    Query q(dm.db());
    q.Prepare(u8("SELECT 직원전화, 직원이름, X, Y, 접속여부 FROM OFFICEMAN"), {});
    q.Open();
    // A phone stored twice keeps only its last row, since insert replaces.
    for (; !q.Eof(); q.Next())
        out.insert(q.Field(0), q.Field(1) + u'/' + q.Field(2) + u'/' + q.Field(3) + u'/' + q.Field(4));
    return out;
}

pid_t forkChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (const std::exception &) {
            // Left with 99; anything else ends the child by a signal, which
            // waitChild reports as well.
        }
        ::_exit(rc);
    }
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    // A wait cut short by a signal is retried; any other failure gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace rt::test
