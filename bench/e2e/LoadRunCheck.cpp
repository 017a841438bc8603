/*
 * Works out what a load run should leave behind, and reads where the monitor put it. replay steps
 * the same rider simulation and seed as the server, keeping each phone's last position and, if
 * asked, the byte offset at which each report ends in the server's stream. storedPositions reads
 * the database table, and pageMismatches reads the page's markers through a test module it
 * injects. The modes compare both against replay's result.
 */
#include "LoadRunCheck.h"

#include "DemoServerProcess.h"
#include "RiderSimulation.h"
#include "WireCodec.h"
#include "WireLines.h"

#include "store/Query.h"
#include "store/Tdmf.h"

#include "support/PageAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QWebEnginePage>

namespace rt::e2e {

Expected replay(const demo::Account &account, int riders, qint64 reports, bool offsets)
{
    // These values match what DemoServerProcess passes to the server (kSeed, no returners) and the
    // account's office, so the report sequence is the same.
    demo::RiderSimulation::Config config;
    config.riders = riders;
    config.seed = kSeed;
    config.returners = 0;
    config.officeX = account.officeX;
    config.officeY = account.officeY;
    demo::RiderSimulation sim(config);
    demo::WireCodec codec(QStringLiteral("CP949"));
    std::vector<QByteArray> prefix;
    qint64 at = 0;
    Expected e;
    // Offsets are only worked out when asked for, since they cost a vector entry per report.
    if (offsets) {
        for (int i = 0; i < riders; ++i)
            prefix.push_back(demo::ReportPrefix(codec, i));
        // What comes before the reports: the answer to CONN and the office.
        at = codec.encode(demo::GreetingAnswer(account.id, account.trackResult) + u'\n').size() +
             codec.encode(demo::OfficeLine(account.officeX, account.officeY) + u'\n').size();
        e.endOfReport.reserve(size_t(reports));
    }
    QByteArray line;
    for (qint64 i = 0; i < reports; ++i) {
        const demo::RiderReport r = sim.nextFloodReport();
        // A later report for the same phone overwrites the earlier one, so the map ends with each
        // rider's last position.
        e.last[r.phone] = {r.x, r.y};
        if (offsets) {
            // The buffer is reused; only this report's length is added to the offset.
            line.truncate(0);
            demo::AppendReportLine(line, prefix[size_t(r.rider)], r.x, r.y);
            at += line.size();
            e.endOfReport.push_back(at);
        }
    }
    return e;
}

std::map<QString, std::pair<qint64, qint64>> storedPositions(Tdmf &dm)
{
    std::map<QString, std::pair<qint64, qint64>> out;
    Query q(dm.db());
    q.Prepare(QString::fromUtf8("SELECT 직원전화, X, Y FROM OFFICEMAN"), {});
    q.Open();
    for (; !q.Eof(); q.Next())
        out[q.Field(0)] = {q.Field(1).toLongLong(), q.Field(2).toLongLong()};
    return out;
}

int pageMismatches(QWebEnginePage *page, const Expected &expected)
{
    // The page's read-only views come from a module the page itself never
    // loads (web/map/test/hooks.js).
    test::PageAnswer(
        *page,
        QStringLiteral("window.__markers || document.head.appendChild(Object.assign("
                       "document.createElement('script'), {type: 'module', src: 'test/hooks.js'}))"),
        30000);
    // Polls up to 100 times, 50 ms apart. It also stops when the page does not answer, leaving the
    // read below to return -2.
    for (int tries = 0; tries < 100; ++tries) {
        const std::optional<QVariant> ready = test::PageAnswer(
            *page, QStringLiteral("typeof window.__markers === 'function'"), 30000);
        if (!ready || ready->toBool())
            break;
        QThread::msleep(50);
    }
    const std::optional<QVariant> answer = test::PageAnswer(
        *page, QStringLiteral("JSON.stringify(window.__markers ? window.__markers() : null)"), 30000);
    if (!answer)
        return -2;
    const QJsonDocument doc = QJsonDocument::fromJson(answer->toString().toUtf8());
    // If the module never loaded, the page answers "null", which is not an array, so the result is
    // -1.
    if (!doc.isArray())
        return -1;
    std::map<QString, QJsonObject> shown;
    for (const QJsonValue &m : doc.array())
        shown[m.toObject().value(QStringLiteral("phone")).toString()] = m.toObject();
    int bad = 0;
    // Only expected phones are checked; extra markers on the page are not counted.
    for (const auto &[phone, xy] : expected.last) {
        const auto it = shown.find(phone);
        if (it == shown.end()) {
            ++bad;
            continue;
        }
        const QJsonObject &o = it->second;
        // A rider counts as off if either the given position or the drawn position differs, after
        // both are truncated to integers.
        if (qint64(o.value(QStringLiteral("x")).toDouble()) != xy.first ||
            qint64(o.value(QStringLiteral("y")).toDouble()) != xy.second ||
            qint64(o.value(QStringLiteral("shownX")).toDouble()) != xy.first ||
            qint64(o.value(QStringLiteral("shownY")).toDouble()) != xy.second)
            ++bad;
    }
    return bad;
}

} // namespace rt::e2e
