#pragma once

#include "history/DaySummary.h"
#include "history/DaySummaryModel.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <utility>

class QChartView;
class QDateEdit;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace rt {

// The top of a count axis from 0 that holds most, and its step: round
// numbers (0, 10, 20 ... or 0, 1000, 2000 ...).
std::pair<int, int> RoundAxis(int most);

class Clock;
class History;
class RangeReportWindow;

// The window "하루 기록": a day of the history in figures. A date picker
// (today at first), a chart of the riders online in each minute with the
// link's lost and silent spells as bands, and a row per rider, sortable by
// every column; "CSV 저장" writes the rows as the command line's export
// does. The day is read and summed on the history's own thread; the window
// shows it when it is ready.
class DayHistoryWindow : public QWidget {
    Q_OBJECT
public:
    struct Context {
        History &history;
        QString programFolder;
        SummaryRules rules;
        const Clock &clock;
        int keepDays = 31; // [history] KeepDays: how far back "기간 보고" reaches
    };

    explicit DayHistoryWindow(Context ctx, QWidget *parent = nullptr);
    ~DayHistoryWindow() override;

    // Reads and shows day.
    void showDay(QDate day);
    QDate day() const;

    // Where "CSV 저장" writes: the user's choice of file, empty to cancel.
    // Tests answer it.
    std::function<QString(const QString &suggested)> askFileName;

    QDateEdit *dtpday;
    QPushButton *btncsvsave;
    // "엑셀 저장": the rows as a workbook with typed cells.
    QPushButton *btnxlsxsave;
    // "기간 보고": the window of a range of days.
    QPushButton *btnrange;
    // "재생": the day on the map, the selected rider alone or all of them.
    QPushButton *btnreplay;
    QLabel *lblstatus;
    QChartView *chartday;
    QTableView *grdday;
    DaySummaryModel &model() { return m_model; }
    QSortFilterProxyModel &sorted() { return *m_sorted; }

    void btncsvsaveClick();
    void btnxlsxsaveClick();
    // Opens "기간 보고" (made the first time).
    RangeReportWindow &rangeWindow();
    // Once a minute: today's figures, read again while the window is open.
    void FollowTimerTimer();

signals:
    // A row was double-clicked: the rider with this phone.
    void riderChosen(const QString &phone);
    // "재생": play the day back, one rider (its phone) or all (empty).
    void replayAsked(QDate day, const QString &phone);
    // The day asked for is shown (or known to have no history).
    void dayShown();

private:
    void load();
    // The rider of the selected row (its phone), or empty.
    QString chosenPhone() const;
    void choosePhone(const QString &phone);
    void nameForScreenReaders();
    void drawChart(const DayChart &chart, QDate day);

    Context m_ctx;
    DaySummaryModel m_model;
    QSortFilterProxyModel *m_sorted;
    DaySummary m_summary;
    QDate m_shownDay;
    quint64 m_request = 0; // the last read asked for; older answers are passed over
    RangeReportWindow *m_range = nullptr;
};

} // namespace rt
