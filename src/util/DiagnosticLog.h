#pragma once

#include <QString>

namespace rt {

class Clock;

// The log of failed statements, "RIDERTRAK.LOG" beside the program: each
// entry is a time line and the text, CR LF after each. Writing never raises;
// an entry that cannot be written goes to standard error instead.
//
// The log is bounded: an entry that would take it past MaxBytes starts a new
// file, and the full one becomes "RIDERTRAK.LOG.1" in place of an older one,
// so an entry is never split between the two.
class DiagnosticLog {
public:
    static constexpr qint64 MaxBytes = qint64(10) << 20;

    DiagnosticLog(const QString &programFolder, const Clock &clock);
    void WriteLog(const QString &text) const;
    QString path() const { return m_path; }

private:
    void rotateFor(qint64 entryBytes) const;

    QString m_path;
    const Clock &m_clock;
};

} // namespace rt
