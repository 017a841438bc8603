// The window "기간 보고" over a week of made-up days, grabbed to a PNG:
//   report-picture OUT.png
// A week of 12 riders who each ride out of the shop's zone and back a few
// times an hour; one rider has the week off on Sunday.
#include "history/History.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "historyui/DayHistoryWindow.h"
#include "historyui/RangeReportWindow.h"
#include "util/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace rt;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: report-picture OUT.png\n");
        return 2;
    }
    // Holds the history files for this run and is removed when main returns.
    QTemporaryDir folder;
    const QDate last(2026, 12, 13);
    const char *const names[] = {"김민수", "이서연", "박지훈", "최유진", "정도윤", "강하은",
                                 "조현우", "윤서준", "장지민", "임수빈", "한예준", "오하린"};
    {
        // The writer lives in its own block, so it is gone before History opens the same folder.
        HistoryWriter::Options o;
        o.folder = HistoryFile::folder(folder.path());
        o.keepDays = 100000;
        HistoryWriter w(std::move(o));
        for (int r = 0; r < 12; ++r)
            w.pushRider(
                RiderName{r, QStringLiteral("010%1").arg(20000001 + r * 1117), QString::fromUtf8(names[r])});
        const int ox = 316885;
        const int oy = 550917;
        // Counts down so the oldest day is written first and the last one is `last`.
        for (int d = 6; d >= 0; --d) {
            const QDate day = last.addDays(-d);
            const qint64 start = day.startOfDay().toMSecsSinceEpoch();
            w.push(
                HistoryEntry{start + 9 * 3600'000, HistoryEntry::Event, 0, ox, oy, int(LinkEvent::Office)});
            // From 10:00 every 5 s until 21:00 plus a day-dependent part: d = 1 adds 977 s and
            // ends at 21:16:17, d = 0 ends at 21:00.
            for (qint64 s = 10 * 3600; s < 21 * 3600 + (d * 977) % 3600; s += 5) {
                for (int r = 0; r < 12; ++r) {
                    if (r == 5 && day.dayOfWeek() == 7)
                        continue;
                    const qint64 round = 900 + r * 97 + d * 31; // seconds of one run and the wait after it
                    const qint64 t = (s + r * 53) % round;
                    const qint64 wait = 240 + r * 13;
                    // Waits at the shop for `wait` seconds, then the distance rises and falls back
                    // to 0; for r = 0, d = 0 (round 900, wait 240) t = 570 gives out = 330, an x
                    // offset of 990.
                    const qint64 out = t < wait ? 0 : std::min(t - wait, round - t);
                    w.push(HistoryEntry{start + s * 1000, HistoryEntry::Position, r, ox + int(out * 3),
                                        oy + int(out * (r % 3)), 1});
                }
            }
            // Flushes after each day's entries.
            w.flush();
        }
    }
    History history(folder.path(), HistorySettings{true, 100000});
    // Fixed to 09:30 the next day, so `last` is a finished day.
    FixedClock clock{QDateTime(last.addDays(1), QTime(9, 30))};
    DayHistoryWindow day({history, folder.path(), SummaryRules{}, clock, 31});
    day.showDay(last);
    RangeReportWindow &range = day.rangeWindow();
    range.resize(1180, 470);
    range.show();
    bool shown = false;
    QObject::connect(&range, &RangeReportWindow::rangeShown, &range, [&] { shown = true; });
    QElapsedTimer t;
    t.start();
    // Pumps events until the range is shown, giving up after 60 s.
    while (!shown && t.elapsed() < 60000)
        app.processEvents(QEventLoop::AllEvents, 50);
    // A few more passes let pending paints finish before the grab.
    for (int i = 0; i < 20; ++i)
        app.processEvents(QEventLoop::AllEvents, 20);
    // Exits with 1 if nothing was shown or the PNG could not be written.
    if (!shown || !range.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "report-picture: nothing drawn\n");
        return 1;
    }
    return 0;
}
