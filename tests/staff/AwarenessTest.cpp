// The list as the operator works it: position ages, the search, and a list
// that keeps its place while the refresh rebuilds it.
#include "map/PeriodicRefresh.h"
#include "riders/RiderBoard.h"
#include "riders/ShopZone.h"
#include "staff/StaffPanel.h"
#include "staff/StaffSearch.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "ui_staffpanel.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

const QDateTime kStart(QDate(2024, 3, 15), QTime(14, 5, 9));

struct World : test::StoreFixture {
    FixedClock clock{kStart};
    DiagnosticLog log{folder.path(), clock};
    Runners runners{log};
    Session session;
    RecordingPage page;
    RiderBoard ages{clock};
    StaffGridModel cells;
    StaffPanel panel{cells, page};
    QTimer timer;
    PeriodicRefresh refresh{session, dm, runners, page, panel.grid(), timer, [](const QString &) {}};
    World()
    {
        session.LinkConnected = session.LinkAccepted = session.SignedIn = true;
        panel.grid().SetBoard(&ages, 60);
    }
    StaffGridModel &grid() { return panel.grid(); }
    void man(const QString &phone, const QString &name, const QString &state = u8("1"))
    {
        exec(u8("INSERT OR REPLACE INTO OFFICEMAN VALUES (?, ?, '2024-03-15 14:05:09', ?, '550917', ?)"),
             {phone, name, phone.right(3) + u8("000"), state});
    }
    void drop(const QString &phone)
    {
        dm.db().exec(u8("DELETE FROM OFFICEMAN WHERE 직원전화 = '") + phone + u'\'');
    }
    void after(int seconds) { clock.set(clock.now().addSecs(seconds)); }
    QVariant cell(int row, int col, int role = Qt::DisplayRole)
    {
        return grid().data(grid().index(row, col), role);
    }
    int rowOf(const QString &phone)
    {
        for (int r = 1; r < grid().RowCount(); ++r)
            if (grid().Cells(2, r) == phone)
                return r;
        return -1;
    }
    QTableView *view() { return panel.ui()->grd_office_man; }
    // The text colour the list draws a grid cell in.
    QColor textColour(int row, int col)
    {
        QStyleOptionViewItem option;
        option.palette = view()->palette();
        const QModelIndex shown = panel.finder().filter().mapFromSource(grid().index(row, col));
        auto *look = qobject_cast<StaffCellDelegate *>(view()->itemDelegate());
        if (!shown.isValid() || !look)
            return {};
        look->initStyleOption(&option, shown);
        return option.palette.color(QPalette::Text);
    }
    QLineEdit *field() { return panel.ui()->txtmansearch; }
    // The phones the list shows, top to bottom.
    QStringList shown()
    {
        QStringList out;
        QAbstractItemModel *m = view()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 2).data().toString();
        return out;
    }
    QString selectedPhone()
    {
        const int row = panel.finder().SelectedGridRow();
        return row < 0 ? QString() : grid().Cells(2, row);
    }
    QString topPhone() { return view()->model()->index(view()->rowAt(0), 2).data().toString(); }
};
} // namespace

TEST(PositionAge, TextRoundsDown)
{
    struct Case {
        qint64 ageMs;
        const char *text;
    } cases[] = {
        {0, "방금"},       {9999, "방금"},     {10000, "10초"},      {59999, "59초"}, {60000, "1분"},
        {3599999, "59분"}, {3600000, "1시간"}, {90000000, "25시간"}, {-5000, "방금"}}; // a clock set back
    for (const Case &c : cases)
        EXPECT_EQ(PositionAgeText(1000000, 1000000 + c.ageMs), u8(c.text)) << c.ageMs;
    EXPECT_EQ(PositionAgeText(-1, 5000), u8("-"));
}

// The readings a tick compares change exactly when the texts do.
TEST(PositionAge, ReadingsChangeExactlyWhenTheTextsDo)
{
    const qint64 last = 1000000;
    for (qint64 age = 0; age < 3 * 3600 * 1000; age += 250) {
        const bool text = PositionAgeText(last, last + age) != PositionAgeText(last, last + age + 250);
        const bool reading = PositionAgeReading(last, last + age) !=
                             PositionAgeReading(last, last + age + 250);
        ASSERT_EQ(text, reading) << age;
        for (ShopZone::Side side : {ShopZone::Side::Inside, ShopZone::Side::Outside}) {
            const ShopZone::Status z{side, last};
            ASSERT_EQ(ZoneText(z, last + age) != ZoneText(z, last + age + 250),
                      ZoneMinutesReading(z, last + age) != ZoneMinutesReading(z, last + age + 250))
                << age;
        }
    }
    EXPECT_EQ(PositionAgeReading(-1, 5000), -1);
    EXPECT_EQ(ZoneMinutesReading(ShopZone::Status{ShopZone::Side::Outside, -1}, 5000), -1);
}

// The ages read "2분" for a minute: a tick tells the view only of the rows
// whose age or status text changed, in runs of neighbouring rows, and of a
// row whose phone was written since, whatever its texts.
TEST(PositionAge, ATickTellsOnlyOfRowsWhoseTextsChanged)
{
    World w;
    for (const char *phone : {"0101", "0102", "0103", "0104"})
        w.man(u8(phone), u8(phone));
    w.ages.Stored(u"0101");
    w.ages.Stored(u"0102");
    w.after(70);
    w.ages.Stored(u"0103");
    w.ages.Stored(u"0104");
    w.refresh.TimerRefreshTimer();
    w.grid().AgeTick(w.clock.epochMs());
    QSignalSpy changed(&w.grid(), &QAbstractItemModel::dataChanged);
    const auto rows = [&] {
        QList<std::pair<int, int>> out;
        for (const QList<QVariant> &signal : std::as_const(changed))
            if (signal[0].toModelIndex().column() == StaffGridModel::AgeCol)
                out.append({signal[0].toModelIndex().row(), signal[1].toModelIndex().row()});
        changed.clear();
        return out;
    };
    w.after(5);
    w.grid().AgeTick(w.clock.epochMs()); // 1분 and 방금 all round
    EXPECT_EQ(rows(), (QList<std::pair<int, int>>{}));
    w.after(5);
    w.grid().AgeTick(w.clock.epochMs()); // 0103 and 0104 read 10초
    const int r3 = w.rowOf(u8("0103")), r4 = w.rowOf(u8("0104"));
    EXPECT_EQ(rows(), (QList<std::pair<int, int>>{{std::min(r3, r4), std::max(r3, r4)}}));
    const int r1 = w.rowOf(u8("0101"));
    w.grid().SetCells(2, r1, u8("0102")); // the same age, 1분
    changed.clear();
    w.grid().AgeTick(w.clock.epochMs());
    EXPECT_EQ(rows(), (QList<std::pair<int, int>>{{r1, r1}}));
}

TEST(PositionAge, ColumnGreysStaleRowsAndMovesOnWithoutAReset)
{
    World w;
    QAbstractItemModelTester tester(&w.grid());
    w.man(u8("0101"), u8("김"));
    w.man(u8("0102"), u8("박"));
    w.man(u8("0103"), u8("이")); // listed, but no report in this run
    w.ages.Stored(u"0101");
    w.after(30);
    w.ages.Stored(u"0102");
    w.refresh.TimerRefreshTimer();
    EXPECT_EQ(w.cell(0, StaffGridModel::AgeCol), u8("경과"));
    EXPECT_EQ(w.grid().headerData(StaffGridModel::AgeCol, Qt::Horizontal, Qt::DisplayRole), u8("경과"));
    EXPECT_EQ(w.grid().headerData(2, Qt::Horizontal, Qt::DisplayRole), u8("전화번호"));
    const int kim = w.rowOf(u8("0101")), park = w.rowOf(u8("0102")), lee = w.rowOf(u8("0103"));
    EXPECT_EQ(w.cell(kim, StaffGridModel::AgeCol), u8("30초"));
    EXPECT_EQ(w.cell(park, StaffGridModel::AgeCol), u8("방금"));
    EXPECT_EQ(w.cell(lee, StaffGridModel::AgeCol), u8("-"));

    QSignalSpy changed(&w.grid(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&w.grid(), &QAbstractItemModel::modelReset);
    w.after(30);
    StaffGridModel::AgeSummary s = w.grid().AgeTick(w.clock.epochMs());
    EXPECT_EQ(reset.count(), 0);
    // The worked-out columns of every listed row (the first tick since the
    // rows were laid out), then the one row that turned grey.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().column(), StaffGridModel::AgeCol);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
    EXPECT_EQ(changed[0][1].toModelIndex().column(), StaffGridModel::ZoneCol);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), kim);
    EXPECT_EQ(changed[1][0].toModelIndex().column(), 0);
    EXPECT_EQ(changed[1][1].toModelIndex().row(), kim);
    // A tick where no text changes and no row turns tells the view nothing.
    w.grid().AgeTick(w.clock.epochMs());
    ASSERT_EQ(changed.count(), 2);
    // At exactly 60 s a row is stale: grey in every column, with the time.
    EXPECT_EQ(w.cell(kim, StaffGridModel::AgeCol), u8("1분"));
    for (int col : {1, 2, StaffGridModel::AgeCol})
        EXPECT_EQ(w.textColour(kim, col), QColor(Qt::gray)) << col;
    EXPECT_EQ(w.cell(kim, StaffGridModel::AgeCol, Qt::ToolTipRole), u8("마지막 위치 14:05:09"));
    EXPECT_EQ(w.cell(park, StaffGridModel::AgeCol), u8("30초"));
    EXPECT_NE(w.textColour(park, 1), QColor(Qt::gray));
    EXPECT_NE(w.textColour(lee, 1), QColor(Qt::gray));
    EXPECT_EQ(s.connected, 3);
    EXPECT_EQ(s.stale, 1);
    EXPECT_EQ(s.staleRows, QList<int>{kim});

    // A new report makes the row current again; a rebuild keeps the ages.
    w.ages.Stored(u"0101");
    w.man(u8("0100"), u8("가")); // sorts first: every row moves down
    w.refresh.TimerRefreshTimer();
    s = w.grid().AgeTick(w.clock.epochMs());
    EXPECT_EQ(w.cell(w.rowOf(u8("0101")), StaffGridModel::AgeCol), u8("방금"));
    EXPECT_EQ(w.cell(w.rowOf(u8("0102")), StaffGridModel::AgeCol), u8("30초"));
    EXPECT_EQ(w.cell(w.rowOf(u8("0100")), StaffGridModel::AgeCol), u8("-"));
    EXPECT_EQ(s.stale, 0);
    EXPECT_EQ(s.connected, 4);
}

TEST(StaffSearch, Cases)
{
    struct Case {
        const char *query;
        const char *name;
        const char *phone;
        bool found;
    } cases[] = {
        {"", "김철수", "01012345678", true},
        {"  ", "김철수", "01012345678", true},
        {"철수", "김철수", "01012345678", true},      // part of the name
        {"Kim", "kim lee", "010", true},              // letters in any case
        {"5678", "김철수", "01012345678", true},      // phone digits
        {"1234-5678", "김철수", "01012345678", true}, // typed with a dash
        {"010-1234", "김철수", "010 1234 5678", true},
        {"ㄱㅊㅅ", "김철수", "01012345678", true}, // initial consonants
        {"ㅊㅅ", "김철수", "01012345678", true},
        {"김ㅊ", "김철수", "01012345678", true}, // mixed
        {"ㄱ철", "김철수", "01012345678", true},
        {"ㄲ", "꼬마", "010", true}, // a double consonant
        {"ㄱ", "꼬마", "010", false},
        {"ㅎ", "힣", "010", true},                  // the last syllable
        {"ㄱㅊㅅ", "박철수", "01012345678", false}, // no match
        {"ㅊㄱ", "김철수", "01012345678", false},   // order counts
        {"9999", "김철수", "01012345678", false},
        {"김-", "김철수", "01012345678", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StaffSearchMatches(u8(c.query), u8(c.name), u8(c.phone)), c.found)
            << c.query << " / " << c.name << " / " << c.phone;
    EXPECT_EQ(InitialConsonant(u'가'), u'ㄱ');
    EXPECT_EQ(InitialConsonant(u'하'), u'ㅎ');
    EXPECT_EQ(InitialConsonant(u'A'), u'A');
}

// The search reads the text's first 64 characters and a name's first 64:
// a pasted page or a name of thousands of characters costs no more than that.
TEST(StaffSearch, LongTextsAreCut)
{
    const QString ga(64, u'가');
    EXPECT_TRUE(StaffSearchMatches(u8("철수"), u8("철수") + QString(3000, u'가'), u8("010")));
    EXPECT_FALSE(StaffSearchMatches(u8("철수"), ga + u8("철수"), u8("010")));
    EXPECT_TRUE(StaffSearchMatches(u8("가철"), QString(63, u'가') + u8("철수"), u8("010")));
    // Of a pasted text only the first 64 characters count.
    EXPECT_TRUE(StaffSearchMatches(ga + QString(2000, u'x'), QString(100, u'가'), u8("010")));
    EXPECT_FALSE(
        StaffSearchMatches(QString(63, u'가') + QString(2000, u'x'), QString(100, u'가'), u8("010")));
    EXPECT_EQ(StaffQuery(u8("  ") + ga + u8("나")).text(), ga);
}

// The search agrees with the plain reading of its rules (every place of the
// name tried, character by character) on many small random cases.
TEST(StaffSearch, AgreesWithThePlainReading)
{
    const auto charMatches = [](char16_t q, char16_t n) {
        if (q == n)
            return true;
        const QString initials = u8("ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ");
        if (initials.contains(QChar(q)))
            return InitialConsonant(n) == q;
        return QChar::toCaseFolded(char32_t(q)) == QChar::toCaseFolded(char32_t(n));
    };
    const auto plain = [&](QStringView q, QStringView name) {
        for (qsizetype start = 0; start + q.size() <= name.size(); ++start) {
            qsizetype i = 0;
            while (i < q.size() && charMatches(q[i].unicode(), name[start + i].unicode()))
                ++i;
            if (i == q.size())
                return true;
        }
        return false;
    };
    const QString alphabet = u8("김철수ㄱㅊㅅㄳaAbÄä");
    quint32 seed = 12345;
    const auto next = [&seed](quint32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 20000; ++round) {
        QString q, name;
        for (quint32 i = 1 + next(4); i > 0; --i)
            q += alphabet[next(quint32(alphabet.size()))];
        for (quint32 i = next(9); i > 0; --i)
            name += alphabet[next(quint32(alphabet.size()))];
        ASSERT_EQ(StaffSearchMatches(q, name, u8("x")), plain(q, name))
            << q.toStdString() << " / " << name.toStdString();
    }
}

TEST(StaffSearch, FieldFiltersKeysAndTicks)
{
    World w;
    w.man(u8("01011110001"), u8("김철수"));
    w.man(u8("01011110002"), u8("김영희"));
    w.man(u8("01011110003"), u8("박철민"));
    w.refresh.TimerRefreshTimer();
    EXPECT_EQ(w.field()->placeholderText(), u8("이름·전화 검색"));
    EXPECT_EQ(w.shown().size(), 3);

    w.field()->insert(u8("ㅊ")); // as the input method commits it
    EXPECT_EQ(w.shown(), (QStringList{u8("01011110001"), u8("01011110003")}));
    // The filter lasts across ticks.
    w.refresh.TimerRefreshTimer();
    EXPECT_EQ(w.shown(), (QStringList{u8("01011110001"), u8("01011110003")}));
    // Enter with nothing selected centres on the first match, like a double click.
    QTest::keyClick(w.field(), Qt::Key_Return);
    ASSERT_EQ(w.page.statements.size(), 1);
    EXPECT_EQ(w.page.statements[0], u8("setPointCenter('001000', '550917', '');"));
    EXPECT_EQ(w.page.focusCalls, 1);
    EXPECT_EQ(w.selectedPhone(), u8("01011110001"));
    // Down moves to the next match, Enter centres on the selected one.
    QTest::keyClick(w.field(), Qt::Key_Down);
    QTest::keyClick(w.field(), Qt::Key_Down); // stays on the last
    EXPECT_EQ(w.selectedPhone(), u8("01011110003"));
    QTest::keyClick(w.field(), Qt::Key_Enter);
    EXPECT_EQ(w.page.statements.value(1), u8("setPointCenter('003000', '550917', '');"));
    QTest::keyClick(w.field(), Qt::Key_Up);
    EXPECT_EQ(w.selectedPhone(), u8("01011110001"));

    // The map command still finds a rider the search hides.
    w.field()->setText(u8("박"));
    EXPECT_EQ(w.shown(), QStringList{u8("01011110003")});
    ASSERT_TRUE(w.grid().FindListed(u8("01011110002")));
    EXPECT_EQ(w.grid().FindListed(u8("01011110002"))->x, u8("002000"));
    // A click on a shown row reaches the handlers as its grid row.
    const QModelIndex first = w.view()->model()->index(0, 1);
    w.panel.grd_office_manClickCell(w.panel.finder().GridRow(first), 1);
    EXPECT_EQ(w.panel.ui()->pnlmanno->text(), u8("01011110003"));

    // A pasted page of text is cut to what the search reads.
    w.field()->setText(QString(2000, u'x'));
    EXPECT_EQ(w.field()->text().size(), StaffQuery::MaxChars);

    // No match: Enter does nothing. Escape clears the field and shows all.
    w.field()->setText(u8("없음"));
    EXPECT_TRUE(w.shown().isEmpty());
    const qsizetype before = w.page.statements.size();
    QTest::keyClick(w.field(), Qt::Key_Return);
    EXPECT_EQ(w.page.statements.size(), before);
    QTest::keyClick(w.field(), Qt::Key_Escape);
    EXPECT_TRUE(w.field()->text().isEmpty());
    EXPECT_EQ(w.shown().size(), 3);
}

// The rider chosen in the list is told on: a click on a row, Enter in the
// search; Escape and a click below the rows give the choice up. The captions'
// row and an Enter without a match choose nobody.
TEST(StaffList, ChoosingARiderAndGivingTheChoiceUp)
{
    World w;
    w.man(u8("01011110001"), u8("김철수"));
    w.man(u8("01011110002"), u8("김영희"));
    w.refresh.TimerRefreshTimer();
    QStringList chosen;
    w.panel.riderChosen = [&](const QString &phone) { chosen << phone; };
    w.panel.resize(400, 600);
    w.panel.show();

    w.panel.grd_office_manClickCell(0, 1);
    const QModelIndex second = w.view()->model()->index(1, 1);
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, w.view()->visualRect(second).center());
    const QString secondPhone = w.shown().value(1);
    EXPECT_EQ(chosen, QStringList{secondPhone});
    w.field()->setText(u8("철수"));
    QTest::keyClick(w.field(), Qt::Key_Return);
    QTest::keyClick(w.field(), Qt::Key_Escape);
    EXPECT_EQ(chosen, (QStringList{secondPhone, u8("01011110001"), QString()}));
    w.field()->setText(u8("없음"));
    QTest::keyClick(w.field(), Qt::Key_Return);
    EXPECT_EQ(chosen.size(), 3);

    w.field()->clear();
    const QRect last = w.view()->visualRect(w.view()->model()->index(1, 1));
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {},
                      QPoint(last.center().x(), last.bottom() + 40));
    QTest::keyClick(w.view(), Qt::Key_Escape);
    EXPECT_EQ(chosen, (QStringList{secondPhone, u8("01011110001"), QString(), QString(), QString()}));
}

TEST(StaffSearch, CtrlFPutsTheFocusInTheField)
{
    World w;
    w.panel.show();
    w.panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.panel));
    w.view()->setFocus();
    QTest::keyClick(&w.panel, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.field()->hasFocus());
}

TEST(StaffList, KeepsSelectionAndPlaceAcrossTicks)
{
    World w;
    w.panel.resize(260, 400);
    w.panel.show();
    for (int i = 10; i < 70; ++i)
        w.man(u8("0100000") + QString::number(i), u8("직원") + QString::number(i));
    w.refresh.TimerRefreshTimer();
    EXPECT_FALSE(w.view()->horizontalHeader()->isHidden()); // the captions stay in view
    EXPECT_EQ(w.view()->horizontalHeader()->visualIndex(StaffGridModel::AgeCol), 3);
    ASSERT_TRUE(w.panel.finder().SelectPhone(u8("010000040")));
    w.view()->verticalScrollBar()->setValue(25);
    ASSERT_EQ(w.topPhone(), u8("010000035"));

    // Riders move, arrive above the place and leave from above it.
    w.dm.db().exec(u8("UPDATE OFFICEMAN SET X = '1'"));
    w.man(u8("010000001"), u8("가"));
    w.man(u8("010000002"), u8("나"));
    w.drop(u8("010000011"));
    w.refresh.TimerRefreshTimer();
    EXPECT_EQ(w.selectedPhone(), u8("010000040"));
    EXPECT_EQ(w.topPhone(), u8("010000035"));

    // The rider at the top leaves: the place stays at the same row.
    const int topRow = w.view()->rowAt(0);
    w.drop(u8("010000035"));
    w.refresh.TimerRefreshTimer();
    EXPECT_EQ(w.view()->rowAt(0), topRow);
    EXPECT_EQ(w.selectedPhone(), u8("010000040"));
    // The selected rider leaves: nothing is selected.
    w.drop(u8("010000040"));
    w.refresh.TimerRefreshTimer();
    EXPECT_EQ(w.selectedPhone(), QString());
}
