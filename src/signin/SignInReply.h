#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace rt {

// The request's date token: today's local date as the number YYYYMMDD plus
// the addend agreed with the service, as decimal text.
QString DateToken(const QDate &today, int addend);

// A reply that cannot be read as the exchange expects (not JSON, not an
// object, a key missing, a value that is no text, no first row).
class UnreadableReply : public std::runtime_error {
public:
    explicit UnreadableReply(const char *what) : std::runtime_error(what) {}
};

// The reply of the sign-in service, read one key at a time in the order the
// exchange needs them, so that a key missing late leaves the values read
// before it in place.
class SignInReply {
public:
    // Throws UnreadableReply unless the bytes are JSON holding an object; they
    // are read as UTF-8, a bad byte as a replacement character.
    explicit SignInReply(const QByteArray &body);

    // The value of key as text (a number in its decimal form), trimmed;
    // throws UnreadableReply when the key is missing or holds an array or
    // an object.
    QString Text(const QString &key) const { return TextOf(m_object, key); }
    // The first element of "rows"; throws UnreadableReply when there is none.
    QJsonObject FirstRow() const;

    static QString TextOf(const QJsonObject &object, const QString &key);

private:
    QJsonObject m_object;
};

// "results" exactly "1" and at least one record. TextToInt of "records" may
// raise rt::ConversionError.
bool ServiceAccepts(const QString &results, const QString &records);
// Consent to use: an integer text other than "0" ('00' and '-0' included).
bool ConsentGiven(const QString &value);
// The tracking server's address; shorter than 7 characters means none was
// given and the local address stands in.
QString TrackingServerAddress(const QString &value);
// True when the computer's date (as "YYYY-MM-DD") differs from the
// service's, which makes the date token wrong.
bool ComputerDateDiffers(const QDate &today, const QString &serverDate);

} // namespace rt
