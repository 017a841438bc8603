#pragma once

#include <QString>

#include <functional>

namespace rt {

class Clock;
class MessageSink;
class PasswordKeyStore;
class Runners;
class TWebPost;
class Tdmf;
struct Session;
struct SiteSettings;

// What the sign-in works with: the session, the store and its runners are
// the monitor's, the two form posts and the key store its start sequence's
// (or a test's); the dialog only borrows them.
struct SignInContext {
    Session &session;
    Tdmf &dm;
    Runners &runners;
    MessageSink &messages;
    const SiteSettings &site;
    const Clock &clock;
    TWebPost &Win_WebPost1;    // the sign-in exchange
    TWebPost &mapApi_WebPost1; // the connectivity probe
    QString keyFolder;         // where the per-user key file lives (real: DefaultKeyFolder())
    int postTimeOut = 5000;    // TimeOut of both posts, milliseconds
    int postDeadline = 15000;  // the whole of each post, milliseconds
    // The key of the saved password for the run: the desktop's secret store,
    // with the key file in keyFolder as its fallback. Null: the key file alone.
    PasswordKeyStore *keys = nullptr;
    // RIDERTRAK.LOG: a service that did not answer is named there, since the
    // boxes the user sees say only that the network or the password failed.
    // Empty: nothing is logged.
    std::function<void(const QString &)> log;
};

} // namespace rt
