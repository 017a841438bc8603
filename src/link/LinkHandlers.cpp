#include "link/LinkHandlers.h"

#include "history/History.h"
#include "link/LinkConnection.h"
#include "link/ManLink.h"
#include "page/PageScript.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Store.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/GlobalModule.h"
#include "util/Guarded.h"
#include "util/NumberText.h"
#include "util/Session.h"

#include <optional>
#include <utility>
#include <variant>

namespace rt {

namespace {

const QString kZero = QStringLiteral("0");
const QString kCaptionAuthFailed = QStringLiteral("인증실패");
const QString kOutOfDate = QStringLiteral("구버전입니다. 종료 후 다시 실행하세요.");
const QString kNotAuthorised = QStringLiteral("인증되지 않았습니다. 관리부서로 문의 바랍니다.");

// A centre value that would add fields or lines to the reply.
bool breaksReply(const QString &value)
{
    return value.contains(u'|') || value.contains(u'\n') || value.contains(u'\r');
}

// The value of an office coordinate, tested as TextToInt tests it: one too
// large for an int drops the line.
int officeValue(const ReportCoordinate &c)
{
    if (!c.value)
        throw ConversionError(c.text.toString());
    return *c.value;
}

// One handler for each report, picked by its type.
template <typename... Handler> struct Handlers : Handler... {
    using Handler::operator()...;
};
template <typename... Handler> Handlers(Handler...) -> Handlers<Handler...>;

} // namespace

LinkHandlers::LinkHandlers(const LinkContext &ctx, LinkConnection &connection)
    : m_ctx(ctx), m_connection(connection),
      m_ownBoard(ctx.board ? nullptr : std::make_unique<RiderBoard>(ctx.clock)),
      m_board(ctx.board ? *ctx.board : *m_ownBoard), m_fields(connection.codec()), m_stamp(ctx.clock)
{
}

bool LinkHandlers::SendLine(const QString &code, const QString &flag, const QString &payload)
{
    return m_connection.SendLine(code, flag, payload);
}

void LinkHandlers::lineReceived(QByteArrayView line) noexcept
{
    // Only this line is lost; the next ones are handled as usual.
    RunGuarded("link line", [&] { handle(line); });
}

void LinkHandlers::receive(const QString &code, const QString &payload)
{
    // Through the way every line from the server takes: its bytes, the
    // framer, the sections, the decoder.
    const QString text = code + QStringLiteral("|server||") + payload + u'\n';
    const QByteArray bytes = m_connection.codec().encode(text);
    LineFramer framer;
    const LineFramer::Cut cut = framer.cut(bytes);
    for (QByteArrayView line : cut.lines)
        handle(line);
}

void LinkHandlers::handle(QByteArrayView line)
{
    if (m_ctx.lineReceived)
        m_ctx.lineReceived();
    const std::optional<LinkReport> report = ParseLine(line, m_fields);
    if (!report)
        return;
    std::visit(Handlers{
                   [this](const ConnReport &r) { conn(r); },
                   [this](const StaffReport &r) { zm0001(r); },
                   [this](const OfficeReport &r) { zm0002(r); },
                   [this](const CentreRequest &) { zm0080(); },
                   [this](const RiderCentreReport &r) { zm0084(r); },
                   [this](const PointCentreReport &r) { zm0085(r); },
               },
               *report);
}

void LinkHandlers::refuse(const QString &text)
{
    if (m_refusalOpen)
        return;
    m_refusalOpen = true;
    // The box must not run inside this read: the lines after the refusal
    // (a ZM0080 waiting for its answer) are handled while it is open.
    const std::weak_ptr<LinkHandlers *> alive = m_alive;
    OpenMessageKind(m_ctx.messages, kCaptionAuthFailed, 1, text, [alive](int) {
        if (const std::shared_ptr<LinkHandlers *> handlers = alive.lock()) {
            (*handlers)->m_refusalOpen = false;
            (*handlers)->m_ctx.session.LinkAccepted = false;
        }
    });
}

void LinkHandlers::conn(const ConnReport &report)
{
    Session &s = m_ctx.session;
    bool keepView = false;
    if (report.result) {
        const QString &result = *report.result;
        if (result == u"1") {
            keepView = std::exchange(m_keepView, false);
            s.LinkAccepted = true;
            s.LinkConnected = true;
            if (m_ctx.setPanelAccepted)
                m_ctx.setPanelAccepted(true);
        } else if (result == u"0") {
            refuse(kOutOfDate);
            return;
        } else {
            SendLine(QStringLiteral("DISCONN"), QStringLiteral("1"), s.MemberId);
            refuse(kNotAuthorised);
            return;
        }
    }
    // The office where earlier office reports put it.
    QString x;
    QString y;
    {
        Query query(m_ctx.dm.db());
        if (!m_ctx.runners.OpenQuery(query, m_ctx.dm.store().officeOnConnect))
            return;
        // A SETUP read from a file of another make may lack the columns:
        // then no office is known.
        const int xColumn = query.FieldIndex(QStringLiteral("값5"));
        const int yColumn = query.FieldIndex(QStringLiteral("값6"));
        if (xColumn < 0 || yColumn < 0)
            return;
        x = query.Field(xColumn);
        y = query.Field(yColumn);
    }
    // A stored value too large for an int shows no office.
    if (ReadInteger(x).value_or(0) > 0 && ReadInteger(y).value_or(0) > 0) {
        m_ctx.page.RunPageScript(PageScript::setMarkerHouse(x, y, s.MemberId, s.CompanyName));
        // A reconnect of the monitor's own (a feed gone silent at night)
        // must not take the operator's view back to the office each time.
        if (!keepView)
            m_ctx.page.RunPageScript(PageScript::setPointCenterSpaced(x, y));
    }
}

void LinkHandlers::zm0001(const StaffReport &report)
{
    const QAnyStringView phone = report.phone.text();
    const QAnyStringView name = report.name.text();
    const QAnyStringView x = report.x.text.text();
    const QAnyStringView y = report.y.text.text();
    const QAnyStringView state = report.state.text();
    if (state.isEmpty())
        return;

    // The statement is written into the text the last report used, taken
    // out for this report alone: a report handled inside the page call gets
    // a text of its own.
    QString marker = std::exchange(m_markerText, QString());
    // A coordinate too large for an int only costs the marker.
    const int xValue = report.x.value.value_or(0);
    const int yValue = report.y.value.value_or(0);
    const bool showMarker = xValue > 0 && yValue > 0;
    if (showMarker)
        PageScript::setMarkerMan(marker, x, y, phone, name);

    {
        Query query(m_ctx.dm.db());
        const bool found = m_ctx.runners.OpenQuery(query, m_ctx.dm.store().staffLookup, {phone});
        query.Close();
        // Neither stored nor shown: the table and the page stay bounded.
        if (!found && staffFull(phone))
            return;
        Store &store = m_ctx.dm.store();
        const bool stored = m_ctx.runners.ExecQuery(query, found ? store.staffUpdate : store.staffInsert,
                                                    {name, phone, stampText(), x, y, state});
        if (stored) {
            // The one look-up of the phone: everyone after it has the id.
            const int stateValue = History::stateValue(state);
            const int rider = m_board.Reported(phone, MapPoint{xValue, yValue, showMarker}, stateValue,
                                               m_stamp.ms());
            if (m_ctx.history)
                m_ctx.history->staffStored(rider, phone, name, m_stamp.ms(), xValue, yValue, stateValue);
            if (m_ctx.staffStored)
                m_ctx.staffStored(rider, phone);
        }
    }

    if (showMarker)
        m_ctx.page.MoveRider(phone.toString(), marker);
    m_markerText = std::move(marker);
}

bool LinkHandlers::staffFull(QAnyStringView phone)
{
    // Staff rows are never deleted while the monitor runs: once full, the
    // table stays full, and a flood of new phones costs no count each.
    if (m_staffFull)
        return true;
    // Only for a phone not stored yet, which a working server sends once per
    // staff member. A count that fails decides nothing: the insert that
    // follows finds out for itself, and logs it.
    qint64 rows = 0;
    const bool counted = RunGuarded("Process_ZM0001 staff count", [&] {
        Query count(m_ctx.dm.db());
        count.Prepare(m_ctx.dm.store().staffCount, {});
        count.Open();
        rows = count.Eof() ? 0 : count.Field(0).toLongLong();
    });
    if (!counted || rows < m_ctx.maxStaff)
        return false;
    m_staffFull = true;
    m_ctx.runners.log().WriteLog(
        QStringLiteral("Process_ZM0001: OFFICEMAN holds %1 phones, the most allowed ([link] MaxStaff); "
                       "reports for new phones are dropped until the next start, the first: %2")
            .arg(rows)
            .arg(phone.toString()));
    return true;
}

void LinkHandlers::zm0002(const OfficeReport &report)
{
    // A coordinate too large to convert drops the line here.
    if (officeValue(report.x) == 0 || officeValue(report.y) == 0)
        return;
    const int xValue = *report.x.value;
    const int yValue = *report.y.value;
    const QString x = report.x.text.toString();
    const QString y = report.y.text.toString();
    {
        Query query(m_ctx.dm.db());
        m_ctx.runners.ExecQuery(query, m_ctx.dm.store().officeMove, {x, y});
    }
    if (m_ctx.history)
        m_ctx.history->office(m_ctx.clock.epochMs(), xValue, yValue);
    if (xValue > 0 && yValue > 0)
        m_ctx.page.RunPageScript(
            PageScript::setMarkerHouse(x, y, m_ctx.session.MemberId, m_ctx.session.CompanyName));
}

void LinkHandlers::zm0080()
{
    QString x = kZero;
    QString y = kZero;
    const std::optional<PageCentre> centre = m_ctx.page.ReadPageCentre();
    if (centre && !Trim(centre->x).isEmpty() && !Trim(centre->y).isEmpty() && !breaksReply(centre->x) &&
        !breaksReply(centre->y)) {
        x = centre->x;
        y = centre->y;
    }
    SendLine(QStringLiteral("ZM0080"), QStringLiteral("1"), x + u'|' + y);
}

void LinkHandlers::zm0084(const RiderCentreReport &report)
{
    if (m_ctx.centreOnRider)
        m_ctx.centreOnRider(report.phone);
    // A coordinate too large to convert drops the command.
    if (!report.x || !report.y)
        return;
    QString x = QString::number(*report.x);
    QString y = QString::number(*report.y);
    if ((*report.x == 0 || *report.y == 0) && m_ctx.findListedStaff) {
        if (const std::optional<PageCentre> row = m_ctx.findListedStaff(report.phone)) {
            x = IntegerTextOr(row->x, kZero);
            y = IntegerTextOr(row->y, kZero);
        }
    }
    if (ReadInteger(x).value_or(0) > 0 && ReadInteger(y).value_or(0) > 0)
        m_ctx.page.RunPageScript(PageScript::setPointCenterSpaced(x, y));
}

void LinkHandlers::zm0085(const PointCentreReport &report)
{
    // Passed on as received: a point is not cut to its integer part here.
    if (report.xValue.value_or(0) > 0 && report.yValue.value_or(0) > 0)
        m_ctx.page.RunPageScript(PageScript::setPointCenterSpaced(report.x, report.y));
}

void LinkHandlers::ManView()
{
    // The settings panel goes on whatever happens here: a push that fails
    // shows nothing.
    RunGuarded("ManView", [this] {
        QString xs;
        QString ys;
        QString phones;
        QString names;
        int rows = 0;
        {
            Query query(m_ctx.dm.db());
            if (m_ctx.runners.OpenQuery(query, m_ctx.dm.store().connectedStaff)) {
                for (; !query.Eof(); query.Next()) {
                    const QString phone = Trim(query.FieldByName(QStringLiteral("직원전화")));
                    QString name = Trim(query.FieldByName(QStringLiteral("직원이름")));
                    if (name.isEmpty())
                        name = phone;
                    xs += IntegerTextOr(query.FieldByName(QStringLiteral("X")), kZero) + u'|';
                    ys += IntegerTextOr(query.FieldByName(QStringLiteral("Y")), kZero) + u'|';
                    phones += PageScript::ListEntry(phone) + u'|';
                    names += PageScript::ListEntry(name) + u'|';
                    ++rows;
                }
            }
        }
        // Nothing to show without a connected staff member.
        if (rows > 0)
            m_ctx.page.RunPageScript(PageScript::setAllMarkerMan(xs, ys, phones, names));
    });
}

} // namespace rt
