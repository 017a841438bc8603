/*
 * Builds a sign-in test setup around a local HttpTestServer. The fixture starts the server and
 * points the site's sign-in base and probe URLs at it. It then answers every request with the JSON
 * held in body, which reply(), acceptingReply() and withRowValue() shape. context() packs the
 * session, store, runners, messages, settings, clock, both posts, key folder and post timeouts
 * into a SignInContext, so each AuthExchange or dialog built from it writes into this fixture's
 * state. basicRow() and ini() read back what a sign-in left in the store and in the settings file.
 */
#pragma once

// A sign-in set up against a local service: program folder, store, session,
// settings, both posts and a temporary key folder.

#include "signin/AuthExchange.h"
#include "signin/WebPost.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "support/HttpTestServer.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"
#include "util/IniFile.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace rt::test {

// Reads a literal as UTF-8, which the non-ASCII expected texts in these tests need.
inline QString u8(const char *s) { return QString::fromUtf8(s); }

// Becomes the mapApi value in the row of the accepting reply.
inline const char *kMapPage = "http://127.0.0.1:26280/map/index.html";

// The reply of an accepting service; change() edits it before it is sent.
inline QJsonObject acceptingReply()
{
    // The single row of an accepting reply; the non-ASCII company text goes through u8 so it
    // reaches the JSON intact.
    QJsonObject row{{QStringLiteral("type21_value1"), QStringLiteral("1")},
                    {QStringLiteral("type21_value3"), QStringLiteral("10.0.0.5")},
                    {QStringLiteral("company"), u8("행복배달")},
                    {QStringLiteral("mapApi"), u8(kMapPage)}};
    // results is a string and records a number, and the one row sits in a one-element rows array.
    return QJsonObject{{QStringLiteral("results"), QStringLiteral("1")},
                       {QStringLiteral("records"), 1},
                       {QStringLiteral("msg"), u8("정상")},
                       {QStringLiteral("serverdate"), QStringLiteral("2024-05-01")},
                       {QStringLiteral("rows"), QJsonArray{row}}};
}

// Returns a copy of reply with one key of its first row set, or removed when value is undefined;
// for example, passing QJsonValue(QJsonValue::Undefined) for mapApi drops that column. Expects
// rows to hold a first element.
inline QJsonObject withRowValue(QJsonObject reply, const QString &key, const QJsonValue &value)
{
    // QJsonObject and QJsonArray hand out copies, so the row and the array are edited as copies
    // and written back in turn; without either write-back the returned reply would be unchanged.
    QJsonArray rows = reply[QStringLiteral("rows")].toArray();
    QJsonObject row = rows[0].toObject();
    if (value.isUndefined())
        row.remove(key);
    else
        row[key] = value;
    rows[0] = row;
    reply[QStringLiteral("rows")] = rows;
    return reply;
}

struct Fixture : StoreFixture {
    // The temporary root of the key folder; it is removed with the fixture, so each case starts
    // without a key file.
    QTemporaryDir keys;
    FixedClock clock{QDateTime(QDate(2024, 5, 1), QTime(10, 0))};
    // Writes into the program folder, which is where the tests look for its log file.
    DiagnosticLog log{folder.path(), clock};
    Runners runners{log};
    Session session;
    SiteSettings site;
    QStringList logged; // what the exchange wrote to its log
    TWebPost win;
    TWebPost probe;
    HttpTestServer server;
    // The answer every request gets until respond or reply() changes it.
    QByteArray body = QJsonDocument(acceptingReply()).toJson();
    // context() reads these two values each time it is called, so a test must change them before
    // it builds an exchange or a dialog.
    int postTimeOut = 300;
    int postDeadline = 15000;

    Fixture()
    {
        // The server must be listening before baseUrl() is read, because both URLs take its port.
        EXPECT_TRUE(server.start());
        site.signinBaseUrl = server.baseUrl();
        site.probeUrl = server.baseUrl() + QStringLiteral("/api/naver/jibun.php");
        // The lambda reads body only when a request comes in, so a later reply() takes effect on
        // the next request.
        server.respond = [this](const HttpRequest &) { return HttpAnswer{200, body, 0, false}; };
    }
    void reply(const QJsonObject &o) { body = QJsonDocument(o).toJson(); }
    void stopService()
    {
        // Only the sign-in URL moves; the probe still reaches the server.
        site.signinBaseUrl = QStringLiteral("http://127.0.0.1:") + QString::number(closedPort());
    }
    // The same path on every call, so every PasswordVault or key store built from it shares one
    // key file.
    QString keyFolder() const { return keys.filePath(QStringLiteral("config/ridertrak")); }
    SignInContext context()
    {
        return SignInContext{session,
                             dm,
                             runners,
                             messages,
                             site,
                             clock,
                             win,
                             probe,
                             keyFolder(),
                             postTimeOut,
                             postDeadline,
                             nullptr,
                             [this](const QString &text) { logged << text; }};
    }
    // A fresh exchange on each call; only what it writes into the fixture carries over to the next
    // one.
    AuthExchange exchange() { return AuthExchange(context()); }
    AuthExchange::Result attempt(const QString &id, const QString &pass, bool save = true)
    {
        return exchange().Attempt(id, pass, save, nullptr);
    }
    // The basic-settings row, column by column; empty when there is none.
    QMap<QString, QString> basicRow()
    {
        QMap<QString, QString> row;
        Query q(dm.db());
        // Looks up the basic-settings row by its fixed name; when the query fails to open, the map
        // stays empty.
        if (runners.OpenQuery(q, dm.store().basicSettingsFind, {u8("기본설정")}))
            for (int i = 0; i < q.FieldCount(); ++i)
                row[q.FieldName(i)] = q.Field(i);
        return row;
    }
    // Loads the file again on every call and returns the literal <missing> for an absent key, so
    // tests can tell an empty value from no value at all.
    QString ini(const char *key)
    {
        IniFile file(dm.iniPath());
        file.load();
        return file.readString(QStringLiteral("ON"), QString::fromLatin1(key), QStringLiteral("<missing>"));
    }
};

} // namespace rt::test
