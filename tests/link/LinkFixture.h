#pragma once

// A link with a real store in a temporary program folder, the recording page,
// answered message boxes and a fixed clock; and a tracking server on
// 127.0.0.1 to talk to it.

#include "link/ManLink.h"
#include "link/TextCodec.h"
#include "riders/RiderBoard.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/RecordingPage.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace rt::test {

inline QString u8(const char *s) { return QString::fromUtf8(s); }

// Text of the test in the link's code page.
inline QByteArray cp949(const QString &text)
{
    static TextCodec codec(QStringLiteral("CP949"));
    return codec.encode(text);
}
inline QByteArray cp949(const char *utf8) { return cp949(QString::fromUtf8(utf8)); }

// Message boxes that can look at the world at the moment they are shown.
class PeekingMessages : public ScriptedMessages {
public:
    int show(const MessageRequest &request) override
    {
        if (onShow)
            onShow();
        return ScriptedMessages::show(request);
    }
    std::function<void()> onShow;
};

struct LinkFixture {
    ProgramFolder folder;
    PeekingMessages messages;
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(14, 5, 9))};
    Tdmf dm{folder.path(), messages};
    DiagnosticLog log{folder.path(), clock};
    Runners runners{log};
    RecordingPage page;
    Session session;
    QTimer refresh;
    QList<bool> panel;
    QMap<QString, PageCentre> listed; // staff grid rows by phone
    std::function<void()> onLine;     // told of every line received
    QStringList storedPhones;         // every staff report stored
    QStringList centredOn;            // the phone of every ZM0084
    RiderBoard board{clock};
    ManLink link{
        LinkContext{.session = session,
                    .dm = dm,
                    .runners = runners,
                    .page = page,
                    .messages = messages,
                    .clock = clock,
                    .codePage = QStringLiteral("CP949"),
                    .TimerRefresh = refresh,
                    .setPanelAccepted = [this](bool accepted) { panel << accepted; },
                    .findListedStaff = [this](const QString &phone) -> std::optional<PageCentre> {
                        if (!listed.contains(phone))
                            return std::nullopt;
                        return listed.value(phone);
                    },
                    .maxStaff = SiteSettings().maxStaff,
                    .lineReceived =
                        [this] {
                            if (onLine)
                                onLine();
                        },
                    .board = &board,
                    .staffStored = [this](int, QAnyStringView phone) { storedPhones << phone.toString(); },
                    .history = nullptr,
                    .centreOnRider = [this](const QString &phone) { centredOn << phone; }}};

    LinkFixture()
    {
        session.MemberId = QStringLiteral("shop01");
        session.CompanyName = u8("샘플상사");
        session.SignedIn = true;
        refresh.setInterval(8000);
    }

    // OFFICEMAN as phone/name/time/X/Y/state, by phone.
    QStringList rows()
    {
        QStringList out;
        Query q(dm.db());
        q.Prepare(u8("SELECT 직원전화, 직원이름, 접속시간, X, Y, 접속여부 FROM OFFICEMAN ORDER BY 직원전화"),
                  {});
        q.Open();
        for (; !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < 6; ++i)
                cells << q.Field(i);
            out << cells.join(u'/');
        }
        return out;
    }

    void exec(const QString &sql, const QList<QString> &values = {})
    {
        Query q(dm.db());
        q.Prepare(sql, values);
        q.ExecSQL();
    }

    void setOffice(const QString &x, const QString &y)
    {
        exec(u8("INSERT OR REPLACE INTO SETUP (구분, 값5, 값6) VALUES ('기본설정', ?, ?)"), {x, y});
    }

    QString office()
    {
        Query q(dm.db());
        q.Prepare(u8("SELECT 값5, 값6 FROM SETUP WHERE 구분 = '기본설정'"), {});
        q.Open();
        return q.Eof() ? QStringLiteral("none") : q.Field(0) + u'/' + q.Field(1);
    }
};

// The tracking server: one listening socket and the connection it accepted.
struct TrackingServer {
    QTcpServer server;
    QTcpSocket *peer = nullptr;

    TrackingServer() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost)); }
    quint16 port() const { return server.serverPort(); }

    bool accept()
    {
        if (!waitUntil([&] { return server.hasPendingConnections(); }))
            return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }

    // The next line the monitor sent, with its LF; empty when none came.
    QByteArray readLine()
    {
        if (!peer || !waitUntil([&] { return peer->canReadLine(); }))
            return {};
        return peer->readLine();
    }

    void send(const QByteArray &bytes)
    {
        peer->write(bytes);
        peer->flush();
    }
};

// A link connected to a tracking server, greeting read.
struct WiredLink : LinkFixture {
    TrackingServer server;
    QByteArray greeting;

    WiredLink()
    {
        link.Start(QStringLiteral("127.0.0.1"), server.port());
        EXPECT_TRUE(server.accept());
        greeting = server.readLine();
        EXPECT_TRUE(waitUntil([&] { return session.LinkConnected; }));
    }

    // Everything sent before has been handled once the answer to a ZM0080 is
    // back, since lines are handled in order. The centre read of the ZM0080
    // is taken off the recorded statements again.
    QByteArray sync()
    {
        server.send("ZM0080|srv||sync\n");
        const QByteArray reply = server.readLine();
        EXPECT_TRUE(reply.startsWith("ZM0080|shop01|1||")) << reply.constData();
        EXPECT_EQ(page.statements.value(page.statements.size() - 1), QStringLiteral("getPointCenter2();"));
        if (!page.statements.isEmpty())
            page.statements.removeLast();
        return reply;
    }
};

} // namespace rt::test
