#pragma once

#include "core/MainSequence.h"
#include "store/Tdmf.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/SiteSettings.h"

#include <QDateTime>

#include <memory>

namespace rt::test {

// What the window and the start sequence stand on in a test: a program
// folder with its store, message boxes answered and kept, a fixed clock, and
// site settings without an update address, so that the update check ends at
// once with its first report. A fixture built on it holds the window or the
// sequence as its own member, which therefore goes before the store does, as
// when the program ends.
struct MonitorParts {
    ProgramFolder folder;
    ScriptedMessages messages;
    SiteSettings site;
    FixedClock clock{QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0))};
    std::unique_ptr<Tdmf> dm = std::make_unique<Tdmf>(folder.path(), messages);

    MonitorParts() { site.updateUrl.clear(); }
    MonitorBasics basics(const QString &programFile)
    {
        return {*dm, messages, site, clock, folder.path(), programFile};
    }
    void addMan(const QString &phone, const QString &state)
    {
        exec(*dm, QString::fromUtf8("INSERT INTO OFFICEMAN (직원전화, 접속여부) VALUES (?, ?)"),
             {phone, state});
    }
};

} // namespace rt::test
