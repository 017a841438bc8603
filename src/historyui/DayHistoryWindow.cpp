/*
 * Runs the "하루 기록" window. A change of the picker's date calls load, which reads and sums the day
 * on the history's thread and then, in the returned function, fills the rider model, redraws the
 * chart and enables the save buttons. m_request numbers each read so that only the latest answer
 * is shown, and m_summary and m_shownDay keep what the save buttons write. A one-minute timer
 * reads today again while the window is visible, keeping the chosen rider and the scroll position.
 * The "기간 보고" window is a child made on first use.
 */
#include "historyui/DayHistoryWindow.h"

#include "history/CsvWriter.h"
#include "history/DayExport.h"
#include "history/DayReader.h"
#include "history/History.h"
#include "history/KeptSummary.h"
#include "history/ReportTable.h"
#include "historyui/RangeReportWindow.h"
#include "util/Clock.h"
#include "util/NameOrder.h"
#include "util/RegularFiles.h"

#include <QAreaSeries>
#include <QCalendarWidget>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace rt {

// Tries steps 1, 2, 5, 10, 20, 50 and so on, takes the first whose five steps reach most, then
// rounds most up to a multiple of that step. With most 37, steps 1, 2 and 5 fail (5 × 5 = 25), 10
// passes (50), and the result is top 40 with step 10. A most of 0 or less is taken as 1, giving
// top 1 with step 1.
std::pair<int, int> RoundAxis(int most)
{
    // About five steps of 1, 2 or 5 times a power of ten.
    most = std::max(1, most);
    int step = 1;
    for (int power = 1;; power *= 10) {
        for (int f : {1, 2, 5}) {
            step = f * power;
            if (most <= step * 5)
                return {(most + step - 1) / step * step, step};
        }
    }
}

void DayHistoryWindow::nameForScreenReaders()
{
    setAccessibleName(QStringLiteral("하루 기록"));
    setAccessibleDescription(QStringLiteral("고른 날의 분당 접속 기사 수와 기사별 기록. Esc: 닫기"));
    // One table of widget, accessible name and description, so that every widget is named by the
    // single loop below.
    const struct {
        QWidget *w;
        const char *name;
        const char *description;
    } names[] = {
        {dtpday, "날짜", "기록을 볼 날짜"},
        {btncsvsave, "CSV 저장", "이 날의 기사별 기록을 CSV 파일로 저장합니다"},
        {btnxlsxsave, "엑셀 저장", "이 날의 기사별 기록을 엑셀 파일(.xlsx)로 저장합니다"},
        {btnrange, "기간 보고", "여러 날을 기사별, 날짜별로 모아 보는 창을 엽니다"},
        {btnreplay, "재생", "이 날을 지도에서 재생합니다. 선택한 기사만, 선택이 없으면 전체"},
        {lblstatus, "기록 상태", "읽는 중인지, 기사 수, 저장 결과"},
        {chartday, "분당 접속 기사 수", "하루 동안 분마다 접속한 기사 수와 연결 끊김, 수신지연 구간"},
        {grdday, "기사별 기록", "기사마다 첫 접속, 마지막 접속, 접속 시간, 거리, 정지, 가장 긴 무수신"},
    };
    for (const auto &n : names) {
        n.w->setAccessibleName(QString::fromUtf8(n.name));
        n.w->setAccessibleDescription(QString::fromUtf8(n.description));
    }
    for (QSplitter *split : findChildren<QSplitter *>()) {
        split->setAccessibleName(QStringLiteral("그래프와 기사별 기록"));
        split->setAccessibleDescription(QStringLiteral("위는 분당 접속 기사 수, 아래는 기사별 기록"));
        // Handles start at index 1 because QSplitter never shows the handle at index 0.
        for (int i = 1; i < split->count(); ++i) {
            split->handle(i)->setAccessibleName(QStringLiteral("경계 조절"));
            split->handle(i)->setAccessibleDescription(QStringLiteral("그래프의 높이를 바꿉니다"));
        }
    }
    // The "날짜" label was made without keeping a pointer, so it is found by its text; setBuddy ties
    // it to the date picker.
    for (QLabel *label : findChildren<QLabel *>())
        if (label->text() == QStringLiteral("날짜")) {
            label->setAccessibleName(QStringLiteral("날짜 제목"));
            label->setAccessibleDescription(QStringLiteral("날짜"));
            label->setBuddy(dtpday);
        }
}

DayHistoryWindow::DayHistoryWindow(Context ctx, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(std::move(ctx))
{
    setObjectName(QStringLiteral("DayHistoryWindow"));
    setWindowTitle(QStringLiteral("하루 기록"));
    resize(1000, 700);

    dtpday = new QDateEdit(this);
    dtpday->setObjectName(QStringLiteral("dtpday"));
    dtpday->setCalendarPopup(true);
    dtpday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The calendar as a Korean desk calendar: "12월", weeks from Sunday.
    dtpday->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    dtpday->calendarWidget()->setLocale(dtpday->locale());
    dtpday->calendarWidget()->setFirstDayOfWeek(Qt::Sunday);
    btncsvsave = new QPushButton(QStringLiteral("CSV 저장"), this);
    btncsvsave->setObjectName(QStringLiteral("btncsvsave"));
    // Both save buttons stay off until a load finds at least one rider.
    btncsvsave->setEnabled(false);
    btncsvsave->setToolTip(QStringLiteral("이 날의 기사별 기록을 CSV 파일로 저장합니다"));
    btnxlsxsave = new QPushButton(QStringLiteral("엑셀 저장"), this);
    btnxlsxsave->setObjectName(QStringLiteral("btnxlsxsave"));
    btnxlsxsave->setToolTip(
        QStringLiteral("전화번호는 글자로, 시간은 시간으로 여는 엑셀 파일(.xlsx)로 저장합니다"));
    btnxlsxsave->setEnabled(false);
    btnrange = new QPushButton(QStringLiteral("기간 보고"), this);
    btnrange->setObjectName(QStringLiteral("btnrange"));
    btnrange->setToolTip(QStringLiteral("여러 날(한 주, 한 달)을 기사별·날짜별로 모아 봅니다"));
    btnreplay = new QPushButton(QStringLiteral("재생"), this);
    btnreplay->setObjectName(QStringLiteral("btnreplay"));
    btnreplay->setToolTip(QStringLiteral("이 날을 지도에서 재생합니다 (선택한 기사만, 선택이 없으면 전체)"));
    lblstatus = new QLabel(this);
    lblstatus->setObjectName(QStringLiteral("lblstatus"));
    lblstatus->setTextFormat(Qt::PlainText);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("날짜"), this));
    top->addWidget(dtpday);
    top->addWidget(lblstatus, 1);
    top->addWidget(btnreplay);
    top->addWidget(btncsvsave);
    top->addWidget(btnxlsxsave);
    top->addWidget(btnrange);

    chartday = new QChartView(this);
    chartday->setObjectName(QStringLiteral("chartday"));
    chartday->setRenderHint(QPainter::Antialiasing);
    chartday->setMinimumHeight(220);

    // The proxy sorts on DaySummaryModel's SortRole, so the columns compare by value; the table
    // starts sorted by name.
    m_sorted = new NameOrderProxy(this);
    m_sorted->setSourceModel(&m_model);
    m_sorted->setSortRole(DaySummaryModel::SortRole);
    grdday = new QTableView(this);
    grdday->setObjectName(QStringLiteral("grdday"));
    grdday->setModel(m_sorted);
    grdday->setSortingEnabled(true);
    grdday->sortByColumn(DaySummaryModel::Name, Qt::AscendingOrder);
    grdday->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdday->setSelectionMode(QAbstractItemView::SingleSelection);
    grdday->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdday->verticalHeader()->hide();
    grdday->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column as wide as its contents: a stretched last one would
    // leave its figures far from their caption.
    grdday->horizontalHeader()->setStretchLastSection(false);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(chartday);
    split->addWidget(grdday);
    split->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    // The suggested name's .xlsx ending picks the dialog's title and filter, so one function
    // serves both save buttons.
    askFileName = [this](const QString &suggested) {
        if (suggested.endsWith(QStringLiteral(".xlsx")))
            return QFileDialog::getSaveFileName(this, QStringLiteral("엑셀 저장"), suggested,
                                                QStringLiteral("엑셀 (*.xlsx)"));
        return QFileDialog::getSaveFileName(this, QStringLiteral("CSV 저장"), suggested,
                                            QStringLiteral("CSV (*.csv)"));
    };

    // Every date change, whether from the user or from showDay, reads that day.
    connect(dtpday, &QDateEdit::dateChanged, this, [this](QDate) { load(); });
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // The timer runs for the window's whole life; FollowTimerTimer decides on each tick whether a
    // new read is needed.
    auto *follow = new QTimer(this);
    follow->setInterval(60'000);
    connect(follow, &QTimer::timeout, this, &DayHistoryWindow::FollowTimerTimer);
    follow->start();
    nameForScreenReaders();
    connect(btncsvsave, &QPushButton::clicked, this, &DayHistoryWindow::btncsvsaveClick);
    connect(btnxlsxsave, &QPushButton::clicked, this, &DayHistoryWindow::btnxlsxsaveClick);
    connect(btnrange, &QPushButton::clicked, this, [this] {
        RangeReportWindow &w = rangeWindow();
        w.show();
        w.raise();
        w.activateWindow();
    });
    connect(btnreplay, &QPushButton::clicked, this, [this] { emit replayAsked(day(), chosenPhone()); });
    // The clicked index belongs to the sorted proxy, so it is mapped back to the model's row
    // before that row's phone is read.
    connect(grdday, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const QModelIndex row = m_sorted->mapToSource(index);
        if (row.isValid())
            emit riderChosen(m_model.rows()[size_t(row.row())].phone);
    });

    // With the picker's signals blocked, setting today's date does not start a read here; nothing
    // is read until showDay, a date change or a timer tick that finds the window visible.
    const QSignalBlocker quiet(dtpday);
    dtpday->setDate(m_ctx.clock.now().date());
}

DayHistoryWindow::~DayHistoryWindow() = default;

QDate DayHistoryWindow::day() const { return dtpday->date(); }

void DayHistoryWindow::showDay(QDate day)
{
    // Setting the date it already holds emits no dateChanged, so this case has to call load
    // itself.
    if (dtpday->date() == day)
        load();
    else
        dtpday->setDate(day); // loads
}

void DayHistoryWindow::FollowTimerTimer()
{
    // Only today's figures grow during the day, so past days and a hidden window are not read
    // again.
    if (isVisible() && day() == m_ctx.clock.now().date())
        load();
}

QString DayHistoryWindow::chosenPhone() const
{
    const QModelIndexList selected = grdday->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return {};
    // With single selection the first selected row is the only one; it is mapped from the proxy to
    // the model before its phone is read.
    const QModelIndex row = m_sorted->mapToSource(selected.first());
    return row.isValid() ? m_model.rows()[size_t(row.row())].phone : QString();
}

// Finds the first model row with this phone, maps it to its place in the sorted view and selects
// it; an empty phone, or one no longer among the rows, selects nothing.
void DayHistoryWindow::choosePhone(const QString &phone)
{
    if (phone.isEmpty())
        return;
    const std::vector<RiderSummary> &rows = m_model.rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].phone == phone) {
            const QModelIndex shown = m_sorted->mapFromSource(m_model.index(int(i), 0));
            if (shown.isValid())
                grdday->selectRow(shown.row());
            return;
        }
    }
}

void DayHistoryWindow::load()
{
    const QDate day = dtpday->date();
    // Each load takes a new number, and its answer is checked against m_request, so an older,
    // slower read that finishes after a newer one is dropped.
    const quint64 request = ++m_request;
    // The save buttons stay off until this read's answer is shown, even though m_summary still
    // holds the previous day until then.
    btncsvsave->setEnabled(false);
    btnxlsxsave->setEnabled(false);
    lblstatus->setText(QStringLiteral("읽는 중…"));
    // A finished day's figures come from what its file keeps.
    const qint64 end = m_ctx.clock.epochMs();
    // The QPointer lets the answer find out whether the window was destroyed while the day was
    // being read.
    const QPointer<DayHistoryWindow> self(this);
    // The worker part copies the folder and the rules instead of reaching into m_ctx and touches
    // no widget; it returns the function that shows the result.
    m_ctx.history.offThread([self, request, day, end, folder = m_ctx.programFolder,
                             rules = m_ctx.rules]() -> std::function<void()> {
        // Held in shared_ptrs so that the returned std::function, which must be copyable, can
        // carry the results.
        auto error = std::make_shared<QString>();
        auto summary = std::make_shared<std::optional<DaySummary>>(
            DaySummaryOf(folder, day, rules, end, error.get()));
        return [self, request, day, summary, error] {
            // The window is gone, or a newer read has been asked for since this one started.
            if (!self || request != self->m_request)
                return;
            if (*summary) {
                self->m_summary = std::move(**summary);
            } else {
                // A failed read is shown in the same way as a day with no records.
                self->m_summary = DaySummary();
            }
            // The minute's reading of the day shown keeps the operator's place:
            // the chosen rider (the rows come anew) and how far the table was
            // scrolled.
            const bool again = self->m_shownDay == day;
            // The chosen phone and the scroll position must be taken before setRows replaces the
            // rows, because the reset loses both.
            const QString chosen = again ? self->chosenPhone() : QString();
            const int scrolled = self->grdday->verticalScrollBar()->value();
            self->m_shownDay = day;
            self->m_model.setRows(self->m_summary.rows);
            if (again) {
                self->choosePhone(chosen);
                self->grdday->verticalScrollBar()->setValue(scrolled);
            }
            // The chart is redrawn on every answer, including the minute's re-read of today.
            self->drawChart(self->m_summary.chart, day);
            const int riders = int(self->m_summary.rows.size());
            self->lblstatus->setText(riders > 0 ? QStringLiteral("기사 %1명").arg(riders)
                                                : QStringLiteral("이 날의 기록이 없습니다."));
            self->btncsvsave->setEnabled(riders > 0);
            self->btnxlsxsave->setEnabled(riders > 0);
            emit self->dayShown();
        };
    });
}

// Builds a new chart on each call and swaps it into the view. The x axis is in ms since the epoch,
// so the points, the bands and the axis range share one scale.
void DayHistoryWindow::drawChart(const DayChart &chart, QDate day)
{
    auto *c = new QChart;
    c->setTitle(QStringLiteral("분당 접속 기사 수"));
    const qint64 start = dayStartMs(day);
    int most = 1;
    auto *online = new QLineSeries;
    online->setName(QStringLiteral("접속 기사"));
    // Its own colour: the theme's next one would change as bands come.
    online->setColor(QColor(0x1a, 0x5f, 0xb4));
    // The minutes still to come are not riders gone.
    const qint64 nowMs = m_ctx.clock.epochMs();
    // For today, only the minutes up to now are drawn. At 09:30:00, nowMs − start is 570 minutes,
    // so the line has 571 points, minutes 0 to 570. A day before today gets all DayChart::Minutes,
    // and a day after today is clamped to 0 points.
    const int minutes = nowMs < start + qint64(DayChart::Minutes) * 60'000
                            ? int(std::clamp<qint64>((nowMs - start) / 60'000 + 1, 0, DayChart::Minutes))
                            : DayChart::Minutes;
    for (int m = 0; m < minutes; ++m) {
        online->append(double(start + qint64(m) * 60'000), chart.online[size_t(m)]);
        most = std::max(most, chart.online[size_t(m)]);
    }
    // The hours that hold something, whole: a day still going, or a shop
    // open from 10 to 22, is not drawn as a thin line in an empty day.
    int first = DayChart::Minutes;
    int last = -1;
    // Finds the first and last minutes with any rider online; the spells may widen that span
    // below.
    for (int m = 0; m < DayChart::Minutes; ++m) {
        if (chart.online[size_t(m)] > 0) {
            first = std::min(first, m);
            last = m;
        }
    }
    for (const DayChart::Spell &spell : chart.spells) {
        first = std::min(first, int((spell.startMs - start) / 60'000));
        last = std::max(last, int((spell.endMs - start) / 60'000));
    }
    qint64 from = start;
    qint64 to = dayStartMs(day.addDays(1));
    // last stays −1 only when there are no riders and no spells; the whole day is then shown.
    if (last >= 0) {
        // Riders from 10:05 (minute 605) to 21:40 (minute 1300) give 10:00 to 22:00: 605 / 60 = 10
        // and 1300 / 60 + 1 = 22. The min and max keep a spell that reaches outside the day within
        // it.
        from = start + qint64(std::max(0, first) / 60) * 3'600'000;
        to = std::min(to, start + qint64(std::min(last, DayChart::Minutes - 1) / 60 + 1) * 3'600'000);
    }
    auto *x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("HH:mm"));
    // One tick per quarter hour, at most 13. A span of 2 hours gets 9 ticks, 15 minutes apart; 12
    // hours or more gets 13, so 24 hours is marked every 2 hours.
    x->setTickCount(int(std::min<qint64>(13, (to - from) / 3'600'000 * 4 + 1)));
    x->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    auto *y = new QValueAxis;
    // most + 1 leaves room above the highest count. With most 9, RoundAxis(10) gives top 10 and
    // step 2, so there are 6 ticks: 0, 2, … 10.
    const auto [top, step] = RoundAxis(most + 1);
    y->setRange(0, top);
    y->setTickCount(top / step + 1);
    y->setLabelFormat(QStringLiteral("%d"));
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);

    // Bands first, so that the line is drawn over them.
    bool lostNamed = false;
    bool silentNamed = false;
    // Each spell is the area between 0 and the axis top over its start and end times, so top must
    // be known before the bands are built.
    for (const DayChart::Spell &spell : chart.spells) {
        auto *upper = new QLineSeries;
        auto *lower = new QLineSeries;
        upper->append(double(spell.startMs), top);
        upper->append(double(spell.endMs), top);
        lower->append(double(spell.startMs), 0);
        lower->append(double(spell.endMs), 0);
        auto *band = new QAreaSeries(upper, lower);
        QColor colour = spell.lost ? QColor(220, 30, 30) : QColor(255, 176, 0);
        colour.setAlpha(90);
        band->setBrush(colour);
        band->setPen(Qt::NoPen);
        band->setName(spell.lost ? QStringLiteral("연결 끊김") : QStringLiteral("수신지연"));
        c->addSeries(band);
        band->attachAxis(x);
        band->attachAxis(y);
        // Only the first band of each kind keeps its legend entry, so a day with many spells does
        // not repeat the same name in the legend.
        bool &named = spell.lost ? lostNamed : silentNamed;
        for (QLegendMarker *marker : c->legend()->markers(band))
            marker->setVisible(!named);
        named = true;
    }
    c->addSeries(online);
    online->attachAxis(x);
    online->attachAxis(y);
    c->legend()->setAlignment(Qt::AlignBottom);
    // setChart releases the view's hold on its former chart without deleting it, so the old chart
    // is deleted once the new one is in place.
    QChart *old = chartday->chart();
    chartday->setChart(c);
    delete old;
}

void DayHistoryWindow::btncsvsaveClick()
{
    // Nothing is written for a day without riders; the button is also disabled then.
    if (m_summary.rows.empty())
        return;
    // The name uses m_shownDay, the day the rows belong to, not the picker's date, which may
    // already name a day still being read.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("하루기록-%1.csv").arg(m_shownDay.toString(u"yyyy-MM-dd")));
    // With no askFileName, or an empty answer, the save is cancelled without a message.
    const QString path = askFileName ? askFileName(suggested) : QString();
    if (path.isEmpty())
        return;
    const QByteArray csv = SummaryCsv(m_summary);
    // Success or failure, with the writer's error text, is reported in the status label.
    if (QString error; SaveWholeFile(path, csv, &error))
        lblstatus->setText(QStringLiteral("저장했습니다: %1").arg(path));
    else
        lblstatus->setText(QStringLiteral("저장하지 못했습니다: %1 (%2)").arg(path, error));
}

} // namespace rt

namespace rt {

void DayHistoryWindow::btnxlsxsaveClick()
{
    if (m_summary.rows.empty())
        return;
    const QString suggested = QDir::home().filePath(
        QStringLiteral("하루기록-%1.xlsx").arg(m_shownDay.toString(u"yyyy-MM-dd")));
    const QString path = askFileName ? askFileName(suggested) : QString();
    if (path.isEmpty())
        return;
    QString error;
    // A one-sheet workbook of SummaryTable; a failure to build the workbook or to write the file
    // ends in the same message with its error.
    const std::optional<QByteArray> book = XlsxOf({SummaryTable(m_summary, m_shownDay)}, &error);
    if (book && SaveWholeFile(path, *book, &error))
        lblstatus->setText(QStringLiteral("저장했습니다: %1").arg(path));
    else
        lblstatus->setText(QStringLiteral("저장하지 못했습니다: %1 (%2)").arg(path, error));
}

// Made once, as a child window sharing the history, folder, rules, clock and keepDays; later calls
// return the same window with whatever range it then shows.
RangeReportWindow &DayHistoryWindow::rangeWindow()
{
    if (!m_range) {
        m_range = new RangeReportWindow(
            {m_ctx.history, m_ctx.programFolder, m_ctx.rules, m_ctx.clock, m_ctx.keepDays}, this);
        // The week that ends with the day shown, or today's week.
        const QDate today = m_ctx.clock.now().date();
        const QDate to = std::min(dtpday->date(), today);
        // The week ending on the shown day, capped at today and not reaching past the kept days.
        // With keepDays 5 and today shown, from is the later of today − 6 and today − 4, giving
        // five days. A keepDays of 0 or less counts as 1, leaving only today.
        m_range->showRange(std::max(to.addDays(-6), today.addDays(-(std::max(1, m_ctx.keepDays) - 1))), to);
    }
    return *m_range;
}

} // namespace rt
