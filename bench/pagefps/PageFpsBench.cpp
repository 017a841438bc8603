// Frames per second and page work of the reference map page against the old
// clustered page (baseline/), side by side in one run of the real browser
// engine, with every rider moving once a second: the map still, then
// dragged by the mouse. Also the browser's memory with the riders placed,
// and its growth over a soak of updates.
//
//   bench_pagefps [seconds per measure] [--riders 5000,50000] [--pages new,old]
//                 [--soak SECONDS] [--old-large]
//
// The old page freezes for minutes with 50,000 riders: it runs at that size
// only with --old-large. Prints one RESULT line per measure.

#include "map/WebMapPage.h"
#include "support/HttpTestServer.h"
#include "support/PageAnswer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

using rt::test::PageAnswer;
using namespace Qt::StringLiterals;

namespace {

// The resident memory of this process's descendants (the browser's
// processes), KiB.
qint64 BrowserRssKiB()
{
    QHash<qint64, qint64> parentOf, rss;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                parentOf[pid] = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmRSS:"))
                rss[pid] = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    const qint64 self = QCoreApplication::applicationPid();
    qint64 total = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        qint64 p = it.value();
        for (int depth = 0; depth < 8 && p > 1 && p != self; ++depth)
            p = parentOf.value(p, 0);
        if (p == self)
            total += rss.value(it.key());
    }
    return total;
}

QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct LoadedPage {
    QWidget pnlmap;
    std::unique_ptr<rt::WebMapPage> page;
    QWebEnginePage *engine = nullptr;

    bool load(const QString &url, const QString &driver)
    {
        pnlmap.resize(1000, 700);
        pnlmap.show();
        page = std::make_unique<rt::WebMapPage>(&pnlmap);
        engine = page->WB1()->page();
        bool loaded = false;
        QObject::connect(engine, &QWebEnginePage::loadFinished, &pnlmap, [&](bool ok) { loaded = ok; });
        page->ShowAndNavigate(url);
        QElapsedTimer clock;
        clock.start();
        while (!loaded && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!loaded || !page->ReadPageCentre())
            return false;
        engine->runJavaScript(driver);
        return PageAnswer(*engine, QStringLiteral("typeof window.__bench"), 10000) == QVariant(u"object"_s);
    }

    // Waits for the driver's result; an empty object when the page gave none.
    QJsonObject result(int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            const auto done = PageAnswer(*engine, QStringLiteral("window.__bench.done"), limitMs);
            if (done && done->toBool())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const auto text = PageAnswer(*engine, QStringLiteral("JSON.stringify(window.__bench.result)"), 10000);
        return text ? QJsonDocument::fromJson(text->toString().toUtf8()).object() : QJsonObject();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Headless and, as root, without the engine's sandbox: HeadlessEnv.cpp.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The page's heap size to the byte rather than in coarse steps.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --enable-precise-memory-info");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    int seconds = 5;
    int soak = 0;
    bool oldLarge = false;
    // A script run once the riders are placed, its answer printed: for
    // looking into a page's costs.
    QString evalScript;
    QList<int> sizes = {5000, 50000};
    QStringList pages = {QStringLiteral("new"), QStringLiteral("old")};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--riders" && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &n : args[++i].split(u','))
                sizes << n.toInt();
        } else if (a == u"--pages" && i + 1 < args.size()) {
            pages = args[++i].split(u',');
        } else if (a == u"--soak" && i + 1 < args.size()) {
            soak = args[++i].toInt();
        } else if (a == u"--eval" && i + 1 < args.size()) {
            evalScript = args[++i];
        } else if (a == u"--old-large") {
            oldLarge = true;
        } else if (a.toInt() > 0) {
            seconds = a.toInt();
        } else {
            std::fprintf(stderr, "usage: bench_pagefps [seconds] [--riders N,...] [--pages new,old] "
                                 "[--soak SECONDS] [--old-large]\n");
            return 2;
        }
    }

    // Both pages over HTTP from one server, each with web/map's npm folder.
    rt::test::HttpTestServer web;
    web.start();
    web.respond = [](const rt::test::HttpRequest &request) {
        QString path = request.path().mid(1);
        const QString page = path.section(u'/', 0, 0);
        path = path.section(u'/', 1);
        if (path.startsWith(u"node_modules/") || page == u"new")
            return rt::test::fileAnswer(QStringLiteral(RT_WEB_MAP_DIR), path);
        return rt::test::fileAnswer(QStringLiteral(RT_PAGEFPS_DIR "/baseline"), path);
    };
    const QString driver = ReadText(QStringLiteral(RT_PAGEFPS_DIR "/driver.js"));

    int failures = 0;
    for (const int riders : sizes) {
        for (const QString &which : pages) {
            if (which == u"old" && riders > 20000 && !oldLarge) {
                std::printf("RESULT pagefps page=old riders=%d skipped=1 (freezes; --old-large runs it)\n",
                            riders);
                continue;
            }
            LoadedPage p;
            if (!p.load(web.url(u'/' + which + u"/index.html"), driver)) {
                std::fprintf(stderr, "the %s page did not load (is web/map's npm folder installed?)\n",
                             qPrintable(which));
                ++failures;
                continue;
            }
            const qint64 rssBefore = BrowserRssKiB();
            const auto placed = PageAnswer(*p.engine, u"window.__bench.place(%1)"_s.arg(riders), 600000);
            if (!placed) {
                std::printf("RESULT pagefps page=%s riders=%d frozen=1\n", qPrintable(which), riders);
                continue;
            }
            if (!evalScript.isEmpty()) {
                p.engine->runJavaScript(
                    u"window.__evalDone=false;Promise.resolve().then(function(){return "_s + evalScript +
                    u";}).then(function(v){window.__eval=JSON.stringify(v);window.__evalDone=true;},"
                    u"function(e){window.__eval=String(e);window.__evalDone=true;})"_s);
                QElapsedTimer wait;
                wait.start();
                while (wait.elapsed() < 60000 &&
                       !PageAnswer(*p.engine, u"window.__evalDone"_s, 60000).value_or(true).toBool())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                std::printf(
                    "EVAL page=%s riders=%d %s\n", qPrintable(which), riders,
                    qPrintable(
                        PageAnswer(*p.engine, u"window.__eval"_s, 10000).value_or(QVariant()).toString()));
                continue;
            }
            // The first grouping and naming settle before anything is counted.
            PageAnswer(*p.engine, QStringLiteral("new Promise(function(d){setTimeout(d,1500);})"), 5000);
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 1500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (const bool drag : {false, true}) {
                p.engine->runJavaScript(u"window.__bench.run(%1,%2,%3)"_s.arg(riders).arg(seconds).arg(
                    drag ? u"true"_s : u"false"_s));
                const QJsonObject r = p.result(seconds * 1000 + 600000);
                if (r.isEmpty()) {
                    std::printf("RESULT pagefps page=%s riders=%d mode=%s frozen=1\n", qPrintable(which),
                                riders, drag ? "drag" : "still");
                    continue;
                }
                std::printf("RESULT pagefps page=%s riders=%d mode=%s fps=%.1f frame_p95_ms=%.1f "
                            "update_median_ms=%.2f update_p95_ms=%.2f work_per_s_ms=%.1f place_ms=%.0f "
                            "js_heap_kib=%lld browser_rss_kib=%lld rss_growth_kib=%lld webgl=%d\n",
                            qPrintable(which), riders, drag ? "drag" : "still", r.value(u"fps").toDouble(),
                            r.value(u"frameP95").toDouble(), r.value(u"updateMedian").toDouble(),
                            r.value(u"updateP95").toDouble(), r.value(u"workPerSecond").toDouble(),
                            placed->toDouble(), static_cast<long long>(r.value(u"heapKiB").toDouble()),
                            static_cast<long long>(BrowserRssKiB()),
                            static_cast<long long>(BrowserRssKiB() - rssBefore),
                            r.value(u"webgl").toBool() ? 1 : 0);
                std::fflush(stdout);
            }
        }
    }

    if (soak > 0) {
        // The new page with the largest count, updated for `soak` seconds: the
        // browser's memory after the first tenth against the end.
        const int riders = sizes.isEmpty() ? 50000 : sizes.last();
        LoadedPage p;
        if (!p.load(web.url(u"/new/index.html"_s), driver)) {
            ++failures;
        } else {
            PageAnswer(*p.engine, u"window.__bench.place(%1)"_s.arg(riders), 600000);
            const int warm = std::max(5, soak / 10);
            p.engine->runJavaScript(u"window.__bench.run(%1,%2,false)"_s.arg(riders).arg(warm));
            const QJsonObject w = p.result(warm * 1000 + 60000);
            const qint64 rssStart = BrowserRssKiB();
            // In steps of a minute at most, each step's memory printed, so
            // that a slope shows apart from a level reached early.
            QJsonObject e;
            QList<qint64> samples;
            for (int done = 0; done < soak;) {
                const int step = std::min(60, soak - done);
                p.engine->runJavaScript(u"window.__bench.run(%1,%2,false)"_s.arg(riders).arg(step));
                e = p.result(step * 1000 + 60000);
                done += step;
                samples << BrowserRssKiB();
                std::printf("SOAK seconds=%d browser_rss_kib=%lld js_heap_kib=%lld fps=%.1f\n", done,
                            static_cast<long long>(samples.last()),
                            static_cast<long long>(e.value(u"heapKiB").toDouble()),
                            e.value(u"fps").toDouble());
                std::fflush(stdout);
            }
            // The browser's memory swings by tens of megabytes from one
            // minute to the next as its caches fill and empty: the growth
            // is the mean of the last third of the samples less that of the
            // first third (the start counting as a sample).
            samples.prepend(rssStart);
            const qsizetype third = std::max<qsizetype>(1, samples.size() / 3);
            const auto mean = [&](qsizetype from) {
                qint64 sum = 0;
                for (qsizetype k = from; k < from + third; ++k)
                    sum += samples[k];
                return sum / third;
            };
            const qint64 early = mean(0), late = mean(samples.size() - third);
            const qint64 low = *std::min_element(samples.cbegin(), samples.cend());
            const qint64 high = *std::max_element(samples.cbegin(), samples.cend());
            std::printf("RESULT pagesoak riders=%d seconds=%d fps=%.1f rss_early_kib=%lld rss_late_kib=%lld "
                        "growth_kib=%lld rss_low_kib=%lld rss_high_kib=%lld js_heap_start_kib=%lld "
                        "js_heap_end_kib=%lld\n",
                        riders, soak, e.value(u"fps").toDouble(), static_cast<long long>(early),
                        static_cast<long long>(late), static_cast<long long>(late - early),
                        static_cast<long long>(low), static_cast<long long>(high),
                        static_cast<long long>(w.value(u"heapKiB").toDouble()),
                        static_cast<long long>(e.value(u"heapKiB").toDouble()));
        }
    }
    return failures ? 1 : 0;
}
