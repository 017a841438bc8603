#include "store/Runners.h"

#include "util/DiagnosticLog.h"

#include <exception>

namespace rt {

bool Runners::OpenQuery(Query &query, const Sql &sql, const QString &label) const
{
    try {
        query.Close();
        query.Prepare(sql);
        query.Open();
        if (!query.Eof())
            return true;
        query.Close();
        return false;
    } catch (const std::exception &) {
        query.Close();
        m_log.WriteLog(label + sql.text());
        return false;
    }
}

bool Runners::ExecQuery(Query &query, const Sql &sql, const QString &label) const
{
    try {
        query.Close();
        query.Prepare(sql);
        query.ExecSQL();
        return true;
    } catch (const std::exception &) {
        query.Close();
        m_log.WriteLog(label + sql.text());
        return false;
    }
}

} // namespace rt
