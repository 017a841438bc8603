// The message handlers on a real store, with the recording page.
#include "LinkFixture.h"

#include "util/GlobalModule.h"

using namespace rt;
using namespace rt::test;

namespace {
const char *kTime = "2024-03-15 14:05:09";
}

TEST(Zm0001, InsertThenUpdateKeepsOneRow)
{
    LinkFixture f;
    f.link.Process_ZM0001(u8("01012345678|직원A|316885|550917|1"));
    EXPECT_EQ(f.rows(), QStringList{u8("01012345678/직원A/2024-03-15 14:05:09/316885/550917/1")});

    f.clock.set(QDateTime(QDate(2024, 3, 15), QTime(14, 6, 0)));
    // State "0" is stored and still places the marker.
    f.link.Process_ZM0001(u8(" 01012345678 | 직원B |316886|550918| 0 "));
    EXPECT_EQ(f.rows(), QStringList{u8("01012345678/직원B/2024-03-15 14:06:00/316886/550918/0")});
    EXPECT_EQ(f.page.statements,
              (QStringList{u8("setMarkerMan( '316885', '550917', '01012345678', '직원A' );"),
                           u8("setMarkerMan( '316886', '550918', '01012345678', '직원B' );")}));
    EXPECT_TRUE(f.folder.read(QStringLiteral("RIDERTRAK.LOG")).isEmpty());
}

// Each stored report goes to the rider board with the report's time, its
// place and its state, one id per phone; one that is not stored does not.
TEST(Zm0001, StoredReportsGoToTheBoard)
{
    LinkFixture f;
    f.link.Process_ZM0001(u8("01012345678|직원A|316885|550917|1"));
    f.clock.set(QDateTime(QDate(2024, 3, 15), QTime(14, 6, 0)));
    f.link.Process_ZM0001(u8(" 01012345678 | 직원A |0|0| 0 "));
    f.link.Process_ZM0001(u8("01099999999|직원B|316000|550000| "));
    EXPECT_EQ(f.board.Count(), 1);
    const int id = f.board.Find(u8("01012345678"));
    ASSERT_EQ(id, 0);
    EXPECT_EQ(f.board.LastMs(id), f.clock.epochMs());
    EXPECT_FALSE(f.board.Position(id).valid) << "a report without a place takes the old one off";
    EXPECT_EQ(f.board.State(id), 0);
    EXPECT_EQ(f.board.Find(u8("01099999999")), -1);
}

TEST(Zm0001, Cases)
{
    const struct {
        const char *payload;
        const char *row; // nullptr: nothing stored
        const char *marker;
    } cases[] = {
        {"010|A|316885|550917|   ", nullptr, nullptr}, // blank state: nothing at all
        {"010|A|0|550917|1", "010/A/%1/0/550917/1", nullptr},
        {"010|A|316885|0|1", "010/A/%1/316885/0/1", nullptr},
        {"010|A|-5|100|1", "010/A/%1/-5/100/1", nullptr},
        {"010|A|316885|-1|2", "010/A/%1/316885/-1/2", nullptr},
        {"010|A|316885.7|550917.2|1", "010/A/%1/316885/550917/1",
         "setMarkerMan( '316885', '550917', '010', 'A' );"},
        {"010|A|1,234|x5|1", "010/A/%1/1234/5/1", "setMarkerMan( '1234', '5', '010', 'A' );"},
        // Plain ASCII values go to the store and the page as their bytes;
        // trimming and escaping must still apply to them.
        {" 010 | O'Neil\\ |3|4| 1 ", "010/O'Neil\\/%1/3/4/1",
         "setMarkerMan( '3', '4', '010', 'O\\'Neil\\\\' );"},
        {"010| \xea\xb9\x80 A |3|4|1", "010/\xea\xb9\x80 A/%1/3/4/1",
         "setMarkerMan( '3', '4', '010', '\xea\xb9\x80 A' );"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        LinkFixture f;
        f.link.Process_ZM0001(u8(c.payload));
        EXPECT_EQ(f.rows(), c.row ? QStringList{u8(c.row).arg(u8(kTime))} : QStringList{});
        EXPECT_EQ(f.page.statements, c.marker ? QStringList{u8(c.marker)} : QStringList{});
    }

    LinkFixture f;
    EXPECT_THROW(f.link.Process_ZM0001(u8("010|A|316885|550917")), LinkLineError);
    EXPECT_TRUE(f.rows().isEmpty());
}

TEST(Zm0001, FailedStatementIsLoggedAndTheMarkerStillPlaced)
{
    LinkFixture f;
    f.exec(u8("CREATE TRIGGER no_insert BEFORE INSERT ON OFFICEMAN BEGIN SELECT RAISE(ABORT, 'no'); END"));
    f.link.Process_ZM0001(u8("010|A|316885|550917|1"));
    EXPECT_TRUE(f.rows().isEmpty());
    EXPECT_EQ(f.page.statements, QStringList{u8("setMarkerMan( '316885', '550917', '010', 'A' );")});
    EXPECT_TRUE(f.folder.read(QStringLiteral("RIDERTRAK.LOG")).contains("Process_ZM0001-2: INSERT INTO"));
    // A value taken as its bytes is quoted in the log like any other.
    f.link.Process_ZM0001(u8("011|O'Neil|3|4|1"));
    EXPECT_TRUE(f.folder.read(QStringLiteral("RIDERTRAK.LOG")).contains("'O''Neil'"));
}

TEST(Zm0002, Rules)
{
    const QString house = u8("setMarkerHouse( '%1', '%2', 'shop01', '샘플상사' );");
    const struct {
        const char *payload;
        const char *office; // SETUP 기본설정 값5/값6 afterwards
        bool marker;
        bool dropped; // the line is dropped (the error reaches the dispatcher)
    } cases[] = {
        {"316885|550917", "316885/550917", true, false},
        {"316885.9|550917.2", "316885/550917", true, false},
        {"-5|100", "-5/100", false, false},
        {"100|-5", "100/-5", false, false},
        {"0|100", "1/2", false, false},
        {"100|0", "1/2", false, false},
        {"abc|100", "1/2", false, false},
        {"100", "1/2", false, true},
        {"99999999999|5", "1/2", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        LinkFixture f;
        f.setOffice(QStringLiteral("1"), QStringLiteral("2"));
        bool threw = false;
        try {
            f.link.Process_ZM0002(u8(c.payload));
        } catch (const std::exception &) {
            threw = true;
        }
        EXPECT_EQ(threw, c.dropped);
        EXPECT_EQ(f.office(), u8(c.office));
        const QStringList office = u8(c.office).split(u'/');
        EXPECT_EQ(f.page.statements, c.marker ? QStringList{house.arg(office[0], office[1])} : QStringList{});
    }

    // Without the basic-settings row nothing is created, the marker still shows.
    LinkFixture f;
    f.link.Process_ZM0002(QStringLiteral("316885|550917"));
    EXPECT_EQ(f.office(), QStringLiteral("none"));
    EXPECT_EQ(f.page.statements, QStringList{house.arg(QStringLiteral("316885"), QStringLiteral("550917"))});
}

TEST(MapCommands, Zm0084)
{
    const QString centre = QStringLiteral("setPointCenter( '%1', '%2', '' );");
    const struct {
        const char *payload;
        const char *x; // nullptr: no page call
        const char *y;
    } cases[] = {
        {"01099999999|316885|550917", "316885", "550917"}, // the grid is not looked at
        {"01012345678|316885.7|550917", "316885", "550917"},
        {"01012345678|0|0", "316000", "550000"}, // from the grid row
        {" 01012345678 |316885|0", "316000", "550000"},
        {"01099999999|0|0", nullptr, nullptr}, // not listed
        {"01055555555|0|0", nullptr, nullptr}, // listed without a position
        {"01012345678|-5|100", nullptr, nullptr},
        {"01012345678|316885", nullptr, nullptr}, // two fields
        {"01012345678|99999999999|5", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        LinkFixture f;
        f.listed.insert(QStringLiteral("01012345678"),
                        {QStringLiteral("316000.9"), QStringLiteral("550000")});
        f.listed.insert(QStringLiteral("01055555555"), {QString(), QStringLiteral("550000")});
        f.link.Process_ZM0084(u8(c.payload));
        EXPECT_EQ(f.page.statements, c.x ? QStringList{centre.arg(u8(c.x), u8(c.y))} : QStringList{});
        // The rider asked for, trimmed, whose trail the map then draws when
        // listed; a line too short names nobody.
        const bool whole = QString::fromUtf8(c.payload).count(u'|') >= 2;
        EXPECT_EQ(f.centredOn,
                  whole ? QStringList{u8(c.payload).section(u'|', 0, 0).trimmed()} : QStringList{});
    }
}

TEST(MapCommands, Zm0085)
{
    const QString centre = QStringLiteral("setPointCenter( '%1', '%2', '' );");
    const struct {
        const char *payload;
        const char *x;
        const char *y;
    } cases[] = {
        {"316885.5|550917", "316885.5", "550917"}, // passed on as received
        {" 316885 | 550917 ", "316885", "550917"},
        {"0|550917", nullptr, nullptr},
        {"316885|0", nullptr, nullptr},
        {"-1|550917", nullptr, nullptr},
        {"316885|-550917", nullptr, nullptr},
        {"316885", nullptr, nullptr},
        {"99999999999|5", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        LinkFixture f;
        f.link.Process_ZM0085(u8(c.payload));
        EXPECT_EQ(f.page.statements, c.x ? QStringList{centre.arg(u8(c.x), u8(c.y))} : QStringList{});
    }
}

TEST(ManView, OneStaffMember)
{
    LinkFixture f;
    f.link.Process_ZM0001(u8("01012345678|직원A|316885|550917|1"));
    f.page.statements.clear();
    f.link.ManView();
    EXPECT_EQ(f.page.statements,
              QStringList{u8("setAllMarkerMan( '316885|', '550917|', '01012345678|', '직원A|' );")});
}

TEST(ManView, OrderBlankNamesAndStates)
{
    LinkFixture f;
    f.link.ManView();
    EXPECT_TRUE(f.page.statements.isEmpty()); // nobody at all

    const char *rows[][6] = {
        {"0103", "나", "3", "3", "1"},
        {"0102", "가", "2", "2", "2"}, // any state but "0" counts as connected
        {"0101", "가", "1", "1", "1"}, // same name: by phone
        {"0104", " ", "4.9", "", "1"}, // blank name: the phone; no Y: "0"
        {"0105", "다", "5", "5", "0"}, // not connected
        {"0106", "O'Neil", "6", "6", "1"},
    };
    for (const auto &r : rows)
        f.exec(u8("INSERT INTO OFFICEMAN VALUES (?, ?, '', ?, ?, ?)"),
               {u8(r[0]), u8(r[1]), u8(r[2]), u8(r[3]), u8(r[4])});
    f.link.ManView();
    // SQLite orders the blank name first and Latin letters before Hangul.
    EXPECT_EQ(f.page.statements,
              QStringList{u8("setAllMarkerMan( '4|6|1|2|3|', '0|6|1|2|3|', '0104|0106|0101|0102|0103|', "
                             "'0104|O\\'Neil|가|가|나|' );")});

    LinkFixture off;
    off.exec(u8("INSERT INTO OFFICEMAN VALUES ('0105', '다', '', '5', '5', '0')"));
    off.link.ManView();
    EXPECT_TRUE(off.page.statements.isEmpty());
}

// A name from the wire may hold the lists' separator inside quotes. The
// entries of the four lists belong to the same rider all along: the
// separator in a name (or a phone) is shown as "¦" in the lists only, and
// the marker of the rider alone keeps the name as it came.
TEST(ManView, ASeparatorInANameDoesNotShiftTheLists)
{
    LinkFixture f;
    f.link.Process_ZM0001(u8("0101|'a|b'|1|1|1"));
    f.link.Process_ZM0001(u8("0102|나|2|2|1"));
    ASSERT_FALSE(f.page.statements.isEmpty());
    EXPECT_TRUE(f.page.statements.first().contains(u8("'\\'a|b\\''")))
        << f.page.statements.first().toStdString();
    f.page.statements.clear();
    f.link.ManView();
    EXPECT_EQ(f.page.statements.join(u'\n').toStdString(),
              "setAllMarkerMan( '1|2|', '1|2|', '0101|0102|', '\\'a¦b\\'|나|' );");
}

TEST(Zm0001, SystemClockTimeText)
{
    // With the system clock the time text is made once a second; it must
    // still be the local time of the report.
    LinkFixture f;
    ManLink link(LinkContext{.session = f.session,
                             .dm = f.dm,
                             .runners = f.runners,
                             .page = f.page,
                             .messages = f.messages,
                             .clock = systemClock(),
                             .codePage = QStringLiteral("CP949"),
                             .TimerRefresh = f.refresh});
    const QDateTime before = QDateTime::currentDateTime();
    link.Process_ZM0001(u8("010|A|1|2|1"));
    link.Process_ZM0001(u8("011|B|1|2|1"));
    const QDateTime after = QDateTime::currentDateTime();
    const QStringList rows = f.rows();
    ASSERT_EQ(rows.size(), 2);
    for (const QString &row : rows) {
        const QString stamp = row.split(u'/')[2];
        // The text sorts like the time it stands for.
        EXPECT_GE(stamp, DateTimeText(before));
        EXPECT_LE(stamp, DateTimeText(after));
    }
}
