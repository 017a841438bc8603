#pragma once

#include "WireCodec.h"

#include <QByteArray>
#include <QString>

namespace rt::demo {

// The lines the tracking server sends, made in one place so that the
// server's sessions, its timing tools and the benchmarks that count its
// bytes all send and count the same bytes. The text lines come without
// their line end (the session's send adds it as it encodes); the report's
// bytes are whole lines, LF included, as a load run writes them.

// "CONN|server|0||<id>|<result>": the answer to a monitor's greeting. The
// monitor reads the result from payload field 1, after the id.
QString GreetingAnswer(const QString &memberId, const QString &result);

// "ZM0002||<x>|<y>": the office position.
QString OfficeLine(qint64 x, qint64 y);

// "ZM0001||<phone>|<name>|" of simulated rider `rider`, in the link's code
// page: everything of a report before its position. Made once per rider, so
// that a load run of a million reports only writes numbers.
QByteArray ReportPrefix(const WireCodec &codec, int rider);

// Appends one report of an online rider: the prefix, then "<x>|<y>|1\n".
void AppendReportLine(QByteArray &out, const QByteArray &prefix, qint64 x, qint64 y);

} // namespace rt::demo
