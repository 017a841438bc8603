#pragma once

#include "link/LinkConnection.h"
#include "link/LinkFields.h"
#include "link/LinkHandlers.h"
#include "link/LinkReports.h"
#include "page/MapPage.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace rt {

class Clock;
class History;
class RiderBoard;
class MessageSink;
class Runners;
class Tdmf;
struct Session;

// What the link uses of the monitor: its session, store, statement runners,
// page, message boxes, clock and refresh timer, each handed over by
// reference and outliving the link, and the hooks through which the link
// tells the monitor what happened. Built with designated initialisers; a
// hook left out is not called.
struct LinkContext {
    Session &session;
    Tdmf &dm;
    Runners &runners;
    MapPage &page;
    MessageSink &messages;
    const Clock &clock;
    QString codePage = QStringLiteral("CP949"); // SiteSettings::linkCodePage
    QTimer &TimerRefresh;                       // switched on by the link-lost steps
    // The status panel pnlconnect: true blue (session accepted), false red.
    std::function<void(bool accepted)> setPanelAccepted = {};
    // The first listed staff grid row whose phone (column 2, trimmed) equals
    // phone: its columns 3 and 4 (X and Y texts); nullopt when none is listed.
    std::function<std::optional<PageCentre>(const QString &phone)> findListedStaff = {};
    // The most staff phones OFFICEMAN takes (SiteSettings::maxStaff): a shop
    // has hundreds at most, so more only come from a broken or hostile server.
    int maxStaff = 5000;
    // Told of every line received, before it is handled (the feed's watchdog).
    std::function<void()> lineReceived = {};
    // Every rider this run has seen: each stored staff report goes there
    // first, its phone looked up once (null: a board of the link's own).
    RiderBoard *board = nullptr;
    // Told of every staff report stored, with the rider's id on the board
    // and its trimmed phone (read during the call only).
    std::function<void(int rider, QAnyStringView phone)> staffStored = {};
    // The day kept on disk: stored reports and link events go there too
    // (null: none kept).
    History *history = nullptr;
    // Told of the trimmed phone of every ZM0084, before the map is moved.
    std::function<void(const QString &phone)> centreOnRider = {};
};

// The tracking link: the connection to the server and the handlers of its
// messages, put together.
class ManLink : public QObject, private LinkReceiver {
public:
    static constexpr int TimerManInterval = LinkConnection::TimerManInterval;
    static constexpr int TailInterval = LinkConnection::TailInterval;

    explicit ManLink(LinkContext ctx, QObject *parent = nullptr);
    ~ManLink() override;

    LinkConnection &connection() { return m_connection; }
    QTcpSocket &ManClientSocket() { return m_connection.ManClientSocket(); }
    QTimer &TimerMan() { return m_connection.TimerMan(); }
    QTimer &TailTimer() { return m_connection.TailTimer(); }

    // A sign-in's start: its acceptance centres the map on the office.
    void Start(const QString &address, quint16 port)
    {
        m_handlers.KeepViewAtNextAcceptance(false);
        m_connection.Start(address, port);
    }
    // Gives up a link whose feed went silent, so that the reconnect makes it
    // anew; the acceptance that ends it keeps the operator's view.
    void DropSilentLink()
    {
        m_handlers.KeepViewAtNextAcceptance(true);
        m_connection.ManClientSocketError(QAbstractSocket::SocketTimeoutError);
    }
    void StopQuietly() { m_connection.StopQuietly(); }

    // Socket events and timer ticks.
    void ManClientSocketConnect() { m_connection.ManClientSocketConnect(); }
    void ManClientSocketDisconnect() { m_connection.ManClientSocketDisconnect(); }
    void ManClientSocketError(QAbstractSocket::SocketError error)
    {
        m_connection.ManClientSocketError(error);
    }
    void ManClientSocketRead() { m_connection.ManClientSocketRead(); }
    void TimerManTimer() { m_connection.TimerManTimer(); }
    void TailTimerTimer() { m_connection.TailTimerTimer(); }

    void HandleReceived(QByteArrayView data) { m_connection.HandleReceived(data); }
    qsizetype ReceiveBufferSize() const { return m_connection.ReceiveBufferSize(); }

    // Message handlers, each with the payload section of its line, which
    // takes the way of a received line from its bytes on. ZM0001 and ZM0002
    // throw LinkLineError (too few fields) or ConversionError (an office
    // coordinate too large) for a line that is to be dropped.
    void Process_CONN(const QString &payload) { m_handlers.receive(QStringLiteral("CONN"), payload); }
    void Process_ZM0001(const QString &payload) { m_handlers.receive(QStringLiteral("ZM0001"), payload); }
    void Process_ZM0002(const QString &payload) { m_handlers.receive(QStringLiteral("ZM0002"), payload); }
    void Process_ZM0080(const QString &payload) { m_handlers.receive(QStringLiteral("ZM0080"), payload); }
    void Process_ZM0084(const QString &payload) { m_handlers.receive(QStringLiteral("ZM0084"), payload); }
    void Process_ZM0085(const QString &payload) { m_handlers.receive(QStringLiteral("ZM0085"), payload); }

    void ManView() { m_handlers.ManView(); }

    bool SendLine(const QString &code, const QString &flag, const QString &payload)
    {
        return m_connection.SendLine(code, flag, payload);
    }
    bool Send(const QByteArray &bytes) { return m_connection.Send(bytes); }

private:
    void lineReceived(QByteArrayView line) noexcept override { m_handlers.lineReceived(line); }

    LinkContext m_ctx;
    LinkConnection m_connection;
    LinkHandlers m_handlers;
};

} // namespace rt
