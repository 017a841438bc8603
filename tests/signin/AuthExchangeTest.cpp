/*
 * Tests the sign-in exchange against the fixture's scripted service and program folder. They cover
 * the form the request carries and how each kind of reply sets the session, the SETUP 기본설정 row and
 * the INI's C_I and C_P keys. They also cover how a service that fails or never answers falls back
 * to the verifier an earlier online sign-in stored. Saved credentials are read back through
 * LoadSavedCredentials: the id as one uuencode line, the password sealed with a key file under
 * keyFolder(). Every looped case builds its own Fixture, so no row, INI text or message carries
 * over.
 */
#include "SignInFixture.h"
#include "signin/PasswordProtection.h"
#include "signin/SignInReply.h"
#include "signin/Uuencode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sodium.h>

#include <gtest/gtest.h>

using namespace rt;
using namespace rt::test;
using Result = AuthExchange::Result;

TEST(SignInDecisions, DateTokenConsentAndAddress)
{
    // The expected tokens equal the yyyyMMdd date plus the number: 20240501 + 4321 = 20244822, and
    // 20241231 + 9999 = 20251230, so a sum can roll into the next year's digits.
    EXPECT_EQ(DateToken(QDate(2024, 5, 1), 4321), QStringLiteral("20244822"));
    EXPECT_EQ(DateToken(QDate(2024, 12, 31), 9999), QStringLiteral("20251230"));

    // These cases pin the reading exactly at its borders: '0' and ' 0 ' count as refused while
    // '00' and '-0' count as given.
    for (const char *v : {"0", "", "abc", "0.9", " 0 "})
        EXPECT_FALSE(ConsentGiven(u8(v))) << v;
    for (const char *v : {"1", "2", "00", "-0", "1.5"})
        EXPECT_TRUE(ConsentGiven(u8(v))) << v;

    // A three-part address, or none at all, becomes the local address; a four-part address is kept
    // as it is.
    EXPECT_EQ(TrackingServerAddress(u8("1.2.3")), u8("127.0.0.1"));
    EXPECT_EQ(TrackingServerAddress(QString()), u8("127.0.0.1"));
    EXPECT_EQ(TrackingServerAddress(u8("1.2.3.4")), u8("1.2.3.4"));
}

TEST(Uuencode, LinesOfTheSavedValues)
{
    // The first character of each line carries the byte count ('`' for none, '!' for one, '#' for
    // three, '%' for five). Zero bytes encode as backticks, and every case must round-trip both
    // ways.
    const struct {
        QByteArray bytes;
        const char *line;
    } cases[] = {
        {"", "`"}, {"a", "!80``"}, {"Cat", "#0V%T"}, {"kim01", "%:VEM,#$`"}, {QByteArray(3, '\0'), "#````"}};
    for (const auto &c : cases) {
        EXPECT_EQ(UuencodeLine(c.bytes).value_or(u8("<none>")), u8(c.line));
        EXPECT_EQ(UudecodeLine(u8(c.line)).value_or("<none>"), c.bytes);
    }
    // Exactly UuencodeMaxBytes still fits one line. One byte more gives no line at all rather than
    // two.
    const QByteArray longest(UuencodeMaxBytes, 'x');
    EXPECT_EQ(UudecodeLine(*UuencodeLine(longest)), longest);
    EXPECT_FALSE(UuencodeLine(longest + 'x'));
    // Not uuencode: lower-case letters, a length the line cannot hold, nothing.
    for (const char *bad : {"sbox1:abc", "#0V", "", "\xE2\x82\xAC"})
        EXPECT_FALSE(UudecodeLine(u8(bad))) << bad;
}

TEST(SignIn, AcceptedMemberIsRememberedInTheRowAndTheIni)
{
    Fixture f;
    auto ex = f.exchange();
    EXPECT_FALSE(ex.LoadSavedCredentials().fileExisted);
    ex.EnsureBasicSettingsRow();

    // The id goes out trimmed and lower-cased, the password only trimmed. The password's '+', '&'
    // and '=' must come back intact from form(), so the body has to escape them.
    EXPECT_EQ(ex.Attempt(u8(" Kim01 "), u8(" Pass+&Word=1 "), true, nullptr), Result::SignedIn);

    ASSERT_EQ(f.server.requests.size(), 1);
    const HttpRequest &r = f.server.requests[0];
    EXPECT_EQ(r.target, "/appdata/ridertrak/ridertrakload.asp");
    // key2 is the same token as the first DateToken case, so the fixture signs in on that day with
    // that number.
    const QList<std::pair<QByteArray, QByteArray>> expected = {{"key1", f.site.requestKey.toUtf8()},
                                                               {"key2", "20244822"},
                                                               {"param1", "kim01"},
                                                               {"param2", "Pass+&Word=1"}};
    EXPECT_EQ(r.form(), expected);

    EXPECT_EQ(f.session.AuthFlag, u8("T"));
    EXPECT_TRUE(f.session.SignedIn);
    EXPECT_EQ(f.session.MemberId, u8("kim01"));
    EXPECT_EQ(f.session.MemberPassword, u8("Pass+&Word=1"));
    EXPECT_EQ(f.session.ServerAddress, u8("10.0.0.5"));
    EXPECT_EQ(f.session.CompanyName, u8("행복배달"));
    EXPECT_EQ(f.session.MapPageUrl, u8(kMapPage));
    EXPECT_TRUE(f.messages.shown.isEmpty());

    // 값1 keeps the id trimmed but in its typed case. 값2 holds an argon2id verifier that checks the
    // password case-sensitively.
    auto row = f.basicRow();
    EXPECT_EQ(row[u8("값1")], u8("Kim01"));
    EXPECT_TRUE(row[u8("값2")].startsWith(u8("$argon2id$")));
    EXPECT_TRUE(CheckPasswordVerifier(row[u8("값2")], u8("Pass+&Word=1")));
    EXPECT_FALSE(CheckPasswordVerifier(row[u8("값2")], u8("pass+&word=1")));
    EXPECT_EQ(row[u8("값3")], u8("행복배달"));
    EXPECT_EQ(row[u8("값4")], u8("10.0.0.5"));
    EXPECT_EQ(row[u8("값11")], u8(kMapPage));

    // The id as one uuencode line, the password sealed and never in clear.
    EXPECT_EQ(f.ini("C_I"), *UuencodeLine("kim01"));
    EXPECT_TRUE(f.ini("C_P").startsWith(u8("sbox1:")));
    EXPECT_FALSE(f.folder.read(u8("RIDERTRAK.INI")).contains("Pass+&Word=1"));
    // With the user bits masked out, only owner read and write may remain, so group and others get
    // no access to the key.
    const QFileInfo key(PasswordVault(f.keyFolder()).keyPath());
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A fresh exchange must get both values back from the INI and key file alone.
    const SavedCredentials saved = f.exchange().LoadSavedCredentials();
    EXPECT_EQ(saved.id, u8("kim01"));
    EXPECT_EQ(saved.password, u8("Pass+&Word=1"));

    // Without the box ticked the password is forgotten; the fitting verifier stays.
    const QString verifier = row[u8("값2")];
    EXPECT_EQ(f.attempt(u8("Kim01"), u8("Pass+&Word=1"), false), Result::SignedIn);
    EXPECT_EQ(f.ini("C_P"), QString());
    // A new argon2id hash would carry a fresh salt, so an identical string shows the verifier was
    // not remade.
    EXPECT_EQ(f.basicRow()[u8("값2")], verifier);
}

TEST(SignIn, VerifierIsRenewedWhenItNoLongerFits)
{
    // A verifier made with libsodium's minimum limits. It checks, but is weaker than the current
    // setting asks for.
    char weak[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(weak, "pw", 2, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
    // Four stale forms: too weak, made for another password, not a verifier at all, and empty.
    // Each must be replaced by one that checks 'pw' and needs no renewal.
    const QString cases[] = {QString::fromLatin1(weak), MakePasswordVerifier(u8("other")),
                             u8("not a verifier"), QString()};
    for (const QString &old : cases) {
        Fixture f;
        Query q(f.dm.db());
        q.Prepare(u8(" INSERT INTO SETUP ( 구분, 값2 ) VALUES ( '기본설정', ? ) "), {old});
        ASSERT_NO_THROW(q.ExecSQL());
        EXPECT_EQ(f.attempt(u8("kim01"), u8("pw")), Result::SignedIn);
        const QString now = f.basicRow()[u8("값2")];
        EXPECT_NE(now, old);
        EXPECT_TRUE(CheckPasswordVerifier(now, u8("pw")));
        EXPECT_FALSE(PasswordVerifierNeedsRenewal(now));
    }
}

TEST(SignIn, RefusalShowsTheServiceMessageOrTheDateMessage)
{
    // Each case lacks part of an acceptance: results other than '1' (padded or 'true'), or records
    // that are zero or no number. A server date other than the fixture's day gives the date
    // message in place of the service's msg.
    const struct {
        const char *results;
        QJsonValue records;
        const char *serverdate;
        const char *shown;
    } cases[] = {
        {"0", 1, "2024-05-01", "등록되지 않은 회원입니다."},
        {"1", 0, "2024-05-01", "등록되지 않은 회원입니다."},
        {"1", QStringLiteral("0"), "2024-05-01", "등록되지 않은 회원입니다."},
        {" 1", QStringLiteral("abc"), "2024-05-01", "등록되지 않은 회원입니다."},
        {"true", 3, "2024-05-01", "등록되지 않은 회원입니다."},
        {"0", 1, "2024-04-30", "컴퓨터 날짜 확인 후 사용하세요."},
        {"1", 0, "", "컴퓨터 날짜 확인 후 사용하세요."},
    };
    for (const auto &c : cases) {
        Fixture f;
        QJsonObject o = acceptingReply();
        o[u8("results")] = u8(c.results);
        o[u8("records")] = c.records;
        o[u8("serverdate")] = u8(c.serverdate);
        o[u8("msg")] = u8("등록되지 않은 회원입니다.");
        f.reply(o);
        // Loading first creates the INI, so the byte comparison below proves a refusal writes
        // nothing to it.
        f.exchange().LoadSavedCredentials();
        const QByteArray iniBefore = f.folder.read(u8("RIDERTRAK.INI"));

        EXPECT_EQ(f.attempt(u8("kim01"), u8("pw")), Result::Refused) << c.results;
        ASSERT_EQ(f.messages.shown.size(), 1);
        EXPECT_EQ(f.messages.shown[0].caption, u8("사용인증"));
        EXPECT_EQ(f.messages.shown[0].text, u8(c.shown));
        EXPECT_EQ(f.messages.shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(f.session.AuthFlag, QString());
        EXPECT_FALSE(f.session.SignedIn);
        EXPECT_EQ(f.session.MemberId, QString());
        EXPECT_TRUE(f.basicRow().isEmpty());
        EXPECT_EQ(f.folder.read(u8("RIDERTRAK.INI")), iniBefore);
    }
}

TEST(SignIn, MissingConsentEndsTheSignIn)
{
    Fixture f;
    f.reply(withRowValue(acceptingReply(), u8("type21_value1"), u8("0")));
    // Set beforehand to show that a missing consent clears it, rather than only leaving it unset.
    f.session.SignedIn = true;
    EXPECT_EQ(f.attempt(u8("Kim01"), u8("pw")), Result::NoConsent);
    EXPECT_EQ(f.session.AuthFlag, u8("C"));
    EXPECT_FALSE(f.session.SignedIn);
    // The id was taken from the reply before consent was read, so it stays even though no row is
    // written.
    EXPECT_EQ(f.session.MemberId, u8("kim01"));
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_EQ(f.messages.shown[0].caption, u8("인증실패"));
    EXPECT_EQ(f.messages.shown[0].text, u8("사용동의가 되지않았습니다."));
    EXPECT_TRUE(f.basicRow().isEmpty());
}

TEST(SignIn, ShortServerAddressMeansTheLocalOne)
{
    const struct {
        QJsonValue value;
        const char *address;
    } cases[] = {{u8("1.2.3"), "127.0.0.1"},
                 {u8(""), "127.0.0.1"},
                 {u8(" 1.2.3 "), "127.0.0.1"},
                 {u8("1.2.3.4"), "1.2.3.4"},
                 {QJsonValue(), "127.0.0.1"}};
    // type21_value3 carries the address. Padding is trimmed before the check, and the session and
    // 값4 get the same result.
    for (const auto &c : cases) {
        Fixture f;
        f.reply(withRowValue(acceptingReply(), u8("type21_value3"), c.value));
        EXPECT_EQ(f.attempt(u8("kim01"), u8("pw")), Result::SignedIn);
        EXPECT_EQ(f.session.ServerAddress, u8(c.address));
        EXPECT_EQ(f.basicRow()[u8("값4")], u8(c.address));
    }
}

// Each case breaks one part of an otherwise accepting reply. Every one must end without a message,
// a flag or a row.
TEST(SignIn, UnreadableReplyEndsTheAttemptQuietly)
{
    const QJsonObject good = acceptingReply();
    QJsonObject noMsg = good;
    noMsg.remove(u8("msg"));
    QJsonObject noRows = good;
    noRows.remove(u8("rows"));
    QJsonObject emptyRows = good;
    emptyRows[u8("rows")] = QJsonArray();
    QJsonObject rowNotObject = good;
    rowNotObject[u8("rows")] = QJsonArray{1};
    QJsonObject hugeRecords = good;
    hugeRecords[u8("records")] = u8("99999999999");
    QJsonObject nestedResults = good;
    nestedResults[u8("results")] = QJsonObject{{u8("a"), 1}};
    const struct {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"not JSON", "<html>error</html>"},
        {"not an object", "[1, 2]"},
        {"cut short", QJsonDocument(good).toJson().left(40)},
        {"no msg", QJsonDocument(noMsg).toJson()},
        {"no rows", QJsonDocument(noRows).toJson()},
        {"empty rows", QJsonDocument(emptyRows).toJson()},
        {"row not an object", QJsonDocument(rowNotObject).toJson()},
        {"records too large", QJsonDocument(hugeRecords).toJson()},
        {"results not text", QJsonDocument(nestedResults).toJson()},
        {"no consent key",
         QJsonDocument(withRowValue(good, u8("type21_value1"), QJsonValue::Undefined)).toJson()},
        {"no company", QJsonDocument(withRowValue(good, u8("company"), QJsonValue::Undefined)).toJson()},
    };
    for (const auto &c : cases) {
        Fixture f;
        f.body = c.body;
        EXPECT_EQ(f.attempt(u8("kim01"), u8("pw")), Result::Unreadable) << c.name;
        EXPECT_TRUE(f.messages.shown.isEmpty()) << c.name;
        EXPECT_EQ(f.session.AuthFlag, QString()) << c.name;
        EXPECT_FALSE(f.session.SignedIn) << c.name;
        EXPECT_TRUE(f.basicRow().isEmpty()) << c.name;
    }
    // Values taken before the missing key keep what they got.
    Fixture f;
    // The session writes made before the missing consent key are not undone, so reads follow the
    // reply's order.
    f.reply(withRowValue(good, u8("type21_value1"), QJsonValue::Undefined));
    EXPECT_EQ(f.attempt(u8("kim01"), u8("pw")), Result::Unreadable);
    EXPECT_EQ(f.session.MemberId, u8("kim01"));
    EXPECT_EQ(f.session.MapPageUrl, u8(kMapPage));
}

TEST(SignIn, InputChecks)
{
    Fixture f;
    // Empty fields are refused before any request is sent, each with an empty caption and a
    // warning icon.
    EXPECT_EQ(f.attempt(QString(), u8("pw")), Result::MissingId);
    EXPECT_EQ(f.attempt(u8("kim01"), QString()), Result::MissingPassword);
    EXPECT_TRUE(f.server.requests.isEmpty());
    ASSERT_EQ(f.messages.shown.size(), 2);
    EXPECT_EQ(f.messages.shown[0].text, u8("아이디를 입력하세요."));
    EXPECT_EQ(f.messages.shown[1].text, u8("비밀번호를 입력하세요."));
    for (const MessageRequest &m : f.messages.shown) {
        EXPECT_EQ(m.caption, QString());
        EXPECT_EQ(m.icon, MessageIcon::Warning);
    }
    // Blanks only still count as typed, and go out trimmed to nothing.
    f.attempt(u8("   "), u8(" "));
    // Blanks still count as typed. The blank id is sent as an empty param1 that has another field
    // after it.
    ASSERT_EQ(f.server.requests.size(), 1);
    EXPECT_EQ(f.server.requests[0].field("param1"), QByteArray());
    EXPECT_TRUE(f.server.requests[0].body.contains("param1=&"));
}

TEST(SignIn, OfflineSignInChecksTheStoredVerifier)
{
    const struct {
        const char *name;
        // Row 2 sets the offline row up through a real online sign-in, with the box unticked so no
        // password is saved.
        int row; // 0 none, 1 key alone, 2 after an online sign-in as Kim01 / Secret1
        const char *id;
        const char *password;
        bool accepted;
    } cases[] = {
        {"no row", 0, "Kim01", "Secret1", false},
        {"empty row", 1, "Kim01", "Secret1", false},
        {"wrong password", 2, "Kim01", "Secret2", false},
        {"password in other case", 2, "Kim01", "secret1", false},
        {"other id", 2, "Kim02", "Secret1", false},
        {"id in other case", 2, " KIM01 ", " Secret1 ", true},
    };
    for (const auto &c : cases) {
        Fixture f;
        if (c.row >= 1)
            f.exchange().EnsureBasicSettingsRow();
        if (c.row == 2) {
            f.exchange().LoadSavedCredentials();
            ASSERT_EQ(f.attempt(u8("Kim01"), u8("Secret1"), false), Result::SignedIn);
            // A fresh session makes the offline result depend on the row alone, not on leftovers.
            f.session = Session{};
        }
        f.stopService();
        f.messages.shown.clear();
        const QByteArray iniBefore = f.folder.read(u8("RIDERTRAK.INI"));
        const Result r = f.attempt(u8(c.id), u8(c.password));
        // An offline attempt, accepted or not, leaves the INI byte for byte as it was.
        EXPECT_EQ(f.folder.read(u8("RIDERTRAK.INI")), iniBefore) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(r, Result::OfflineRefused) << c.name;
            EXPECT_EQ(f.session.AuthFlag, u8("F")) << c.name;
            EXPECT_FALSE(f.session.SignedIn) << c.name;
            ASSERT_EQ(f.messages.shown.size(), 1) << c.name;
            EXPECT_EQ(f.messages.shown[0].caption, u8("사용인증"));
            EXPECT_EQ(f.messages.shown[0].text, u8("아이디 또는 비밀번호를 확인하세요."));
            continue;
        }
        // Offline, the id matches after trimming and ignoring case, while the password must match
        // exactly. The password is never put back in the session, and company, address and map
        // page come from the row.
        EXPECT_EQ(r, Result::SignedInOffline) << c.name;
        EXPECT_EQ(f.session.AuthFlag, u8("T"));
        EXPECT_TRUE(f.session.SignedIn);
        EXPECT_EQ(f.session.MemberId, u8("kim01"));
        EXPECT_EQ(f.session.MemberPassword, QString());
        EXPECT_EQ(f.session.CompanyName, u8("행복배달"));
        EXPECT_EQ(f.session.ServerAddress, u8("10.0.0.5"));
        EXPECT_EQ(f.session.MapPageUrl, u8(kMapPage));
        EXPECT_TRUE(f.messages.shown.isEmpty());
    }
}

TEST(SignIn, ServiceThatNeverAnswersFallsBackToOffline)
{
    Fixture f;
    ASSERT_EQ(f.attempt(u8("Kim01"), u8("Secret1")), Result::SignedIn);
    f.session = Session{};
    // The service gets the request but never answers, so the attempt falls back to the row the
    // first sign-in wrote.
    f.server.respond = [](const HttpRequest &) { return HttpAnswer{200, {}, 0, true}; };
    EXPECT_EQ(f.attempt(u8("kim01"), u8("Secret1")), Result::SignedInOffline);
    EXPECT_EQ(f.server.requests.size(), 2);
    EXPECT_EQ(f.session.AuthFlag, u8("T"));
}

// The boxes say "network" or "id or password"; the log names the address
// that did not answer, so a wrong or missing site.ini shows there. An answer
// logs nothing.
TEST(SignIn, ServiceThatDoesNotAnswerIsNamedInTheLog)
{
    Fixture f;
    ASSERT_EQ(f.attempt(u8("Kim01"), u8("Secret1")), Result::SignedIn);
    // The service is still up here, so the log must stay empty.
    EXPECT_TRUE(f.exchange().ProbeInternet());
    EXPECT_TRUE(f.logged.isEmpty()) << f.logged.join(u'\n').toStdString();

    f.stopService();
    const QString signin = f.site.signinBaseUrl + u8("/appdata/ridertrak/ridertrakload.asp");
    // The probe's query string is left out of the logged address, as the second check shows.
    f.site.probeUrl = f.site.signinBaseUrl + u8("/api/naver/jibun.php?x=1");
    EXPECT_EQ(f.attempt(u8("Kim01"), u8("Secret1")), Result::SignedInOffline);
    EXPECT_FALSE(f.exchange().ProbeInternet());
    ASSERT_EQ(f.logged.size(), 2);
    EXPECT_TRUE(f.logged[0].startsWith(u8("Sign-in: the service at ") + signin + u8(" did not answer (")))
        << f.logged[0].toStdString();
    EXPECT_TRUE(f.logged[1].startsWith(u8("Network check: ") + f.site.signinBaseUrl +
                                       u8("/api/naver/jibun.php did not answer (")))
        << f.logged[1].toStdString();
}

TEST(SignIn, ConnectivityProbe)
{
    Fixture f;
    EXPECT_TRUE(f.exchange().ProbeInternet());
    EXPECT_EQ(f.session.InternetCheck, u8("1"));
    EXPECT_TRUE(f.messages.shown.isEmpty());
    ASSERT_EQ(f.server.requests.size(), 1);
    const HttpRequest &r = f.server.requests[0];
    // The probe posts the date token with a fixed address and a value of 31. Success sets
    // InternetCheck to '1'.
    EXPECT_EQ(r.target, "/api/naver/jibun.php");
    const QList<std::pair<QByteArray, QByteArray>> expected = {
        {"key2", "20244822"}, {"param1", "서울특별시 중구 태평로1가"}, {"param2", "31"}};
    EXPECT_EQ(r.form(), expected);

    // A port with nothing listening makes the probe fail. That sets '0' and shows the network
    // message, whose two lines are split by a bare carriage return.
    f.site.probeUrl = QStringLiteral("http://127.0.0.1:") + QString::number(test::closedPort());
    EXPECT_FALSE(f.exchange().ProbeInternet());
    EXPECT_EQ(f.session.InternetCheck, u8("0"));
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_EQ(f.messages.shown[0].caption, u8("인터넷 에러"));
    EXPECT_EQ(f.messages.shown[0].text,
              u8("인터넷 연결이 되지 않았습니다.\r정상이용을 위하여 인터넷 점검을 해주세요."));
}

TEST(SavedCredentials, FirstOpeningCreatesTheIni)
{
    Fixture f;
    // The first load writes an INI with an [ON] section and empty C_I and C_P. The second load
    // finds it.
    const SavedCredentials s = f.exchange().LoadSavedCredentials();
    EXPECT_FALSE(s.fileExisted);
    EXPECT_EQ(f.ini("C_I"), QString());
    EXPECT_EQ(f.ini("C_P"), QString());
    EXPECT_TRUE(f.folder.read(u8("RIDERTRAK.INI")).contains("[ON]"));
    EXPECT_TRUE(f.exchange().LoadSavedCredentials().fileExisted);
    // Reading never makes a key.
    EXPECT_FALSE(QFileInfo::exists(f.keyFolder()));
}

TEST(SavedCredentials, PasswordFormsOnRead)
{
    Fixture f;
    QTemporaryDir otherUser;
    const QString sealedHere = PasswordVault(f.keyFolder()).Protect(u8("Secret 1"));
    const QString sealedElsewhere = PasswordVault(otherUser.path()).Protect(u8("Secret 1"));
    ASSERT_TRUE(sealedHere.startsWith(u8("sbox1:")));
    QString tampered = sealedHere;
    // The character second from the end is swapped between 'A' and 'B', so it always changes.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == u'A' ? u'B' : u'A';
    const struct {
        const char *name;
        QString stored;
        // Every unreadable form gives an empty password, while the id is still read.
        const char *shown;
    } cases[] = {
        {"sealed with our key", sealedHere, "Secret 1"},
        {"uuencode of earlier versions", *UuencodeLine("OldPass9"), "OldPass9"},
        {"another user's key", sealedElsewhere, ""},
        {"tampered", tampered, ""},
        {"not base64", u8("sbox1:@@@@"), ""},
        {"too short", u8("sbox1:AAAA"), ""},
        {"empty", QString(), ""},
        {"neither form", u8("plain text"), ""},
    };
    for (const auto &c : cases) {
        IniFile ini(f.dm.iniPath());
        ini.setString(u8("ON"), u8("C_I"), *UuencodeLine("kim01"));
        ini.setString(u8("ON"), u8("C_P"), c.stored);
        ASSERT_TRUE(ini.save());
        const SavedCredentials s = f.exchange().LoadSavedCredentials();
        EXPECT_EQ(s.id, u8("kim01")) << c.name;
        EXPECT_EQ(s.password, u8(c.shown)) << c.name;
    }
    // Sealing twice gives different texts (a fresh nonce each time).
    EXPECT_NE(PasswordVault(f.keyFolder()).Protect(u8("x")), PasswordVault(f.keyFolder()).Protect(u8("x")));
}

TEST(SavedCredentials, OldUuencodePasswordIsReplacedAtTheNextSave)
{
    Fixture f;
    IniFile ini(f.dm.iniPath());
    ini.setString(u8("ON"), u8("C_I"), *UuencodeLine("kim01"));
    ini.setString(u8("ON"), u8("C_P"), *UuencodeLine("Secret1"));
    ASSERT_TRUE(ini.save());
    const SavedCredentials s = f.exchange().LoadSavedCredentials();
    ASSERT_EQ(s.password, u8("Secret1"));
    // Signing in with the box ticked rewrites the old uuencode password in the sealed form, which
    // still reads back.
    ASSERT_EQ(f.attempt(s.id, s.password, true), Result::SignedIn);
    EXPECT_TRUE(f.ini("C_P").startsWith(u8("sbox1:")));
    EXPECT_EQ(f.exchange().LoadSavedCredentials().password, u8("Secret1"));
}

TEST(SavedCredentials, IdTooLongForOneLineIsNotRemembered)
{
    Fixture f;
    f.exchange().LoadSavedCredentials();
    const QString longId = QString(22, QChar(0xD55C)); // 66 bytes in UTF-8
    // The sign-in itself succeeds; only the id that does not fit one line is left out of C_I, and
    // it is not cut short.
    ASSERT_EQ(f.attempt(longId, u8("pw")), Result::SignedIn);
    EXPECT_EQ(f.ini("C_I"), QString());
    const QString fits = QString(21, QChar(0xD55C)); // 63 bytes
    ASSERT_EQ(f.attempt(fits, u8("pw")), Result::SignedIn);
    EXPECT_EQ(f.exchange().LoadSavedCredentials().id, fits);
}

TEST(SavedCredentials, DamagedKeyIsReplacedOnSave)
{
    Fixture f;
    PasswordVault vault(f.keyFolder());
    // This first Protect creates the key file, so the next block overwrites a real key.
    ASSERT_FALSE(vault.Protect(u8("a")).isEmpty());
    {
        QFile key(vault.keyPath());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("short");
    }
    EXPECT_EQ(vault.Unprotect(vault.Protect(u8("b"))), u8("b"));
    // A key file of the wrong size is replaced by a full-size key on the next seal, and what it
    // seals opens again.
    EXPECT_EQ(QFileInfo(vault.keyPath()).size(), crypto_secretbox_KEYBYTES);
    // A folder that cannot be made gives nothing to save, never the password.
    f.folder.write(u8("blocker"), "a file, not a folder");
    // A file named 'blocker' stops the key folder from being made, so Protect returns an empty
    // text.
    EXPECT_EQ(PasswordVault(f.folder.file(u8("blocker/sub"))).Protect(u8("c")), QString());
}

// The idle limit restarts with every byte: a service that trickles is cut
// off by the whole post's deadline, for the sign-in and the probe alike.
TEST(SignIn, TricklingServiceMeetsTheDeadline)
{
    Fixture f;
    f.postTimeOut = 3000; // every byte comes well within it
    f.postDeadline = 1000;
    f.server.respond = [&f](const HttpRequest &) { return HttpAnswer{200, f.body, 0, false, 200}; };
    QElapsedTimer clock;
    clock.start();
    // A fresh fixture has no row, so once the deadline cuts the post, the offline check refuses.
    // Both timings must stay far below the 3000 ms idle limit plus the answer.
    EXPECT_EQ(f.attempt(u8("kim01"), u8("Secret1")), Result::OfflineRefused);
    EXPECT_LT(clock.elapsed(), 5000);
    clock.restart();
    EXPECT_FALSE(f.exchange().ProbeInternet());
    EXPECT_LT(clock.elapsed(), 5000);
}

// A byte that is not UTF-8 is read as a replacement character, as all text
// from peers is; the rest of the reply still counts.
TEST(SignIn, InvalidUtf8InTheReplyIsReplaced)
{
    Fixture f;
    QJsonObject refusal = acceptingReply();
    refusal[u8("results")] = u8("0");
    refusal[u8("serverdate")] = u8("2024-05-01");
    refusal[u8("msg")] = u8("잠김 XX");
    // 0xFF is never valid in UTF-8, so it must come out as one replacement character.
    f.body = QJsonDocument(refusal).toJson().replace("XX", "\xff");
    EXPECT_EQ(f.attempt(u8("kim01"), u8("pw")), Result::Refused);
    ASSERT_EQ(f.messages.shown.size(), 1);
    EXPECT_EQ(f.messages.shown[0].text, u8("잠김 ") + QChar(QChar::ReplacementCharacter));

    Fixture g;
    QJsonObject accepted = withRowValue(acceptingReply(), u8("company"), u8("상사XX"));
    // 0xC3 starts a two-byte sequence, but a quote follows it, so it also decodes to a replacement
    // character while the rest of the reply still signs in.
    g.body = QJsonDocument(accepted).toJson().replace("XX", "\xc3");
    EXPECT_EQ(g.attempt(u8("kim01"), u8("pw")), Result::SignedIn);
    EXPECT_EQ(g.session.CompanyName, u8("상사") + QChar(QChar::ReplacementCharacter));
}
