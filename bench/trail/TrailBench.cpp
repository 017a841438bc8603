// The trail and the replay on the reference map page, in the real browser
// engine.
//
//   bench_trail [runs] [replay seconds]
//
// Trail: a rider's 12 hours at one report every 5 s (8,640 points) made into
// its statement by the monitor, run in the page, and drawn: the page's own
// time from the call to the frame that drew the line, and the monitor's
// wall time from handing over the statement to the page answering after
// that frame. Replay: 500 riders' 12-hour day played at 600x with the real
// clock; the page's work in each frame (its showReplay calls and its frame
// callbacks) and the gaps between frames, counted with requestAnimationFrame
// as bench/pagefps counts them. One RESULT line each.

#include "history/DaySummary.h"
#include "history/History.h"
#include "map/WebMapPage.h"
#include "page/PageScript.h"
#include "support/HttpTestServer.h"
#include "support/PageAnswer.h"
#include "support/RecordingPage.h"
#include "trail/Replay.h"
#include "trail/RiderTrail.h"
#include "util/Clock.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using rt::test::PageAnswer;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPoints = 12 * 60 * 12; // 12 hours at one report every 5 s
constexpr int kReplayRiders = 500;

double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// A ride: a random walk at up to some 8 m/s with a stop now and then.
std::vector<rt::TrackPoint> Ride(quint32 seed, qint64 startMs, int count)
{
    std::vector<rt::TrackPoint> points;
    points.reserve(size_t(count));
    double x = 316885 + double(seed % 4000) - 2000, y = 550917 + double((seed / 7) % 4000) - 2000;
    double heading = 0;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        heading += (double((seed >> 16) % 1000) / 1000.0 - 0.5) * 0.6;
        const bool stopped = (i / 60) % 7 == 3; // five minutes in every 35
        if (!stopped) {
            x += std::cos(heading) * 35;
            y += std::sin(heading) * 35;
        }
        points.push_back(rt::TrackPoint{startMs + qint64(i) * 5000, int(x), int(y), 1});
    }
    return points;
}

struct LoadedPage {
    QWidget pnlmap;
    std::unique_ptr<rt::WebMapPage> page;
    QWebEnginePage *engine = nullptr;

    bool load(const QString &url)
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
        if (!loaded)
            return false;
        engine->runJavaScript(u"(function(){var s=document.createElement('script');s.type='module';"
                              u"s.src='test/hooks.js';document.head.appendChild(s);})()"_s);
        clock.restart();
        while (clock.elapsed() < 10000) {
            if (PageAnswer(*engine, u"window.__hooksReady===true"_s, 5000) == QVariant(true))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }

    QJsonValue json(const QString &expression)
    {
        const auto text = PageAnswer(*engine, u"JSON.stringify("_s + expression + u")"_s, 20000);
        if (!text)
            return QJsonValue();
        return QJsonDocument::fromJson(u"["_s.append(text->toString()).append(u"]"_s).toUtf8()).array().at(0);
    }
};

// Counts the page's frames and its work in each: the frame callbacks and the
// showReplay calls made since the last frame.
const QString kFrameMeter =
    u"(function(){var native=window.requestAnimationFrame.bind(window);var work=0;"
    u"window.requestAnimationFrame=function(cb){return native(function(t){"
    u"var s=performance.now();try{cb(t);}finally{work+=performance.now()-s;}});};"
    u"var show=window.showReplay;window.showReplay=function(){var s=performance.now();"
    u"try{return show.apply(null,arguments);}finally{work+=performance.now()-s;}};"
    u"var M=window.__meter={work:[],gaps:[],on:true};var last=0;"
    u"function frame(now){if(last){M.gaps.push(now-last);M.work.push(work);}"
    u"last=now;work=0;if(M.on)native(frame);}native(frame);})()"_s;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int runs = std::max(1, args.value(0, u"5"_s).toInt());
    const int replaySeconds = std::max(1, args.value(1, u"10"_s).toInt());

    rt::test::HttpTestServer web;
    if (!web.start())
        return 1;
    web.respond = [](const rt::test::HttpRequest &request) {
        return rt::test::fileAnswer(QStringLiteral(RT_WEB_MAP_DIR), request.path().mid(1));
    };
    LoadedPage p;
    if (!p.load(web.url(u"/index.html"_s))) {
        std::fprintf(stderr, "bench_trail: the reference page did not load\n");
        return 1;
    }

    // ---- the trail ----
    const qint64 dayStart = QDateTime(QDate(2026, 12, 15), QTime(8, 0)).toMSecsSinceEpoch();
    const std::vector<rt::TrackPoint> ride = Ride(7, dayStart, kPoints);
    std::vector<double> buildMs, parseMs, setMs, drawnMs, wallMs;
    qsizetype chars = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        std::vector<rt::TrackStop> stops;
        rt::SummariseRider(rt::RiderTrack{u"010"_s, {}, ride}, rt::SummaryRules{}, &stops);
        const QString statement = rt::PageScript::setTrail(u"01000000001"_s,
                                                           rt::RiderTrail::TrailText(ride, stops));
        buildMs.push_back(double(t.nsecsElapsed()) / 1e6);
        chars = statement.size();
        t.restart();
        p.page->RunPageScript(statement);
        QJsonObject trail;
        while (t.elapsed() < 20000) {
            trail = p.json(u"window.__trail()"_s).toObject();
            if (trail.value(u"drawnMs"_s).isDouble())
                break;
        }
        wallMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (trail.value(u"points"_s).toArray().size() != kPoints) {
            std::fprintf(stderr, "bench_trail: the page drew %d points\n",
                         int(trail.value(u"points"_s).toArray().size()));
            return 1;
        }
        setMs.push_back(trail.value(u"setMs"_s).toDouble());
        parseMs.push_back(trail.value(u"parseMs"_s).toDouble());
        drawnMs.push_back(trail.value(u"drawnMs"_s).toDouble());
        p.page->RunPageScript(rt::PageScript::clearTrail());
    }
    std::printf("RESULT trail points=%d chars=%lld build_ms=%.2f page_parse_ms=%.2f page_set_ms=%.2f "
                "page_drawn_ms=%.2f "
                "page_drawn_max_ms=%.2f wall_ms=%.2f\n",
                kPoints, static_cast<long long>(chars), Quantile(buildMs, 0.5), Quantile(parseMs, 0.5),
                Quantile(setMs, 0.5), Quantile(drawnMs, 0.5), Quantile(drawnMs, 1.0), Quantile(wallMs, 0.5));
    std::printf("trail page_drawn_ms per run:");
    for (double ms : drawnMs)
        std::printf(" %.1f", ms);
    std::printf(" / parse:");
    for (double ms : parseMs)
        std::printf(" %.1f", ms);
    std::printf(" / set:");
    for (double ms : setMs)
        std::printf(" %.1f", ms);
    std::printf("\n");
    std::fflush(stdout);

    // ---- the replay ----
    rt::DayRecord day;
    day.day = QDate(2026, 12, 15);
    for (int i = 0; i < kReplayRiders; ++i)
        day.riders.push_back(rt::RiderTrack{u"010%1"_s.arg(i, 8, 10, QLatin1Char('0')), u"직원%1"_s.arg(i),
                                            Ride(quint32(i * 7919 + 1), dayStart + i * 10, kPoints)});
    QTemporaryDir folder;
    rt::History history(folder.path(), rt::HistorySettings{false, 31});
    rt::Replay replay({*p.page, history, rt::systemClock()});
    replay.Start(std::move(day));
    p.engine->runJavaScript(kFrameMeter);
    // Half an hour in, so that every rider is on the map from the start.
    replay.Seek(dayStart + 30 * 60'000);
    replay.SetSpeed(600);
    replay.Play();
    std::vector<double> tickMs;
    QElapsedTimer wall;
    wall.start();
    QObject::connect(&replay, &rt::Replay::moved, &replay, [&, last = qint64(-1)](qint64) mutable {
        const qint64 now = wall.nsecsElapsed();
        if (last >= 0)
            tickMs.push_back(double(now - last) / 1e6);
        last = now;
    });
    const qint64 from = replay.at();
    while (wall.elapsed() < replaySeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 played = replay.at() - from;
    replay.Pause();
    const QJsonObject meter =
        p.json(u"(function(){var m=window.__meter;m.on=false;return m;})()"_s).toObject();
    std::vector<double> work, gaps;
    for (const QJsonValue v : meter.value(u"work"_s).toArray())
        work.push_back(v.toDouble());
    for (const QJsonValue v : meter.value(u"gaps"_s).toArray())
        gaps.push_back(v.toDouble());
    const QJsonObject shown = p.json(u"window.__replay()"_s).toObject();
    std::printf("RESULT replay riders=%d shown=%d speed=600 played_s=%.0f wall_s=%d frames=%d "
                "work_p50_ms=%.2f work_p99_ms=%.2f work_max_ms=%.2f gap_p50_ms=%.2f gap_p99_ms=%.2f\n",
                kReplayRiders, int(shown.value(u"riders"_s).toArray().size()), double(played) / 1000.0,
                replaySeconds, int(work.size()), Quantile(work, 0.5), Quantile(work, 0.99),
                Quantile(work, 1.0), Quantile(gaps, 0.5), Quantile(gaps, 0.99));
    // The monitor's side of a frame, on the user-interface thread: every
    // rider's position at the moment and the statement, a minute further
    // each time (600x at a frame every 100 ms).
    {
        rt::RecordingPage quiet;
        rt::Replay alone({quiet, history, rt::systemClock()});
        alone.Start(replay.record());
        QElapsedTimer t;
        t.start();
        const int frames = 600;
        for (int i = 0; i < frames; ++i)
            alone.Seek(dayStart + qint64(i) * 60'000);
        std::printf("RESULT replay_monitor riders=%d frame_us=%.0f\n", kReplayRiders,
                    double(t.nsecsElapsed()) / 1e3 / frames);
    }
    replay.End();
    return 0;
}
