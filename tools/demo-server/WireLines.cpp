/*
 * Builds the tracking link's outgoing lines by concatenation; ReportPrefix sends a rider's phone
 * and name through the codec once, and AppendReportLine then adds only numbers and bars as raw
 * ASCII bytes, without the codec.
 */
#include "WireLines.h"

#include "RiderSimulation.h"

namespace rt::demo {

QString GreetingAnswer(const QString &memberId, const QString &result)
{
    return QStringLiteral("CONN|server|0||") + memberId + u'|' + result;
}

QString OfficeLine(qint64 x, qint64 y)
{
    return QStringLiteral("ZM0002||") + QString::number(x) + u'|' + QString::number(y);
}

QByteArray ReportPrefix(const WireCodec &codec, int rider)
{
    return codec.encode(QStringLiteral("ZM0001||") + RiderSimulation::riderPhone(rider) + u'|' +
                        RiderSimulation::riderName(rider) + u'|');
}

void AppendReportLine(QByteArray &out, const QByteArray &prefix, qint64 x, qint64 y)
{
    out += prefix;
    out += QByteArray::number(x);
    out += '|';
    out += QByteArray::number(y);
    out += "|1\n";
}

} // namespace rt::demo
