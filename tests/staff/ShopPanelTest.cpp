// The list and the "가까운 기사" dialog as the operator works them: the new
// columns in view and whole, sorting by distance, and the dialog's keys.
#include "map/PeriodicRefresh.h"
#include "riders/RiderBoard.h"
#include "staff/NearestDialog.h"
#include "staff/StaffPanel.h"
#include "store/Runners.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "ui_staffpanel.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/NameOrder.h"
#include "util/Session.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

struct Panel : test::StoreFixture {
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(14, 0, 0))};
    DiagnosticLog log{folder.path(), clock};
    Runners runners{log};
    Session session;
    RecordingPage page;
    RiderBoard ages{clock};
    StaffGridModel grid;
    StaffPanel panel{grid, page};
    QTimer timer;
    PeriodicRefresh refresh{session, dm, runners, page, panel.grid(), timer, [](const QString &) {}};
    Panel()
    {
        session.LinkConnected = session.LinkAccepted = session.SignedIn = true;
        panel.grid().SetBoard(&ages, 60);
        panel.grid().SetShop(1.0, 150, 20000);
        exec(u8("INSERT INTO SETUP (구분, 값5, 값6) VALUES ('기본설정', '1000', '1000')"));
    }
    void man(const QString &phone, const QString &name, int x, int y)
    {
        exec(u8("INSERT OR REPLACE INTO OFFICEMAN VALUES (?, ?, '2024-03-15 14:00:00', ?, ?, '1')"),
             {phone, name, QString::number(x), QString::number(y)});
        ages.Stored(phone);
    }
    QTableView *view() { return panel.ui()->grd_office_man; }
    QStringList shownPhones()
    {
        QStringList out;
        for (int r = 0; r < view()->model()->rowCount(); ++r)
            out << view()->model()->index(r, 2).data().toString();
        return out;
    }
};
} // namespace

// At its opening width every shown column reads whole: no horizontal scroll
// bar, also once the vertical one is needed. The worked-out columns follow
// the phone, their indexes after the grid's own.
TEST(ShopPanel, ColumnsInViewAndWhole)
{
    Panel p;
    QHeaderView *header = p.view()->horizontalHeader();
    EXPECT_EQ(header->visualIndex(StaffGridModel::AgeCol), 3);
    EXPECT_EQ(header->visualIndex(StaffGridModel::DistCol), 4);
    EXPECT_EQ(header->visualIndex(StaffGridModel::ZoneCol), 5);
    EXPECT_EQ(p.panel.grid().headerData(StaffGridModel::ZoneCol, Qt::Horizontal, Qt::DisplayRole),
              u8("상태"));
    for (int i = 0; i < 60; ++i)
        p.man(QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0')), u8("김철수"), 1000 + i * 300, 1000);
    p.refresh.TimerRefreshTimer();
    p.panel.grid().AgeTick(p.clock.epochMs());
    p.panel.resize(p.panel.ListWidth(), 400);
    p.panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.panel));
    EXPECT_TRUE(p.view()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(p.view()->horizontalScrollBar()->isVisible());
    // The longest status text fits its column.
    const QFontMetrics fm(p.view()->font());
    EXPECT_GE(p.view()->columnWidth(StaffGridModel::ZoneCol), fm.horizontalAdvance(u8("대기 59분·지연")));
}

// A click on "거리" sorts by the number, not the text; the order holds over
// a rebuild, and a double click still reaches the rider it shows.
TEST(ShopPanel, SortsByDistance)
{
    Panel p;
    p.man(u8("0101"), u8("가"), 2200, 1000); // 1.2km
    p.man(u8("0102"), u8("나"), 1900, 1000); // 900m
    p.man(u8("0103"), u8("다"), 0, 0);       // no position: last
    p.man(u8("0104"), u8("라"), 1090, 1000); // 90m
    p.refresh.TimerRefreshTimer();
    EXPECT_EQ(p.shownPhones(), (QStringList{u8("0101"), u8("0102"), u8("0103"), u8("0104")})); // as the grid
    p.view()->horizontalHeader()->setSortIndicator(StaffGridModel::DistCol, Qt::AscendingOrder);
    EXPECT_EQ(p.shownPhones(), (QStringList{u8("0104"), u8("0102"), u8("0101"), u8("0103")}));
    p.man(u8("0105"), u8("마"), 1000, 1000);
    p.refresh.TimerRefreshTimer();
    EXPECT_EQ(p.shownPhones(), (QStringList{u8("0105"), u8("0104"), u8("0102"), u8("0101"), u8("0103")}));
    const QModelIndex second = p.view()->model()->index(1, 1);
    p.page.statements.clear();
    p.panel.grd_office_manDblClickCell(p.panel.finder().GridRow(second), 1);
    EXPECT_EQ(p.page.statements, QStringList{u8("setPointCenter('1090', '1000', '');")});
}

// Names sort as people read them: a number in a name by its value, Hangul
// in Korean order, Latin letters without regard to case.
TEST(ShopPanel, SortsNamesAsPeopleReadThem)
{
    Panel p;
    p.man(u8("0101"), u8("강동현19"), 1000, 1000);
    p.man(u8("0102"), u8("나영"), 1000, 1000);
    p.man(u8("0103"), u8("강동현2"), 1000, 1000);
    p.man(u8("0104"), u8("가영"), 1000, 1000);
    p.refresh.TimerRefreshTimer();
    p.view()->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    EXPECT_EQ(p.shownPhones(), (QStringList{u8("0104"), u8("0103"), u8("0101"), u8("0102")}));
    EXPECT_TRUE(NameLess(u8("kim2"), u8("Kim10")));
    EXPECT_FALSE(NameLess(u8("강동현19"), u8("강동현2")));
}

// The first rider is selected; Enter centres on the selected one as a double
// click does and closes; Esc closes without moving the map. Stale riders are
// grey and say so.
TEST(NearestDialog, KeysAndLook)
{
    RecordingPage page;
    const qint64 now = 1'000'000'000;
    const std::vector<NearestRider> riders{
        {u8("0101"), u8("가"), u8("1000"), u8("1100"), 100, false, now - 5000},
        {u8("0102"), u8("나"), u8("1300"), u8("1000"), 300, false, now - 5000},
        {u8("0103"), u8("다"), u8("1000"), u8("1001"), 1, true, now - 120000},
    };
    {
        NearestDialog d(riders, now, page);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_EQ(d.windowTitle(), u8("가까운 기사"));
        EXPECT_EQ(d.list()->currentRow(), 0);
        EXPECT_EQ(d.list()->item(0, 2)->text(), u8("100m"));
        EXPECT_EQ(d.list()->item(2, 3)->text(), u8("지연 2분"));
        EXPECT_EQ(d.list()->item(2, 0)->foreground().color(), QColor(Qt::gray));
        EXPECT_EQ(d.list()->item(0, 3)->text(), u8("정상"));
        QTest::keyClick(d.list(), Qt::Key_Down);
        QTest::keyClick(d.list(), Qt::Key_Return);
        EXPECT_EQ(page.statements, QStringList{u8("setPointCenter('1300', '1000', '');")});
        EXPECT_EQ(page.focusCalls, 1);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    {
        NearestDialog d(riders, now, page);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        QTest::keyClick(d.list(), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(page.statements.size(), 1);
    }
    NearestDialog unread(std::nullopt, now, page);
    EXPECT_EQ(unread.caption()->text(), u8("지도 중심을 읽지 못했습니다."));
    EXPECT_EQ(unread.list()->rowCount(), 0);
}
