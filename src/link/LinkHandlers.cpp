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
#include "util/Session.h"

#include <limits>
#include <optional>
#include <utility>

namespace rt {

namespace {

const QString kZero = QStringLiteral("0");
const QString kCaptionAuthFailed = QStringLiteral("인증실패");
const QString kOutOfDate = QStringLiteral("구버전입니다. 종료 후 다시 실행하세요.");
const QString kNotAuthorised = QStringLiteral("인증되지 않았습니다. 관리부서로 문의 바랍니다.");

void requireFields(const LinkFields &fields, qsizetype count)
{
    if (fields.size() < count)
        throw LinkLineError("too few fields");
}

// A centre value that would add fields or lines to the reply.
bool breaksReply(const QString &value)
{
    return value.contains(u'|') || value.contains(u'\n') || value.contains(u'\r');
}

// Reports carry clean values almost always; these give the same results as
// Trim, IntegerTextOr and TextToInt without building new texts for them.

int unit(QChar c) { return c.unicode(); }
int unit(QLatin1Char c) { return static_cast<uchar>(c.toLatin1()); }
int unit(char c) { return static_cast<uchar>(c); }

QAnyStringView trimmed(QAnyStringView text)
{
    return text.visit([](auto t) {
        qsizetype b = 0;
        qsizetype e = t.size();
        while (b < e && unit(t[b]) <= 0x20)
            ++b;
        while (e > b && unit(t[e - 1]) <= 0x20)
            --e;
        return QAnyStringView(t.sliced(b, e - b));
    });
}

// What a received number reads as: whether it is an integer text (an
// optional minus and digits), and then its value when that fits an int,
// which is where TextToInt stops.
struct IntegerReading {
    bool isIntegerText = false;
    std::optional<int> value;
};

IntegerReading readInteger(QAnyStringView text)
{
    return text.visit([](auto t) {
        const qsizetype n = t.size();
        const bool negative = n > 0 && unit(t[0]) == '-';
        qsizetype i = negative ? 1 : 0;
        if (i == n)
            return IntegerReading{};
        // Past the largest magnitude an int holds the digits are only
        // checked: the value is beyond an int whatever follows.
        constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
        qint64 v = 0;
        for (; i < n; ++i) {
            const int digit = unit(t[i]) - '0';
            if (digit < 0 || digit > 9)
                return IntegerReading{};
            if (v <= limit)
                v = v * 10 + digit;
        }
        const qint64 value = negative ? -v : v;
        if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
            return IntegerReading{true, std::nullopt};
        return IntegerReading{true, int(value)};
    });
}

// A coordinate of a report: its integer text as the store and the page take
// it (the received text when it is one, else the cleaned text, held in own),
// and the value of that text when it fits an int.
struct Coordinate {
    QAnyStringView text;
    std::optional<int> value;
};

Coordinate coordinate(QAnyStringView text, QString &own)
{
    const IntegerReading reading = readInteger(text);
    if (reading.isIntegerText)
        return {text, reading.value};
    own = IntegerTextOr(text.toString(), kZero);
    return {own, readInteger(own).value};
}

} // namespace

LinkHandlers::LinkHandlers(const LinkContext &ctx, LinkConnection &connection)
    : m_ctx(ctx), m_connection(connection), m_fields(connection.codec()), m_stamp(ctx.clock)
{
}

bool LinkHandlers::SendLine(const QString &code, const QString &flag, const QString &payload)
{
    return m_connection.SendLine(code, flag, payload);
}

void LinkHandlers::lineReceived(QByteArrayView line) noexcept
{
    try {
        handle(line);
    } catch (...) {
        // Only this line is lost; the next ones are handled as usual.
    }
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
    const LineSections sections = SplitSections(line);
    const std::optional<QByteArrayView> first = FirstField(sections.header, '|');
    if (!first || !sections.payload)
        return;
    const QByteArrayView code = TrimBytes(*first);
    const QByteArrayView payload = *sections.payload;
    if (code == "ZM0001") {
        // The most frequent line by far.
        zm0001(payload);
    } else if (code == "CONN") {
        conn(m_fields.decode(payload));
    } else if (code == "ZM0002") {
        zm0002(m_fields.decode(payload));
    } else if (code == "ZM0080") {
        zm0080();
    } else if (code == "ZM0084") {
        zm0084(m_fields.decode(payload));
    } else if (code == "ZM0085") {
        zm0085(m_fields.decode(payload));
    }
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

void LinkHandlers::conn(const LinkFields &fields)
{
    Session &s = m_ctx.session;
    if (fields.size() >= 2) {
        const QString result = Trim(fields[1]);
        if (result == u"1") {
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
    try {
        QString x;
        QString y;
        {
            Query query(m_ctx.dm.db());
            if (!m_ctx.runners.OpenQuery(query, m_ctx.dm.store().officeOnConnect))
                return;
            x = query.FieldByName(QStringLiteral("값5"));
            y = query.FieldByName(QStringLiteral("값6"));
        }
        if (TextToInt(x) > 0 && TextToInt(y) > 0) {
            m_ctx.page.RunPageScript(PageScript::setMarkerHouse(x, y, s.MemberId, s.CompanyName));
            m_ctx.page.RunPageScript(PageScript::setPointCenterSpaced(x, y));
        }
    } catch (...) {
    }
}

void LinkHandlers::zm0001(QByteArrayView payload)
{
    const ByteFields cut = SplitFields(payload, '|');
    if (cut.size() < 5)
        throw LinkLineError("too few fields");
    const PayloadField phoneField(m_fields, 0, cut[0]);
    const PayloadField nameField(m_fields, 1, cut[1]);
    const PayloadField xField(m_fields, 2, cut[2]);
    const PayloadField yField(m_fields, 3, cut[3]);
    const PayloadField stateField(m_fields, 4, cut[4]);
    const QAnyStringView phone = trimmed(phoneField.text());
    const QAnyStringView name = trimmed(nameField.text());
    QString xCleaned;
    QString yCleaned;
    const Coordinate x = coordinate(xField.text(), xCleaned);
    const Coordinate y = coordinate(yField.text(), yCleaned);
    const QAnyStringView state = trimmed(stateField.text());
    if (state.isEmpty())
        return;

    // The statement is written into the text the last report used, taken
    // out for this report alone: a report handled inside the page call gets
    // a text of its own.
    QString marker = std::exchange(m_markerText, QString());
    // A coordinate too large for an int only costs the marker.
    const bool showMarker = x.value.value_or(0) > 0 && y.value.value_or(0) > 0;
    if (showMarker)
        PageScript::setMarkerMan(marker, x.text, y.text, phone, name);

    {
        Query query(m_ctx.dm.db());
        const bool found = m_ctx.runners.OpenQuery(query, m_ctx.dm.store().staffLookup, {phone});
        query.Close();
        // Neither stored nor shown: the table and the page stay bounded.
        if (!found && staffFull(phone))
            return;
        Store &store = m_ctx.dm.store();
        const bool stored = m_ctx.runners.ExecQuery(query, found ? store.staffUpdate : store.staffInsert,
                                                    {name, phone, stampText(), x.text, y.text, state});
        if (stored && m_ctx.staffStored)
            m_ctx.staffStored(phone.toString());
        if (stored && m_ctx.history)
            m_ctx.history->staffStored(phone, name, m_stamp.ms(), x.value.value_or(0), y.value.value_or(0),
                                       state);
    }

    if (showMarker)
        m_ctx.page.RunPageScript(marker);
    m_markerText = std::move(marker);
}

bool LinkHandlers::staffFull(QAnyStringView phone)
{
    // Staff rows are never deleted while the monitor runs: once full, the
    // table stays full, and a flood of new phones costs no count each.
    if (m_staffFull)
        return true;
    qint64 rows = 0;
    try {
        // Only for a phone not stored yet, which a working server sends
        // once per staff member.
        Query count(m_ctx.dm.db());
        count.Prepare(m_ctx.dm.store().staffCount, {});
        count.Open();
        rows = count.Eof() ? 0 : count.Field(0).toLongLong();
    } catch (...) {
        return false; // the insert that follows finds out for itself
    }
    if (rows < m_ctx.maxStaff)
        return false;
    m_staffFull = true;
    m_ctx.runners.log().WriteLog(
        QStringLiteral("Process_ZM0001: OFFICEMAN holds %1 phones, the most allowed ([link] MaxStaff); "
                       "reports for new phones are dropped until the next start, the first: %2")
            .arg(rows)
            .arg(phone.toString()));
    return true;
}

void LinkHandlers::zm0002(const LinkFields &fields)
{
    requireFields(fields, 2);
    const QString x = IntegerTextOr(fields[0], kZero);
    const QString y = IntegerTextOr(fields[1], kZero);
    // A coordinate too large to convert drops the line here.
    if (TextToInt(x) == 0 || TextToInt(y) == 0)
        return;
    {
        Query query(m_ctx.dm.db());
        m_ctx.runners.ExecQuery(query, m_ctx.dm.store().officeMove, {x, y});
    }
    if (m_ctx.history)
        m_ctx.history->office(m_ctx.clock.epochMs(), TextToInt(x), TextToInt(y));
    try {
        if (TextToInt(x) > 0 && TextToInt(y) > 0)
            m_ctx.page.RunPageScript(
                PageScript::setMarkerHouse(x, y, m_ctx.session.MemberId, m_ctx.session.CompanyName));
    } catch (...) {
    }
}

void LinkHandlers::zm0080()
{
    QString x = kZero;
    QString y = kZero;
    try {
        const std::optional<PageCentre> centre = m_ctx.page.ReadPageCentre();
        if (centre && !Trim(centre->x).isEmpty() && !Trim(centre->y).isEmpty() && !breaksReply(centre->x) &&
            !breaksReply(centre->y)) {
            x = centre->x;
            y = centre->y;
        }
    } catch (...) {
    }
    SendLine(QStringLiteral("ZM0080"), QStringLiteral("1"), x + u'|' + y);
}

void LinkHandlers::zm0084(const LinkFields &fields)
{
    try {
        requireFields(fields, 3);
        const QString phone = Trim(fields[0]);
        if (m_ctx.centreOnRider)
            m_ctx.centreOnRider(phone);
        QString x = QString::number(TextToInt(fields[1]));
        QString y = QString::number(TextToInt(fields[2]));
        if ((x == kZero || y == kZero) && m_ctx.findListedStaff) {
            if (const std::optional<PageCentre> row = m_ctx.findListedStaff(phone)) {
                x = IntegerTextOr(row->x, kZero);
                y = IntegerTextOr(row->y, kZero);
            }
        }
        if (TextToInt(x) > 0 && TextToInt(y) > 0)
            m_ctx.page.RunPageScript(PageScript::setPointCenterSpaced(x, y));
    } catch (...) {
    }
}

void LinkHandlers::zm0085(const LinkFields &fields)
{
    try {
        requireFields(fields, 2);
        const QString x = Trim(fields[0]);
        const QString y = Trim(fields[1]);
        if (TextToInt(x) > 0 && TextToInt(y) > 0)
            m_ctx.page.RunPageScript(PageScript::setPointCenterSpaced(x, y));
    } catch (...) {
    }
}

void LinkHandlers::ManView()
{
    try {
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
                    phones += phone + u'|';
                    names += name + u'|';
                    ++rows;
                }
            }
        }
        // Nothing to show without a connected staff member.
        if (rows > 0)
            m_ctx.page.RunPageScript(PageScript::setAllMarkerMan(xs, ys, phones, names));
    } catch (...) {
    }
}

} // namespace rt
