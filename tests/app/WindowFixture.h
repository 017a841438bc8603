#pragma once

#include "MonitorParts.h"
#include "app/Tmainf.h"
#include "support/RecordingPage.h"

#include <QString>

#include <memory>

namespace rt::test {

// The window with a recording page in place of the browser, unless the
// browser is what a test is about.
struct WindowFixture : MonitorParts {
    std::unique_ptr<Tmainf> window;
    RecordingPage *page = nullptr;

    explicit WindowFixture(const QString &program = QString::fromUtf8(RIDERTRAK_PROGRAM),
                           bool browser = false)
    {
        site.supportPhone = QStringLiteral("02-123-4567");
        MainContext ctx{basics(program)};
        if (!browser)
            ctx.makePage = [this](QWidget *) {
                auto recording = std::make_unique<RecordingPage>();
                page = recording.get();
                return std::unique_ptr<MapPage>(std::move(recording));
            };
        window = std::make_unique<Tmainf>(std::move(ctx));
    }
    Session &session() { return window->sequence().session; }
    // Window destroyed first, then the data module, as the program ends.
    void end()
    {
        window.reset();
        dm.reset();
    }
};

} // namespace rt::test
