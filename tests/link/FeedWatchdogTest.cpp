// A tracking server that keeps the link open but stops sending, against the
// watchdog with short limits.
#include "LinkFixture.h"

#include "awareness/FeedWatchdog.h"

using namespace rt;
using namespace rt::test;

namespace {
// Lets events run for ms; the waiting is what is under test here.
void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

struct WatchedLink : WiredLink {
    bool riderListed = true;
    QList<bool> delayed;
    int reconnects = 0;
    FeedWatchdog dog{
        300, 1500,
        FeedWatchdog::Hooks{[this] { return session.LinkConnected && session.LinkAccepted && riderListed; },
                            [this](bool d) { delayed << d; },
                            [this](qint64) {
                                ++reconnects;
                                link.ManClientSocketError(QAbstractSocket::SocketTimeoutError);
                            }}};
    WatchedLink()
    {
        onLine = [this] { dog.LineReceived(); };
        server.send("CONN|srv||shop01|1\n");
        EXPECT_TRUE(waitUntil([&] { return session.LinkAccepted; }));
        dog.CheckTimer().start();
    }
};
} // namespace

TEST(FeedWatchdog, AmberOnSilenceBackOnALineReconnectOnALongerSilence)
{
    WatchedLink f;
    // Lines every 100 ms keep the feed current.
    for (int i = 0; i < 8; ++i) {
        f.server.send("ZM0001||0101|kim|316885|550917|1\n");
        pause(100);
    }
    EXPECT_TRUE(f.delayed.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return !f.delayed.isEmpty(); }, 3000));
    EXPECT_EQ(f.delayed, QList<bool>{true});
    EXPECT_TRUE(f.dog.Delayed());
    f.server.send("ZM0001||0101|kim|316885|550917|1\n");
    f.sync();
    EXPECT_EQ(f.delayed, (QList<bool>{true, false}));
    EXPECT_EQ(f.reconnects, 0);

    // The longer silence gives the link up like a loss; the reconnect timer
    // makes it anew.
    ASSERT_TRUE(waitUntil([&] { return f.reconnects > 0; }, 5000));
    EXPECT_EQ(f.reconnects, 1);
    EXPECT_FALSE(f.session.LinkConnected);
    EXPECT_EQ(f.panel.last(), false);
    EXPECT_TRUE(f.link.TimerMan().isActive());
    EXPECT_FALSE(f.dog.Delayed());
    f.link.TimerManTimer();
    ASSERT_TRUE(f.server.accept());
    EXPECT_EQ(f.server.readLine(), QByteArray("CONN|shop01|0||shop01\n"));
}

TEST(FeedWatchdog, QuietWhileNoRiderIsListed)
{
    WatchedLink f;
    f.riderListed = false;
    pause(2000); // longer than both limits
    EXPECT_TRUE(f.delayed.isEmpty());
    EXPECT_EQ(f.reconnects, 0);
    EXPECT_TRUE(f.session.LinkConnected);
    // The silence counts from when a rider is listed, not from the last line.
    f.riderListed = true;
    pause(150);
    EXPECT_TRUE(f.delayed.isEmpty());
}

TEST(FeedWatchdog, StoredReportsAreToldByPhone)
{
    WiredLink f;
    f.server.send("ZM0001|| 0101 |kim|316885|550917|1\nZM0001||0102|lee|1|2|\nZM0001||0103|park|1|2|0\n");
    f.sync();
    // Trimmed; a report without a state is not stored.
    EXPECT_EQ(f.storedPhones, (QStringList{u8("0101"), u8("0103")}));
}
