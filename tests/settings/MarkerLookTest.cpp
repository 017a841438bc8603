#include "settings/MarkerLook.h"
#include "page/MapPage.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/Guarded.h"
#include "util/Session.h"

#include <QCoreApplication>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

struct LookFixture : test::StoreFixture {
    Session session;
    RecordingPage page;
    int manViews = 0;
    MarkerLook look{session, dm, page, [this] { ++manViews; }};

    QStringList stored()
    {
        Query q(dm.db());
        q.Prepare(u8("SELECT 값1, 값2, 값3, 값4 FROM SETUP WHERE 구분 = '모니터설정'"), {});
        q.Open();
        return q.Eof() ? QStringList() : QStringList{q.Field(0), q.Field(1), q.Field(2), q.Field(3)};
    }
    QStringList current() const
    {
        const MarkerLook::Values v = look.current();
        return {v[0], v[1], v[2], v[3]};
    }
};
} // namespace

// Without a display: the row made on a first start, a stored row taken as it
// is, and a submit that stores, draws and pushes the staff.
TEST(MarkerLook, LoadAndSubmit)
{
    LookFixture f;
    f.look.Load();
    const QStringList defaults{u8("34"), u8("blue"), u8("12"), u8("bold")};
    EXPECT_EQ(f.stored(), defaults);
    EXPECT_EQ(f.current(), defaults);

    EXPECT_TRUE(f.look.Submit({u8("44"), u8("green"), u8("14"), u8("normal")}));
    EXPECT_EQ(f.stored(), (QStringList{u8("44"), u8("green"), u8("14"), u8("normal")}));
    EXPECT_EQ(f.session.ManFontColor, u8("green"));
    EXPECT_EQ(f.page.statements,
              QStringList{u8("loadCenter( '316885' , '550917' , '44', 'green', '14', 'normal',  "
                             "'0', '0', '0', '0');")});
    EXPECT_EQ(f.manViews, 1);

    // Values that match no list item, and blanks, are kept as stored.
    {
        Query q(f.dm.db());
        q.Prepare(u8("UPDATE SETUP SET 값1 = ' 30', 값2 = 'navy' WHERE 구분 = '모니터설정'"), {});
        q.ExecSQL();
    }
    Session fresh;
    MarkerLook again(fresh, f.dm, f.page, {});
    again.Load();
    EXPECT_EQ(fresh.ManIconSize, u8(" 30"));
    EXPECT_EQ(fresh.ManFontColor, u8("navy"));
    EXPECT_EQ(fresh.ManFontWeight, u8("normal"));
}

// An error ends the submit where it happens, and the submit says so (the
// panel then stays open); what came before the error is done. A load that
// fails keeps what the values held.
TEST(MarkerLook, AnErrorEndsTheSubmitThere)
{
    LookFixture f;
    f.look.Load();
    const quint64 before = GuardedErrorCount();
    MarkerLook failingPush(f.session, f.dm, f.page, [] { throw std::runtime_error("no link"); });
    EXPECT_FALSE(failingPush.Submit({u8("44"), u8("green"), u8("14"), u8("normal")}));
    EXPECT_EQ(f.stored(), (QStringList{u8("44"), u8("green"), u8("14"), u8("normal")}));
    EXPECT_EQ(f.page.statements.size(), 1);

    f.dm.SQLMTSetup().SetOpen(false);
    f.page.statements.clear();
    EXPECT_FALSE(f.look.Submit({u8("22"), u8("black"), u8("8"), u8("normal")}));
    EXPECT_EQ(f.session.ManIconSize, u8("22")); // taken before the table failed
    EXPECT_EQ(f.stored(), (QStringList{u8("44"), u8("green"), u8("14"), u8("normal")}));
    EXPECT_TRUE(f.page.statements.isEmpty());
    EXPECT_EQ(f.manViews, 0);
    Session fresh;
    fresh.ManFontColor = u8("teal");
    MarkerLook closed(fresh, f.dm, f.page, {});
    closed.Load();
    EXPECT_EQ(fresh.ManFontColor, u8("teal"));
    EXPECT_EQ(GuardedErrorCount(), before + 3);
    f.dm.SQLMTSetup().SetOpen(true);
}
