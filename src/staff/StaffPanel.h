#pragma once

#include "staff/StaffFinder.h"
#include "staff/StaffGridModel.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class StaffPanel;
}

namespace rt {

class MapPage;

// The look of the staff grid's cells: the view's font, grey text for a rider
// whose position has gone stale.
class StaffCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit StaffCellDelegate(QObject *parent = nullptr);
    // Public, so that the look can be checked without painting.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    // The grey of a stale row, which the screen look chooses.
    void setStaleColour(const QColor &colour) { m_stale = colour; }

private:
    QColor m_stale = QColor(Qt::gray);
};

// The grid's data font: "굴림체" at 13 pixels, with fallbacks for desktops
// without it. The captions use it in bold.
QFont StaffCellFont();

// The staff panel: the grid of connected staff, the details of the one last
// clicked, and the count of listed staff. The grid's cells are the
// monitor's, which outlive the panel.
class StaffPanel : public QWidget {
    Q_OBJECT
public:
    StaffPanel(StaffGridModel &grid, MapPage &page, QWidget *parent = nullptr);
    ~StaffPanel() override;

    StaffGridModel &grid() { return m_grid; }
    StaffFinder &finder() { return *m_finder; }
    Ui::StaffPanel *ui() const { return m_ui.get(); }
    void ClearDetails();
    void SetCount(const QString &text);
    // The width at which every shown column of the list reads whole, with
    // room for the vertical scroll bar: the panel's width at start.
    int ListWidth() const;
    void SetStaleColour(const QColor &colour);

    void grd_office_manClickCell(int row, int col);
    void grd_office_manDblClickCell(int row, int col);

    // Told of the rider the user chose (a click, Enter in the search), with
    // the trimmed phone, and of the choice given up (Escape, a click below
    // the rows) with an empty one.
    std::function<void(const QString &phone)> riderChosen;
    // Shows the monitor's chosen rider (trimmed phone; empty: none): its row
    // selected and its details, or, for a rider the list does not show, its
    // phone with NotListedText in place of the time.
    void ShowChosen(const QString &phone);
    static QString NotListedText() { return QStringLiteral("목록에 없음"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(const QString &phone);
    void showDetails(const StaffGridModel::Row &cells, int row);

    StaffGridModel &m_grid;
    MapPage &m_page;
    std::unique_ptr<Ui::StaffPanel> m_ui;
    std::unique_ptr<StaffFinder> m_finder;
};

} // namespace rt
