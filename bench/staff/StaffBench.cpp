// A tracking server that names a new staff phone in every report, as a
// broken or hostile one may: the reports go through the link's receive
// buffer, dispatch, Process_ZM0001 and SQLite as usual, the page only counts
// its marker calls. Prints the resident size after the first 100,000 phones
// and after all of them, the rows kept, the markers placed and the size of
// the staff script a quit would write.
//
//   bench_staff [phones, default 1000000]

#include "link/ManLink.h"
#include "store/Runners.h"
#include "store/TableScript.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/MessageSink.h"
#include "util/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

using namespace rt;

namespace {

// Pushes a million ZM0001 reports, each naming a new phone, through ManLink::HandleReceived in
// batches of about 64 KiB, with a sink that answers every prompt with IDOK and a page that counts
// only its marker statements. It reads resident memory from /proc/self/statm at the mark and at
// the end, then sends the first phone again at a new position to see whether it still places a
// marker. Last, it counts OFFICEMAN rows and builds the OFFICEMAN table script. It prints one
// readable line and one RESULT line.
class Quiet : public MessageSink {
public:
    int show(const MessageRequest &) override { return IDOK; }
};

class CountingPage : public MapPage {
public:
    void RunPageScript(const QString &statement) override
    {
        // Only marker statements are counted; every other page script is ignored.
        if (statement.startsWith(u"setMarkerMan("))
            ++markers;
    }
    std::optional<PageCentre> ReadPageCentre() override { return std::nullopt; }
    void FocusMap() override {}
    qint64 markers = 0;
};

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field of statm is resident pages, so 25,000 pages of 4096 bytes give 100,000 KiB;
    // an unreadable or short file gives -1.
    return parts.size() > 1 ? parts[1].toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024 : -1;
}

qint64 staffRows(Tdmf &dm)
{
    Query q(dm.db());
    q.Prepare(QStringLiteral("SELECT count(*) FROM OFFICEMAN"), {});
    q.Open();
    return q.Field(0).toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 asked = app.arguments().value(1).toLongLong();
    // A missing, non-numeric, zero or negative argument falls back to 1,000,000 phones.
    const qint64 phones = asked > 0 ? asked : 1000000;
    constexpr qint64 kMark = 100000;

    QTemporaryDir folder;
    Quiet quiet;
    Tdmf dm(folder.path(), quiet);
    DiagnosticLog log(folder.path(), systemClock());
    Runners runners(log);
    CountingPage page;
    Session session;
    QTimer refresh;
    ManLink link(LinkContext{.session = session,
                             .dm = dm,
                             .runners = runners,
                             .page = page,
                             .messages = quiet,
                             .clock = systemClock(),
                             .codePage = QStringLiteral("CP949"),
                             .TimerRefresh = refresh});

    QElapsedTimer clock;
    clock.start();
    qint64 atMark = -1;
    QByteArray read;
    char line[128];
    for (qint64 i = 0; i < phones; ++i) {
        // Phones are 11 digits from 10000000000 upward, X cycles through 300000 to 399999 and Y
        // stays fixed.
        const int n = std::snprintf(line, sizeof line, "ZM0001||%011lld|rider%lld|%lld|550917|1\n",
                                    static_cast<long long>(10000000000LL + i), static_cast<long long>(i),
                                    static_cast<long long>(300000 + i % 100000));
        read.append(line, n);
        // Each batch holds whole lines, and the last batch is flushed even when it is under 64
        // KiB.
        if (read.size() >= 64 * 1024 || i + 1 == phones) {
            link.HandleReceived(read);
            read.clear();
        }
        // With fewer phones than kMark, the mark is taken at the last phone, so the growth it
        // reports covers nothing.
        if (i + 1 == std::min(kMark, phones))
            atMark = residentKiB();
    }
    const double took = clock.nsecsElapsed() / 1e9;
    const qint64 atEnd = residentKiB();
    // A phone stored first still moves.
    const qint64 markersBefore = page.markers;
    // Phone 0 again at a new position; exactly one more setMarkerMan call means it still moves.
    link.HandleReceived("ZM0001||10000000000|rider0|316000|550000|1\n");
    const bool stillMoves = page.markers == markersBefore + 1;
    const qint64 rows = staffRows(dm);
    // Integer division truncates, so a script under 1 KiB reports 0.
    const qint64 scriptKiB = TableScriptText(dm.db(), QStringLiteral("OFFICEMAN")).toUtf8().size() / 1024;

    std::printf(
        "%lld new phones in %.1f s (%.0f reports/s); %lld rows kept, %lld markers placed, a stored phone "
        "still moves: %s; staff script %lld KiB\n",
        static_cast<long long>(phones), took, double(phones) / took, static_cast<long long>(rows),
        static_cast<long long>(page.markers), stillMoves ? "yes" : "NO", static_cast<long long>(scriptKiB));
    std::printf(
        "RESULT staff phones=%lld rows=%lld markers=%lld rss_100k_kib=%lld rss_end_kib=%lld growth_kib=%lld "
        "script_kib=%lld moves=%d\n",
        static_cast<long long>(phones), static_cast<long long>(rows), static_cast<long long>(page.markers),
        static_cast<long long>(atMark), static_cast<long long>(atEnd), static_cast<long long>(atEnd - atMark),
        static_cast<long long>(scriptKiB), stillMoves ? 1 : 0);
    // The exit status is 1 only when the stored phone placed no new marker.
    return stillMoves ? 0 : 1;
}
