#include "store/Runners.h"
#include "store/Store.h"
#include "store/Tdmf.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace rt;

namespace {
QString u8(const char *s) { return QString::fromUtf8(s); }

struct Fixture : test::StoreFixture {
    FixedClock clock{QDateTime(QDate(2024, 5, 1), QTime(13, 45, 7))};
    DiagnosticLog log{folder.path(), clock};
    Runners run{log};
    QByteArray logText() const { return folder.read(u8("RIDERTRAK.LOG")); }
};

const char *kLookup = " SELECT * FROM OFFICEMAN  WHERE ( 직원전화 = 'vpdano' ) ";
const char *kInsert = " INSERT INTO OFFICEMAN (  직원이름, 직원전화, 접속시간, X, Y, 접속여부  ) VALUES (  "
                      "'vname', 'vpdano', 'vregdate', 'vx', 'vy', 'vstatus'  ) ";

const QStringList kStaffValues{u8("vname"), u8("vpdano"), u8("vregdate"), u8("vx"), u8("vy"), u8("vstatus")};

// A lookup and an insert of staff rows, as the store's own statements are made.
struct StaffStatements {
    explicit StaffStatements(Database &db, const QString &insertLabel = u8("L2:"))
        : lookup(db, u8(kLookup), {u8("vpdano")}, u8("L1:")),
          insert(db, u8(kInsert), kStaffValues, insertLabel)
    {
    }
    Statement lookup;
    Statement insert;
};
} // namespace

TEST(Runners, OpenAndExecResults)
{
    Fixture f;
    StaffStatements staff(f.dm.db(), u8("Process_ZM0001-2:"));
    Statement off(f.dm.db(), u8(" UPDATE OFFICEMAN SET 접속여부 = '0' WHERE 직원전화 = 'vp' "), {u8("vp")},
                  u8("L3:"));
    Query q(f.dm.db());
    EXPECT_FALSE(f.run.OpenQuery(q, staff.lookup, {u8("010")}));
    const auto insert = [&] {
        return f.run.ExecQuery(q, staff.insert,
                               {u8("O'Brien vx vpdano"), u8("010"), u8("t"), u8("1"), u8("2"), u8("1")});
    };
    EXPECT_TRUE(insert());
    ASSERT_TRUE(f.run.OpenQuery(q, staff.lookup, {u8("010")}));
    EXPECT_EQ(q.FieldByName(u8("직원이름")), u8("O'Brien vx vpdano"));
    EXPECT_EQ(q.FieldByName(u8("x")), u8("1"));
    q.Close();
    EXPECT_TRUE(f.run.ExecQuery(q, off, {u8("none")}));
    EXPECT_TRUE(f.logText().isEmpty());

    // An existing key: false, one entry holding the label and the statement as run.
    EXPECT_FALSE(insert());
    EXPECT_EQ(f.logText(),
              QByteArray("2024-05-01 13:45:07\r\nProcess_ZM0001-2: INSERT INTO OFFICEMAN (  직원이름, "
                         "직원전화, 접속시간, X, Y, 접속여부  ) VALUES (  'O''Brien vx vpdano', '010', "
                         "'t', '1', '2', '1'  ) \r\n"));
}

TEST(Runners, SyntaxErrorIsLoggedOnce)
{
    Fixture f;
    Statement bad(f.dm.db(), u8(" SELEC * FROM SETUP WHERE ( 구분 = 'vkey1') "), {u8("vkey1")},
                  u8("LoadSetup: "));
    Query q(f.dm.db());
    EXPECT_FALSE(f.run.OpenQuery(q, bad, {u8("기본설정")}));
    EXPECT_EQ(f.logText(), QByteArray("2024-05-01 13:45:07\r\nLoadSetup:  SELEC * FROM SETUP WHERE "
                                      "( 구분 = '기본설정') \r\n"));
}

TEST(Runners, PlaceholdersOnlyWhole)
{
    Fixture f;
    Statement s(f.dm.db(),
                u8(" UPDATE SETUP SET 값1 = 'vvalue1', 값11 = 'vvalue11' where ( 구분 = 'vkey1' ) "),
                {u8("vvalue1"), u8("vvalue11"), u8("vkey1")}, u8("L:"));
    const QString first = u8("a'vvalue11"), eleventh = u8("b"), key = u8("k");
    const SqlValues values{first, eleventh, key};
    EXPECT_EQ(s.text(values), u8(" UPDATE SETUP SET 값1 = 'a''vvalue11', 값11 = 'b' where ( 구분 = 'k' ) "));
    // Each value lands in its own column, none searched for placeholders.
    f.exec(u8("INSERT INTO SETUP (구분) VALUES ('k')"));
    Query q(f.dm.db());
    ASSERT_TRUE(f.run.ExecQuery(q, s, values));
    EXPECT_EQ(f.rows(u8("SELECT 값1, 값11 FROM SETUP WHERE 구분 = 'k'")),
              (QList<QStringList>{{u8("a'vvalue11"), u8("b")}}));
}

TEST(Runners, ValuesOfEveryWidthAreStoredAsGiven)
{
    // Values are bound as UTF-8: one-, two- and three-byte characters, the
    // edges between them, a pair of surrogates, text longer than the bound
    // buffer on the stack, and a lone surrogate (which becomes U+FFFD).
    const QString lone = QString(u8("a")) + QChar(0xD800) + u8("b");
    const struct {
        QString value;
        QString stored;
    } cases[] = {
        {u8("plain"), u8("plain")},
        {u8("é\u07FF\u0800직원"), u8("é\u07FF\u0800직원")},
        {u8("a😀b직"), u8("a😀b직")},
        {QString(300, QChar(0xAC00)) + u8("x"), QString(300, QChar(0xAC00)) + u8("x")},
        {lone, u8("a\uFFFDb")},
    };
    Fixture f;
    StaffStatements staff(f.dm.db());
    Query q(f.dm.db());
    int phone = 0;
    for (const auto &c : cases) {
        const QString key = QString::number(++phone);
        ASSERT_TRUE(f.run.ExecQuery(q, staff.insert, {c.value, key, u8("t"), u8("1"), u8("2"), u8("1")}));
        ASSERT_TRUE(f.run.OpenQuery(q, staff.lookup, {key}));
        EXPECT_EQ(q.FieldByName(u8("직원이름")), c.stored) << phone;
        q.Close();
    }
}

TEST(StoreStatements, FailuresAreLoggedUnderTheirOwnLabels)
{
    Fixture f;
    Store &s = f.dm.store();
    Query q(f.dm.db());
    const QString name = u8("O'Brien vx");
    ASSERT_TRUE(f.run.ExecQuery(q, s.staffInsert, {name, u8("010"), u8("t"), u8("1"), u8("2"), u8("1")}));
    ASSERT_TRUE(f.run.OpenQuery(q, s.staffLookup, {u8("010")}));
    EXPECT_EQ(q.FieldByName(u8("직원이름")), name);
    q.Close();
    EXPECT_FALSE(f.run.OpenQuery(q, s.staffLookup, {u8("011")}));
    EXPECT_TRUE(f.run.ExecQuery(q, s.staffUpdate, {u8("n"), u8("011"), u8("t"), u8("1"), u8("2"), u8("1")}));
    EXPECT_TRUE(f.logText().isEmpty());

    // The same key again, and a table the statement no longer finds: one
    // entry each, the label and then the statement with its values in place.
    EXPECT_FALSE(f.run.ExecQuery(q, s.staffInsert, {name, u8("010"), u8("t"), u8("1"), u8("2"), u8("1")}));
    ASSERT_TRUE(f.dm.db().exec(u8("ALTER TABLE SETUP RENAME TO SETUP_OLD")));
    EXPECT_FALSE(f.run.ExecQuery(q, s.officeMove, {u8("5"), u8("6")}));
    EXPECT_FALSE(f.run.OpenQuery(q, s.refreshOffice));
    EXPECT_EQ(
        f.logText(),
        QByteArray("2024-05-01 13:45:07\r\nProcess_ZM0001-2: INSERT INTO OFFICEMAN (  직원이름, 직원전화, "
                   "접속시간, X, Y, 접속여부  ) VALUES (  'O''Brien vx', '010', 't', '1', '2', '1'  ) \r\n"
                   "2024-05-01 13:45:07\r\nProcess_ZM0002: UPDATE SETUP SET  값5 = '5',  값6 = '6'  "
                   "WHERE ( 구분 = '기본설정' ) \r\n"
                   "2024-05-01 13:45:07\r\nTimerRefresh-1: SELECT * FROM SETUP  WHERE ( 구분 = '기본설정' ) "
                   "\r\n"));
    // A wrong number of values is the caller's fault, logged the same way.
    EXPECT_FALSE(f.run.OpenQuery(q, s.staffLookup, {}));
    EXPECT_TRUE(
        f.logText().endsWith("Process_ZM0001-1: SELECT * FROM OFFICEMAN  WHERE ( 직원전화 = '' ) \r\n"));
}

TEST(StoreStatements, ReturnedWithoutBindingsAndUsableWhileInUse)
{
    Fixture f;
    Store &s = f.dm.store();
    {
        Query q(f.dm.db());
        ASSERT_TRUE(
            f.run.ExecQuery(q, s.staffInsert, {u8("n1"), u8("0101111"), u8("t"), u8("1"), u8("2"), u8("1")}));
        ASSERT_TRUE(
            f.run.ExecQuery(q, s.staffInsert, {u8("n2"), u8("0102222"), u8("t"), u8("3"), u8("4"), u8("1")}));
        // A handler nested in another's use of the same statement gets one
        // of its own; both read their own row.
        ASSERT_TRUE(f.run.OpenQuery(q, s.staffLookup, {u8("0101111")}));
        {
            Query nested(f.dm.db());
            ASSERT_TRUE(f.run.OpenQuery(nested, s.staffLookup, {u8("0102222")}));
            EXPECT_EQ(nested.FieldByName(u8("X")), u8("3"));
        }
        EXPECT_EQ(q.FieldByName(u8("X")), u8("1"));
    }
    // Every statement given back holds no value of its last run: nothing
    // refers to a buffer that is gone.
    int kept = 0;
    for (sqlite3_stmt *st = sqlite3_next_stmt(f.dm.db().handle(), nullptr); st;
         st = sqlite3_next_stmt(f.dm.db().handle(), st)) {
        ++kept;
        EXPECT_FALSE(sqlite3_stmt_busy(st));
        char *expanded = sqlite3_expanded_sql(st);
        ASSERT_NE(expanded, nullptr);
        const QString text = QString::fromUtf8(expanded);
        sqlite3_free(expanded);
        EXPECT_FALSE(text.contains(u8("010")) || text.contains(u8("n1"))) << text.toStdString();
    }
    EXPECT_EQ(kept, 2); // the insert and the lookup; the nested one's spare was finalized
}
