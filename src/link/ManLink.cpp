#include "link/ManLink.h"

#include "map/PageScript.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/GlobalModule.h"
#include "util/Session.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <limits>

#include <sys/ioctl.h>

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

LinkFields toFields(const QStringList &list)
{
    return LinkFields(list.begin(), list.end());
}

// A centre value that would add fields or lines to the reply.
bool breaksReply(const QString &value)
{
    return value.contains(u'|') || value.contains(u'\n') || value.contains(u'\r');
}

// Reports carry clean values almost always; these give the same results as
// IntegerTextOr and TextToInt without building new texts for them.

bool isIntegerText(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = n > 0 && text[0] == u'-' ? 1 : 0;
    if (i == n)
        return false;
    for (; i < n; ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

QString integerTextOrZero(QString &&text)
{
    return isIntegerText(text) ? std::move(text) : IntegerTextOr(text, kZero);
}

// TextToInt of a text that integerTextOrZero gave.
qint64 integerValue(const QString &integerText)
{
    // The text is an optional minus and digits; the value must fit an int.
    const qsizetype n = integerText.size();
    const bool negative = n > 0 && integerText[0] == u'-';
    qsizetype i = negative ? 1 : 0;
    while (i < n - 1 && integerText[i] == u'0')
        ++i;
    if (n - i > 10)
        throw ConversionError(integerText);
    qint64 value = 0;
    for (; i < n; ++i)
        value = value * 10 + (integerText[i].unicode() - u'0');
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        throw ConversionError(integerText);
    return value;
}

void switchOn(QTimer &timer)
{
    if (!timer.isActive())
        timer.start();
}

} // namespace

ManLink::ManLink(LinkContext ctx, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_socket(new QTcpSocket(this)), m_codec(m_ctx.codePage)
{
    m_timerMan.setInterval(TimerManInterval);
    m_tailTimer.setInterval(TailInterval);
    m_tailTimer.setSingleShot(true);
    // Never early: a coarse timer may fire 5 % before its interval.
    m_tailTimer.setTimerType(Qt::PreciseTimer);
    // What arrives while a handler is at work waits in the socket, bounded
    // like a line: the rest stays with the transport until it is read.
    m_socket->setReadBufferSize(LineFramer::MaxWaitingBytes);
    connect(&m_timerMan, &QTimer::timeout, this, &ManLink::TimerManTimer);
    connect(&m_tailTimer, &QTimer::timeout, this, &ManLink::TailTimerTimer);
    connect(m_socket, &QTcpSocket::connected, this, &ManLink::ManClientSocketConnect);
    connect(m_socket, &QTcpSocket::disconnected, this, &ManLink::ManClientSocketDisconnect);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ManLink::ManClientSocketError);
    connect(m_socket, &QTcpSocket::readyRead, this, &ManLink::ManClientSocketRead);
}

ManLink::~ManLink()
{
    // The socket closes as it is destroyed; that is no loss of the link to
    // report to a main window that is going away.
    m_socket->disconnect(this);
}

void ManLink::Start(const QString &address, quint16 port)
{
    m_address = address;
    m_port = port;
    activate();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        SendLine(QStringLiteral("COMM"), QStringLiteral("0"), m_ctx.session.MemberId);
}

void ManLink::activate()
{
    // An active socket (connecting or connected) is left alone.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    QHostAddress address;
    if (!address.setAddress(m_address) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        // No name lookup: anything but a dotted IPv4 address fails like an
        // unreachable server, through the error event.
        QMetaObject::invokeMethod(
            this, [this] { ManClientSocketError(QAbstractSocket::HostNotFoundError); },
            Qt::QueuedConnection);
        return;
    }
    m_socket->connectToHost(address, m_port);
}

void ManLink::ManClientSocketConnect()
{
    m_ctx.session.LinkConnected = true;
    SendLine(QStringLiteral("CONN"), QStringLiteral("0"), m_ctx.session.MemberId);
}

void ManLink::ManClientSocketDisconnect() { linkLost(); }

void ManLink::ManClientSocketError(QAbstractSocket::SocketError)
{
    linkLost();
    // Leaves the socket inactive so that the next attempt connects anew; when
    // it was open this runs the disconnect event too, which changes nothing.
    m_socket->abort();
}

void ManLink::linkLost()
{
    // Text of the old connection must not be joined to the new one.
    m_framer.clear();
    m_tailTimer.stop();
    Session &s = m_ctx.session;
    s.LinkConnected = false;
    if (s.SignedIn)
        switchOn(m_timerMan);
    if (s.LinkAccepted && s.SignedIn)
        switchOn(m_ctx.TimerRefresh);
    if (m_ctx.setPanelAccepted)
        m_ctx.setPanelAccepted(false);
}

void ManLink::TimerManTimer()
{
    const Session &s = m_ctx.session;
    if (s.SignedIn && !s.LinkConnected) {
        m_timerMan.stop();
        activate();
    }
    if (s.LinkConnected && s.LinkAccepted && s.SignedIn)
        m_timerMan.stop();
}

void ManLink::ManClientSocketRead()
{
    // While a handler waits in a nested event loop (a message box, a page
    // still loading) the socket raises no new read event for what arrives,
    // so everything it holds is taken before returning.
    while (m_socket->bytesAvailable() > 0)
        HandleReceived(m_socket->read(LineFramer::MaxWaitingBytes));
}

bool ManLink::unreadInKernel() const
{
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return false;
    int pending = 0;
    return ::ioctl(int(fd), FIONREAD, &pending) == 0 && pending > 0;
}

void ManLink::TailTimerTimer()
{
    if (m_socket->bytesAvailable() > 0) {
        ManClientSocketRead();
        return;
    }
    // The socket only learns of new bytes at its next read event, which a
    // busy event loop may hand out after this tick: what the kernel holds is
    // the rest still coming, and the wait starts again.
    if (unreadInKernel()) {
        m_tailTimer.start();
        return;
    }
    // The peer stopped without a line end: what it sent is a line of its own.
    if (const std::optional<QByteArray> line = m_framer.flushTail())
        handleLine(*line);
}

void ManLink::HandleReceived(QByteArrayView data)
{
    const LineFramer::Cut cut = m_framer.cut(data);
    if (m_framer.tailSize() > 0 || m_framer.discarding())
        m_tailTimer.start();
    else
        m_tailTimer.stop();
    for (QByteArrayView line : cut.lines)
        handleLine(line);
}

LinkFields ManLink::payloadFields(QByteArrayView payload)
{
    // Cut first, decoded after: in the link's code page no character holds
    // the byte "|", and a bad byte stays inside its own field.
    const ByteFields cut = SplitFields(payload, '|');
    LinkFields fields;
    for (QByteArrayView f : cut)
        fields.append(m_codec.decode(f));
    return fields;
}

LinkFields ManLink::transientFields(QByteArrayView payload, FieldScratch &scratch)
{
    const ByteFields cut = SplitFields(payload, '|');
    scratch.resize(payload.size()); // room for every field: it never moves again
    char16_t *out = scratch.data();
    const bool ascii = m_codec.keepsAscii();
    LinkFields fields;
    qsizetype decodeAt = -1; // the one field to decode; -2 when there are more
    for (qsizetype k = 0; k < cut.size(); ++k) {
        const QByteArrayView f = cut[k];
        // Widened while it is checked.
        uchar all = 0;
        for (qsizetype i = 0; i < f.size(); ++i) {
            const uchar b = static_cast<uchar>(f[i]);
            out[i] = b;
            all |= b;
        }
        if (!ascii || all >= 0x80) {
            decodeAt = decodeAt == -1 ? k : -2;
            fields.append(QString());
            continue;
        }
        fields.append(QString::fromRawData(reinterpret_cast<const QChar *>(out), f.size()));
        out += f.size();
    }
    // A text that refers to the decoder holds only until its next decode, so
    // only a single field to decode (a report's name) may refer to it.
    if (decodeAt >= 0) {
        fields[decodeAt] = m_codec.decodeTransient(cut[decodeAt]);
    } else if (decodeAt == -2) {
        for (qsizetype k = 0; k < cut.size(); ++k) {
            if (fields[k].isNull())
                fields[k] = m_codec.decode(cut[k]);
        }
    }
    return fields;
}

void ManLink::handleLine(QByteArrayView line)
{
    if (m_ctx.lineReceived)
        m_ctx.lineReceived();
    try {
        const LineSections sections = SplitSections(line);
        const std::optional<QByteArrayView> first = FirstField(sections.header, '|');
        if (!first || !sections.payload)
            return;
        const QByteArrayView code = TrimBytes(*first);
        const QByteArrayView payload = *sections.payload;
        if (code == "ZM0001") {
            // The most frequent line by far. Its handler keeps none of its
            // fields: they go into statements and the marker's text.
            FieldScratch scratch;
            zm0001(transientFields(payload, scratch));
        } else if (code == "CONN") {
            conn(payloadFields(payload));
        } else if (code == "ZM0002") {
            zm0002(payloadFields(payload));
        } else if (code == "ZM0080") {
            zm0080();
        } else if (code == "ZM0084") {
            zm0084(payloadFields(payload));
        } else if (code == "ZM0085") {
            zm0085(payloadFields(payload));
        }
    } catch (...) {
        // Only this line is lost; the next ones are handled as usual.
    }
}

bool ManLink::Send(const QByteArray &bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->write(bytes) != bytes.size())
        return false;
    // On the wire now, not at the next turn of the event loop: a message box
    // may follow the line and hold the loop for as long as it is open.
    m_socket->flush();
    return true;
}

bool ManLink::SendLine(const QString &code, const QString &flag, const QString &payload)
{
    const QString line = code + u'|' + m_ctx.session.MemberId + u'|' + flag + u"||" + payload + u'\n';
    return Send(m_codec.encode(line));
}

void ManLink::Process_CONN(const QString &payload) { conn(toFields(SplitFields(payload, u'|'))); }
void ManLink::Process_ZM0001(const QString &payload) { zm0001(toFields(SplitFields(payload, u'|'))); }
void ManLink::Process_ZM0002(const QString &payload) { zm0002(toFields(SplitFields(payload, u'|'))); }
void ManLink::Process_ZM0080(const QString &) { zm0080(); }
void ManLink::Process_ZM0084(const QString &payload) { zm0084(toFields(SplitFields(payload, u'|'))); }
void ManLink::Process_ZM0085(const QString &payload) { zm0085(toFields(SplitFields(payload, u'|'))); }

void ManLink::conn(const LinkFields &fields)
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
            ShowMessageKind(m_ctx.messages, kCaptionAuthFailed, 1, kOutOfDate);
            s.LinkAccepted = false;
            return;
        } else {
            SendLine(QStringLiteral("DISCONN"), QStringLiteral("1"), s.MemberId);
            ShowMessageKind(m_ctx.messages, kCaptionAuthFailed, 1, kNotAuthorised);
            s.LinkAccepted = false;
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

void ManLink::zm0001(LinkFields &&fields)
{
    requireFields(fields, 5);
    // The fields are taken over, not copied.
    QString phone = Trim(std::move(fields[0]));
    QString name = Trim(std::move(fields[1]));
    QString x = integerTextOrZero(std::move(fields[2]));
    QString y = integerTextOrZero(std::move(fields[3]));
    QString state = Trim(std::move(fields[4]));
    if (state.isEmpty())
        return;

    // The marker's statement is built first, so that the values can then be
    // handed to the store without copies; it runs after the report is stored.
    QString marker;
    try {
        if (integerValue(x) > 0 && integerValue(y) > 0)
            marker = PageScript::setMarkerMan(x, y, phone, name);
    } catch (...) {
        // A coordinate too large only costs the marker.
    }

    // Lives for this call only, like the line it may refer to.
    const QString storedPhone = m_ctx.staffStored ? phone : QString();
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
        if (stored && m_ctx.staffStored)
            m_ctx.staffStored(storedPhone);
    }

    if (!marker.isNull())
        m_ctx.page.RunPageScript(marker);
}

bool ManLink::staffFull(const QString &phone)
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
            .arg(phone));
    return true;
}

void ManLink::zm0002(const LinkFields &fields)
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
    try {
        if (TextToInt(x) > 0 && TextToInt(y) > 0)
            m_ctx.page.RunPageScript(PageScript::setMarkerHouse(x, y, m_ctx.session.MemberId,
                                                                m_ctx.session.CompanyName));
    } catch (...) {
    }
}

void ManLink::zm0080()
{
    QString x = kZero;
    QString y = kZero;
    try {
        const std::optional<PageCentre> centre = m_ctx.page.ReadPageCentre();
        if (centre && !Trim(centre->x).isEmpty() && !Trim(centre->y).isEmpty() &&
            !breaksReply(centre->x) && !breaksReply(centre->y)) {
            x = centre->x;
            y = centre->y;
        }
    } catch (...) {
    }
    SendLine(QStringLiteral("ZM0080"), QStringLiteral("1"), x + u'|' + y);
}

void ManLink::zm0084(const LinkFields &fields)
{
    try {
        requireFields(fields, 3);
        const QString phone = Trim(fields[0]);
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

void ManLink::zm0085(const LinkFields &fields)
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

void ManLink::ManView()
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
