#include "staff/StaffPanel.h"

#include "staff/CentreOnStaffRow.h"
#include "ui_staffpanel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>

namespace rt {

StaffCellDelegate::StaffCellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void StaffCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A rider whose position has gone stale is drawn grey in every column.
    if (index.data(StaffGridModel::StaleRole).toBool())
        option->palette.setBrush(QPalette::Text, m_stale);
}

QFont StaffCellFont()
{
    QFont font(QStringLiteral("GulimChe"));
    font.setFamilies({QStringLiteral("굴림체"), QStringLiteral("GulimChe"),
                      QStringLiteral("NanumGothicCoding"), QStringLiteral("monospace")});
    font.setPixelSize(13);
    return font;
}

StaffPanel::StaffPanel(StaffGridModel &grid, MapPage &page, QWidget *parent)
    : QWidget(parent), m_grid(grid), m_page(page), m_ui(std::make_unique<Ui::StaffPanel>())
{
    m_ui->setupUi(this);
    QFont caption = m_ui->pnlmancaption->font();
    caption.setPixelSize(13);
    m_ui->pnlmancaption->setFont(caption);
    QTableView *view = m_ui->grd_office_man;
    // Cells in the grid's font, the captions in its bold.
    view->setFont(StaffCellFont());
    QFont captions = StaffCellFont();
    captions.setBold(true);
    view->horizontalHeader()->setFont(captions);
    view->setItemDelegate(new StaffCellDelegate(view));
    m_finder = std::make_unique<StaffFinder>(*view, *m_ui->txtmansearch, m_grid, [this](int row) {
        grd_office_manDblClickCell(row, 1);
        if (row >= 1 && row < m_grid.RowCount())
            choose(m_grid.Cells(2, row));
    });
    // The captions are the grid's own row 0, shown as a header that stays in
    // view; a click on it is handled like a click on row 0.
    view->horizontalHeader()->setFixedHeight(20);
    view->horizontalHeader()->setHighlightSections(false);
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { grd_office_manClickCell(0, col); });
    connect(view->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int col) { grd_office_manDblClickCell(0, col); });
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(20);
    view->horizontalHeader()->setMinimumSectionSize(0);
    const int widths[] = {15, 70, 115, 0, 0, 0, 0};
    for (int col = 0; col < StaffGridModel::ColCount; ++col) {
        if (widths[col])
            view->setColumnWidth(col, widths[col]);
        else
            view->setColumnHidden(col, true);
    }
    // The worked-out columns follow the phone on screen; by index they stay
    // after the grid's own columns, whose indexes others rely on. They are
    // as wide as their longest texts in the list's font.
    const QFontMetrics cells(StaffCellFont());
    const QFontMetrics bold(captions);
    const auto fit = [&](std::initializer_list<const char16_t *> texts, const char16_t *title) {
        int width = bold.horizontalAdvance(QString::fromUtf16(title));
        for (const char16_t *t : texts)
            width = std::max(width, cells.horizontalAdvance(QString::fromUtf16(t)));
        return width + 12;
    };
    view->setColumnWidth(StaffGridModel::AgeCol, 48);
    view->setColumnWidth(StaffGridModel::DistCol, fit({u"999m", u"9.9km", u"99km"}, u"거리"));
    view->setColumnWidth(StaffGridModel::ZoneCol,
                         fit({u"대기 59분·지연", u"출발 59분", u"대기 23시간"}, u"상태"));
    QHeaderView *header = view->horizontalHeader();
    for (int col : {StaffGridModel::AgeCol, StaffGridModel::DistCol, StaffGridModel::ZoneCol})
        header->moveSection(header->visualIndex(col), 3 + col - StaffGridModel::AgeCol);
    // A click on a caption sorts by that column: the distance and the age by
    // their numbers. Until the first click the list keeps the grid's order.
    m_finder->filter().setSortRole(StaffGridModel::SortRole);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    connect(view, &QTableView::clicked, this,
            [this](const QModelIndex &i) { grd_office_manClickCell(m_finder->GridRow(i), i.column()); });
    connect(view, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { grd_office_manDblClickCell(m_finder->GridRow(i), i.column()); });
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_ui->txtmansearch->setFocus(Qt::ShortcutFocusReason);
        m_ui->txtmansearch->selectAll();
    });
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    m_ui->txtmansearch->installEventFilter(this);
    m_ui->txtmanname->setAttribute(Qt::WA_InputMethodEnabled, true);
    // The details are the tracking server's texts: shown as they are, never
    // as markup.
    for (QLabel *label : {m_ui->pnlmanno, m_ui->pnlmantime, m_ui->pnlmancount, m_ui->pnlmanruns})
        label->setTextFormat(Qt::PlainText);
}

StaffPanel::~StaffPanel() = default;

void StaffPanel::ClearDetails()
{
    m_ui->txtmanname->clear();
    m_ui->pnlmanno->clear();
    m_ui->pnlmantime->clear();
    m_ui->pnlmanruns->clear();
}

void StaffPanel::SetCount(const QString &text) { m_ui->pnlmancount->setText(text); }

int StaffPanel::ListWidth() const
{
    const QTableView *view = m_ui->grd_office_man;
    int width = 2 * view->frameWidth() +
                view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    for (int col = 0; col < m_grid.columnCount(); ++col)
        if (!view->isColumnHidden(col))
            width += view->columnWidth(col);
    return width;
}

void StaffPanel::SetStaleColour(const QColor &colour)
{
    if (auto *cells = qobject_cast<StaffCellDelegate *>(m_ui->grd_office_man->itemDelegate()))
        cells->setStaleColour(colour);
    m_ui->grd_office_man->viewport()->update();
}

void StaffPanel::grd_office_manClickCell(int row, int)
{
    // A row gone since the click leaves the details as they are.
    const StaffGridModel::Row *cells = m_grid.RowAt(row);
    if (!cells)
        return;
    const StaffGridModel::Row clicked = *cells;
    showDetails(clicked, row);
    // Row 0 is the captions' row.
    if (row >= 1)
        choose(clicked[2]);
}

void StaffPanel::showDetails(const StaffGridModel::Row &cells, int row)
{
    m_ui->pnlmanno->setText(cells[2]);
    m_ui->txtmanname->setText(cells[1]);
    m_ui->pnlmantime->setText(cells[5]);
    m_ui->pnlmanruns->setText(RunsText(m_grid.RunsToday(row)));
}

void StaffPanel::ShowChosen(const QString &phone)
{
    QItemSelectionModel *selection = m_ui->grd_office_man->selectionModel();
    if (phone.isEmpty()) {
        selection->clearSelection();
        ClearDetails();
        return;
    }
    for (int row = m_grid.FixedRows(); row < m_grid.RowCount(); ++row) {
        const StaffGridModel::Row &cells = *m_grid.RowAt(row);
        if (cells[2].trimmed() != phone)
            continue;
        // The list shows the grid through its search and sort; a row the
        // search hides keeps no selection, the details still show it.
        if (!m_finder->SelectPhone(cells[2]))
            selection->clearSelection();
        showDetails(cells, row);
        return;
    }
    selection->clearSelection();
    m_ui->pnlmanno->setText(phone);
    m_ui->txtmanname->clear();
    m_ui->pnlmantime->setText(NotListedText());
    m_ui->pnlmanruns->clear();
}

void StaffPanel::choose(const QString &phone)
{
    const QString p = phone.trimmed();
    if (riderChosen && !p.isEmpty())
        riderChosen(p);
}

bool StaffPanel::eventFilter(QObject *watched, QEvent *event)
{
    QTableView *view = m_ui->grd_office_man;
    if (riderChosen) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            (watched == view || watched == m_ui->txtmansearch)) {
            riderChosen(QString()); // the search field clears itself as well
        } else if (event->type() == QEvent::MouseButtonPress && watched == view->viewport() &&
                   !view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid()) {
            riderChosen(QString());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StaffPanel::grd_office_manDblClickCell(int row, int) { CentreOnStaffRow(m_grid, m_page, row); }

} // namespace rt
