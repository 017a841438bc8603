#include "map/MapButtons.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/IniFile.h"
#include "util/Session.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

struct Fixture : test::StoreFixture {
    Session session;
    RecordingPage page;
    MapButtons buttons{session, dm, page, messages};
    QList<bool> painted;
    Fixture()
    {
        buttons.paintSaveButton = [this](bool on) { painted << on; };
        session.ManIconSize = u8("34");
        session.ManFontColor = u8("blue");
        session.ManFontSize = u8("12");
        session.ManFontWeight = u8("bold");
    }
};
} // namespace

TEST(MapButtons, SaveToggleTwiceSavesNothing)
{
    Fixture f;
    f.buttons.btnmapsaveClick();
    f.buttons.btnmapsaveClick();
    EXPECT_EQ(f.painted, (QList<bool>{true, false}));
    EXPECT_FALSE(f.buttons.SaveMode());
    EXPECT_EQ(f.page.focusCalls, 2);
    EXPECT_TRUE(f.messages.shown.isEmpty());
}

TEST(MapButtons, SaveIntoSlotThreeAndRecall)
{
    Fixture f;
    f.page.centre = PageCentre{u8("320000"), u8("551000")};
    f.buttons.btnmapsaveClick();
    f.buttons.btnmap1Click(3);
    EXPECT_FALSE(f.buttons.SaveMode());
    EXPECT_EQ(f.painted.last(), false);
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_EQ(f.messages.shown[0].text, u8("저장되었습니다!"));
    EXPECT_EQ(f.messages.shown[0].caption, u8("배달관제모니터"));
    EXPECT_EQ(f.messages.shown[0].icon, MessageIcon::None);
    const MapView v = f.dm.SavedViews[3];
    EXPECT_EQ(v.MINX, 320000);
    EXPECT_EQ(v.MAXX, 320000);
    EXPECT_EQ(v.MINY, 551000);
    EXPECT_EQ(v.MAXY, 551000);
    f.page.statements.clear();
    f.buttons.btnmap1Click(3);
    EXPECT_EQ(f.page.statements, QStringList{u8("setPointCenter('320000', '551000', '');")});
    f.buttons.btnmap1Click(1); // never saved: the default centre
    EXPECT_EQ(f.page.statements.last(), u8("setPointCenter('316885', '550917', '');"));
    EXPECT_EQ(f.page.focusCalls, 4);
}

TEST(MapButtons, SavedViewIsOnDiskAtOnce)
{
    // Whatever ends the run next (a kill, a page that never answers at
    // quit), the view is in the INI file; the other slots come along as
    // they are, and so does what the file held besides.
    Fixture f;
    f.folder.write(u8("RIDERTRAK.INI"), "[ON]\r\nC_I=shop01\r\n[SAVEMAP1]\r\nMAXX=7\r\n");
    f.dm.SavedViews[1].MAXX = 7;
    f.dm.CurrentView = {-1, -1, -1, -1}; // the quit would write no views
    f.page.centre = PageCentre{u8("320000"), u8("551000")};
    f.buttons.btnmapsaveClick();
    f.buttons.btnmap1Click(3);
    ASSERT_EQ(f.messages.shown.size(), 1);
    IniFile seen(f.dm.iniPath());
    seen.load();
    EXPECT_EQ(seen.readInteger(u8("SAVEMAP3"), u8("MINX"), 0), 320000);
    EXPECT_EQ(seen.readInteger(u8("SAVEMAP3"), u8("MAXY"), 0), 551000);
    EXPECT_EQ(seen.readInteger(u8("SAVEMAP1"), u8("MAXX"), 0), 7);
    EXPECT_EQ(seen.readInteger(u8("SAVEMAP5"), u8("MAXX"), 0), 316885);
    EXPECT_EQ(seen.readString(u8("ON"), u8("C_I"), QString()), u8("shop01"));
}

TEST(MapButtons, SavedViewThatCannotBeWrittenIsNotReportedSaved)
{
    Fixture f;
    // A folder in the file's place: no file can be written there.
    ASSERT_TRUE(QDir(f.folder.path()).mkdir(u8("RIDERTRAK.INI")));
    f.page.centre = PageCentre{u8("320000"), u8("551000")};
    f.buttons.btnmapsaveClick();
    f.buttons.btnmap1Click(3);
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_NE(f.messages.shown[0].text, u8("저장되었습니다!"));
    EXPECT_EQ(f.messages.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(f.dm.SavedViews[3].MAXX, 320000); // kept for the quit to write
}

TEST(MapButtons, EmptyCentreKeepsSaveMode)
{
    Fixture f;
    f.buttons.btnmapsaveClick();
    f.page.centre = PageCentre{u8(" "), u8("551000")};
    f.buttons.btnmap1Click(2);
    EXPECT_TRUE(f.buttons.SaveMode());
    f.page.centre.reset(); // no page
    f.buttons.btnmap1Click(2);
    EXPECT_TRUE(f.buttons.SaveMode());
    EXPECT_TRUE(f.messages.shown.isEmpty());
    EXPECT_EQ(f.dm.SavedViews[2].MAXX, 316885);
    f.buttons.btnmapsaveClick();
    f.dm.SavedViews[4] = {0, 0, 0, 5};
    f.page.statements.clear();
    f.buttons.btnmap1Click(4); // a slot holding 0 does nothing
    EXPECT_TRUE(f.page.statements.isEmpty());
}

// A centre too large to convert saves nothing and leaves save mode on; the
// map gets the focus back all the same. No slot outside 1 to 5 does anything.
TEST(MapButtons, CentreTooLargeSavesNothing)
{
    Fixture f;
    f.buttons.btnmapsaveClick();
    f.page.centre = PageCentre{u8("99999999999"), u8("551000")};
    f.buttons.btnmap1Click(2);
    EXPECT_TRUE(f.buttons.SaveMode());
    EXPECT_TRUE(f.messages.shown.isEmpty());
    EXPECT_EQ(f.dm.SavedViews[2].MAXX, 316885);
    EXPECT_EQ(f.page.focusCalls, 2);
    f.buttons.btnmapsaveClick();
    f.page.statements.clear();
    for (int slot : {0, 6, -1})
        f.buttons.btnmap1Click(slot);
    EXPECT_TRUE(f.page.statements.isEmpty());
    EXPECT_EQ(f.page.focusCalls, 6);
}

TEST(MapButtons, CentreDisplayAndSplitterRules)
{
    Fixture f;
    f.buttons.btnxyviewClick();
    EXPECT_EQ(f.page.statements, QStringList{u8("getPointCenter1();")});
    f.page.statements.clear();
    f.dm.CurrentView = {1, 2, 300000, 500000};
    f.buttons.AdvSplitter1Moved(229); // the remembered width: nothing
    EXPECT_TRUE(f.page.statements.isEmpty());
    f.buttons.AdvSplitter1Moved(250);
    f.buttons.AdvSplitter1Moved(260); // not remembered yet: again
    const QString load = u8(
        "loadCenter( '300000' , '500000' , '34', 'blue', '12', 'bold',  '0', '0', '0', '0');");
    EXPECT_EQ(f.page.statements, (QStringList{load, load}));
    f.buttons.AdvSplitter1Click(260);
    f.buttons.AdvSplitter1Moved(260);
    EXPECT_EQ(f.page.statements.size(), 2);
    f.dm.CurrentView.MAXY = 0;
    f.buttons.AdvSplitter1Moved(300);
    EXPECT_EQ(f.page.statements.size(), 2);
}
