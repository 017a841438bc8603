#pragma once

#include "signin/SignInContext.h"

#include <QString>

namespace rt {

class EchoSurface;
class PasswordVault;

// The remembered sign-in of "RIDERTRAK.INI", section "ON".
struct SavedCredentials {
    bool fileExisted = false;
    QString id;
    QString password;
};

// What the sign-in dialog does: the connectivity probe, the basic-settings
// row, the saved credentials, and the authentication exchange with the
// sign-in service or, without an answer, against the stored verifier. The
// dialog only shows the outcome.
class AuthExchange {
public:
    static constexpr const char *SignInPath = "/appdata/ridertrak/ridertrakload.asp";

    enum class Result {
        MissingId,       // message shown; focus to the id field
        MissingPassword, // message shown; focus to the password field
        Busy,            // an attempt is already running; nothing done
        Refused,         // the service refused; its message shown
        Unreadable,      // the reply could not be read; nothing shown
        NoConsent,       // AuthFlag "C"; message shown; the dialog closes
        SignedIn,        // online; AuthFlag "T"; the dialog closes
        SignedInOffline, // from the stored verifier; AuthFlag "T"; closes
        OfflineRefused,  // AuthFlag "F"; message shown
        Cancelled,       // Cancel() ended the post; nothing changed
    };

    explicit AuthExchange(SignInContext ctx) : m(std::move(ctx)) {}

    // FormShow steps 1 to 3: sets InternetCheck and tells the user when the
    // probe got no answer. True when it got one.
    bool ProbeInternet();
    // FormShow step 4: the "기본설정" row exists afterwards (when the store works).
    void EnsureBasicSettingsRow();
    // FormShow step 5: the saved id and password; a missing file is created
    // with both keys empty.
    SavedCredentials LoadSavedCredentials();

    // One press of "사용인증". form is the dialog, for the input messages.
    Result Attempt(const QString &idText, const QString &passText, bool savePassword, EchoSurface *form);
    bool Busy() const { return m_busy; }
    // Ends a running attempt at once: its post stops and Attempt returns
    // Cancelled, without signing in offline.
    void Cancel();

    QString iniPath() const;
    PasswordVault vault() const;

private:
    void log(const QString &text) const;
    Result attemptOnline(const QString &idText, const QString &passText, bool savePassword);
    Result signInOffline(const QString &idText, const QString &passText);
    void rememberSettings(const QString &typedId, const QString &password);
    void saveCredentials(bool savePassword);
    QString dateToken() const;

    SignInContext m;
    bool m_busy = false;
    bool m_cancelled = false;
};

} // namespace rt
