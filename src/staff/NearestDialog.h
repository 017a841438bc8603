#pragma once

#include "staff/NearestRiders.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTableWidget;

namespace rt {

class MapPage;

// "가까운 기사": the riders ranked by distance to the map's centre, the fresh
// ones first and the stale ones after them in grey, saying so in words. The
// first rider is selected; Enter (or a double click) centres the map on the
// selected one as a double click in the staff list does, and closes the
// list. Esc closes it.
class NearestDialog : public QDialog {
    Q_OBJECT
public:
    // riders: nullopt when the map's centre could not be read.
    NearestDialog(std::optional<std::vector<NearestRider>> riders, qint64 nowMs, MapPage &page,
                  QWidget *parent = nullptr);

    QTableWidget *list() const { return m_list; }
    QLabel *caption() const { return m_caption; }
    const std::vector<NearestRider> &riders() const { return m_riders; }
    // Centres on the rider of the list's row, chooses it and closes.
    void CentreOn(int row);
    // Told of the rider chosen in the list, with its phone.
    std::function<void(const QString &phone)> riderChosen;

private:
    MapPage &m_page;
    std::vector<NearestRider> m_riders;
    QLabel *m_caption = nullptr;
    QTableWidget *m_list = nullptr;
};

} // namespace rt
