/*
 * Both runners bind a store statement to the query and run it. Any std::exception from Prepare,
 * Open or ExecSQL closes the query, logs the label followed by the statement text with its values,
 * and yields false.
 */
#include "store/Runners.h"

#include "util/DiagnosticLog.h"

#include <exception>

namespace rt {

bool Runners::OpenQuery(Query &query, Statement &statement, SqlValues values) const
{
    try {
        query.Prepare(statement, values);
        query.Open();
        if (!query.Eof())
            return true;
        // A run that gives no rows closes the query, so the caller gets it back inactive.
        query.Close();
        return false;
    } catch (const std::exception &) {
        query.Close();
        m_log.WriteLog(statement.label() + statement.text(values));
        return false;
    }
}

bool Runners::ExecQuery(Query &query, Statement &statement, SqlValues values) const
{
    try {
        query.Prepare(statement, values);
        query.ExecSQL();
        return true;
    } catch (const std::exception &) {
        query.Close();
        m_log.WriteLog(statement.label() + statement.text(values));
        return false;
    }
}

} // namespace rt
