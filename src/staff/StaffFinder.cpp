/*
 * Ties the staff list view to a search field. The view reads the grid through a filter model, the
 * field's text sets the filter's query, and the field's keys move, pick or clear the selection.
 * Around each filter reset and each query change it saves the selected rider and the top rider by
 * phone, then puts them back, falling back to the old top row index. Rows it hands out are mapped
 * back through the filter to grid rows.
 */
#include "staff/StaffFinder.h"

#include "staff/StaffGridModel.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

namespace rt {

StaffFinder::StaffFinder(QTableView &view, QLineEdit &field, StaffGridModel &grid,
                         std::function<void(int gridRow)> centre, QObject *parent)
    : QObject(parent), m_view(view), m_field(field), m_grid(grid), m_centre(std::move(centre))
{
    m_filter.setSourceModel(&m_grid);
    // A pasted page of text is cut where the search stops reading anyway.
    m_field.setMaxLength(int(StaffQuery::MaxChars));
    m_view.setModel(&m_filter);
    // Rows stay put while the list scrolls: one row a step, so the place
    // kept across a rebuild is a row, not a pixel offset.
    m_view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Resets of the filter, such as a grid rebuild passed through it, save the place before and
    // restore it after.
    connect(&m_filter, &QAbstractItemModel::modelAboutToBeReset, this, &StaffFinder::rememberPlace);
    connect(&m_filter, &QAbstractItemModel::modelReset, this, &StaffFinder::restorePlace);
    connect(&m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The place is saved while the old rows are still shown, before the query replaces them.
        rememberPlace();
        m_filter.SetQuery(text);
        restorePlace();
    });
    m_field.installEventFilter(this);
}

int StaffFinder::GridRow(const QModelIndex &viewIndex) const
{
    if (!viewIndex.isValid())
        return -1;
    return m_filter.mapToSource(viewIndex).row();
}

int StaffFinder::SelectedGridRow() const
{
    const QModelIndexList rows = m_view.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : GridRow(rows.first());
}

QString StaffFinder::phoneAt(int viewRow) const
{
    const int row = GridRow(m_filter.index(viewRow, 0));
    // Column 2 of the grid holds the phone; a row the filter does not show gives an empty phone.
    return row < 0 ? QString() : m_grid.Cells(2, row);
}

int StaffFinder::viewRowOfPhone(const QString &phone) const
{
    if (phone.isEmpty())
        return -1;
    // A linear scan over the shown rows, so the first shown row with the phone wins.
    for (int r = 0; r < m_filter.rowCount(); ++r)
        if (phoneAt(r) == phone)
            return r;
    return -1;
}

void StaffFinder::selectViewRow(int viewRow)
{
    // Column 1, the name, becomes the current index rather than the blank first column.
    const QModelIndex index = m_filter.index(viewRow, 1);
    if (!index.isValid())
        return;
    m_view.selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool StaffFinder::SelectPhone(const QString &phone)
{
    const int row = viewRowOfPhone(phone);
    if (row < 0)
        return false;
    selectViewRow(row);
    return true;
}

void StaffFinder::rememberPlace()
{
    const QModelIndexList selected = m_view.selectionModel()->selectedRows();
    m_selectedPhone = selected.isEmpty() ? QString() : phoneAt(selected.first().row());
    // rowAt(0) is -1 on an empty view, so the top is then taken as row 0.
    m_topRow = std::max(0, m_view.rowAt(0));
    m_topPhone = phoneAt(m_topRow);
}

void StaffFinder::restorePlace()
{
    // The scroll range follows the new row count only at the view's next
    // layout; it is brought up to date first, so that the place fits.
    QMetaObject::invokeMethod(&m_view, "updateGeometries");
    if (!m_selectedPhone.isEmpty())
        SelectPhone(m_selectedPhone);
    int top = viewRowOfPhone(m_topPhone);
    // When the top rider is gone, the old top index is kept but clamped to the last row; an empty
    // list gives -1 and no scroll.
    if (top < 0)
        top = std::min(m_topRow, m_filter.rowCount() - 1);
    if (top >= 0)
        m_view.verticalScrollBar()->setValue(top);
}

void StaffFinder::Enter()
{
    int row = SelectedGridRow();
    // With nothing selected, Enter takes the first shown row, but only when it holds a phone, and
    // selects it.
    if (row < 0) {
        const int first = GridRow(m_filter.index(0, 0));
        if (first < 0 || m_grid.Cells(2, first).isEmpty())
            return;
        row = first;
        selectViewRow(0);
    }
    if (m_centre)
        m_centre(row);
}

void StaffFinder::MoveSelection(int step)
{
    const int count = m_filter.rowCount();
    if (count == 0)
        return;
    const QModelIndexList selected = m_view.selectionModel()->selectedRows();
    // With nothing selected, Down starts from before the first row and Up from past the last, so
    // they land on row 0 and the last row: with 5 rows, Up selects row 4.
    const int from = selected.isEmpty() ? (step > 0 ? -1 : count) : selected.first().row();
    const int to = std::clamp(from + step, 0, count - 1);
    selectViewRow(to);
    m_view.scrollTo(m_filter.index(to, 1));
}

void StaffFinder::Clear() { m_field.clear(); }

bool StaffFinder::eventFilter(QObject *watched, QEvent *event)
{
    // Only the field's key presses are taken; the handled keys are consumed so the line edit does
    // not also act on them.
    if (watched == &m_field && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Enter(); return true;
        case Qt::Key_Up: MoveSelection(-1); return true;
        case Qt::Key_Down: MoveSelection(1); return true;
        case Qt::Key_Escape: Clear(); return true;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace rt
