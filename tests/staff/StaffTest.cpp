/*
 * Tests the staff list: the grid model's captions and clearing, the panel's column layout, fonts
 * and cell clicks, and the periodic refresh that copies connected staff from the store into the
 * grid, places the office marker on the page and reports a count. The Fixture wires one store, a
 * diagnostic log, a session with every link flag set, a RecordingPage that keeps each page
 * statement and focus call, a panel over its own grid, and a PeriodicRefresh over all of them.
 * Each test seeds OFFICEMAN and SETUP rows, then calls TimerRefreshTimer directly, so a tick runs
 * without waiting for the timer.
 */
#include "map/PeriodicRefresh.h"
#include "staff/StaffPanel.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "ui_staffpanel.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Guarded.h"
#include "util/Session.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

// Cells go into columns 0, 1, 2 and on, in the order given; columns past the list keep what a
// default Row holds.
StaffGridModel::Row row(std::initializer_list<const char *> cells)
{
    StaffGridModel::Row r;
    int i = 0;
    for (const char *c : cells)
        r[i++] = u8(c);
    return r;
}

struct Fixture : test::StoreFixture {
    DiagnosticLog log{folder.path(), systemClock()};
    Runners runners{log};
    Session session;
    RecordingPage page;
    StaffGridModel grid;
    StaffPanel panel{grid, page};
    QTimer timer;
    QString count = u8("unchanged");
    // The count callback overwrites the "unchanged" text, so a test can tell whether a tick
    // reported at all. The US English locale gives a comma as the thousands separator, which
    // ThousandsWithTheLocaleSeparator expects.
    PeriodicRefresh refresh{session,
                            dm,
                            runners,
                            page,
                            panel.grid(),
                            timer,
                            [this](const QString &c) { count = c; },
                            QLocale(QLocale::English, QLocale::UnitedStates)};
    Fixture()
    {
        // All three flags are set so that a tick passes its guards; GuardsAndNoOverlap clears them
        // one at a time.
        session.LinkConnected = session.LinkAccepted = session.SignedIn = true;
        session.MemberId = u8("shop01");
        session.CompanyName = u8("샘플상사");
    }
    void man(const QString &phone, const QString &name, const QString &state, const QString &x = u8("316885"),
             const QString &y = u8("550917"))
    {
        // Positional VALUES, so the order must match the table's columns: phone, name, a fixed
        // connect time, X, Y, state.
        exec(u8("INSERT INTO OFFICEMAN VALUES (?, ?, '2024-03-15 14:05:09', ?, ?, ?)"),
             {phone, name, x, y, state});
    }
    void office(const QString &x, const QString &y)
    {
        // These are the two values the refresh reads as the office position for the marker.
        exec(u8("INSERT OR REPLACE INTO SETUP (구분, 값5, 값6) VALUES ('기본설정', ?, ?)"), {x, y});
    }
    QStringList column(int col)
    {
        QStringList out;
        // Starts at row 1 because row 0 holds the captions, so the list holds data rows only.
        for (int r = 1; r < panel.grid().RowCount(); ++r)
            out << panel.grid().Cells(col, r);
        return out;
    }
};
} // namespace

TEST(StaffGrid, LayoutAndModel)
{
    StaffGridModel grid;
    // The tester checks the model's indexes and signals for as long as it lives, including across
    // SetDataRows and ClearGrid below.
    QAbstractItemModelTester tester(&grid);
    // A new grid holds the caption row and one empty data row; ClearGrid returns it to the same
    // two rows.
    EXPECT_EQ(grid.RowCount(), 2);
    const char *titles[] = {"", "이름", "전화번호", "X좌표", "Y좌표", "최종접속시간", "접속구분"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(grid.Cells(c, 0), u8(titles[c]));
    grid.SetDataRows({row({"", "a", "1"}), row({"", "b", "2"})});
    EXPECT_EQ(grid.RowCount(), 3);
    ClearGrid(grid);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cells(2, 1), QString());
    EXPECT_EQ(grid.Cells(1, 0), u8("이름"));
    // Cells takes the column first, then the row; row 5 is past the end and throws.
    EXPECT_THROW(grid.Cells(2, 5), std::out_of_range);
}

TEST(StaffGrid, PanelLayoutClickAndDoubleClick)
{
    Fixture f;
    QTableView *view = f.panel.ui()->grd_office_man;
    EXPECT_EQ(view->columnWidth(0), 15);
    EXPECT_EQ(view->columnWidth(1), 70);
    EXPECT_EQ(view->columnWidth(2), 115);
    // Only the first three columns show; the rest stay in the model for clicks and double clicks
    // to read.
    for (int c = 3; c < 7; ++c)
        EXPECT_TRUE(view->isColumnHidden(c));
    // Cells in the grid's font at 13 pixels, the captions in its bold.
    EXPECT_EQ(view->font().families().value(0), u8("굴림체"));
    EXPECT_EQ(view->font().pixelSize(), 13);
    EXPECT_FALSE(view->font().bold());
    EXPECT_EQ(view->horizontalHeader()->font().families().value(0), u8("굴림체"));
    EXPECT_EQ(view->horizontalHeader()->font().pixelSize(), 13);
    EXPECT_TRUE(view->horizontalHeader()->font().bold());
    f.panel.grid().SetDataRows({row({"", "김", "010", "316885", "0", "t1", "1"})});
    QStringList chosen;
    // Records each phone the panel reports. Only the click on row 1 adds one, so neither the
    // caption row nor a row past the end reports a choice.
    f.panel.riderChosen = [&](const QString &phone) { chosen << phone; };

    // The click handlers take the row first, then the column.
    f.panel.grd_office_manClickCell(0, 3); // the header row, like any row
    EXPECT_EQ(f.panel.ui()->pnlmanno->text(), u8("전화번호"));
    EXPECT_EQ(f.panel.ui()->txtmanname->text(), u8("이름"));
    EXPECT_EQ(f.panel.ui()->pnlmantime->text(), u8("최종접속시간"));
    f.panel.grd_office_manClickCell(1, 0);
    EXPECT_EQ(f.panel.ui()->pnlmanno->text(), u8("010"));
    EXPECT_EQ(f.panel.ui()->pnlmantime->text(), u8("t1"));
    f.panel.grd_office_manClickCell(2, 0); // a row gone since: the details stay
    EXPECT_EQ(f.panel.ui()->txtmanname->text(), u8("김"));
    EXPECT_EQ(chosen, QStringList{u8("010")});

    // The statement gets the row's X and Y cells as they stand. The caption row sends no
    // statement, but each double click moves the focus, which gives two focus calls here.
    f.panel.grd_office_manDblClickCell(1, 1); // X positive, Y 0: still centres
    f.panel.grd_office_manDblClickCell(0, 1); // header: no digits
    EXPECT_EQ(f.page.statements, QStringList{u8("setPointCenter('316885', '0', '');")});
    EXPECT_EQ(f.page.focusCalls, 2);
    ClearGrid(f.panel.grid());
    f.panel.grd_office_manDblClickCell(1, 1); // the empty row: only the focus
    EXPECT_EQ(f.page.statements.size(), 1);
    EXPECT_EQ(f.page.focusCalls, 3);
}

TEST(Refresh, ListsConnectedStaffInOrder)
{
    Fixture f;
    // States " 1 " and "1" count as connected, while "0" and "2" do not. The list sorts by name,
    // with equal names ordered by phone, so the two rows with the same name come out as 0101 and
    // then 0109.
    f.office(u8("316885"), u8("550917"));
    f.man(u8("0103"), u8("이"), u8("1"));
    f.man(u8("0102"), u8("박"), u8("1"));
    f.man(u8("0109"), u8("김"), u8("1"));
    f.man(u8("0101"), u8("김"), u8(" 1 "));
    f.man(u8("0104"), u8("최"), u8("0"));
    f.man(u8("0105"), u8("정"), u8("2"));
    f.refresh.TimerRefreshTimer();
    EXPECT_EQ(f.column(1), (QStringList{u8("김"), u8("김"), u8("박"), u8("이")}));
    EXPECT_EQ(f.column(2), (QStringList{u8("0101"), u8("0109"), u8("0102"), u8("0103")}));
    // The state column shows " 1 " trimmed to "1".
    EXPECT_EQ(f.column(6), (QStringList{u8("1"), u8("1"), u8("1"), u8("1")}));
    EXPECT_EQ(f.count, u8("4명"));
    EXPECT_EQ(f.page.statements,
              QStringList{u8("setMarkerHouse( '316885', '550917', 'shop01', '샘플상사' );")});
    // A tick that completes leaves the timer running.
    EXPECT_TRUE(f.timer.isActive());
}

TEST(Refresh, LaterTicksShowWhatChanged)
{
    // A tick takes over unchanged cells from the grid; whatever moved,
    // arrived in between, or was padded with blanks must show as stored.
    Fixture f;
    f.man(u8("0102"), u8("박"), u8("1"), u8("10"), u8("20"));
    f.man(u8("0103"), u8("이"), u8("1"), u8("11"), u8("21"));
    f.refresh.TimerRefreshTimer();
    // Moves 0103 after the first tick, so the second tick must show 12 rather than the 11 already
    // in the grid.
    f.dm.db().exec(u8("UPDATE OFFICEMAN SET X = '12' WHERE 직원전화 = '0103'"));
    f.man(u8("0101"), u8("가"), u8("1"), u8("13"), u8("23")); // sorts first: every row shifts
    f.man(u8("0104"), u8(" 이 "), u8("1"), u8("14"), u8("24"));
    f.refresh.TimerRefreshTimer();
    // " 이 " sorts before the others as stored, and shows trimmed.
    EXPECT_EQ(f.column(1), (QStringList{u8("이"), u8("가"), u8("박"), u8("이")}));
    EXPECT_EQ(f.column(2), (QStringList{u8("0104"), u8("0101"), u8("0102"), u8("0103")}));
    EXPECT_EQ(f.column(3), (QStringList{u8("14"), u8("13"), u8("10"), u8("12")}));
    // Deleting the first row shifts every later row back by one, and the Y column must follow its
    // own rows.
    f.dm.db().exec(u8("DELETE FROM OFFICEMAN WHERE 직원전화 = '0101'"));
    f.refresh.TimerRefreshTimer();
    EXPECT_EQ(f.column(2), (QStringList{u8("0104"), u8("0102"), u8("0103")}));
    EXPECT_EQ(f.column(4), (QStringList{u8("24"), u8("20"), u8("21")}));
    EXPECT_EQ(f.count, u8("3명"));
}

TEST(Refresh, NobodyConnectedAndNoRows)
{
    Fixture f;
    f.panel.grid().SetDataRows({row({"", "x", "999"})});
    // With no OFFICEMAN rows the grid keeps its row, and the count reports that one row as "1명".
    f.refresh.TimerRefreshTimer(); // no rows at all: the grid and its count stay
    EXPECT_EQ(f.panel.grid().Cells(2, 1), u8("999"));
    EXPECT_EQ(f.count, u8("1명"));
    // Now a row exists but none is connected: the grid goes back to the caption row and one empty
    // row, and the count is an empty string.
    f.office(u8("0"), u8("550917"));
    f.man(u8("0101"), u8("김"), u8("0"));
    f.refresh.TimerRefreshTimer();
    EXPECT_EQ(f.panel.grid().RowCount(), 2);
    EXPECT_EQ(f.panel.grid().Cells(2, 1), QString());
    EXPECT_EQ(f.count, QString());
    EXPECT_TRUE(f.page.statements.isEmpty()); // office X of 0: no marker
}

// An office position too large to convert ends the tick there: no marker,
// the list and its count as they were; the timer runs on.
TEST(Refresh, AnOfficePositionTooLargeEndsTheTick)
{
    Fixture f;
    f.panel.grid().SetDataRows({row({"", "x", "999"})});
    f.office(u8("99999999999"), u8("550917"));
    f.man(u8("0101"), u8("김"), u8("1"));
    // Exactly one guarded error must be added by this tick.
    const quint64 before = GuardedErrorCount();
    f.refresh.TimerRefreshTimer();
    EXPECT_TRUE(f.page.statements.isEmpty());
    EXPECT_EQ(f.panel.grid().Cells(2, 1), u8("999"));
    // The callback never ran, so the count still holds the fixture's initial text.
    EXPECT_EQ(f.count, u8("unchanged"));
    EXPECT_TRUE(f.timer.isActive());
    EXPECT_EQ(GuardedErrorCount(), before + 1);
}

TEST(Refresh, GuardsAndNoOverlap)
{
    Fixture f;
    f.man(u8("0101"), u8("김"), u8("1"));
    // Each flag is cleared in a fresh fixture. The tick must neither report a count nor start the
    // timer, which was never started here.
    for (bool Session::*flag : {&Session::LinkConnected, &Session::LinkAccepted, &Session::SignedIn}) {
        Fixture g;
        g.man(u8("0101"), u8("김"), u8("1"));
        g.session.*flag = false;
        g.refresh.TimerRefreshTimer();
        EXPECT_EQ(g.count, u8("unchanged"));
        EXPECT_FALSE(g.timer.isActive());
    }
    // A page call that lets events run: a tick arriving then finds the timer
    // off and cannot start.
    struct NestingPage : RecordingPage {
        // NestingPage notes whether the timer was running at the moment the tick calls into the
        // page.
        QTimer *timer = nullptr;
        bool wasActive = true;
        void RunPageScript(const QString &s) override
        {
            wasActive = timer->isActive();
            RecordingPage::RunPageScript(s);
        }
    };
    f.office(u8("1"), u8("1"));
    NestingPage page;
    page.timer = &f.timer;
    // This second refresh shares f's timer with NestingPage and drops the count.
    PeriodicRefresh refresh(f.session, f.dm, f.runners, page, f.panel.grid(), f.timer,
                            [](const QString &) {});
    // With the timer started first, the tick must stop it during its page call and restart it when
    // it ends.
    f.timer.start(8000);
    refresh.TimerRefreshTimer();
    EXPECT_FALSE(page.wasActive);
    EXPECT_TRUE(f.timer.isActive());
}

TEST(Refresh, ThousandsWithTheLocaleSeparator)
{
    Fixture f;
    // One transaction keeps the 1024 inserts quick.
    f.dm.db().exec(u8("BEGIN"));
    for (int i = 0; i < 1024; ++i)
        f.man(QString::number(1000 + i), u8("n"), u8("1"));
    f.dm.db().exec(u8("COMMIT"));
    f.refresh.TimerRefreshTimer();
    EXPECT_EQ(f.count, u8("1,024명"));
    // The caption row plus 1024 data rows.
    EXPECT_EQ(f.panel.grid().RowCount(), 1025);
}

// Texts from the tracking server are shown as they are: markup in a phone
// number or a name is neither drawn nor followed.
TEST(StaffGrid, PeerTextStaysText)
{
    Fixture f;
    const QString markup = u8("<b>bold</b><img src=\"file:///etc/hosts\"><a href=\"http://x\">x</a>");
    // Columns 3, 4 and 6 hold plain values so that only the three markup cells differ.
    StaffGridModel::Row r = row({"", "", "", "1", "2", "", "1"});
    r[1] = markup;
    r[2] = markup;
    r[5] = markup;
    f.panel.grid().SetDataRows({r});
    f.panel.grd_office_manClickCell(1, 0);
    // The two labels must use Qt::PlainText, so markup in them is shown as characters.
    for (QLabel *label : {f.panel.ui()->pnlmanno, f.panel.ui()->pnlmantime}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_EQ(label->text(), markup);
    }
    EXPECT_EQ(f.panel.ui()->txtmanname->text(), markup);
    // The model returns the cell's text unchanged for display and gives no tooltip.
    const QModelIndex cell = f.panel.grid().index(1, 2);
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), markup);
    EXPECT_FALSE(cell.data(Qt::ToolTipRole).isValid());
}
