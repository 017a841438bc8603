#include "store/Query.h"

#include "store/Database.h"
#include "store/Sql.h"

#include <QStringEncoder>

#include <sqlite3.h>

#include <cstring>

#include <stdexcept>

namespace rt {

namespace {
// Writes text as UTF-8 at out, which has room for three bytes per unit;
// returns the end. Report values are nearly always plain ASCII, which is
// copied directly.
char *appendUtf8(char *out, const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) { // four units at a time while they are ASCII
        quint64 units;
        memcpy(&units, p + i, sizeof units);
        if (units & 0xFF80FF80FF80FF80ULL)
            break;
        out[0] = char(p[i]);
        out[1] = char(p[i + 1]);
        out[2] = char(p[i + 2]);
        out[3] = char(p[i + 3]);
        out += 4;
    }
    // The rest one unit at a time; names are mostly in the first plane, so
    // only a surrogate hands the rest to the general encoder.
    for (; i < n; ++i) {
        const char16_t u = p[i];
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            QStringEncoder utf8(QStringEncoder::Utf8);
            return utf8.appendToBuffer(out, QStringView(text).sliced(i));
        }
    }
    return out;
}
} // namespace

void Query::Close()
{
    if (!m_stmt && m_sql.isNull() && m_bound.isEmpty() && m_columns.isEmpty())
        return; // nothing open: the common case of the runners' first step
    if (m_stmt) {
        if (m_planId >= 0)
            m_db.giveBack(m_stmt, m_planId);
        else
            m_db.giveBack(m_stmt, m_sql);
    }
    m_stmt = nullptr;
    m_planId = -1;
    m_boundHeap.clear();
    m_eof = true;
    m_columns.clear();
    // Only now, after the statement was reset, may the bound texts go.
    m_bound.clear();
    m_sql.clear();
}

void Query::Prepare(const QString &sql, const QList<QString> &values)
{
    Close();
    QString error;
    m_stmt = m_db.borrow(sql, &error);
    m_sql = sql;
    if (!m_stmt)
        throw std::runtime_error(error.toStdString());
    if (sqlite3_bind_parameter_count(m_stmt) != values.size()) {
        Close();
        throw std::runtime_error("parameter count mismatch");
    }
    // The texts are kept by the query until it is closed, so the engine
    // need not copy each of them.
    m_bound.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
        m_bound << values[i].toUtf8();
        const QByteArray &v = m_bound.last();
        sqlite3_bind_text(m_stmt, i + 1, v.constData(), int(v.size()), SQLITE_STATIC);
    }
}

void Query::Prepare(const Sql &sql)
{
    Close();
    const SqlPlan &plan = sql.plan();
    QString error;
    if (sql.isShared()) {
        m_stmt = m_db.borrow(plan.text, plan.id, &error);
        m_planId = plan.id;
    } else {
        m_stmt = m_db.borrow(plan.text, &error);
        m_sql = plan.text;
    }
    if (!m_stmt)
        throw std::runtime_error(error.toStdString());
    if (sqlite3_bind_parameter_count(m_stmt) != plan.order.size()) {
        Close();
        throw std::runtime_error("parameter count mismatch");
    }
    // All values in one buffer, sized before the first is written so that
    // the bound pointers stay valid until the statement is reset.
    qsizetype room = 0;
    for (int index : plan.order)
        room += sql.value(index).size() * 3;
    char *out = m_boundInline.data();
    if (room > qsizetype(m_boundInline.size())) {
        m_boundHeap.resize(room);
        out = m_boundHeap.data();
    }
    for (qsizetype i = 0; i < plan.order.size(); ++i) {
        char *const start = out;
        out = appendUtf8(out, sql.value(plan.order[i]));
        sqlite3_bind_text(m_stmt, int(i) + 1, start, int(out - start), SQLITE_STATIC);
    }
}

bool Query::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const std::string message = m_db.errorMessage().toStdString();
    Close();
    throw std::runtime_error(message);
}

void Query::Open()
{
    if (!m_stmt)
        throw std::runtime_error("no statement");
    m_eof = !step();
}

void Query::ExecSQL()
{
    if (!m_stmt)
        throw std::runtime_error("no statement");
    while (step()) {
    }
    Close();
}

void Query::Next()
{
    if (m_stmt && !m_eof)
        m_eof = !step();
}

int Query::columnIndex(const QString &name) const
{
    if (m_columns.isEmpty() && m_stmt) {
        const int n = sqlite3_column_count(m_stmt);
        for (int i = 0; i < n; ++i)
            m_columns.insert(QString::fromUtf8(sqlite3_column_name(m_stmt, i)).toUpper(), i);
    }
    return m_columns.value(name.toUpper(), -1);
}

QString Query::FieldByName(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        throw std::runtime_error("Field '" + name.toStdString() + "' not found");
    return Field(i);
}

int Query::FieldCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

QString Query::FieldName(int index) const
{
    return m_stmt ? QString::fromUtf8(sqlite3_column_name(m_stmt, index)) : QString();
}

QString Query::Field(int index) const
{
    if (!m_stmt || m_eof)
        throw std::runtime_error("no current row");
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index)) : QString();
}

} // namespace rt

namespace rt {

QByteArrayView Query::FieldUtf8(int index) const
{
    if (!m_stmt || m_eof)
        throw std::runtime_error("no current row");
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index));
    return text ? QByteArrayView(text, sqlite3_column_bytes(m_stmt, index)) : QByteArrayView();
}

} // namespace rt
