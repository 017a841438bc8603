#pragma once

#include <QString>

namespace rt {

// Session state of the monitor. Owned by the monitor (Monitor, built by the
// program's start before the window) and handed by reference to every part
// that reads or sets it.
struct Session {
    QString AuthFlag;
    bool SignedIn = false;
    QString MemberId;
    QString MemberPassword;
    QString ServerAddress;
    QString CompanyName;
    QString MapPageUrl;
    QString InternetCheck;
    bool LinkConnected = false;
    bool LinkAccepted = false;
    bool UpdateBusy = false;
    QString ManIconSize;
    QString ManFontColor;
    QString ManFontSize;
    QString ManFontWeight;
    int ManPanelWidth = 229;
};

} // namespace rt
