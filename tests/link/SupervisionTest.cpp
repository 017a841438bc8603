// The connection to the tracking server: greeting, loss, reconnect and the
// session answer, against a real server socket on 127.0.0.1.
#include "LinkFixture.h"

#include "page/PageScript.h"

#include <QEventLoop>

using namespace rt;
using namespace rt::test;

namespace {
// A port on 127.0.0.1 on which nothing listens.
quint16 deadPort()
{
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost));
    return s.serverPort();
}
} // namespace

TEST(Supervision, GreetsOnConnectAndSendsCommWhenAlreadyConnected)
{
    LinkFixture f;
    EXPECT_EQ(f.link.TimerMan().interval(), 5000);
    EXPECT_FALSE(f.link.TimerMan().isActive());

    TrackingServer server;
    f.link.Start(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_FALSE(f.session.LinkConnected); // the connect completes later
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(server.readLine(), QByteArray("CONN|shop01|0||shop01\n"));
    ASSERT_TRUE(waitUntil([&] { return f.session.LinkConnected; }));
    EXPECT_TRUE(f.panel.isEmpty()); // connecting alone does not turn the panel blue

    // The sign-in step run again on a connected link greets with COMM.
    f.link.Start(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_EQ(server.readLine(), QByteArray("COMM|shop01|0||shop01\n"));
    EXPECT_FALSE(server.server.hasPendingConnections());
}

TEST(Supervision, ReconnectsAfterTheServerClosesAndKeepsAcceptance)
{
    WiredLink f;
    f.server.send("CONN|srv||shop01|1\n");
    ASSERT_TRUE(waitUntil([&] { return !f.panel.isEmpty(); }));
    EXPECT_EQ(f.panel, QList<bool>{true});
    EXPECT_TRUE(f.session.LinkAccepted);

    // Half a line is kept in the buffer; the loss empties it.
    f.server.send("ZM0001||0101");
    ASSERT_TRUE(waitUntil([&] { return f.link.ReceiveBufferSize() == 12; }));
    f.server.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return !f.session.LinkConnected; }));
    EXPECT_EQ(f.panel.last(), false);
    EXPECT_EQ(f.link.ReceiveBufferSize(), 0);
    EXPECT_TRUE(f.link.TimerMan().isActive());
    EXPECT_TRUE(f.refresh.isActive()); // accepted and signed in: the refresh goes on
    EXPECT_TRUE(f.session.LinkAccepted);

    // The next tick connects again and greets again.
    f.link.TimerManTimer();
    EXPECT_FALSE(f.link.TimerMan().isActive());
    ASSERT_TRUE(f.server.accept());
    EXPECT_EQ(f.server.readLine(), QByteArray("CONN|shop01|0||shop01\n"));
    ASSERT_TRUE(waitUntil([&] { return f.session.LinkConnected; }));
    // Still accepted from the earlier session until the server answers; red.
    EXPECT_TRUE(f.session.LinkAccepted);
    EXPECT_EQ(f.panel.last(), false);
    // The rest of the old half line is not joined to anything.
    f.server.send("5678|x|1|2|1\n");
    f.sync();
    EXPECT_TRUE(f.rows().isEmpty());

    f.server.send("CONN|srv||shop01|1\n");
    ASSERT_TRUE(waitUntil([&] { return f.panel.last(); }));
    f.link.TimerManTimer();
    EXPECT_FALSE(f.link.TimerMan().isActive());
    EXPECT_TRUE(f.messages.shown.isEmpty());
}

TEST(Supervision, RetriesEveryTickWhileTheServerIsDown)
{
    LinkFixture f;
    int attempts = 0;
    QObject::connect(
        &f.link.ManClientSocket(), &QAbstractSocket::stateChanged, &f.link,
        [&](QAbstractSocket::SocketState s) { attempts += s == QAbstractSocket::ConnectingState; });
    const quint16 port = deadPort();
    f.link.Start(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return f.link.TimerMan().isActive(); }));
    EXPECT_FALSE(f.session.LinkConnected);
    EXPECT_FALSE(f.refresh.isActive()); // never accepted
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(f.panel.contains(true));

    // A tick makes one attempt, whose failure switches the timer on again.
    f.link.TimerManTimer();
    EXPECT_EQ(attempts, 2);
    ASSERT_TRUE(waitUntil([&] { return f.link.TimerMan().isActive(); }));

    // The server comes up: the next tick connects.
    QTcpServer up;
    ASSERT_TRUE(up.listen(QHostAddress::LocalHost, port));
    f.link.TimerManTimer();
    ASSERT_TRUE(waitUntil([&] { return up.hasPendingConnections(); }));
    ASSERT_TRUE(waitUntil([&] { return f.session.LinkConnected; }));
    EXPECT_TRUE(f.messages.shown.isEmpty());
}

TEST(Supervision, NoAttemptWithoutSignIn)
{
    {
        WiredLink f;
        f.session.SignedIn = false;
        f.session.LinkAccepted = true;
        f.server.peer->disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return !f.session.LinkConnected; }));
        EXPECT_FALSE(f.link.TimerMan().isActive());
        EXPECT_FALSE(f.refresh.isActive());
        f.link.TimerManTimer();
        EXPECT_EQ(f.link.ManClientSocket().state(), QAbstractSocket::UnconnectedState);
    }
    {
        // A host name is not looked up: it fails like an unreachable server.
        LinkFixture f;
        f.link.Start(QStringLiteral("localhost"), 26200);
        ASSERT_TRUE(waitUntil([&] { return f.link.TimerMan().isActive(); }));
        EXPECT_EQ(f.link.ManClientSocket().state(), QAbstractSocket::UnconnectedState);
        f.session.SignedIn = false;
        f.link.TimerManTimer(); // the timer stays as it is and nothing is tried
        EXPECT_EQ(f.link.ManClientSocket().state(), QAbstractSocket::UnconnectedState);
    }
}

TEST(Supervision, SendingWhileDownIsDropped)
{
    LinkFixture f;
    EXPECT_FALSE(f.link.SendLine(QStringLiteral("COMM"), QStringLiteral("0"), QStringLiteral("shop01")));
    f.link.Process_ZM0080(QStringLiteral("x")); // answers into nothing, without an error
}

TEST(Conn, Answers)
{
    const QString setMarker = u8("setMarkerHouse( '316885', '550917', 'shop01', '샘플상사' );");
    const QString centre = QStringLiteral("setPointCenter( '316885', '550917', '' );");
    const QString oldBox = u8("구버전입니다. 종료 후 다시 실행하세요.");
    const QString deniedBox = u8("인증되지 않았습니다. 관리부서로 문의 바랍니다.");
    const struct {
        const char *payload;
        bool acceptedBefore;
        bool accepted;
        QList<bool> panel;
        QString box;          // empty: none
        QByteArray sentFirst; // what the server receives before its sync answer
        QStringList page;
    } cases[] = {
        {"shop01|1", false, true, {true}, {}, {}, {setMarker, centre}},
        {"shop01| 1", false, true, {true}, {}, {}, {setMarker, centre}},
        {"shop01|0", true, false, {}, oldBox, {}, {}},
        {"shop01|2", true, false, {}, deniedBox, "DISCONN|shop01|1||shop01\n", {}},
        {"shop01|", true, true, {}, {}, {}, {setMarker, centre}}, // one field: nothing changes
        {"shop01", false, false, {}, {}, {}, {setMarker, centre}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        WiredLink f;
        f.setOffice(QStringLiteral("316885"), QStringLiteral("550917"));
        f.session.LinkAccepted = c.acceptedBefore;
        QByteArray sentBeforeBox;
        f.messages.onShow = [&] {
            if (f.server.peer->waitForReadyRead(200))
                sentBeforeBox = f.server.peer->readAll();
        };
        f.server.send("CONN|srv||" + QByteArray(c.payload) + "\n");
        const QByteArray reply = f.sync();
        EXPECT_EQ(f.session.LinkAccepted, c.accepted);
        EXPECT_TRUE(f.session.LinkConnected);
        EXPECT_EQ(f.panel, c.panel);
        EXPECT_EQ(f.page.statements, c.page);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(f.messages.shown.isEmpty());
        } else {
            ASSERT_EQ(f.messages.shown.size(), 1);
            EXPECT_EQ(f.messages.shown[0].caption, u8("인증실패"));
            EXPECT_EQ(f.messages.shown[0].text, c.box);
            EXPECT_EQ(f.messages.shown[0].icon, MessageIcon::Information);
            EXPECT_EQ(f.messages.shown[0].buttons, MessageButtons::Ok);
            // DISCONN is on the wire before the box appears; nothing else is sent.
            EXPECT_EQ(sentBeforeBox, c.sentFirst);
        }
        EXPECT_TRUE(reply.startsWith("ZM0080")); // no other line came first
    }
}

// The refusal box does not hold the link: lines after the refusal are handled
// while it is open, a second refusal opens no second box, and LinkAccepted is
// cleared when the box closes.
TEST(Conn, LinesGoOnWhileTheRefusalBoxIsOpen)
{
    WiredLink f;
    f.messages.keepOpen = true;
    // A box that is waited for holds its caller as a modal box does.
    bool waitedBoxOpen = false;
    f.messages.onShow = [&] {
        waitedBoxOpen = true;
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        waitedBoxOpen = false;
    };
    f.session.LinkAccepted = true;
    f.server.send("CONN|srv||shop01|2\nZM0080|srv||x\nCONN|srv||shop01|0\n");
    EXPECT_EQ(f.server.readLine(), QByteArray("DISCONN|shop01|1||shop01\n"));
    EXPECT_EQ(f.server.readLine(), QByteArray("ZM0080|shop01|1||0|0\n"));
    EXPECT_TRUE(waitedBoxOpen || f.messages.openBoxes.size() == 1) << "the ZM0080 waited for the box";
    f.sync();
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_EQ(f.messages.shown[0].caption, u8("인증실패"));
    EXPECT_EQ(f.messages.shown[0].text, u8("인증되지 않았습니다. 관리부서로 문의 바랍니다."));
    EXPECT_TRUE(f.session.LinkAccepted);

    f.messages.closeAll();
    EXPECT_FALSE(f.session.LinkAccepted);
    f.server.send("CONN|srv||shop01|0\n");
    f.sync();
    ASSERT_EQ(f.messages.shown.size(), 2);
    EXPECT_EQ(f.messages.shown[1].text, u8("구버전입니다. 종료 후 다시 실행하세요."));
}

TEST(Conn, OfficeStepNeedsAStoredPosition)
{
    const struct {
        const char *x;
        const char *y;
    } cases[] = {{"", ""}, {"316885", "0"}, {"-5", "100"}, {"99999999999", "1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        LinkFixture f;
        f.setOffice(u8(c.x), u8(c.y));
        f.link.Process_CONN(QStringLiteral("shop01|1"));
        EXPECT_TRUE(f.session.LinkAccepted);
        EXPECT_EQ(f.panel, QList<bool>{true});
        EXPECT_TRUE(f.page.statements.isEmpty());
    }
    LinkFixture none; // no basic-settings row at all
    none.link.Process_CONN(QStringLiteral("shop01|1"));
    EXPECT_TRUE(none.page.statements.isEmpty());
    EXPECT_TRUE(none.folder.read(QStringLiteral("RIDERTRAK.LOG")).isEmpty());
}

TEST(Conn, RefusedAgainAfterReconnect)
{
    WiredLink f;
    f.server.send("CONN|srv||shop01|2\n");
    EXPECT_EQ(f.server.readLine(), QByteArray("DISCONN|shop01|1||shop01\n"));
    ASSERT_TRUE(waitUntil([&] { return f.messages.shown.size() == 1; }));
    f.server.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return f.link.TimerMan().isActive(); }));
    f.link.TimerManTimer();
    ASSERT_TRUE(f.server.accept());
    EXPECT_EQ(f.server.readLine(), QByteArray("CONN|shop01|0||shop01\n"));
    f.server.send("CONN|srv||shop01|2\n");
    EXPECT_EQ(f.server.readLine(), QByteArray("DISCONN|shop01|1||shop01\n"));
    ASSERT_TRUE(waitUntil([&] { return f.messages.shown.size() == 2; }));
}

// The monitor's own reconnect after a silent feed ends in an acceptance
// that leaves the map where the operator has it; a loss the server made
// and the acceptance after a sign-in centre it on the office.
TEST(Conn, OwnReconnectKeepsTheView)
{
    const QString setMarker = u8("setMarkerHouse( '316885', '550917', 'shop01', '샘플상사' );");
    const QString centre = QStringLiteral("setPointCenter( '316885', '550917', '' );");
    WiredLink f;
    f.session.SignedIn = true;
    f.setOffice(QStringLiteral("316885"), QStringLiteral("550917"));
    const auto acceptOnNewConnection = [&] {
        EXPECT_TRUE(waitUntil([&] { return f.link.TimerMan().isActive(); }));
        f.link.TimerManTimer();
        EXPECT_TRUE(f.server.accept());
        EXPECT_EQ(f.server.readLine(), QByteArray("CONN|shop01|0||shop01\n"));
        f.page.statements.clear();
        f.server.send("CONN|srv||shop01|1\n");
        f.sync();
        return f.page.statements;
    };
    f.server.send("CONN|srv||shop01|1\n");
    f.sync();
    EXPECT_EQ(f.page.statements, (QStringList{setMarker, centre}));

    f.link.DropSilentLink();
    EXPECT_EQ(acceptOnNewConnection(), QStringList{setMarker}) << "our own reconnect";
    f.server.peer->disconnectFromHost();
    EXPECT_EQ(acceptOnNewConnection(), (QStringList{setMarker, centre})) << "the server's loss";

    // A drop and then a sign-in: that acceptance is the sign-in's.
    f.link.DropSilentLink();
    f.link.Start(QStringLiteral("127.0.0.1"), f.server.port());
    ASSERT_TRUE(f.server.accept());
    EXPECT_EQ(f.server.readLine(), QByteArray("CONN|shop01|0||shop01\n"));
    f.page.statements.clear();
    f.server.send("CONN|srv||shop01|1\n");
    f.sync();
    EXPECT_EQ(f.page.statements, (QStringList{setMarker, centre}));
}

TEST(Zm0080, RepliesWithTheCentreOrZeros)
{
    const struct {
        std::optional<PageCentre> centre;
        QByteArray reply;
    } cases[] = {
        {PageCentre{QStringLiteral("316885"), QStringLiteral("550917")}, "ZM0080|shop01|1||316885|550917\n"},
        {std::nullopt, "ZM0080|shop01|1||0|0\n"}, // too few inputs on the page
        {PageCentre{QString(), QStringLiteral("550917")}, "ZM0080|shop01|1||0|0\n"},
        {PageCentre{QStringLiteral("316885"), QStringLiteral("  ")}, "ZM0080|shop01|1||0|0\n"},
        {PageCentre{QStringLiteral(" 316885"), QStringLiteral("550917 ")},
         "ZM0080|shop01|1|| 316885|550917 \n"},
        // A value that would add fields or lines to the reply is not used.
        {PageCentre{QStringLiteral("316|885"), QStringLiteral("550917")}, "ZM0080|shop01|1||0|0\n"},
        {PageCentre{QStringLiteral("316885"), QStringLiteral("5509\n17")}, "ZM0080|shop01|1||0|0\n"},
        {PageCentre{QStringLiteral("316885\r"), QStringLiteral("550917")}, "ZM0080|shop01|1||0|0\n"},
    };
    WiredLink f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.constData());
        f.page.statements.clear();
        f.page.centre = c.centre;
        f.server.send("ZM0080|srv||x\n");
        EXPECT_EQ(f.server.readLine(), c.reply);
        EXPECT_EQ(f.page.statements, QStringList{QStringLiteral("getPointCenter2();")});
    }
}

TEST(Stream, CutReportsOverRealReadsAndAQuietTail)
{
    WiredLink f;
    f.server.send(cp949("ZM0001||0101234"));
    ASSERT_TRUE(waitUntil([&] { return f.link.ReceiveBufferSize() == 15; }));
    f.server.send(cp949("5678|직원A|316885|550917|1\n"));
    f.sync();
    EXPECT_EQ(f.rows(), QStringList{u8("01012345678/직원A/2024-03-15 14:05:09/316885/550917/1")});
    EXPECT_EQ(f.page.statements,
              QStringList{u8("setMarkerMan( '316885', '550917', '01012345678', '직원A' );")});

    // The last line of a burst without its LF is handled once the peer is quiet.
    f.page.statements.clear();
    f.link.TailTimer().setInterval(20);
    f.server.send("ZM0085||316885|550917");
    ASSERT_TRUE(waitUntil([&] { return !f.page.statements.isEmpty(); }));
    EXPECT_EQ(f.page.statements, QStringList{QStringLiteral("setPointCenter( '316885', '550917', '' );")});
    EXPECT_EQ(f.link.ReceiveBufferSize(), 0);
}
