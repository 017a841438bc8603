/*
 * Shows a modal list of riders, in the order the given vector holds them, with name, phone,
 * distance and a status that marks stale positions. A nullopt list means the map centre could not
 * be read; it gets its own caption and an empty table. Activating a row by Enter or double click
 * closes the dialog, moves the map to that rider's coordinates and reports the rider's phone
 * through riderChosen.
 */
#include "staff/NearestDialog.h"

#include "riders/RiderBoard.h"
#include "riders/ShopZone.h"
#include "staff/CentreOnStaffRow.h"
#include "staff/StaffPanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rt {

NearestDialog::NearestDialog(std::optional<std::vector<NearestRider>> riders, qint64 nowMs, MapPage &page,
                             QWidget *parent)
    : QDialog(parent), m_page(page), m_riders(riders ? std::move(*riders) : std::vector<NearestRider>{})
{
    setObjectName(QStringLiteral("NearestDialog"));
    setWindowTitle(QStringLiteral("가까운 기사"));
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setTextFormat(Qt::PlainText);
    // One caption for each case: no map centre, no riders with a known position, or the list
    // itself.
    if (!riders)
        m_caption->setText(QStringLiteral("지도 중심을 읽지 못했습니다."));
    else if (m_riders.empty())
        m_caption->setText(QStringLiteral("위치를 아는 기사가 없습니다."));
    else
        m_caption->setText(QStringLiteral("지도 중심에서 가까운 순 (Enter: 지도 이동, Esc: 닫기)"));
    layout->addWidget(m_caption);

    // One table row per rider and four columns; an empty vector gives an empty table under the
    // caption.
    m_list = new QTableWidget(int(m_riders.size()), 4, this);
    m_list->setObjectName(QStringLiteral("lstnearest"));
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("이름"), QStringLiteral("전화번호"), QStringLiteral("거리"), QStringLiteral("상태")});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(20);
    m_list->setFont(StaffCellFont());
    QFont captions = StaffCellFont();
    captions.setBold(true);
    m_list->horizontalHeader()->setFont(captions);
    m_list->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < int(m_riders.size()); ++row) {
        const NearestRider &r = m_riders[size_t(row)];
        // A stale rider says so in words, beside the grey.
        const QString state = r.stale ? (r.lastMs < 0
                                             ? QStringLiteral("지연 (이번 실행 보고 없음)")
                                             : QStringLiteral("지연 ") + PositionAgeText(r.lastMs, nowMs))
                                      : QStringLiteral("정상");
        const QString texts[] = {r.name, r.phone, DistanceText(r.metres), state};
        for (int col = 0; col < 4; ++col) {
            auto *item = new QTableWidgetItem(texts[col]);
            // The distance column is right-aligned so the numbers line up.
            if (col == 2)
                item->setTextAlignment(Qt::AlignVCenter | Qt::AlignRight);
            // Every cell of a stale row is grey, not just the status cell.
            if (r.stale)
                item->setForeground(QColor(Qt::gray));
            m_list->setItem(row, col, item);
        }
    }
    m_list->resizeColumnsToContents();
    layout->addWidget(m_list);
    setAccessibleName(QStringLiteral("가까운 기사"));
    setAccessibleDescription(QStringLiteral("지도 중심에서 가까운 기사. Enter: 지도 이동, Esc: 닫기"));
    m_caption->setAccessibleName(QStringLiteral("가까운 기사 안내"));
    // The accessible description copies the caption text, so it must come after the setText calls
    // above.
    m_caption->setAccessibleDescription(m_caption->text());
    m_list->setAccessibleName(QStringLiteral("가까운 기사 목록"));
    m_list->setAccessibleDescription(QStringLiteral("가까운 순서의 기사 이름, 전화번호, 거리와 상태"));
    // Enter on the list and a double click both activate a row.
    connect(m_list, &QAbstractItemView::activated, this, [this](const QModelIndex &i) { CentreOn(i.row()); });
    if (!m_riders.empty())
        m_list->selectRow(0);
    m_list->setFocus(Qt::OtherFocusReason);
    resize(440, 360);
}

void NearestDialog::CentreOn(int row)
{
    // Indexes outside the rider list are ignored.
    if (row < 0 || size_t(row) >= m_riders.size())
        return;
    // The rider is copied before accept(), so the values used afterwards do not depend on the
    // dialog's members.
    const NearestRider rider = m_riders[size_t(row)];
    // The dialog closes first, so the focus CentreOnPosition gives the map is not left behind a
    // dialog that is still showing.
    accept();
    CentreOnPosition(m_page, rider.x, rider.y);
    // riderChosen may be empty; then only the map moves.
    if (riderChosen)
        riderChosen(rider.phone);
}

} // namespace rt
