/*
 * Builds CSV files in memory and writes the day's summary and a day's tracks as rows of them. A
 * writer only appends bytes. text and value each add one field, with a comma before every field
 * but a record's first, and endRecord closes the record with CR LF and resets that flag.
 * SummaryCsv and TrackCsv write a header record and then one record per rider or per point. Names
 * and phones go through text, and figures the program made go through value.
 */
#include "history/CsvWriter.h"

#include "history/DayRecord.h"
#include "history/DaySummary.h"

#include <QDateTime>

namespace rt {

// Every file starts with the byte-order mark the header calls for, ahead of the first record.
CsvWriter::CsvWriter() : m_bytes("\xEF\xBB\xBF") {}

QString CsvWriter::neutralised(const QString &value)
{
    if (!value.isEmpty()) {
        const QChar c = value.front();
        // Only the first character counts: "-5" becomes "'-5", while "5-" stays as it is. An empty
        // text is never changed.
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r')
            return u'\'' + value;
    }
    return value;
}

QByteArray CsvWriter::field(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    // The test runs on the UTF-8 bytes, where these four characters are single bytes. A field
    // without any of them is written bare: Kim stays Kim, Kim, J becomes "Kim, J" and a"b becomes
    // "a""b".
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    QByteArray quoted = bytes;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

void CsvWriter::add(const QString &value)
{
    // m_first is true at the start and again after each endRecord, so no record begins with a
    // comma.
    if (!m_first)
        m_bytes += ',';
    m_first = false;
    m_bytes += field(value);
}

CsvWriter &CsvWriter::text(const QString &value)
{
    add(neutralised(value));
    return *this;
}

CsvWriter &CsvWriter::value(const QString &value)
{
    add(value);
    return *this;
}

void CsvWriter::endRecord()
{
    m_bytes += "\r\n";
    m_first = true;
}

QString DurationText(qint64 ms)
{
    // Zero and negative spans both give 0:00:00. For 3909000 ms: s = 3909, hours 1, minutes 65 %
    // 60 = 5, seconds 9, so the result is 1:05:09. Hours are neither padded nor capped at 24.
    if (ms <= 0)
        return QStringLiteral("0:00:00");
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ClockText(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(u"HH:mm:ss"); }

QByteArray SummaryCsv(const DaySummary &summary)
{
    CsvWriter csv;
    for (const char *title : {"이름", "전화", "첫 보고", "마지막 보고", "접속 시간", "거리(km)", "정지",
                              "가장 긴 무응답", "무응답 시작"})
        csv.value(QString::fromUtf8(title));
    csv.endRecord();
    for (const RiderSummary &r : summary.rows) {
        // Name and phone come from the server, so they go through text. The times are the
        // program's own, so they go through value.
        csv.text(r.name).text(r.phone).value(ClockText(r.firstMs)).value(ClockText(r.lastMs));
        csv.value(DurationText(r.onlineMs)).value(QString::number(r.distanceKm, 'f', 2));
        csv.value(QString::number(r.stops)).value(DurationText(r.longestSilenceMs));
        // The silence start only means something when there was a silence, so a longest silence of
        // zero leaves this cell empty.
        csv.value(r.longestSilenceMs > 0 ? ClockText(r.silenceStartMs) : QString());
        csv.endRecord();
    }
    return csv.bytes();
}

QByteArray TrackCsv(const DayRecord &record)
{
    CsvWriter csv;
    for (const char *title : {"시각", "전화", "이름", "X", "Y", "접속여부"})
        csv.value(QString::fromUtf8(title));
    csv.endRecord();
    for (const RiderTrack &track : record.riders) {
        for (const TrackPoint &p : track.points) {
            csv.value(QDateTime::fromMSecsSinceEpoch(p.ms).toString(u"yyyy-MM-dd HH:mm:ss.zzz"));
            csv.text(track.phone).text(track.name);
            csv.value(QString::number(p.x)).value(QString::number(p.y));
            // A negative state is written as an empty cell, not as a number.
            csv.value(p.state >= 0 ? QString::number(p.state) : QString());
            csv.endRecord();
        }
    }
    return csv.bytes();
}

} // namespace rt
