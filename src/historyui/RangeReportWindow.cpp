/*
 * Runs the "기간 보고" window. Two date pickers are bounded to the kept days, and a load reads the
 * range on the history's thread, turns the report into two tables with RangeTables and shows them
 * in one tab each. The save buttons write both tables, either as one two-sheet workbook or as two
 * CSV files. m_request drops answers older than the latest load, and m_report together with the
 * two models holds what the saves write. Editing the dates does not read anything; only "보기", "최근
 * 7일" and showRange start a load.
 */
#include "historyui/RangeReportWindow.h"

#include "history/DayExport.h"
#include "history/History.h"
#include "util/Clock.h"
#include "util/NameOrder.h"
#include "util/RegularFiles.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace rt {

// Seven days ending today, both ends included; a Wednesday gives the previous Thursday to that
// Wednesday.
std::pair<QDate, QDate> LastWeek(QDate today) { return {today.addDays(-6), today}; }

RangeReportWindow::RangeReportWindow(Context ctx, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(std::move(ctx))
{
    setObjectName(QStringLiteral("RangeReportWindow"));
    setWindowTitle(QStringLiteral("기간 보고"));
    resize(1100, 600);

    const QDate today = m_ctx.clock.now().date();
    // keepDays days back, counting today: 31 gives today − 30. A keepDays of 0 or less counts as
    // 1, leaving only today.
    const QDate oldest = today.addDays(-(std::max(1, m_ctx.keepDays) - 1));
    auto dateEdit = [&](const char *name, const char *accessible) {
        auto *edit = new QDateEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(QString::fromUtf8(accessible));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // QDateEdit keeps any date set later inside this range, so a range asked for by showRange
        // is cut to the kept days.
        edit->setDateRange(oldest, today);
        return edit;
    };
    dtpfrom = dateEdit("dtpfrom", "첫날");
    dtpto = dateEdit("dtpto", "마지막 날");
    btnlastweek = new QPushButton(QStringLiteral("최근 7일"), this);
    btnlastweek->setObjectName(QStringLiteral("btnlastweek"));
    btnshow = new QPushButton(QStringLiteral("보기"), this);
    btnshow->setObjectName(QStringLiteral("btnshow"));
    btnxlsxsave = new QPushButton(QStringLiteral("엑셀 저장"), this);
    btnxlsxsave->setObjectName(QStringLiteral("btnxlsxsave"));
    btnxlsxsave->setToolTip(QStringLiteral("기사별과 날짜별 두 시트로 된 엑셀 파일(.xlsx)로 저장합니다"));
    btncsvsave = new QPushButton(QStringLiteral("CSV 저장"), this);
    btncsvsave->setObjectName(QStringLiteral("btncsvsave"));
    btncsvsave->setToolTip(
        QStringLiteral("기사별 CSV 파일과, 그 옆에 날짜별 CSV 파일(이름-날짜별.csv)로 저장합니다"));
    // Both save buttons stay off until a load finds at least one rider.
    for (QPushButton *b : {btnxlsxsave, btncsvsave})
        b->setEnabled(false);
    lblstatus = new QLabel(this);
    lblstatus->setObjectName(QStringLiteral("lblstatus"));
    lblstatus->setTextFormat(Qt::PlainText);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("기간"), this));
    top->addWidget(dtpfrom);
    top->addWidget(new QLabel(QStringLiteral("~"), this));
    top->addWidget(dtpto);
    top->addWidget(btnlastweek);
    top->addWidget(btnshow);
    top->addWidget(lblstatus, 1);
    top->addWidget(btnxlsxsave);
    top->addWidget(btncsvsave);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    grdriders = makeView(m_riders, "grdriders");
    grddays = makeView(m_days, "grddays");
    tabs->addTab(grdriders, QStringLiteral("기사별"));
    tabs->addTab(grddays, QStringLiteral("날짜별"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tabs, 1);

    // The suggestion's .xlsx ending picks the dialog's title and filter for both save buttons.
    askFileName = [this](const QString &suggestion) {
        const bool xlsx = suggestion.endsWith(QStringLiteral(".xlsx"));
        return QFileDialog::getSaveFileName(
            this, xlsx ? QStringLiteral("엑셀 저장") : QStringLiteral("CSV 저장"), suggestion,
            xlsx ? QStringLiteral("엑셀 (*.xlsx)") : QStringLiteral("CSV (*.csv)"));
    };

    connect(btnshow, &QPushButton::clicked, this, [this] { load(); });
    connect(btnlastweek, &QPushButton::clicked, this, [this] {
        const auto [from, to] = LastWeek(m_ctx.clock.now().date());
        showRange(from, to);
    });
    // The first day never comes after the last.
    connect(dtpfrom, &QDateEdit::dateChanged, this, [this](QDate d) {
        // Moving one end past the other drags the other end along; the second setDate fires the
        // other handler, which finds the order already kept, so the two do not loop.
        if (dtpto->date() < d)
            dtpto->setDate(d);
    });
    connect(dtpto, &QDateEdit::dateChanged, this, [this](QDate d) {
        if (dtpfrom->date() > d)
            dtpfrom->setDate(d);
    });
    connect(btnxlsxsave, &QPushButton::clicked, this, &RangeReportWindow::btnxlsxsaveClick);
    connect(btncsvsave, &QPushButton::clicked, this, &RangeReportWindow::btncsvsaveClick);

    // Sets the first shown range without reading it; the tables stay empty until a button or
    // showRange calls load.
    const auto [from, to] = LastWeek(today);
    dtpfrom->setDate(from);
    dtpto->setDate(to);
    nameForScreenReaders();
}

void RangeReportWindow::nameForScreenReaders()
{
    // Korean calendars, as in "하루 기록": "12월", weeks from Sunday.
    for (QDateEdit *edit : {dtpfrom, dtpto}) {
        // Set here rather than in the constructor's dateEdit, which runs before the calendars are
        // given the Korean locale.
        edit->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
        edit->calendarWidget()->setLocale(edit->locale());
        edit->calendarWidget()->setFirstDayOfWeek(Qt::Sunday);
    }
    setAccessibleName(QStringLiteral("기간 보고"));
    setAccessibleDescription(QStringLiteral("여러 날의 기록을 기사별, 날짜별로 모아 봅니다"));
    const struct {
        QWidget *w;
        const char *name;
        const char *description;
    } names[] = {
        {dtpfrom, "첫날", "모아 볼 기간의 첫날"},
        {dtpto, "마지막 날", "모아 볼 기간의 마지막 날"},
        {btnlastweek, "최근 7일", "오늘까지 7일을 기간으로 고릅니다"},
        {btnshow, "보기", "고른 기간을 읽어 보여 줍니다"},
        {btnxlsxsave, "엑셀 저장", "기사별과 날짜별 두 시트로 된 엑셀 파일로 저장합니다"},
        {btncsvsave, "CSV 저장", "기사별과 날짜별 CSV 파일로 저장합니다"},
        {lblstatus, "보고 상태", "읽는 중인지, 기간의 기사 수, 저장 결과"},
        {tabs, "기사별과 날짜별", "기사별 또는 날짜별로 모은 표"},
        {tabs->findChild<QWidget *>(QStringLiteral("qt_tabwidget_stackedwidget")), "보고 표", "고른 탭의 표"},
        {tabs->findChild<QWidget *>(QStringLiteral("qt_tabwidget_tabbar")), "보고 탭", "기사별, 날짜별"},
        {grdriders, "기사별 보고", "기간 동안 기사마다 모은 기록"},
        {grddays, "날짜별 보고", "기간의 날마다 모은 기록"},
    };
    for (const auto &n : names) {
        // Skips a widget that was not found, such as a missing inner part of the tab widget.
        if (!n.w)
            continue;
        n.w->setAccessibleName(QString::fromUtf8(n.name));
        n.w->setAccessibleDescription(QString::fromUtf8(n.description));
    }
    // The tab bar tells a screen reader of its current tab.
    tabs->setTabToolTip(0, QStringLiteral("기간 동안 기사마다 모은 기록"));
    tabs->setTabToolTip(1, QStringLiteral("기간의 날마다 모은 기록"));
    // The "기간" and "~" labels were made without keeping pointers, so they are found by their text.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("기간")) {
            label->setAccessibleName(QStringLiteral("기간 제목"));
            label->setAccessibleDescription(QStringLiteral("기간"));
            label->setBuddy(dtpfrom);
        } else if (label->text() == QStringLiteral("~")) {
            label->setAccessibleName(QStringLiteral("부터"));
            label->setAccessibleDescription(QStringLiteral("첫날부터 마지막 날까지"));
        }
    }
}

// Each view gets its own NameOrderProxy over the model, sorting by ReportTableModel::SortRole so
// figures sort by value, and it starts ascending on the first column.
QTableView *RangeReportWindow::makeView(ReportTableModel &model, const char *name)
{
    auto *sorted = new NameOrderProxy(this);
    sorted->setSourceModel(&model);
    sorted->setSortRole(ReportTableModel::SortRole);
    auto *view = new QTableView(this);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(sorted);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // As in "하루 기록": a stretched last column would leave its figures far
    // from their caption.
    view->horizontalHeader()->setStretchLastSection(false);
    return view;
}

void RangeReportWindow::showRange(QDate from, QDate to)
{
    {
        // Both dates are set with signals blocked, so the order handlers do not act on a pair that
        // is only half set; load then reads the range at once.
        const QSignalBlocker a(dtpfrom);
        const QSignalBlocker b(dtpto);
        dtpfrom->setDate(from);
        dtpto->setDate(to);
    }
    load();
}

void RangeReportWindow::load()
{
    const QDate from = dtpfrom->date();
    const QDate to = dtpto->date();
    // Each load takes a new number; an answer whose number is no longer m_request is dropped.
    const quint64 request = ++m_request;
    btnxlsxsave->setEnabled(false);
    btncsvsave->setEnabled(false);
    lblstatus->setText(QStringLiteral("읽는 중…"));
    const qint64 now = m_ctx.clock.epochMs();
    const QPointer<RangeReportWindow> self(this);
    m_ctx.history.offThread([self, request, from, to, now, folder = m_ctx.programFolder,
                             rules = m_ctx.rules]() -> std::function<void()> {
        // Held in a shared_ptr so the returned std::function, which must be copyable, can carry
        // the report.
        auto report = std::make_shared<RangeReport>(ReadRange(folder, from, to, rules, now));
        return [self, request, report] {
            // The window is gone, or a newer load has started since this one.
            if (!self || request != self->m_request)
                return;
            self->m_report = std::move(*report);
            // RangeTables gives the riders' table first and the days' table second, matching the
            // tab order set up in the constructor.
            std::vector<ReportTable> tables = RangeTables(self->m_report);
            self->m_riders.setTable(std::move(tables[0]));
            self->m_days.setTable(std::move(tables[1]));
            // Counts the days that were read and those that could not be read; a day in any other
            // state counts in neither.
            int read = 0;
            int unreadable = 0;
            for (const RangeDay &d : self->m_report.days) {
                read += d.state == RangeDay::Read;
                unreadable += d.state == RangeDay::Unreadable;
            }
            const int riders = int(self->m_report.riders.size());
            // For example, "기사 3명, 기록 있는 날 5일", followed by " (읽을 수 없는 날 1일)" when one day could
            // not be read.
            QString status = riders > 0 ? QStringLiteral("기사 %1명, 기록 있는 날 %2일").arg(riders).arg(read)
                                        : QStringLiteral("이 기간의 기록이 없습니다.");
            if (unreadable > 0)
                status += QStringLiteral(" (읽을 수 없는 날 %1일)").arg(unreadable);
            self->lblstatus->setText(status);
            self->btnxlsxsave->setEnabled(riders > 0);
            self->btncsvsave->setEnabled(riders > 0);
            emit self->rangeShown();
        };
    });
}

// The name comes from m_report's range, the one last shown, not from the pickers, which may have
// been changed since.
QString RangeReportWindow::suggested(const QString &suffix) const
{
    return QDir::home().filePath(
        QStringLiteral("기간보고-%1.%2").arg(RangeName(m_report.from, m_report.to), suffix));
}

void RangeReportWindow::btnxlsxsaveClick()
{
    if (m_report.riders.empty())
        return;
    const QString path = askFileName ? askFileName(suggested(QStringLiteral("xlsx"))) : QString();
    if (path.isEmpty())
        return;
    QString error;
    // The two tables go in as the models hold them, one sheet each, riders first and days second.
    const std::optional<QByteArray> book = XlsxOf({m_riders.table(), m_days.table()}, &error);
    if (book && SaveWholeFile(path, *book, &error))
        lblstatus->setText(QStringLiteral("저장했습니다: %1").arg(path));
    else
        lblstatus->setText(QStringLiteral("저장하지 못했습니다: %1 (%2)").arg(path, error));
}

void RangeReportWindow::btncsvsaveClick()
{
    if (m_report.riders.empty())
        return;
    const QString path = askFileName ? askFileName(suggested(QStringLiteral("csv"))) : QString();
    if (path.isEmpty())
        return;
    QString error;
    // The days file goes beside the chosen one. The riders file is written first; if it fails, the
    // days file is not tried, and if the days file fails, the riders file stays written.
    const QString days = DaysCsvPath(path);
    if (SaveWholeFile(path, CsvOf(m_riders.table()), &error) &&
        SaveWholeFile(days, CsvOf(m_days.table()), &error))
        lblstatus->setText(QStringLiteral("저장했습니다: %1, %2").arg(path, QFileInfo(days).fileName()));
    else
        lblstatus->setText(QStringLiteral("저장하지 못했습니다: %1 (%2)").arg(path, error));
}

} // namespace rt
