#pragma once

#include "link/LinkFraming.h"
#include "link/TextCodec.h"
#include "map/MapPage.h"
#include "util/Clock.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QTimer>

#include <functional>
#include <optional>
#include <stdexcept>

class QTcpSocket;

namespace rt {

class Clock;
class MessageSink;
class Runners;
class Tdmf;
struct Session;

// What the link uses of the main window, each handed over by reference.
struct LinkContext {
    Session &session;
    Tdmf &dm;
    Runners &runners;
    MapPage &page;
    MessageSink &messages;
    const Clock &clock;
    QString codePage = QStringLiteral("CP949"); // SiteSettings::linkCodePage
    QTimer &TimerRefresh;                        // switched on by the link-lost steps
    // The status panel pnlconnect: true blue (session accepted), false red.
    std::function<void(bool accepted)> setPanelAccepted;
    // The first listed staff grid row whose phone (column 2, trimmed) equals
    // phone: its columns 3 and 4 (X and Y texts); nullopt when none is listed.
    std::function<std::optional<PageCentre>(const QString &phone)> findListedStaff;
    // The most staff phones OFFICEMAN takes (SiteSettings::maxStaff): a shop
    // has hundreds at most, so more only come from a broken or hostile server.
    int maxStaff = 5000;
    // Told of every line received, before it is handled (the feed's watchdog).
    std::function<void()> lineReceived;
    // Told of every staff report stored, with its trimmed phone; the text is
    // only valid during the call.
    std::function<void(QStringView phone)> staffStored;
};

// A received line that a handler cannot use (too few fields). The dispatcher
// drops that line alone and goes on with the next one.
class LinkLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decoded fields of one payload; a report's fit without a heap allocation.
using LinkFields = QVarLengthArray<QString, 8>;

// The tracking link: the socket ManClientSocket with its supervision and
// reconnect timer, the receive buffer and dispatch of received lines, the
// message handlers and the lines the monitor sends. Everything runs on the
// thread of the event loop; handlers may run nested inside another handler
// while a message box is open or a page call waits, so each keeps its working
// data local.
class ManLink : public QObject {
public:
    static constexpr int TimerManInterval = 5000;
    // How long the link must have had nothing to read before a received
    // text without a line end counts as a line of its own. A retransmission
    // or a busy machine holds the rest of a line back for far longer than a
    // few hundred milliseconds.
    static constexpr int TailInterval = 1000;

    explicit ManLink(LinkContext ctx, QObject *parent = nullptr);
    ~ManLink() override;

    QTcpSocket &ManClientSocket() { return *m_socket; }
    QTimer &TimerMan() { return m_timerMan; }
    QTimer &TailTimer() { return m_tailTimer; }

    // The sign-in step: set the address and port and connect; when the link
    // already reports itself connected, greet with COMM. The address is an
    // IPv4 address in dotted form; nothing else is looked up.
    void Start(const QString &address, quint16 port);

    // Socket events and timer ticks.
    void ManClientSocketConnect();
    void ManClientSocketDisconnect();
    void ManClientSocketError(QAbstractSocket::SocketError error);
    void ManClientSocketRead();
    void TimerManTimer();
    void TailTimerTimer();

    // The work of a read event once the bytes are taken from the socket:
    // joins them to the kept tail and handles every complete line, in order.
    void HandleReceived(QByteArrayView data);
    qsizetype ReceiveBufferSize() const { return m_framer.tailSize(); }

    // Message handlers, each with the payload section of its line. ZM0001 and
    // ZM0002 throw LinkLineError (too few fields) or ConversionError (an
    // office coordinate too large) for a line that is to be dropped.
    void Process_CONN(const QString &payload);
    void Process_ZM0001(const QString &payload);
    void Process_ZM0002(const QString &payload);
    void Process_ZM0080(const QString &payload);
    void Process_ZM0084(const QString &payload);
    void Process_ZM0085(const QString &payload);

    // Pushes every connected staff member to the map page in one call.
    void ManView();

    // Writes code "|" member id "|" flag "||" payload LF in the link's code
    // page. A line is never queued: when the link is down it is dropped.
    bool SendLine(const QString &code, const QString &flag, const QString &payload);
    bool Send(const QByteArray &bytes);

private:
    void activate();
    void linkLost();
    // The kernel holds received bytes that the socket has not read yet.
    bool unreadInKernel() const;
    void handleLine(QByteArrayView line);
    LinkFields payloadFields(QByteArrayView payload);
    // The same for a report handled and forgotten within the call: plain
    // ASCII fields are widened into scratch and refer to it, without a copy
    // of their own, so nothing may keep them once scratch is gone.
    using FieldScratch = QVarLengthArray<char16_t, 256>;
    LinkFields transientFields(QByteArrayView payload, FieldScratch &scratch);
    // OFFICEMAN holds maxStaff phones: a report for a new one is dropped,
    // which the log is told once per run.
    bool staffFull(const QString &phone);
    // The local time of the report being handled, for its statement only.
    const QString &stampText() { return m_stamp.text(); }

    void conn(const LinkFields &fields);
    void zm0001(LinkFields &&fields);
    void zm0002(const LinkFields &fields);
    void zm0080();
    void zm0084(const LinkFields &fields);
    void zm0085(const LinkFields &fields);

    LinkContext m_ctx;
    QTcpSocket *m_socket;
    QTimer m_timerMan;
    QTimer m_tailTimer;
    LineFramer m_framer;
    TextCodec m_codec;
    QString m_address = QStringLiteral("127.0.0.1");
    quint16 m_port = 26200;
    SecondStamp m_stamp{m_ctx.clock};
    bool m_staffFull = false; // OFFICEMAN reached maxStaff (told once in the log)
};

} // namespace rt
