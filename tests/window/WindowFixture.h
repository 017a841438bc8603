#pragma once

#include "core/Monitor.h"
#include "desktop/BeepSound.h"
#include "desktop/TrayNotifier.h"
#include "support/MonitorParts.h"
#include "support/RecordingPage.h"
#include "window/Tmainf.h"

#include <QString>

#include <memory>

namespace rt::test {

// The monitor and its window with a recording page in place of the
// browser, unless the browser is what a test is about.
struct WindowFixture : MonitorParts {
    TrayNotifier notifier;
    BeepSound sound;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<Tmainf> window;
    RecordingPage *page = nullptr;

    explicit WindowFixture(const QString &program = QString::fromUtf8(RIDERTRAK_PROGRAM),
                           bool browser = false, StartHooks hooks = {})
        : m_program(program)
    {
        site.supportPhone = QStringLiteral("02-123-4567");
        start(browser, std::move(hooks));
    }
    // A new start of the monitor and its window, as the program makes them.
    void start(bool browser = false, StartHooks hooks = {})
    {
        window.reset();
        monitor.reset();
        monitor = std::make_unique<Monitor>(
            MonitorContext{basics(m_program), notifier, &sound, std::move(hooks)});
        MainContext ctx;
        if (!browser)
            ctx.makePage = [this](QWidget *) {
                auto recording = std::make_unique<RecordingPage>();
                page = recording.get();
                return std::unique_ptr<MapPage>(std::move(recording));
            };
        window = std::make_unique<Tmainf>(*monitor, std::move(ctx));
    }
    Session &session() { return monitor->session(); }
    // The window goes first, then the monitor, then the data module, as the
    // program ends.
    void end()
    {
        window.reset();
        monitor.reset();
        dm.reset();
    }

private:
    QString m_program;
};

} // namespace rt::test
