// The window "하루 기록" on a day written by the history's writer: rows,
// sorting by a number column, the chart, "CSV 저장" and the double-click.
#include "history/DayRecord.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "historyui/DayHistoryWindow.h"
#include "historyui/RangeReportWindow.h"
#include "support/TestSupport.h"
#include "util/Clock.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QChartView>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(DayWindow, ShowsSortsSavesAndChoosesARider)
{
    test::ProgramFolder folder;
    const QDate day(2026, 12, 15);
    const qint64 nine = QDateTime(day, QTime(9, 0)).toMSecsSinceEpoch();
    {
        HistoryWriter::Options o;
        o.folder = HistoryFile::folder(folder.path());
        o.keepDays = 100000;
        HistoryWriter w(std::move(o));
        // Three riders who ride 0.5, 1.5 and 1.0 km.
        const int legs[] = {1, 3, 2};
        for (int r = 0; r < 3; ++r) {
            w.pushRider(RiderName{r, QStringLiteral("010-%1").arg(r), QStringLiteral("기사%1").arg(r)});
            for (int k = 0; k <= legs[r]; ++k)
                w.push(HistoryEntry{nine + k * 30'000, HistoryEntry::Position, r, 1000 + 300 * k,
                                    1000 + 400 * k, 1});
        }
        w.push(HistoryEntry{nine + 10'000, HistoryEntry::Event, 0, 0, 0, int(LinkEvent::Lost)});
        w.push(HistoryEntry{nine + 20'000, HistoryEntry::Event, 0, 0, 0, int(LinkEvent::Connected)});
    }
    History history(folder.path(), HistorySettings{true, 100000});
    FixedClock clock{QDateTime(day, QTime(20, 0))};
    DayHistoryWindow window({history, folder.path(), SummaryRules{}, clock});
    QAbstractItemModelTester tester(&window.model());
    QSignalSpy shown(&window, &DayHistoryWindow::dayShown);
    window.showDay(day);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("하루 기록"));
    EXPECT_EQ(window.dtpday->date(), day);
    ASSERT_EQ(window.model().rowCount(), 3);
    EXPECT_TRUE(window.btncsvsave->isEnabled());
    // Two bands' worth of series would be more: one line and one band.
    EXPECT_EQ(window.chartday->chart()->series().size(), 2);

    // Sorted by distance, longest first.
    window.grdday->sortByColumn(DaySummaryModel::Distance, Qt::DescendingOrder);
    QSortFilterProxyModel &sorted = window.sorted();
    QStringList order;
    for (int row = 0; row < 3; ++row)
        order << sorted.index(row, DaySummaryModel::Name).data().toString();
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("기사1"), QStringLiteral("기사2"), QStringLiteral("기사0")}));
    EXPECT_EQ(sorted.index(0, DaySummaryModel::Distance).data().toString(), QStringLiteral("1.50"));

    // "CSV 저장" to the file the user picks.
    const QString path = folder.file(QStringLiteral("day.csv"));
    QString suggested;
    window.askFileName = [&](const QString &s) {
        suggested = s;
        return path;
    };
    window.btncsvsave->click();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("하루기록-2026-12-15.csv"))) << suggested.toStdString();
    const QByteArray csv = folder.read(QStringLiteral("day.csv"));
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.count("\r\n"), 4);
    EXPECT_EQ(window.lblstatus->text(), QStringLiteral("저장했습니다: %1").arg(path));
    // On a disk that takes only 100 bytes more, the save says it failed and
    // the file saved before stays whole.
    {
        test::FileSizeLimit limit(100);
        window.btncsvsave->click();
    }
    EXPECT_TRUE(window.lblstatus->text().startsWith(QStringLiteral("저장하지 못했습니다: %1").arg(path)))
        << window.lblstatus->text().toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("day.csv")), csv);

    // A double-click names the rider of that row.
    QSignalSpy chosen(&window, &DayHistoryWindow::riderChosen);
    window.show();
    const QRect cell = window.grdday->visualRect(sorted.index(1, DaySummaryModel::Name));
    QTest::mouseClick(window.grdday->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(window.grdday->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("010-2"));

    // "재생" plays the day back for the selected rider, or for all.
    QSignalSpy replay(&window, &DayHistoryWindow::replayAsked);
    window.btnreplay->click();
    window.grdday->clearSelection();
    window.btnreplay->click();
    ASSERT_EQ(replay.size(), 2);
    EXPECT_EQ(replay[0][0].toDate(), day);
    EXPECT_EQ(replay[0][1].toString(), QStringLiteral("010-2"));
    EXPECT_EQ(replay[1][1].toString(), QString());

    // A day without history says so.
    shown.clear();
    window.dtpday->setDate(day.addDays(-1));
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(window.model().rowCount(), 0);
    EXPECT_FALSE(window.btncsvsave->isEnabled());
    EXPECT_EQ(window.lblstatus->text(), QStringLiteral("이 날의 기록이 없습니다."));
}

// The way a new user goes: the day window, "기간 보고", the week, "엑셀 저장";
// the runs are columns of the day with the office of that day.
TEST(DayWindow, AWeekOfRunsSavedAsAWorkbook)
{
    test::ProgramFolder folder;
    const QDate day(2026, 12, 15);
    const qint64 nine = QDateTime(day, QTime(9, 0)).toMSecsSinceEpoch();
    {
        HistoryWriter::Options o;
        o.folder = HistoryFile::folder(folder.path());
        o.keepDays = 100000;
        HistoryWriter w(std::move(o));
        w.pushRider(RiderName{0, QStringLiteral("01020000001"), QStringLiteral("기사")});
        w.push(HistoryEntry{nine, HistoryEntry::Event, 0, 1000, 1000, int(LinkEvent::Office)});
        // Out at 60 s, back at 300 s: one run of 4 minutes.
        for (const auto &[t, x] : std::vector<std::pair<qint64, int>>{
                 {0, 1000}, {20, 1000}, {60, 2000}, {80, 2000}, {300, 1000}, {320, 1000}})
            w.push(HistoryEntry{nine + t * 1000, HistoryEntry::Position, 0, x, 1000, 1});
    }
    History history(folder.path(), HistorySettings{true, 100000});
    FixedClock clock{QDateTime(day.addDays(3), QTime(8, 0))};
    DayHistoryWindow window({history, folder.path(), SummaryRules{}, clock, 31});
    QSignalSpy shown(&window, &DayHistoryWindow::dayShown);
    window.showDay(day);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    ASSERT_EQ(window.model().rowCount(), 1);
    EXPECT_EQ(window.model().index(0, DaySummaryModel::Runs).data().toInt(), 1);
    EXPECT_EQ(window.model().index(0, DaySummaryModel::LongestRun).data().toString(),
              QStringLiteral("0:04:00"));
    EXPECT_TRUE(window.btnxlsxsave->isEnabled());

    RangeReportWindow &range = window.rangeWindow();
    QSignalSpy ranged(&range, &RangeReportWindow::rangeShown);
    ASSERT_TRUE(test::waitUntil([&] { return !ranged.isEmpty(); }));
    EXPECT_EQ(range.windowTitle(), QStringLiteral("기간 보고"));
    // The week that ends with the day shown.
    EXPECT_EQ(range.dtpfrom->date(), day.addDays(-6));
    EXPECT_EQ(range.dtpto->date(), day);
    ASSERT_EQ(range.riders().rowCount(), 1);
    EXPECT_EQ(range.riders().index(0, 1).data().toString(), QStringLiteral("01020000001"));
    EXPECT_EQ(range.riders().index(0, 6).data().toString(), QStringLiteral("1")); // 배달 횟수
    EXPECT_EQ(range.days().rowCount(), 7);
    // As in the day's table, no last column stretched away from its caption.
    for (const QTableView *table : {range.grdriders, range.grddays})
        EXPECT_FALSE(table->horizontalHeader()->stretchLastSection()) << table->objectName().toStdString();

    QString suggested;
    range.askFileName = [&](const QString &s) {
        suggested = s;
        return folder.file(QStringLiteral("week.xlsx"));
    };
    range.btnxlsxsave->click();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("기간보고-2026-12-09~2026-12-15.xlsx")))
        << suggested.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("week.xlsx")).startsWith("PK"))
        << range.lblstatus->text().toStdString();

    // The days before the oldest kept cannot be picked.
    EXPECT_EQ(range.dtpfrom->minimumDate(), clock.now().date().addDays(-30));
}

// Today in the window: the line stops at the current minute and the window
// reads the day again once a minute while it is open; the count axis steps
// in round numbers; the line keeps its colour whether bands come or not;
// names sort as people read them; Esc closes; every control is named.
TEST(DayWindow, FollowsTodayWithRoundAxisAndKeys)
{
    test::ProgramFolder folder;
    const QDate day(2026, 12, 15);
    const qint64 nine = QDateTime(day, QTime(9, 0)).toMSecsSinceEpoch();
    const auto write = [&](int rider, const QString &name, qint64 at) {
        HistoryWriter::Options o;
        o.folder = HistoryFile::folder(folder.path());
        o.keepDays = 100000;
        HistoryWriter w(std::move(o));
        w.pushRider(RiderName{rider, QStringLiteral("010-%1").arg(rider), name});
        w.push(HistoryEntry{at, HistoryEntry::Position, rider, 1000, 1000, 1});
    };
    write(0, QStringLiteral("강동현19"), nine);
    write(1, QStringLiteral("강동현2"), nine + 60'000);
    History history(folder.path(), HistorySettings{true, 100000});
    FixedClock clock{QDateTime(day, QTime(9, 30))};
    DayHistoryWindow window({history, folder.path(), SummaryRules{}, clock});
    QSignalSpy shown(&window, &DayHistoryWindow::dayShown);
    window.show();
    window.showDay(day);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    ASSERT_EQ(window.model().rowCount(), 2);
    const auto line = [&] { return static_cast<QLineSeries *>(window.chartday->chart()->series().last()); };
    EXPECT_EQ(line()->count(), 9 * 60 + 31) << "no minute after now";
    const QColor colour = line()->color();
    EXPECT_EQ(window.sorted().index(0, DaySummaryModel::Name).data().toString(), QStringLiteral("강동현2"));

    // A minute on, a third rider: the open window shows it without a click.
    write(2, QStringLiteral("가영"), nine + 31 * 60'000);
    clock.set(QDateTime(day, QTime(9, 31)));
    shown.clear();
    window.FollowTimerTimer();
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(window.model().rowCount(), 3);
    EXPECT_EQ(line()->count(), 9 * 60 + 32);
    EXPECT_EQ(line()->color(), colour);
    window.grdday->sortByColumn(DaySummaryModel::Name, Qt::AscendingOrder);
    QStringList names;
    for (int row = 0; row < 3; ++row)
        names << window.sorted().index(row, DaySummaryModel::Name).data().toString();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("가영"), QStringLiteral("강동현2"), QStringLiteral("강동현19")}));
    EXPECT_FALSE(window.grdday->horizontalHeader()->stretchLastSection());

    // The minute's reading keeps the operator's place: the chosen rider stays
    // chosen (for "재생"), however the new rows fall.
    window.grdday->selectRow(2);
    write(3, QStringLiteral("가나"), nine + 32 * 60'000);
    clock.set(QDateTime(day, QTime(9, 32)));
    shown.clear();
    window.FollowTimerTimer();
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    ASSERT_EQ(window.model().rowCount(), 4);
    const QModelIndexList chosen = window.grdday->selectionModel()->selectedRows(DaySummaryModel::Name);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().data().toString(), QStringLiteral("강동현19"));

    // Another day is not read again by the minute.
    window.dtpday->setDate(day.addDays(-1));
    ASSERT_TRUE(test::waitUntil([&] { return window.model().rowCount() == 0; }));
    shown.clear();
    window.FollowTimerTimer();
    QTest::qWait(50);
    EXPECT_TRUE(shown.isEmpty());

    // Round steps on the count axis, whatever the most riders in a minute.
    const struct {
        int most, top, step;
    } axes[] = {{1, 1, 1},    {4, 4, 1},         {7, 8, 2},         {23, 25, 5},
                {41, 50, 10}, {1234, 1500, 500}, {4321, 5000, 1000}};
    for (const auto &a : axes)
        EXPECT_EQ(RoundAxis(a.most), std::make_pair(a.top, a.step)) << a.most;
    const auto *y = qobject_cast<QValueAxis *>(window.chartday->chart()->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->min(), 0);

    for (QWidget *w : QList<QWidget *>{&window, window.dtpday, window.btncsvsave, window.btnreplay,
                                       window.lblstatus, window.chartday, window.grdday}) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        EXPECT_FALSE(w->accessibleDescription().isEmpty()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(window.btncsvsave->toolTip().isEmpty());
    EXPECT_FALSE(window.btnreplay->toolTip().isEmpty());
    EXPECT_EQ(window.dtpday->calendarWidget()->firstDayOfWeek(), Qt::Sunday);

    window.activateWindow();
    QApplication::setActiveWindow(&window);
    window.grdday->setFocus();
    QTest::keyClick(window.grdday, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace rt
