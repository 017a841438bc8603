#pragma once

#include <QString>

namespace rt {

class Clock;

// The log of failed statements, "RIDERTRAK.LOG" beside the program: each
// entry is a time line and the text, CR LF after each. Writing never raises;
// an entry that cannot be written goes to standard error instead.
class DiagnosticLog {
public:
    DiagnosticLog(const QString &programFolder, const Clock &clock);
    void WriteLog(const QString &text) const;
    QString path() const { return m_path; }

private:
    QString m_path;
    const Clock &m_clock;
};

} // namespace rt
