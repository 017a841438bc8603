/*
 * Turns a sign-in POST into a JSON reply and a log note. DecodeForm unpacks the form body.
 * AnswerSignin then checks, in order, the request key, the date token from DateToken, and the
 * account with its password, and stops at the first failure with Refusal. A refusal carries
 * results and records of "0" and no rows; an acceptance carries "1" and one row with the account's
 * consent and company plus the configured track address and map URL. Both carry the server date as
 * yyyy-MM-dd.
 */
#include "SigninService.h"

#include <QJsonArray>

namespace rt::demo {

QHash<QString, QString> DecodeForm(const QByteArray &body)
{
    QHash<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        // A pair without '=' is a name with an empty value, so "flag" and "flag=" decode alike.
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs become blanks before percent decoding, so an encoded "%2B" survives as a
        // literal '+'.
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(name));
        // The first occurrence of a name wins; later duplicates are ignored, even when the first
        // value is empty.
        if (!fields.contains(key))
            fields.insert(key, QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

QString DateToken(const QDate &day, int addend)
{
    // Day 9 of month 7 becomes year*10000 + 709. The addend is added to that integer, not to its
    // digits, so a large addend can carry into the month or year digits.
    const qint64 ymd = qint64(day.year()) * 10000 + day.month() * 100 + day.day();
    return QString::number(ymd + addend);
}

namespace {

SigninAnswer Refusal(const QString &message, const QDate &today, const QString &note)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("results"), QStringLiteral("0"));
    reply.insert(QStringLiteral("records"), QStringLiteral("0"));
    reply.insert(QStringLiteral("msg"), message);
    reply.insert(QStringLiteral("serverdate"), today.toString(QStringLiteral("yyyy-MM-dd")));
    reply.insert(QStringLiteral("rows"), QJsonArray());
    return {reply, note};
}

} // namespace

SigninAnswer AnswerSignin(const QHash<QString, QString> &form, const Accounts &accounts,
                          const SigninSettings &settings, const QDate &today)
{
    const QString key = form.value(QStringLiteral("key1")).trimmed();
    const QString token = form.value(QStringLiteral("key2")).trimmed();
    // The id is trimmed and lowercased, as the track server does with the greeting id, so lookups
    // ignore case; the password is passed on untouched.
    const QString id = form.value(QStringLiteral("param1")).trimmed().toLower();
    const QString password = form.value(QStringLiteral("param2"));

    // A wrong key and a wrong token get the same message; only the log note tells them apart.
    if (key != settings.requestKey)
        return Refusal(QStringLiteral("인증키가 올바르지 않습니다."), today,
                       QStringLiteral("refused: wrong request key"));
    if (token != DateToken(today, settings.dateAddend))
        return Refusal(QStringLiteral("인증키가 올바르지 않습니다."), today,
                       QStringLiteral("refused: wrong date token ") + token);

    const auto account = accounts.find(id);
    // An unknown id and a wrong password share one message and one note, and the note never
    // contains the password.
    if (!account || !accounts.checkPassword(*account, password))
        return Refusal(QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다."), today,
                       QStringLiteral("refused: unknown id or wrong password for '") + id + u'\'');

    // This is reached only after all three checks pass, so account holds a value here.
    QJsonObject row;
    row.insert(QStringLiteral("type21_value1"), account->consent);
    row.insert(QStringLiteral("type21_value3"), settings.trackAddress);
    row.insert(QStringLiteral("company"), account->company);
    row.insert(QStringLiteral("mapApi"), settings.mapUrl);

    QJsonObject reply;
    reply.insert(QStringLiteral("results"), QStringLiteral("1"));
    reply.insert(QStringLiteral("records"), QStringLiteral("1"));
    reply.insert(QStringLiteral("msg"), QString());
    reply.insert(QStringLiteral("serverdate"), today.toString(QStringLiteral("yyyy-MM-dd")));
    reply.insert(QStringLiteral("rows"), QJsonArray{row});
    return {reply,
            QStringLiteral("accepted '") + id + QStringLiteral("' (consent ") + account->consent + u')'};
}

} // namespace rt::demo
