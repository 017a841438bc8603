/*
 * Parses the sign-in service's reply body into one JSON object and reads its values as trimmed
 * text. It also holds small helpers that judge the values the exchange reads (acceptance, consent,
 * tracking address, date check) and build the request's date token. The constructor drops a
 * leading byte order mark and turns bad UTF-8 into replacement characters before parsing. Any
 * shape the exchange cannot use throws UnreadableReply.
 */
#include "signin/SignInReply.h"

#include "util/GlobalModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace rt {

QString DateToken(const QDate &today, int addend)
{
    // The addend is added to the number, not to the date, so the token need not be a real calendar
    // date.
    const qint64 date = qint64(today.year()) * 10000 + today.month() * 100 + today.day();
    return QString::number(date + addend);
}

SignInReply::SignInReply(const QByteArray &body)
{
    QByteArray bytes = body;
    // A byte order mark in front is part of the UTF-8 text, not of the JSON.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A byte that is not UTF-8 becomes a replacement character, as in every
    // other text from peers; it must not make the whole reply unreadable.
    bytes = QString::fromUtf8(bytes).toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Both a parse error and a top-level array throw, so m_object is always an object once
    // construction succeeds.
    if (error.error != QJsonParseError::NoError)
        throw UnreadableReply("reply is not JSON");
    if (!doc.isObject())
        throw UnreadableReply("reply is not an object");
    m_object = doc.object();
}

QString SignInReply::TextOf(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw UnreadableReply("key missing");
    const QJsonValue v = *it;
    switch (v.type()) {
    case QJsonValue::String: return Trim(v.toString());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // An integral double below 9e15 is exactly representable, so the qint64 cast loses
        // nothing: 42.0 gives "42", while 1.5 gives "1.5" through the 17-digit form.
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A JSON null reads as empty text rather than throwing; only arrays and objects are refused.
    case QJsonValue::Null: return {};
    default: throw UnreadableReply("value is not text");
    }
}

QJsonObject SignInReply::FirstRow() const
{
    const auto it = m_object.constFind(QStringLiteral("rows"));
    // A missing "rows" and a "rows" that is not an array both throw; the first element must itself
    // be an object.
    if (it == m_object.constEnd() || !it->isArray())
        throw UnreadableReply("no rows");
    const QJsonArray rows = it->toArray();
    if (rows.isEmpty() || !rows.first().isObject())
        throw UnreadableReply("no first row");
    return rows.first().toObject();
}

bool ServiceAccepts(const QString &results, const QString &records)
{
    // The comparison is on text, so "01" or " 1" in results does not count as acceptance; records
    // "2" with results "1" gives true.
    return results == u"1" && TextToInt(records) >= 1;
}

// Only text equal to "0" after IntegerTextOr counts as refusal; the test is on text, not on the
// number.
bool ConsentGiven(const QString &value) { return IntegerTextOr(value, QStringLiteral("0")) != u"0"; }

QString TrackingServerAddress(const QString &value)
{
    // A seven-character value is kept as given; an empty one, or "abc", gives the local address.
    return value.size() < 7 ? QStringLiteral("127.0.0.1") : value;
}

bool ComputerDateDiffers(const QDate &today, const QString &serverDate)
{
    // The server date must be in the same "yyyy-MM-dd" form; any other form counts as differing.
    return today.toString(QStringLiteral("yyyy-MM-dd")) != serverDate;
}

} // namespace rt
