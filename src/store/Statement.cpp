/*
 * Turns a statement template into parameterised UTF-8 text and a map from each quoted placeholder
 * literal to its value index. That parsing happens once, when the statement is built. A
 * BoundStatement checks the value count, takes the kept engine statement or prepares a new one,
 * and copies each value as UTF-8 into its own buffer before binding. When it ends, it resets the
 * statement, clears the bindings and hands the statement back to its owner. text() rebuilds the
 * literal form of a run for the log.
 */
#include "store/Statement.h"

#include "store/Database.h"
#include "util/AsciiBytes.h"

#include <QStringEncoder>

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace rt {

void FinalizeStatement::operator()(sqlite3_stmt *stmt) const noexcept { sqlite3_finalize(stmt); }

Statement::Statement(Database &db, QString templ, QStringList placeholders, QString label)
    : m_db(db), m_template(std::move(templ)), m_placeholders(std::move(placeholders)),
      m_label(std::move(label))
{
    QString parameterised;
    qsizetype last = 0;
    qsizetype i = 0;
    while (i < m_template.size()) {
        if (m_template[i] != u'\'') {
            ++i;
            continue;
        }
        const qsizetype close = m_template.indexOf(u'\'', i + 1);
        // An unmatched quote ends the scan, and the rest of the template is copied as it stands.
        if (close < 0)
            break;
        // The whole quoted content must equal a placeholder. A literal that matches none, such as
        // '0', is copied unchanged. For example, with placeholders {vy, vx}, "x = 'vx', y = 'vy'"
        // becomes "x = ?, y = ?" with literals mapped to values 1 and 0.
        const qsizetype value = m_placeholders.indexOf(QStringView(m_template).mid(i + 1, close - i - 1));
        if (value >= 0) {
            m_literals.append({i, close + 1, int(value)});
            parameterised += QStringView(m_template).mid(last, i - last);
            parameterised += u'?';
            last = close + 1;
        }
        i = close + 1;
    }
    parameterised += QStringView(m_template).mid(last);
    m_parameterised = parameterised.toUtf8();
}

QString Statement::text(SqlValues values) const
{
    QString out;
    qsizetype last = 0;
    for (const Literal &l : m_literals) {
        out += QStringView(m_template).mid(last, l.start - last);
        out += u'\'';
        // A literal whose value index lies beyond the given values is written as empty quotes. A
        // value O'Neil is written as 'O''Neil'.
        if (size_t(l.value) < values.size())
            out += values.begin()[l.value].toString().replace(u'\'', QStringLiteral("''"));
        out += u'\'';
        last = l.end;
    }
    out += QStringView(m_template).mid(last);
    return out;
}

PreparedStatement Statement::take()
{
    // Moving out leaves m_idle empty, so a nested use during this run prepares a statement of its
    // own.
    if (m_idle)
        return std::move(m_idle);
    sqlite3_stmt *stmt = nullptr;
    // The length counts the NUL that ends a QByteArray's data. SQLITE_PREPARE_PERSISTENT marks the
    // statement as one kept for many runs.
    if (sqlite3_prepare_v3(m_db.handle(), m_parameterised.constData(), int(m_parameterised.size()) + 1,
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw std::runtime_error(m_db.errorMessage().toStdString());
    }
    PreparedStatement prepared(stmt);
    // A template holding only whitespace or comments prepares to no statement.
    if (!prepared)
        throw std::runtime_error("empty statement");
    // A template with its own parameters outside the placeholder literals gives a count that
    // differs from the literals.
    if (sqlite3_bind_parameter_count(stmt) != m_literals.size())
        throw std::runtime_error("parameter count mismatch");
    return prepared;
}

namespace {
// Writes text as UTF-8 at out, which has room for three bytes per unit;
// returns the end. Report values are nearly always plain ASCII, which is
// copied directly.
char *appendUtf8(char *out, QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) { // four units at a time while they are ASCII
        quint64 units;
        memcpy(&units, p + i, sizeof units);
        // The mask tests bit 7 and up of each 16-bit unit. For 'A', 0x0041 & 0xFF80 is zero, so
        // four such units are copied as four bytes.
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
            // From the first surrogate on, the rest goes to the encoder. A pair of units becomes
            // four bytes and a lone one a three-byte replacement, both within the room.
            QStringEncoder utf8(QStringEncoder::Utf8);
            return utf8.appendToBuffer(out, text.sliced(i));
        }
    }
    return out;
}

template <bool UseChar8T> char *appendUtf8(char *out, QBasicUtf8StringView<UseChar8T> text)
{
    // UTF-8 bytes are copied as they came, one byte per unit.
    memcpy(out, text.data(), size_t(text.size()));
    return out + text.size();
}

char *appendUtf8(char *out, QLatin1StringView text)
{
    if (IsAsciiBytes(QByteArrayView(text.data(), text.size()))) {
        memcpy(out, text.data(), size_t(text.size()));
        return out + text.size();
    }
    for (const char c : text) {
        // Latin-1 bytes from 0x80 up take two bytes; 0xE9 becomes 0xC3 0xA9.
        const auto b = static_cast<uchar>(c);
        if (b < 0x80) {
            *out++ = c;
        } else {
            *out++ = char(0xC0 | (b >> 6));
            *out++ = char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Room for three bytes per unit holds any of them as UTF-8.
char *appendUtf8(char *out, QAnyStringView text)
{
    // visit calls the overload that matches the kind of view the QAnyStringView holds.
    return text.visit([out](auto view) { return appendUtf8(out, view); });
}
} // namespace

template <typename ValueAt> void BoundStatement::bind(qsizetype count, ValueAt valueAt)
{
    // The buffer is sized before the first value is written, so that every
    // bound pointer stays where it is.
    qsizetype room = 0;
    for (qsizetype i = 0; i < count; ++i)
        room += valueAt(i).size() * 3;
    char *out = m_inline.data();
    if (room > qsizetype(m_inline.size())) {
        m_heap = std::make_unique<char[]>(size_t(room));
        out = m_heap.get();
    }
    const char *const end = out + room;
    for (qsizetype i = 0; i < count; ++i) {
        char *const start = out;
        out = appendUtf8(out, valueAt(i));
        Q_ASSERT_X(out <= end, "BoundStatement::bind", "a value took more than three bytes per unit");
        // SQLITE_STATIC makes the engine read from this buffer without copying it, which is why
        // the destructor clears the bindings before the buffer is freed.
        sqlite3_bind_text(m_stmt.get(), int(i) + 1, start, int(out - start), SQLITE_STATIC);
    }
}

namespace {
Statement &requireValues(Statement &statement, SqlValues values)
{
    // This runs in the member initializer before take(), so a wrong count throws while the kept
    // statement still sits in m_idle.
    if (values.size() != size_t(statement.valueCount()))
        throw std::runtime_error("value count mismatch");
    return statement;
}
} // namespace

BoundStatement::BoundStatement(Statement &from, SqlValues values)
    : m_home(&from.m_idle), m_stmt(requireValues(from, values).take())
{
    const QAnyStringView *v = values.begin();
    // Parameters are bound in literal order, each taking its value by index, so a value used by
    // two literals is bound twice.
    bind(from.m_literals.size(), [&](qsizetype i) { return v[from.m_literals.at(i).value]; });
}

BoundStatement::BoundStatement(PreparedStatement *slot, const QList<QString> &values)
    : m_home(slot), m_stmt(std::move(*slot))
{
    if (!m_stmt)
        throw std::runtime_error("no statement");
    if (sqlite3_bind_parameter_count(m_stmt.get()) != values.size())
        throw std::runtime_error("parameter count mismatch");
    bind(values.size(), [&](qsizetype i) { return QStringView(values[i]); });
}

BoundStatement::~BoundStatement()
{
    // A statement that was never taken has nothing to reset or return.
    if (!m_stmt)
        return;
    // Resetting ends the run, and clearing the bindings drops the engine's pointers into m_inline
    // or m_heap before those members go.
    sqlite3_reset(m_stmt.get());
    sqlite3_clear_bindings(m_stmt.get());
    // If the owner got another statement meanwhile, as when a nested run gave its own back first,
    // this one is finalized along with m_stmt.
    if (!*m_home)
        *m_home = std::move(m_stmt);
}

} // namespace rt
