/*
 * Measures the delay from writing each report on the socket to the page's call of setMarkerMan for
 * it. All report lines are built up front: one first report per rider, then the timed reports,
 * which take the riders in turn and carry their report number in X. A paced sender stands in for
 * the tracking server, and the monitor's link points at its port. The page's setMarkerMan is
 * wrapped to note each call's X and page time. Once the first round has reached the page, the
 * notes are cleared and the paced reports go out. Each noted call is then matched by its X to the
 * sender's write time, corrected by the page clock offset measured before and after the sending.
 */
#include "Modes.h"
#include "MonitorUnderLoad.h"
#include "PacedSender.h"
#include "Probes.h"
#include "WireCodec.h"
#include "WireLines.h"

#include "util/Session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace rt::e2e {

namespace {

// The X of timed report k is kFirstX + k, which names it on the page; every
// rider's first report, before the timed ones, is at kFirstX - 1.
constexpr qint64 kFirstX = 300000;

} // namespace

int runDelay(const DelayOptions &o)
{
    // With the defaults this is 1000/s × 10 s = 10,000 timed reports.
    const qint64 reports = o.rate * o.seconds;
    const std::optional<demo::Account> account = demoAccount();
    if (!account)
        return 1;
    const demo::WireCodec codec(QStringLiteral("CP949"));
    std::vector<QByteArray> prefix;
    for (int r = 0; r < o.riders; ++r)
        prefix.push_back(demo::ReportPrefix(codec, r));
    QByteArray first;
    for (int r = 0; r < o.riders; ++r)
        demo::AppendReportLine(first, prefix[size_t(r)], kFirstX - 1, 550000 + r);
    std::vector<QByteArray> timed(static_cast<size_t>(reports));
    for (qint64 k = 0; k < reports; ++k) {
        // Riders are taken in turn: with 1000 riders, report 1000 goes to rider 0 again.
        const int r = int(k % o.riders);
        demo::AppendReportLine(timed[size_t(k)], prefix[size_t(r)], kFirstX + k, 550000 + r);
    }

    // The reports come from the paced sender; the demo server still serves
    // the map page.
    demo::PacedSender sender(codec.encode(demo::GreetingAnswer(account->id, account->trackResult) + u'\n'));
    // A port of 0 is taken to mean that the sender could not listen.
    if (sender.port() == 0) {
        std::fprintf(stderr, "the demo server did not start (%s)\n", RT_DEMO_SERVER);
        return 1;
    }
    MonitorUnderLoad monitor;
    // The given port overrides the demo server's track port, so the monitor's link reaches the
    // paced sender, not the demo server.
    if (!monitor.start(*account, {QStringLiteral("--riders"), QString::number(o.riders)}, sender.port()))
        return 1;
    QWebEnginePage *page = monitor.page();

    // Every call of setMarkerMan is noted with its X and the page's time.
    pageValue(page, QStringLiteral("(function () { var real = window.setMarkerMan; window.__calls = [];"
                                   " window.setMarkerMan = function (x, y, phone, name) {"
                                   " window.__calls.push([Number(x), performance.now()]);"
                                   " return real(x, y, phone, name); }; return true; })()"));
    sender.start();
    monitor.startLink();
    // Both sides must agree: the sender has been greeted, and the session has accepted the link,
    // within 10 s.
    if (!waitFor([&] { return sender.greeted() && monitor.session().LinkAccepted; }, 10000)) {
        std::fprintf(stderr, "the link did not connect\n");
        return 1;
    }
    // Every rider reports once at once, so that the timed reports find
    // their markers on the page.
    sender.send(first);
    // This counts calls, not distinct riders, so it waits up to 60 s for at least as many calls as
    // there are riders.
    if (!waitFor(
            [&] { return pageValue(page, QStringLiteral("window.__calls.length")).toLongLong() >= o.riders; },
            60000)) {
        std::fprintf(stderr, "the riders' first reports did not reach the page\n");
        return 1;
    }
    // Clearing the notes leaves only the calls for the timed reports, so the wait below can count
    // them from zero.
    pageValue(page, QStringLiteral("window.__calls = []; true"));
    double rttBefore = 0;
    // The offset is measured once before and once after the sending, and the two are averaged
    // below to allow for clock drift over the run.
    const double offsetBefore = pageClockOffsetMs(page, &rttBefore);
    sender.sendPaced(std::move(timed), o.rate);
    // The timeout is the planned sending time plus 60 s: 10,000 reports at 1000/s gives 10,000 +
    // 60,000 = 70,000 ms.
    if (!waitFor([&] { return sender.idle(); }, int(reports * 1000 / o.rate) + 60000)) {
        std::fprintf(stderr, "the writer did not finish\n");
        return 1;
    }
    // The result is not checked; calls that never come show up as complete=0.
    waitFor([&] { return pageValue(page, QStringLiteral("window.__calls.length")).toLongLong() >= reports; },
            30000);
    double rttAfter = 0;
    const double offsetAfter = pageClockOffsetMs(page, &rttAfter);
    const double offset = (offsetBefore + offsetAfter) / 2;

    const QJsonArray noted =
        QJsonDocument::fromJson(
            pageValue(page, QStringLiteral("JSON.stringify(window.__calls)")).toString().toUtf8())
            .array();
    const std::vector<qint64> written = sender.writtenNs();
    std::vector<double> delays;
    delays.reserve(size_t(reports));
    std::vector<std::pair<double, qint64>> longest; // delay, report
    for (const QJsonValue &v : noted) {
        const QJsonArray call = v.toArray();
        // k is the timed report's number: a call with X = kFirstX + 7 is matched to report 7.
        // Out-of-range numbers and negative write times are skipped.
        const qint64 k = qint64(call.at(0).toDouble()) - kFirstX;
        if (k < 0 || k >= qint64(written.size()) || written[size_t(k)] < 0)
            continue;
        // The delay in ms is the page time, less the offset, less the write time in ms. Example:
        // 5012.4 - 4000 - 1,010,000,000/1e6 = 2.4 ms.
        delays.push_back(call.at(1).toDouble() - offset - double(written[size_t(k)]) / 1e6);
        longest.emplace_back(delays.back(), k);
    }
    // Sorted ascending, so `at` can index a percentile and front and back give min and max.
    std::sort(delays.begin(), delays.end());
    // Where the longest delays fall in the run tells a periodic stall (a
    // timer of the monitor or the page) from scattered ones.
    std::sort(longest.begin(), longest.end(), std::greater<>());
    QStringList worst;
    for (size_t i = 0; i < std::min<size_t>(longest.size(), 12); ++i)
        worst << QStringLiteral("%1 ms at %2 ms")
                     .arg(longest[i].first, 0, 'f', 1)
                     .arg(double(written[size_t(longest[i].second)] - written[0]) / 1e6, 0, 'f', 0);
    std::printf("longest delays: %s\n", qPrintable(worst.join(QStringLiteral(", "))));
    // The index is size × percent / 100: with 10,000 delays, p99 reads index 9900; with a single
    // delay, every percentile reads index 0.
    const auto at = [&](int percent) {
        return delays.empty() ? 0.0 : delays[delays.size() * size_t(percent) / 100];
    };
    // The run counts as complete only when the number of matched calls equals the number of timed
    // reports.
    const bool complete = qint64(delays.size()) == reports;
    std::printf("%lld reports over %d riders at %lld/s; %zu page calls matched; clock offset %.3f ms before, "
                "%.3f ms after (round trips %.3f, %.3f ms)\n",
                static_cast<long long>(reports), o.riders, static_cast<long long>(o.rate), delays.size(),
                offsetBefore, offsetAfter, rttBefore, rttAfter);
    std::printf(
        "RESULT delay p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f min_ms=%.2f reports=%lld complete=%d\n",
        at(50), at(90), at(99), delays.empty() ? 0.0 : delays.back(), delays.empty() ? 0.0 : delays.front(),
        static_cast<long long>(reports), complete ? 1 : 0);
    std::fflush(stdout);
    // Returns 3 when any timed report went unmatched, in keeping with the other modes.
    return complete ? 0 : 3;
}

} // namespace rt::e2e
