#pragma once

#include "link/LinkFields.h"
#include "link/LinkReports.h"
#include "riders/RiderBoard.h"
#include "util/Clock.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace rt {

class LinkConnection;
struct LinkContext;

// The messages of the tracking server: each received line is parsed into the
// report of its code (LinkReports.h) and handed to the handler of that
// report. Handlers may run nested inside another handler while a message box
// is open or a page call waits, so each keeps its working data local.
class LinkHandlers {
public:
    // ctx and connection must outlive the handlers.
    LinkHandlers(const LinkContext &ctx, LinkConnection &connection);
    LinkHandlers(const LinkHandlers &) = delete;
    LinkHandlers &operator=(const LinkHandlers &) = delete;

    // The lines of one read share the time of their reports.
    // A line that fails is dropped alone; the next ones are handled as usual.
    void lineReceived(QByteArrayView line) noexcept;
    // The same for a line with the given code and payload, made into bytes in
    // the link's code page and taken through the framer; what would drop the
    // line (LinkLineError, ConversionError) reaches the caller.
    void receive(const QString &code, const QString &payload);

    // Pushes every connected staff member to the map page in one call.
    void ManView();
    // The next acceptance (of a reconnect the monitor made itself) leaves
    // the map where the operator has it; false: it centres on the office.
    void KeepViewAtNextAcceptance(bool keep) { m_keepView = keep; }

private:
    // Tells the watchdog, parses line and runs the handler of its report;
    // throws for a line to drop.
    void handle(QByteArrayView line);
    bool SendLine(const QString &code, const QString &flag, const QString &payload);
    // OFFICEMAN holds maxStaff phones: a report for a new one is dropped,
    // which the log is told once per run.
    bool staffFull(QAnyStringView phone);
    // The local time of the report being handled, for its statement only.
    const QString &stampText() { return m_stamp.text(); }

    void conn(const ConnReport &report);
    void zm0001(const StaffReport &report);
    void zm0002(const OfficeReport &report);
    void zm0080();
    void zm0084(const RiderCentreReport &report);
    void zm0085(const PointCentreReport &report);

    const LinkContext &m_ctx;
    LinkConnection &m_connection;
    // The board of the monitor, or one of the link's own without it.
    std::unique_ptr<RiderBoard> m_ownBoard;
    RiderBoard &m_board;
    FieldDecoder m_fields;
    SecondStamp m_stamp;
    // The page statement of the last staff report, kept so that the next
    // one is written into the same memory.
    QString m_markerText;
    bool m_staffFull = false; // OFFICEMAN reached maxStaff (told once in the log)
    bool m_keepView = false;
    // The refusal box of CONN is open; a refusal meanwhile opens no second
    // one. The box answers after the handlers may have gone: it finds them
    // through m_alive only.
    bool m_refusalOpen = false;
    std::shared_ptr<LinkHandlers *> m_alive = std::make_shared<LinkHandlers *>(this);
    // Shows the refusal box of CONN without holding the lines after it, and
    // clears LinkAccepted once it is closed.
    void refuse(const QString &text);
};

} // namespace rt
