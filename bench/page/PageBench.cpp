// Sustained page statements per second through the bridge into the loaded
// reference map page, as the tracking link produces them: staff markers
// moving, issued a batch per event-loop turn so the user interface runs in
// between. Also prints the longest gap the event loop showed meanwhile.
//
//   bench_page [runs] [statements per run] [statements per turn] [--direct]
//
// --direct hands each statement to the engine in its own call, for comparison.

#include "map/WebMapPage.h"
#include "page/PageScript.h"
#include "support/HttpTestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStaff = 1000;

QString Statement(int i)
{
    const int who = i % kStaff;
    return rt::PageScript::setMarkerMan(QString::number(310000 + who * 7 + (i / kStaff) % 50),
                                        QString::number(545000 + who * 11 + (i / kStaff) % 30),
                                        QStringLiteral("010%1").arg(who, 8, 10, QLatin1Char('0')),
                                        QStringLiteral("직원%1").arg(who));
}

// Waits until everything handed to the page so far has run in it.
void Drain(QWebEnginePage *page)
{
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(QStringLiteral("1"), 0, [&](const QVariant &) {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Headless and, as root, without the engine's sandbox: HeadlessEnv.cpp.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    const bool direct = args.removeAll(QStringLiteral("--direct")) > 0;
    const int runs = args.size() > 0 ? args[0].toInt() : 5;
    const int perRun = args.size() > 1 ? args[1].toInt() : 100000;
    const int perTurn = args.size() > 2 ? args[2].toInt() : 500;
    if (runs <= 0 || perRun <= 0 || perTurn <= 0) {
        std::fprintf(stderr,
                     "usage: bench_page [runs] [statements per run] [statements per turn] [--direct]\n");
        return 2;
    }

    QWidget pnlmap;
    pnlmap.resize(1000, 700);
    pnlmap.show();
    rt::WebMapPage page(&pnlmap);
    QWebEnginePage *engine = page.WB1()->page();
    bool loaded = false;
    QObject::connect(engine, &QWebEnginePage::loadFinished, &pnlmap, [&](bool ok) { loaded = ok; });
    // The map page comes over HTTP, as it does to the monitor.
    rt::test::HttpTestServer web;
    web.start();
    web.respond = [](const rt::test::HttpRequest &request) {
        return rt::test::fileAnswer(QStringLiteral(RT_WEB_MAP_DIR), request.path());
    };
    page.ShowAndNavigate(web.url(QStringLiteral("/index.html")));
    {
        QEventLoop wait;
        QObject::connect(engine, &QWebEnginePage::loadFinished, &wait, &QEventLoop::quit);
        QTimer::singleShot(30000, &wait, &QEventLoop::quit);
        if (!loaded)
            wait.exec();
    }
    const auto centre = page.ReadPageCentre();
    if (!loaded || !centre) {
        std::fprintf(stderr, "the reference page did not load (is Leaflet installed in web/map?)\n");
        return 1;
    }
    for (int i = 0; i < kStaff; ++i)
        page.RunPageScript(Statement(i));
    page.ReadPageCentre();

    std::vector<double> rates;
    for (int run = 0; run < runs; ++run) {
        // The event loop's longest pause while the statements flow.
        QElapsedTimer tick;
        qint64 longestGap = 0;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, &pnlmap,
                         [&] { longestGap = std::max(longestGap, tick.restart()); });

        QEventLoop loop;
        int issued = 0;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, &pnlmap, [&] {
            const int end = std::min(perRun, issued + perTurn);
            for (; issued < end; ++issued) {
                const QString s = Statement(kStaff + run * perRun + issued);
                if (direct)
                    engine->runJavaScript(s);
                else
                    page.RunPageScript(s);
            }
            if (issued >= perRun) {
                turn.stop();
                loop.quit();
            }
        });

        QElapsedTimer clock;
        clock.start();
        tick.start();
        probe.start();
        turn.start();
        loop.exec();
        page.ReadPageCentre(); // hands over what is left, runs after it
        Drain(engine);
        const double seconds = clock.nsecsElapsed() / 1e9;
        probe.stop();
        rates.push_back(perRun / seconds);
        std::printf("run %d: %d statements in %.3f s = %.0f statements/s, longest event-loop gap %lld ms\n",
                    run + 1, perRun, seconds, perRun / seconds, static_cast<long long>(longestGap));
        std::fflush(stdout);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("median: %.0f statements/s (%s, %d per turn)\n", rates[rates.size() / 2],
                direct ? "one engine call per statement" : "bridge", perTurn);
    return 0;
}
