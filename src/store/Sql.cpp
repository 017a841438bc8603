#include "store/Sql.h"

namespace rt {

Sql &Sql::with(const QString &placeholder, const QString &value)
{
    m_values.append({placeholder, value});
    return *this;
}

Sql &Sql::with(const QString &placeholder, QString &&value)
{
    m_values.append({placeholder, std::move(value)});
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
