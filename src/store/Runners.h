#pragma once

#include "store/Query.h"
#include "store/Statement.h"

namespace rt {

class DiagnosticLog;

// The two statement runners, for the statements of the store. A failed
// statement is written to the log as its label followed by the statement as
// run, with its values in place, and reported as false.
class Runners {
public:
    explicit Runners(const DiagnosticLog &log) : m_log(log) {}
    // True when the statement ran and gave at least one row; the query is
    // then left on its first row.
    bool OpenQuery(Query &query, Statement &statement, SqlValues values = {}) const;
    // True when the statement ran, whether or not it touched a row.
    bool ExecQuery(Query &query, Statement &statement, SqlValues values = {}) const;

    // The log the runners write to, for the callers' own entries.
    const DiagnosticLog &log() const { return m_log; }

private:
    const DiagnosticLog &m_log;
};

} // namespace rt
