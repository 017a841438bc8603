#pragma once

#include "staff/StaffSearch.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QLineEdit;
class QTableView;

namespace rt {

class StaffGridModel;

// The staff list as the user works it: the search field that filters the
// listed riders, the keys that go with it, and a list that keeps its place
// (the selected rider, found by phone, and the rider at the top) when the
// grid is rebuilt.
//
// The view shows a filter over the grid; every row handed out here is a row
// of the grid itself, as the click handlers and the map commands count them.
class StaffFinder : public QObject {
    Q_OBJECT
public:
    // centre: what a double click on a grid row does.
    StaffFinder(QTableView &view, QLineEdit &field, StaffGridModel &grid,
                std::function<void(int gridRow)> centre, QObject *parent = nullptr);

    StaffFilterModel &filter() { return m_filter; }
    // The grid row behind a row of the view, -1 for none.
    int GridRow(const QModelIndex &viewIndex) const;
    // The selected rider's grid row, -1 when none is selected.
    int SelectedGridRow() const;
    // Selects the rider with this phone when it is shown; false otherwise.
    bool SelectPhone(const QString &phone);

    // The keys of the search field.
    void Enter();
    void MoveSelection(int step);
    void Clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString phoneAt(int viewRow) const;
    int viewRowOfPhone(const QString &phone) const;
    void rememberPlace();
    void restorePlace();
    void selectViewRow(int viewRow);

    QTableView &m_view;
    QLineEdit &m_field;
    StaffGridModel &m_grid;
    StaffFilterModel m_filter;
    std::function<void(int)> m_centre;
    QString m_selectedPhone;
    QString m_topPhone;
    int m_topRow = 0;
};

} // namespace rt
