// Received streams through the receive buffer and the dispatcher: reads cut
// anywhere, and bad input between good reports.
#include "LinkFixture.h"

#include <QThread>

#include <random>

#include <sys/ioctl.h>

using namespace rt;
using namespace rt::test;

namespace {

// A burst of reports as the server sends it, in CP949.
QByteArray burst()
{
    QByteArray s;
    s += cp949("ZM0001||01011110001|김철수|316885|550917|1\n");
    s += cp949("ZM0001|srv|x||01011110002|O'Brien|316890.5|550920|1\r\n");
    s += cp949("ZM0002||316000|550000\n");
    s += cp949("\r\n");
    s += cp949("ZM0001||01011110003|'이영희'|316870|550900|2\n");
    s += cp949("zm0001||01011110009|무시|1|1|1\n");
    s += cp949("ZM0085||316885|550917||rest\n");
    s += cp949("ZM0001||01011110001|김철수|316886|550918|0\n");
    for (int i = 4; i < 9; ++i)
        s += cp949(u8("ZM0001||0101111000%1|직원%1|31600%1|55000%1|1\n").arg(i));
    return s;
}

struct Outcome {
    QStringList rows;
    QString office;
    QStringList page;
    bool operator==(const Outcome &) const = default;
};

// Feeds the reads to a link whose tables and page start empty.
Outcome run(LinkFixture &f, const QList<QByteArray> &reads)
{
    f.exec(QStringLiteral("DELETE FROM OFFICEMAN"));
    f.setOffice(QStringLiteral("1"), QStringLiteral("2"));
    f.page.statements.clear();
    for (const QByteArray &r : reads)
        f.link.HandleReceived(r);
    EXPECT_EQ(f.link.ReceiveBufferSize(), 0);
    return {f.rows(), f.office(), f.page.statements};
}

} // namespace

TEST(Stream, CutAtEveryByteStoresTheSameAsWhole)
{
    const QByteArray whole = burst();
    LinkFixture f;
    const Outcome expected = run(f, {whole});
    ASSERT_EQ(expected.rows.size(), 8);
    EXPECT_EQ(expected.office, QStringLiteral("316000/550000"));
    EXPECT_EQ(expected.rows[1], u8("01011110002/O'Brien/2024-03-15 14:05:09/316890/550920/1"));
    EXPECT_EQ(expected.rows[2], u8("01011110003/'이영희'/2024-03-15 14:05:09/316870/550900/2"));
    for (qsizetype cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Outcome got = run(f, {whole.first(cut), whole.sliced(cut)});
        ASSERT_EQ(got.rows, expected.rows);
        ASSERT_EQ(got.office, expected.office);
        ASSERT_EQ(got.page, expected.page);
    }
}

TEST(Stream, BadInputBetweenGoodReports)
{
    const QByteArray before = cp949("ZM0001||01000000001|앞|316885|550917|1\n");
    const QByteArray after = cp949("ZM0001||01000000002|뒤|316886|550918|1\n");
    const QString time = u8("2024-03-15 14:05:09");
    const QString rowBefore = u8("01000000001/앞/%1/316885/550917/1").arg(time);
    const QString rowAfter = u8("01000000002/뒤/%1/316886/550918/1").arg(time);
    const QString markBefore = u8("setMarkerMan( '316885', '550917', '01000000001', '앞' );");
    const QString markAfter = u8("setMarkerMan( '316886', '550918', '01000000002', '뒤' );");

    QByteArray random(4096, Qt::Uninitialized);
    std::mt19937 gen(20240315);
    for (char &c : random)
        c = char(gen() & 0xFF);

    const QByteArray silence; // a read of nothing: the peer went quiet
    const struct {
        const char *name;
        QList<QByteArray> reads; // joined between the good lines, split at silence
        QStringList rows;        // the bad report's row, when it is stored
        QStringList page;        // its page call
    } cases[] = {
        {"NUL in a field ends the payload", {QByteArray("ZM0001||01011112222|N\0UL|1|2|1\n", 31)}, {}, {}},
        {"NUL after the fields",
         {cp949("ZM0001||01011112222|널|3|4|1") + QByteArray("\0junk\n", 6)},
         {u8("01011112222/널/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', '널' );")}},
        {"NUL line", {QByteArray("\0\0\0\n", 4)}, {}, {}},
        {"invalid CP949",
         {QByteArray("ZM0001||01011112222|\xff\x80"
                     "A\xc1|3|4|1\n")},
         {u8("01011112222/\xEF\xBF\xBD\xEF\xBF\xBD"
             "A\xEF\xBF\xBD/%1/3/4/1")
              .arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', '\xEF\xBF\xBD\xEF\xBF\xBD"
             "A\xEF\xBF\xBD' );")}},
        {"CR LF and blank lines",
         {cp949("\r\n\r\n\nZM0001||01011112222|씨알|3|4|1\r\n\r\n")},
         {u8("01011112222/씨알/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', '씨알' );")}},
        {"lower-case code", {"zm0001||01011112222|L|3|4|1\n"}, {}, {}},
        {"code with blanks",
         {"  ZM0001 \t|srv||01011112222|B|3|4|1\n"},
         {u8("01011112222/B/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', 'B' );")}},
        {"third section",
         {"ZM0001||01011112222|T|3|4|1||rest|x\n"},
         {u8("01011112222/T/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', 'T' );")}},
        {"empty payload", {"ZM0001||\nZM0001\nZM0080||\n"}, {}, {}},
        {"line starting with ||", {"||ZM0001||01011112222|E|3|4|1\n"}, {}, {}},
        {"unknown code", {"ZM9999||01011112222|U|3|4|1\n"}, {}, {}},
        {"four fields", {"ZM0001||01011112222|F|3|4\n"}, {}, {}},
        {"X 316885.7",
         {"ZM0001||01011112222|X|316885.7|550917|1\n"},
         {u8("01011112222/X/%1/316885/550917/1").arg(time)},
         {u8("setMarkerMan( '316885', '550917', '01011112222', 'X' );")}},
        {"X abc",
         {"ZM0001||01011112222|X|abc|550917|1\n"},
         {u8("01011112222/X/%1/0/550917/1").arg(time)},
         {}},
        {"X too large",
         {"ZM0001||01011112222|X|99999999999|550917|1\n"},
         {u8("01011112222/X/%1/99999999999/550917/1").arg(time)},
         {}},
        {"office X too large", {"ZM0002||99999999999|5\n"}, {}, {}},
        {"state of blanks", {"ZM0001||01011112222|S|3|4|   \n"}, {}, {}},
        {"apostrophe in a name",
         {"ZM0001||01011112222|O'Brien|3|4|1\n"},
         {u8("01011112222/O'Brien/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', 'O\\'Brien' );")}},
        {"quoted name",
         {"ZM0001||01011112222|\"Kim\"|3|4|1\n"},
         {u8("01011112222/\"Kim\"/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', '\"Kim\"' );")}},
        {"| inside quotes",
         {"ZM0001||01011112222|'a|b'|3|4|1\n"},
         {u8("01011112222/'a|b'/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', '\\'a|b\\'' );")}},
        {"unclosed quote", {"ZM0001||01011112222|'Brien|3|4|1\n"}, {}, {}},
        {"Korean name",
         {cp949("ZM0001||01011112222|홍길동|3|4|1\n")},
         {u8("01011112222/홍길동/%1/3/4/1").arg(time)},
         {u8("setMarkerMan( '3', '4', '01011112222', '홍길동' );")}},
        {"1 MiB without a line end", {QByteArray(1024 * 1024, 'Z'), silence}, {}, {}},
        {"1 MiB line", {QByteArray(1024 * 1024, 'Z') + "||01011112222|M|3|4|1\n"}, {}, {}},
        {"random bytes", {random + "\n"}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        f.setOffice(QStringLiteral("1"), QStringLiteral("2"));
        // One read from the good line before to the good line after, so a
        // bad line must not take its neighbours with it; silence splits it.
        QByteArray read = before;
        for (const QByteArray &r : c.reads) {
            if (r.isNull()) {
                f.link.HandleReceived(read);
                f.link.TailTimerTimer();
                read.clear();
            } else {
                read += r;
            }
        }
        f.link.HandleReceived(QByteArray(read + after));
        QStringList rows{rowBefore};
        rows += c.rows;
        rows << rowAfter;
        rows.sort();
        EXPECT_EQ(f.rows(), rows);
        EXPECT_EQ(f.page.statements, QStringList{markBefore} + c.page + QStringList{markAfter});
        EXPECT_EQ(f.office(), QStringLiteral("1/2"));
        EXPECT_LE(f.link.ReceiveBufferSize(), 0);
    }
}

TEST(Stream, SeveralLinesOfOneReadInOrder)
{
    LinkFixture f;
    f.link.HandleReceived(cp949("ZM0085||316885|550917\nZM0001||010|직원A|316885|550917|1\n"
                                "ZM0085||316885||550917\nZM0084||010|1|2\n"));
    EXPECT_EQ(f.page.statements, (QStringList{QStringLiteral("setPointCenter( '316885', '550917', '' );"),
                                              u8("setMarkerMan( '316885', '550917', '010', '직원A' );"),
                                              // an empty field is a section break: one field, nothing to do
                                              QStringLiteral("setPointCenter( '1', '2', '' );")}));
}

TEST(Stream, NamesComeBackIntactWhenManyRidersReport)
{
    // More riders than the decoder keeps names for, each reporting twice in
    // one read: kept names are pushed out and converted again while the
    // reports of the same read still use theirs. A phone that is not ASCII
    // makes two fields of a line decoded, and a long name does not fit a
    // kept slot; both must come through as sent.
    LinkFixture f;
    // Within the staff cap (5,000 phones by default).
    const int riders = 4600; // past the decoder's 4,096 slots
    auto name = [](int i) {
        return i % 997 == 0 ? u8("아주긴이름을가진배달직원%1번").arg(i) : u8("직원%1").arg(i);
    };
    auto phone = [](int i) { return i % 1000 == 1 ? u8("폰%1").arg(i) : QStringLiteral("010%1").arg(i); };
    QByteArray read;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < riders; ++i)
            read += cp949(
                u8("ZM0001||%1|%2|%3|%4|1\n").arg(phone(i), name(i)).arg(300000 + i).arg(500000 + round));
    }
    f.link.HandleReceived(read);

    const QStringList rows = f.rows();
    ASSERT_EQ(rows.size(), riders);
    QMap<QString, QString> stored;
    for (const QString &row : rows) {
        const QStringList parts = row.split(u'/');
        stored.insert(parts[0], parts[1]);
    }
    for (int i = 0; i < riders; ++i)
        ASSERT_EQ(stored.value(phone(i)), name(i)) << i;
    ASSERT_EQ(f.page.statements.size(), 2 * riders);
    for (int i = 0; i < riders; ++i) {
        ASSERT_EQ(f.page.statements[riders + i],
                  u8("setMarkerMan( '%1', '500001', '%2', '%3' );").arg(300000 + i).arg(phone(i), name(i)));
    }
}

TEST(Stream, RestOfALineAfterAPauseAndALastLineWithoutItsEnd)
{
    WiredLink f;
    const QByteArray half = cp949("ZM0001||01012345678|직원A|3168");
    f.server.send(half);
    ASSERT_TRUE(waitUntil([&] { return f.link.ReceiveBufferSize() == half.size(); }));
    // A retransmission holds the rest back; the half is no line yet.
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(f.link.ReceiveBufferSize(), half.size());
    f.server.send(cp949("85|550917|1\n"));
    f.sync();
    EXPECT_EQ(f.rows(), QStringList{u8("01012345678/직원A/2024-03-15 14:05:09/316885/550917/1")});
    EXPECT_EQ(f.page.statements,
              QStringList{u8("setMarkerMan( '316885', '550917', '01012345678', '직원A' );")});

    // A last line without its LF still counts, once the peer has been quiet.
    f.page.statements.clear();
    f.server.send("ZM0085||316885|550917");
    waitUntil([] { return false; }, 600);
    EXPECT_TRUE(f.page.statements.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !f.page.statements.isEmpty(); }));
    EXPECT_EQ(f.page.statements, QStringList{QStringLiteral("setPointCenter( '316885', '550917', '' );")});
    EXPECT_EQ(f.link.ReceiveBufferSize(), 0);
}

TEST(Stream, BytesWaitingInTheKernelAreNoQuietPeer)
{
    // The quiet tick comes before the read event that would take the rest:
    // a busy event loop hands them out in any order.
    WiredLink f;
    const QByteArray half = cp949("ZM0001||01012345678|직원A|3168");
    f.server.send(half);
    ASSERT_TRUE(waitUntil([&] { return f.link.ReceiveBufferSize() == half.size(); }));
    f.server.send(cp949("85|550917|1\n"));
    // No events run from here until the tick: the rest stays in the kernel.
    const int fd = int(f.link.ManClientSocket().socketDescriptor());
    int pending = 0;
    for (int i = 0; i < 500 && pending == 0; ++i) {
        if (i)
            QThread::msleep(2);
        ASSERT_EQ(::ioctl(fd, FIONREAD, &pending), 0);
    }
    ASSERT_GT(pending, 0);
    ASSERT_EQ(f.link.ManClientSocket().bytesAvailable(), 0);
    f.link.TailTimerTimer();
    f.sync();
    EXPECT_EQ(f.rows(), QStringList{u8("01012345678/직원A/2024-03-15 14:05:09/316885/550917/1")});
}

// While a handler holds the event loop (a message box open), what the server
// keeps sending waits with the transport, not in the monitor's memory; once
// the box closes every line is handled and the link answers as before.
TEST(Stream, UnreadInputStaysBoundedWhileAHandlerWaits)
{
    WiredLink f;
    qint64 mostWaiting = 0;
    bool sentAll = false;
    const QByteArray flood = QByteArray("ZZ9999||x\n").repeated(3 * 1024 * 1024); // 30 MiB
    f.messages.onShow = [&] {
        f.server.send(flood);
        // The box stays open while the server pushes everything it can.
        QDeadlineTimer open(3000);
        while (!open.hasExpired() && f.server.peer->bytesToWrite() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            mostWaiting = std::max(mostWaiting, f.link.ManClientSocket().bytesAvailable());
        }
        sentAll = f.server.peer->bytesToWrite() == 0;
    };
    f.server.send("CONN||0|0\n"); // "out of date": a message box
    ASSERT_TRUE(waitUntil([&] { return !f.messages.shown.isEmpty(); }));
    EXPECT_FALSE(sentAll) << "the whole flood was taken in while the box was open";
    EXPECT_LE(mostWaiting, LineFramer::MaxWaitingBytes);
    ASSERT_TRUE(waitUntil([&] { return f.server.peer->bytesToWrite() == 0; }, 60000));
    f.sync();
}
