#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <utility>

namespace rt {

// A statement built from a fixed template whose values stand as quoted
// placeholder words, as in ( 직원전화 = 'vpdano' ). A placeholder is taken only
// where it stands whole between its quotes, so 'vvalue1' never touches
// 'vvalue11', and a value is never searched for placeholders. Values are
// bound as parameters; text() gives the statement as run, each value in its
// literal with single quotes doubled, for the log.
class Sql {
public:
    explicit Sql(QString templ) : m_template(std::move(templ)) {}
    Sql(Sql &&) = default;
    Sql &with(const QString &placeholder, const QString &value);
    Sql &with(const QString &placeholder, QString &&value);

    const QString &templ() const { return m_template; }
    // The template with every placeholder literal replaced by "?", and the
    // values in the order of those parameters.
    QString parameterised(QList<QString> *values) const;
    QString text() const;

private:
    QString m_template;
    QVarLengthArray<std::pair<QString, QString>, 8> m_values;
};

} // namespace rt
