/*
 * Drives the marker settings panel over a program folder whose database outlives each Tdmf.
 * SettingsLoad fills the four lists and the session from the SETUP 모니터설정 row, and creates that row
 * with defaults on a first start. The show and hide buttons toggle the panel. A submit stores the
 * values, sends a loadCenter statement to the page and calls the staff callback. Each test reads
 * these effects straight from the shared session, page recorder and counter.
 */
#include "settings/SettingsPanel.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/TestSupport.h"
#include "ui_settingspanel.h"
#include "util/Session.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

// Members are built in declaration order, so panel, declared last, is made only after the session,
// *dm and page it is handed. dm is behind a pointer so a test can swap in a fresh Tdmf on the same
// folder.
struct Fixture {
    test::ProgramFolder folder;
    test::ScriptedMessages messages;
    std::unique_ptr<Tdmf> dm = std::make_unique<Tdmf>(folder.path(), messages);
    Session session;
    RecordingPage page;
    int manViews = 0;
    std::unique_ptr<SettingsPanel> panel = make();

    std::unique_ptr<SettingsPanel> make()
    {
        return std::make_unique<SettingsPanel>(session, *dm, page, [this] { ++manViews; });
    }
    // The four lists' texts, each as value:label, in the same order as values() and stored().
    QStringList shown() const
    {
        const auto *ui = panel->ui();
        return {ui->cbx_imansize->currentText(), ui->cbx_fmancolor->currentText(),
                ui->cbx_fmansize->currentText(), ui->cbx_fmanweight->currentText()};
    }
    QStringList values() const
    {
        return {session.ManIconSize, session.ManFontColor, session.ManFontSize, session.ManFontWeight};
    }
    QStringList stored()
    {
        Query q(dm->db());
        q.Prepare(u8("SELECT 값1, 값2, 값3, 값4 FROM SETUP WHERE 구분 = '모니터설정'"), {});
        q.Open();
        return q.Eof() ? QStringList() : QStringList{q.Field(0), q.Field(1), q.Field(2), q.Field(3)};
    }
};
} // namespace

TEST(SettingsPanel, FirstStartCreatesTheRowWithDefaults)
{
    Fixture f;
    f.panel->SettingsLoad();
    EXPECT_FALSE(f.panel->isVisible());
    // Loading places the panel but leaves it hidden.
    EXPECT_EQ(f.panel->pos(), QPoint(104, 35));
    EXPECT_EQ(f.stored(), (QStringList{u8("34"), u8("blue"), u8("12"), u8("bold")}));
    EXPECT_EQ(f.values(), f.stored());
    EXPECT_EQ(f.shown(), (QStringList{u8("34:보통"), u8("blue:파랑"), u8("12:크게"), u8("bold:굵게")}));
    EXPECT_EQ(f.panel->ui()->cbx_fmancolor->count(), 7);
}

TEST(SettingsPanel, SubmitStoresSendsAndSurvivesRestart)
{
    Fixture f;
    f.panel->SettingsLoad();
    f.panel->btn_setup_showClick();
    EXPECT_EQ(f.panel->geometry(), QRect(104, 35, 360, 140));
    auto *ui = f.panel->ui();
    ui->cbx_imansize->setCurrentText(u8("44:크게"));
    ui->cbx_fmancolor->setCurrentText(u8("green:초록"));
    ui->cbx_fmansize->setCurrentText(u8("14:아주크게"));
    ui->cbx_fmanweight->setCurrentText(u8("normal:일반"));
    f.panel->btn_setup_submitClick();
    EXPECT_EQ(f.stored(), (QStringList{u8("44"), u8("green"), u8("14"), u8("normal")}));
    // No view was saved, so the statement uses the default centre with the four new values, and it
    // is sent once.
    EXPECT_EQ(f.page.statements,
              QStringList{u8("loadCenter( '316885' , '550917' , '44', 'green', '14', 'normal',  "
                             "'0', '0', '0', '0');")});
    EXPECT_EQ(f.manViews, 1);
    EXPECT_TRUE(f.panel->isHidden());

    // Across a restart the lists show the stored choices again.
    f.panel.reset();
    // The panel goes first so it never outlives the Tdmf it was built on. The new Tdmf opens the
    // same folder, so the lists can only come from what was stored.
    f.dm.reset();
    f.dm = std::make_unique<Tdmf>(f.folder.path(), f.messages);
    f.panel = f.make();
    f.panel->SettingsLoad();
    EXPECT_EQ(f.shown(),
              (QStringList{u8("44:크게"), u8("green:초록"), u8("14:아주크게"), u8("normal:일반")}));
}

TEST(SettingsPanel, HideStoresNothingAndUnknownValuesStay)
{
    Fixture f;
    {
        Query q(f.dm->db());
        q.Prepare(u8("INSERT INTO SETUP (구분, 값1, 값2, 값3, 값4) VALUES ('모니터설정', '30', 'navy', '9', "
                     "'bold')"),
                  {});
        q.ExecSQL();
    }
    f.panel->SettingsLoad();
    EXPECT_EQ(f.session.ManIconSize, u8("30"));
    // A stored 30 has no list entry: the icon list falls back to its 34 item while the session
    // keeps 30.
    EXPECT_EQ(f.shown(), (QStringList{u8("34:보통"), u8("navy:감청색"), u8("9:보통"), u8("bold:굵게")}));
    f.panel->btn_setup_showClick();
    f.panel->ui()->cbx_fmancolor->setCurrentText(u8("teal:청록"));
    // Hiding keeps the teal choice in the list for the next showing, but it stores nothing, leaves
    // the session as it was and sends no statement.
    f.panel->btn_setup_hideClick();
    EXPECT_TRUE(f.panel->isHidden());
    EXPECT_EQ(f.stored(), (QStringList{u8("30"), u8("navy"), u8("9"), u8("bold")}));
    EXPECT_EQ(f.session.ManFontColor, u8("navy"));
    f.panel->btn_setup_showClick();
    EXPECT_EQ(f.panel->ui()->cbx_fmancolor->currentText(), u8("teal:청록"));
    EXPECT_TRUE(f.page.statements.isEmpty());
}
