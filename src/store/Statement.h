#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <initializer_list>
#include <memory>

struct sqlite3_stmt;

namespace rt {

class Database;

struct FinalizeStatement {
    void operator()(sqlite3_stmt *stmt) const noexcept;
};
// A prepared statement with one owner; finalized with it.
using PreparedStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The values of one run of a statement, in the order of its placeholders:
// texts, or ASCII and UTF-8 bytes as they came, which need no conversion
// on their way to the engine.
using SqlValues = std::initializer_list<QAnyStringView>;

// A fixed statement template whose values stand as quoted placeholder words,
// as in ( 직원전화 = 'vpdano' ), with the label a failure is logged under.
// A placeholder is taken only where it stands whole between its quotes, so
// 'vvalue1' never touches 'vvalue11'. The template is parsed once; the
// engine's statement is prepared at its first use and kept for the next.
class Statement {
public:
    // placeholders: the words the values stand for, in the order the values
    // are given.
    Statement(Database &db, QString templ, QStringList placeholders, QString label);
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    const QString &label() const { return m_label; }
    const QString &templ() const { return m_template; }
    qsizetype valueCount() const { return m_placeholders.size(); }
    // The statement as run with these values, each in its literal with
    // single quotes doubled: what the log shows of a failed statement.
    QString text(SqlValues values) const;

private:
    friend class BoundStatement;
    // The kept statement, or a new one while the kept one is in use (a
    // handler nested in another's use); throws std::runtime_error.
    PreparedStatement take();
    struct Literal {
        qsizetype start; // the opening quote
        qsizetype end;   // one past the closing quote
        int value;       // the index of its value
    };

    Database &m_db;
    QString m_template;
    QStringList m_placeholders;
    QString m_label;
    QByteArray m_parameterised; // UTF-8, a "?" for each placeholder literal
    QList<Literal> m_literals;  // in the order of the parameters
    PreparedStatement m_idle;
};

// One run of a prepared statement with its values bound. The values are
// copied into a buffer of this object, which the engine refers to; when the
// run ends the statement is reset and its bindings cleared before that
// buffer goes, and the statement returns to its owner (or is finalized when
// the owner holds another).
class BoundStatement {
public:
    // A statement of the store; throws std::runtime_error.
    BoundStatement(Statement &from, SqlValues values);
    // A statement of one caller's own, bound in order; taken from *slot when
    // it holds one and given back there. Throws std::runtime_error.
    BoundStatement(PreparedStatement *slot, const QList<QString> &values);
    ~BoundStatement();
    BoundStatement(const BoundStatement &) = delete;
    BoundStatement &operator=(const BoundStatement &) = delete;

    sqlite3_stmt *handle() const { return m_stmt.get(); }

private:
    template <typename ValueAt> void bind(qsizetype count, ValueAt valueAt);

    PreparedStatement *m_home;
    PreparedStatement m_stmt;
    // A report's values fit here without a heap allocation.
    std::array<char, 512> m_inline;
    std::unique_ptr<char[]> m_heap;
};

} // namespace rt
