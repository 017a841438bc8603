#pragma once

#include "Accounts.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QString>

namespace rt::demo {

// Decodes an application/x-www-form-urlencoded body: "+" is a blank, %XX a
// byte, the bytes UTF-8. A repeated name keeps its first value.
QHash<QString, QString> DecodeForm(const QByteArray &body);

// The date token both sides compute: the local date as the integer YYYYMMDD
// plus the agreed addend, in decimal.
QString DateToken(const QDate &day, int addend);

struct SigninSettings {
    QString requestKey = QStringLiteral("ridertrakdm");
    int dateAddend = 4321;
    QString trackAddress = QStringLiteral("127.0.0.1");
    QString mapUrl;
};

struct SigninAnswer {
    QJsonObject reply;
    QString note; // one line for the server's own log; never the password
};

// The sign-in service's decision on one request.
SigninAnswer AnswerSignin(const QHash<QString, QString> &form, const Accounts &accounts,
                          const SigninSettings &settings, const QDate &today);

} // namespace rt::demo
