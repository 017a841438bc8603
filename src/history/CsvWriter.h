#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rt {

struct DayRecord;
struct DaySummary;

// A CSV file as RFC 4180 writes it (CR LF after each record, a field in
// double quotes when it holds a comma, a quote or a line break, its quotes
// doubled), in UTF-8 with a byte-order mark: a spreadsheet on a Korean PC
// takes a file without one for its own code page and shows Hangul garbled.
class CsvWriter {
public:
    CsvWriter();

    // A text that came from outside (a name, a phone): a cell that a
    // spreadsheet would run as a formula (it starts with =, +, -, @, a tab
    // or CR) gets a leading apostrophe, so that it shows as the text it is.
    CsvWriter &text(const QString &value);
    // A value this program made (a number, a time): written as it is.
    CsvWriter &value(const QString &value);
    void endRecord();

    const QByteArray &bytes() const { return m_bytes; }

    static QString neutralised(const QString &value);
    static QByteArray field(const QString &value);

private:
    void add(const QString &value);

    QByteArray m_bytes;
    bool m_first = true;
};

// The files of the export: the day's summary, one row per rider, and one
// rider's positions.
QByteArray SummaryCsv(const DaySummary &summary);
QByteArray TrackCsv(const DayRecord &record);

// "1:05:09" for a span of time; "" for none.
QString DurationText(qint64 ms);
// "HH:MM:SS" of a time since the epoch, local time.
QString ClockText(qint64 ms);

} // namespace rt
