/*
 * Signs the user in, in three parts: an internet probe, the saved id and password from the ini
 * file, and an online attempt that posts the trimmed id and password with a date token. When the
 * service cannot be reached, the attempt falls back to the verifier stored in the basic settings
 * row. An online success refreshes that row and the ini file. Because Post lets events run while
 * it waits, Attempt and Cancel share m_busy and m_cancelled.
 */
#include "signin/AuthExchange.h"

#include "signin/PasswordProtection.h"
#include "signin/SignInReply.h"
#include "signin/Uuencode.h"
#include "signin/WebPost.h"
#include "store/Query.h"
#include "store/Runners.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/GlobalModule.h"
#include "util/Guarded.h"
#include "util/IniFile.h"
#include "util/Session.h"
#include "util/SiteSettings.h"

#include <QScopeGuard>
#include <QUrl>

#include <exception>

namespace rt {

namespace {
const QString kBasicSettings = QStringLiteral("기본설정");
const QString kSection = QStringLiteral("ON");
const QString kIdKey = QStringLiteral("C_I");
const QString kPasswordKey = QStringLiteral("C_P");

// Trimmed and lower-cased for the post and the session's MemberId. rememberSettings stores the id
// trimmed only, and the offline check compares it without case.
QString currentId(const QString &idText) { return Trim(idText).toLower(); }

// Keeps the text of the post's network error, when it reports one, for as
// long as the catcher lives.
class PostFailure {
public:
    // Copying is deleted because the connected lambda captures this. The destructor disconnects,
    // so an error reported later writes into nothing that is gone.
    explicit PostFailure(TWebPost &post)
        : m_connection(QObject::connect(&post, &TWebPost::OnError,
                                        [this](QObject *, const QString &text, int) { m_text = text; }))
    {
    }
    ~PostFailure() { QObject::disconnect(m_connection); }
    PostFailure(const PostFailure &) = delete;
    PostFailure &operator=(const PostFailure &) = delete;
    // " (why)", or nothing when the server began to answer and then failed.
    QString why() const { return m_text.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_text); }

private:
    QString m_text;
    QMetaObject::Connection m_connection;
};
} // namespace

void AuthExchange::log(const QString &text) const
{
    if (m.log)
        m.log(text);
}

QString AuthExchange::iniPath() const { return m.dm.iniPath(); }

// Uses the explicit keys when given, else the key folder.
PasswordVault AuthExchange::vault() const
{
    if (m.keys)
        return PasswordVault(*m.keys);
    return PasswordVault(m.keyFolder);
}

// Built from the clock's date, so a wrong computer date changes the token the service sees.
QString AuthExchange::dateToken() const { return DateToken(m.clock.now().date(), m.site.dateAddend); }

bool AuthExchange::ProbeInternet()
{
    // Set to "0" first, so any way out of the guarded probe, an exception included, then reads as
    // no answer.
    m.session.InternetCheck = QStringLiteral("0");
    // An error anywhere in the probe counts as no answer.
    RunGuarded("AuthExchange::ProbeInternet", [&] {
        TWebPost &post = m.mapApi_WebPost1;
        const QUrl url(m.site.probeUrl);
        post.SetServerFromUrl(url);
        QString path = url.path(QUrl::FullyEncoded);
        // An empty or root path in probeUrl takes the fixed path. A query in the URL is kept,
        // encoded, after it.
        if (path.isEmpty() || path == u"/")
            path = QStringLiteral("api/naver/jibun.php");
        if (url.hasQuery())
            path += u'?' + url.query(QUrl::FullyEncoded);
        post.Action = path;
        post.TimeOut = m.postTimeOut;
        post.Deadline = m.postDeadline;
        post.Items.Clear();
        post.Items.Add(QStringLiteral("key2"), dateToken().toUtf8());
        post.Items.Add(QStringLiteral("param1"), QStringLiteral("서울특별시 중구 태평로1가").toUtf8());
        post.Items.Add(QStringLiteral("param2"), QByteArrayLiteral("31"));
        // The catcher lives only around Post, so only this post's error text reaches the log.
        const PostFailure failure(post);
        if (post.Post())
            m.session.InternetCheck = QStringLiteral("1");
        else
            log(QStringLiteral("Network check: %1 did not answer%2.")
                    .arg(post.TargetUrl().toString(QUrl::RemoveQuery), failure.why()));
    });
    // Read back from the session, since the guarded lambda may have ended without setting it.
    const bool answered = m.session.InternetCheck == u"1";
    if (!answered)
        ShowMessageKind(m.messages, QStringLiteral("인터넷 에러"), 1,
                        QStringLiteral("인터넷 연결이 되지 않았습니다.") + u'\r' +
                            QStringLiteral("정상이용을 위하여 인터넷 점검을 해주세요."));
    return answered;
}

void AuthExchange::EnsureBasicSettingsRow()
{
    Query query(m.dm.db());
    Store &store = m.dm.store();
    // When the find reports false, the add statement runs with the same key. The query is closed
    // in between so it can be reused.
    if (!m.runners.OpenQuery(query, store.basicSettingsFind, {kBasicSettings})) {
        query.Close();
        m.runners.ExecQuery(query, store.basicSettingsAdd, {kBasicSettings});
    }
    query.Close();
}

SavedCredentials AuthExchange::LoadSavedCredentials()
{
    SavedCredentials saved;
    // What could be read before an error is what the dialog shows.
    RunGuarded("AuthExchange::LoadSavedCredentials", [&] {
        IniFile ini(iniPath());
        if (ini.exists()) {
            saved.fileExisted = true;
            ini.load();
            const std::optional<QByteArray> id = UudecodeLine(ini.readString(kSection, kIdKey, QString()));
            // An id that does not uudecode comes back empty.
            saved.id = id ? QString::fromUtf8(*id) : QString();
            saved.password = vault().Unprotect(ini.readString(kSection, kPasswordKey, QString()));
        } else {
            // A missing file is created with empty keys. saveCredentials needs this, because it
            // writes nothing when the file does not exist.
            ini.setString(kSection, kIdKey, QString());
            ini.setString(kSection, kPasswordKey, QString());
            ini.save();
        }
    });
    return saved;
}

AuthExchange::Result AuthExchange::Attempt(const QString &idText, const QString &passText, bool savePassword,
                                           EchoSurface *form)
{
    // Post lets events run while it waits; a second press must not start a
    // second exchange on the same post object.
    if (m_busy)
        return Result::Busy;
    // The fields are checked after the busy test, so a second press during an exchange shows no
    // message.
    if (idText.isEmpty()) {
        ShowFormMessage(m.messages, form, 2, QStringLiteral("아이디를 입력하세요."), true);
        return Result::MissingId;
    }
    if (passText.isEmpty()) {
        ShowFormMessage(m.messages, form, 2, QStringLiteral("비밀번호를 입력하세요."), true);
        return Result::MissingPassword;
    }
    m_busy = true;
    m_cancelled = false;
    // m_busy is cleared on every way out, an exception included; m_cancelled starts false for each
    // attempt.
    const auto done = qScopeGuard([this] { m_busy = false; });
    return attemptOnline(idText, passText, savePassword);
}

void AuthExchange::Cancel()
{
    // Cancel acts only during an attempt. After the abort, attemptOnline sees m_cancelled and
    // returns Cancelled instead of trying the offline sign-in.
    if (!m_busy)
        return;
    m_cancelled = true;
    m.Win_WebPost1.Abort();
}

AuthExchange::Result AuthExchange::attemptOnline(const QString &idText, const QString &passText,
                                                 bool savePassword)
{
    // This post object is separate from the probe's mapApi_WebPost1.
    TWebPost &post = m.Win_WebPost1;
    try {
        post.SetServerFromUrl(QUrl(m.site.signinBaseUrl));
        post.Action = QString::fromLatin1(SignInPath);
        post.TimeOut = m.postTimeOut;
        post.Deadline = m.postDeadline;
        post.Items.Clear();
        post.Items.Add(QStringLiteral("key1"), m.site.requestKey.toUtf8());
        post.Items.Add(QStringLiteral("key2"), dateToken().toUtf8());
        post.Items.Add(QStringLiteral("param1"), currentId(idText).toUtf8());
        post.Items.Add(QStringLiteral("param2"), Trim(passText).toUtf8());
        const PostFailure failure(post);
        if (!post.Post()) {
            if (m_cancelled)
                return Result::Cancelled;
            // The box that may follow speaks of the id or the password; the
            // log says the service was not reached.
            log(QStringLiteral("Sign-in: the service at %1 did not answer%2; the sign-in remembered on "
                               "this computer is tried instead.")
                    .arg(post.TargetUrl().toString(QUrl::RemoveQuery), failure.why()));
            return signInOffline(idText, passText);
        }
    } catch (const std::exception &) {
        // An error while setting up or sending the post also falls back to the offline sign-in,
        // unless the user cancelled.
        return m_cancelled ? Result::Cancelled : signInOffline(idText, passText);
    }

    // Answered: from here on a reply that cannot be read ends the attempt
    // quietly, keeping what was already set.
    try {
        const SignInReply reply(post.Response);
        const QString results = reply.Text(QStringLiteral("results"));
        const QString records = reply.Text(QStringLiteral("records"));
        const QString msg = reply.Text(QStringLiteral("msg"));
        const QString serverDate = reply.Text(QStringLiteral("serverdate"));
        if (!ServiceAccepts(results, records)) {
            // The token depends on the computer's date; a wrong date is the
            // likelier cause then, whatever the service says.
            const QString text = ComputerDateDiffers(m.clock.now().date(), serverDate)
                                     ? QStringLiteral("컴퓨터 날짜 확인 후 사용하세요.")
                                     : msg;
            ShowMessageKind(m.messages, QStringLiteral("사용인증"), 1, text);
            return Result::Refused;
        }

        const QJsonObject row = reply.FirstRow();
        m.session.MemberId = currentId(idText);
        m.session.MemberPassword = Trim(passText);
        m.session.ServerAddress = SignInReply::TextOf(row, QStringLiteral("type21_value3"));
        m.session.CompanyName = SignInReply::TextOf(row, QStringLiteral("company"));
        m.session.MapPageUrl = SignInReply::TextOf(row, QStringLiteral("mapApi"));
        // The raw value is stored first and then replaced by what TrackingServerAddress makes of
        // it.
        m.session.ServerAddress = TrackingServerAddress(m.session.ServerAddress);

        if (!ConsentGiven(SignInReply::TextOf(row, QStringLiteral("type21_value1")))) {
            // The session values set above stay; only SignedIn and AuthFlag mark the refusal.
            m.session.AuthFlag = QStringLiteral("C");
            m.session.SignedIn = false;
            ShowMessageKind(m.messages, QStringLiteral("인증실패"), 1,
                            QStringLiteral("사용동의가 되지않았습니다."));
            return Result::NoConsent;
        }
    } catch (const std::exception &) {
        // A reply that fails to read after some session fields were set leaves those fields set
        // and SignedIn as it was.
        return Result::Unreadable;
    }

    m.session.SignedIn = true;
    m.session.AuthFlag = QStringLiteral("T");
    // The runners log their own failures; the sign-in completes regardless.
    RunGuarded("AuthExchange::rememberSettings", [&] { rememberSettings(Trim(idText), Trim(passText)); });
    // saveCredentials guards itself, so a failure in rememberSettings above still lets the ini
    // file be written.
    saveCredentials(savePassword);
    return Result::SignedIn;
}

void AuthExchange::rememberSettings(const QString &typedId, const QString &password)
{
    Query query(m.dm.db());
    Store &store = m.dm.store();
    QString verifier;
    // An existing row is updated, otherwise a new one is inserted. Both statements take the same
    // six values in the same order.
    Statement *save = &store.signInInsert;
    if (m.runners.OpenQuery(query, store.signInLookup, {kBasicSettings})) {
        // A verifier that still fits the password and our limits is kept;
        // every sign-in would otherwise pay for a new one.
        verifier = query.FieldByName(QStringLiteral("값2"));
        if (PasswordVerifierNeedsRenewal(verifier) || !CheckPasswordVerifier(verifier, password))
            verifier.clear();
        save = &store.signInUpdate;
    }
    query.Close();
    // An empty verifier, from a new row or cleared above, is made anew from the password.
    if (verifier.isEmpty())
        verifier = MakePasswordVerifier(password);
    m.runners.ExecQuery(query, *save,
                        {typedId, verifier, m.session.CompanyName, m.session.ServerAddress,
                         m.session.MapPageUrl, kBasicSettings});
    query.Close();
}

void AuthExchange::saveCredentials(bool savePassword)
{
    // Not remembering the sign-in must not undo it.
    RunGuarded("AuthExchange::saveCredentials", [&] {
        IniFile ini(iniPath());
        // With no ini file nothing is saved; LoadSavedCredentials creates the file when it finds
        // none.
        if (!ini.exists())
            return;
        // The id written next is the session's trimmed, lower-cased one, not the text as typed.
        ini.load();
        // An id too long for one uuencode line is not remembered.
        ini.setString(kSection, kIdKey, UuencodeLine(m.session.MemberId.toUtf8()).value_or(QString()));
        // Without savePassword the key is emptied, so a password kept earlier is removed.
        ini.setString(kSection, kPasswordKey,
                      savePassword ? vault().Protect(m.session.MemberPassword) : QString());
        ini.save();
    });
}

AuthExchange::Result AuthExchange::signInOffline(const QString &idText, const QString &passText)
{
    // Accepted only when OpenQuery succeeds, the id matches without case and the verifier checks;
    // any exception refuses.
    bool accepted = false;
    QString company, server, mapPage;
    try {
        Query query(m.dm.db());
        if (m.runners.OpenQuery(query, m.dm.store().offlineSignIn)) {
            const QString storedId = Trim(query.FieldByName(QStringLiteral("값1")));
            const QString verifier = query.FieldByName(QStringLiteral("값2"));
            accepted = Trim(idText).compare(storedId, Qt::CaseInsensitive) == 0 &&
                       CheckPasswordVerifier(verifier, Trim(passText));
            company = Trim(query.FieldByName(QStringLiteral("값3")));
            server = Trim(query.FieldByName(QStringLiteral("값4")));
            mapPage = Trim(query.FieldByName(QStringLiteral("값11")));
        }
        query.Close();
    } catch (const std::exception &) {
        accepted = false;
    }
    if (!accepted) {
        // On refusal only AuthFlag changes; the session's other values stay as they were.
        m.session.AuthFlag = QStringLiteral("F");
        ShowMessageKind(m.messages, QStringLiteral("사용인증"), 1,
                        QStringLiteral("아이디 또는 비밀번호를 확인하세요."));
        return Result::OfflineRefused;
    }
    // The company, server and map page come from the stored row, trimmed.
    m.session.SignedIn = true;
    m.session.AuthFlag = QStringLiteral("T");
    m.session.CompanyName = company;
    m.session.MemberId = currentId(idText);
    m.session.ServerAddress = server;
    m.session.MapPageUrl = mapPage;
    return Result::SignedInOffline;
}

} // namespace rt
