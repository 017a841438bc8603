#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>

namespace rt {

// How a template runs: the statement with a "?" for each placeholder literal,
// and for each "?" the index of its value among the values given.
struct SqlPlan {
    QString templ;
    QStringList names; // the placeholders given, in the order given
    QString text;
    QList<int> order;
    int id = -1; // the number of a kept plan, from 0 up; -1 for one of its own
};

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

    // The plan of this statement. Templates written into the program are
    // planned once and the plan kept for the life of the program, so the
    // statement run for every report is not parsed again each time; a plan
    // that is kept reports true from isShared(), and its address can serve
    // as the key of the prepared statement.
    const SqlPlan &plan() const;
    bool isShared() const { return m_sharedPlan; }
    const QString &value(int index) const { return m_values[index].second; }

private:
    QString m_template;
    QVarLengthArray<std::pair<QString, QString>, 8> m_values;
    mutable const SqlPlan *m_plan = nullptr;
    mutable std::unique_ptr<SqlPlan> m_ownPlan;
    mutable bool m_sharedPlan = false;
};

} // namespace rt
