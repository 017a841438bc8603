#include "store/Sql.h"

#include <QHash>

#include <array>

namespace rt {

Sql &Sql::with(const QString &placeholder, const QString &value)
{
    m_values.append({placeholder, value});
    m_plan = nullptr;
    return *this;
}

Sql &Sql::with(const QString &placeholder, QString &&value)
{
    m_values.append({placeholder, std::move(value)});
    m_plan = nullptr;
    return *this;
}

namespace {
// Walks the quoted literals of the template; calls onLiteral(start, end) for
// each literal whose content is a placeholder with a value, where [start, end)
// spans the quotes. Returns the value of each such literal in order.
template <typename F>
void forEachPlaceholder(const QString &t, const QVarLengthArray<std::pair<QString, QString>, 8> &values,
                        F onLiteral)
{
    qsizetype i = 0;
    while (i < t.size()) {
        if (t[i] != u'\'') {
            ++i;
            continue;
        }
        const qsizetype close = t.indexOf(u'\'', i + 1);
        if (close < 0)
            return;
        const QStringView content = QStringView(t).mid(i + 1, close - i - 1);
        for (const auto &[name, value] : values) {
            if (content == name) {
                onLiteral(i, close + 1, value);
                break;
            }
        }
        i = close + 1;
    }
}
} // namespace

const SqlPlan &Sql::plan() const
{
    if (m_plan)
        return *m_plan;
    // Text written into the program (a literal) has no allocated capacity
    // and lives as long as the program; only such templates are kept.
    const bool literal = m_template.capacity() == 0 && !m_template.isEmpty();
    static QHash<const QChar *, QList<const SqlPlan *>> kept;
    // The plan last used for each of a few template addresses, which serves
    // the statements run for every report without a look-up in kept.
    static std::array<const SqlPlan *, 64> recent{};
    const size_t recentAt = (quintptr(m_template.constData()) >> 4) % recent.size();
    // Same address and length: the same text written into the program, so
    // the contents need no comparing.
    auto fits = [&](const SqlPlan *p) {
        if (p->templ.constData() != m_template.constData() || p->templ.size() != m_template.size() ||
            p->names.size() != m_values.size())
            return false;
        for (qsizetype i = 0; i < m_values.size(); ++i) {
            const QString &name = m_values[i].first;
            if (p->names[i].constData() != name.constData() && p->names[i] != name)
                return false;
        }
        return true;
    };
    if (literal) {
        if (const SqlPlan *p = recent[recentAt]; p && fits(p)) {
            m_sharedPlan = true;
            return *(m_plan = p);
        }
        const auto found = kept.constFind(m_template.constData());
        const QList<const SqlPlan *> none;
        for (const SqlPlan *p : found == kept.cend() ? none : *found) {
            if (fits(p)) {
                recent[recentAt] = p;
                m_sharedPlan = true;
                return *(m_plan = p);
            }
        }
    }
    auto plan = std::make_unique<SqlPlan>();
    plan->templ = m_template;
    for (const auto &v : m_values)
        plan->names << v.first;
    qsizetype last = 0;
    forEachPlaceholder(m_template, m_values, [&](qsizetype b, qsizetype e, const QString &v) {
        plan->text += QStringView(m_template).mid(last, b - last);
        plan->text += u'?';
        for (qsizetype i = 0; i < m_values.size(); ++i) {
            if (&m_values[i].second == &v) {
                plan->order << int(i);
                break;
            }
        }
        last = e;
    });
    plan->text += QStringView(m_template).mid(last);
    if (literal) {
        static int nextId = 0;
        plan->id = nextId++;
        const SqlPlan *p = plan.release(); // kept for the life of the program
        kept[m_template.constData()] << p;
        recent[recentAt] = p;
        m_sharedPlan = true;
        return *(m_plan = p);
    }
    m_ownPlan = std::move(plan);
    m_sharedPlan = false;
    return *(m_plan = m_ownPlan.get());
}

QString Sql::parameterised(QList<QString> *values) const
{
    QString out;
    out.reserve(m_template.size());
    values->reserve(values->size() + m_values.size());
    qsizetype last = 0;
    forEachPlaceholder(m_template, m_values, [&](qsizetype b, qsizetype e, const QString &v) {
        out += QStringView(m_template).mid(last, b - last);
        out += u'?';
        values->append(v);
        last = e;
    });
    out += QStringView(m_template).mid(last);
    return out;
}

QString Sql::text() const
{
    QString out;
    qsizetype last = 0;
    forEachPlaceholder(m_template, m_values, [&](qsizetype b, qsizetype e, const QString &v) {
        out += QStringView(m_template).mid(last, b - last);
        out += u'\'' + QString(v).replace(u'\'', QStringLiteral("''")) + u'\'';
        last = e;
    });
    out += QStringView(m_template).mid(last);
    return out;
}

} // namespace rt
