#pragma once

#include "staff/StaffFinder.h"
#include "staff/StaffGridModel.h"

#include <QWidget>

#include <memory>

namespace Ui {
class StaffPanel;
}

namespace rt {

class MapPage;

// The staff panel: the grid of connected staff, the details of the one last
// clicked, and the count of listed staff.
class StaffPanel : public QWidget {
    Q_OBJECT
public:
    StaffPanel(MapPage &page, QWidget *parent = nullptr);
    ~StaffPanel() override;

    StaffGridModel &grid() { return m_grid; }
    StaffFinder &finder() { return *m_finder; }
    Ui::StaffPanel *ui() const { return m_ui.get(); }
    void ClearDetails();
    void SetCount(const QString &text);

    void grd_office_manClickCell(int row, int col);
    void grd_office_manDblClickCell(int row, int col);

private:
    MapPage &m_page;
    StaffGridModel m_grid;
    std::unique_ptr<Ui::StaffPanel> m_ui;
    std::unique_ptr<StaffFinder> m_finder;
};

} // namespace rt
