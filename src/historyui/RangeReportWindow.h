#pragma once

#include "history/DaySummary.h"
#include "history/RangeReport.h"
#include "history/ReportTableModel.h"

#include <QDate>
#include <QWidget>

#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace rt {

class Clock;
class History;

// The window "기간 보고": the days from one date to another (within the
// days the history keeps), one row per rider and one per day, saved as a
// workbook ("엑셀 저장") or as two CSV files ("CSV 저장"). The days are read
// on the history's own thread; a finished day from the figures its file
// keeps.
class RangeReportWindow : public QWidget {
    Q_OBJECT
public:
    struct Context {
        History &history;
        QString programFolder;
        SummaryRules rules;
        const Clock &clock;
        int keepDays = 31;
    };

    explicit RangeReportWindow(Context ctx, QWidget *parent = nullptr);

    // Reads and shows from..to.
    void showRange(QDate from, QDate to);

    // Where a save writes: the user's choice, empty to cancel. Tests answer it.
    std::function<QString(const QString &suggested)> askFileName;

    QDateEdit *dtpfrom;
    QDateEdit *dtpto;
    QPushButton *btnlastweek;
    QPushButton *btnshow;
    QPushButton *btnxlsxsave;
    QPushButton *btncsvsave;
    QLabel *lblstatus;
    QTabWidget *tabs;
    QTableView *grdriders;
    QTableView *grddays;
    ReportTableModel &riders() { return m_riders; }
    ReportTableModel &days() { return m_days; }

    void btnxlsxsaveClick();
    void btncsvsaveClick();

signals:
    // The range asked for is shown.
    void rangeShown();

private:
    void load();
    QTableView *makeView(ReportTableModel &model, const char *name);
    void nameForScreenReaders();
    QString suggested(const QString &suffix) const;

    Context m_ctx;
    ReportTableModel m_riders;
    ReportTableModel m_days;
    RangeReport m_report;
    quint64 m_request = 0;
};

// The range picked at first: the last seven days, today included.
std::pair<QDate, QDate> LastWeek(QDate today);

} // namespace rt
