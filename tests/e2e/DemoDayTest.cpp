// The demo's past day, read back by the monitor's own readers: a full day of
// every rider with stops and distance, the silence of one rider, the feed's
// silence and the lost link as the chart's spells, and a day already there
// left alone.
#include "DemoDay.h"
#include "history/DayExport.h"
#include "history/DayReader.h"
#include "history/DaySummary.h"
#include "history/HistoryFile.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace rt;

TEST(DemoDay, AFullDayInTheMonitorsOwnFormat)
{
    test::ProgramFolder folder;
    demo::DemoDayConfig config;
    config.day = QDate(2026, 12, 15);
    config.riders = 12;
    QString error;
    const auto written = demo::WriteDemoDay(folder.path(), config, &error);
    ASSERT_TRUE(written) << error.toStdString();
    EXPECT_EQ(written->riders, 12);

    const SummaryRules rules;
    const qint64 dayStart = dayStartMs(config.day);
    const auto summary = ReadDaySummary(folder.path(), config.day, rules, dayStartMs(config.day.addDays(1)),
                                        &error);
    ASSERT_TRUE(summary) << error.toStdString();
    ASSERT_EQ(summary->rows.size(), 12u);
    for (const RiderSummary &row : summary->rows) {
        EXPECT_LT(row.firstMs, dayStart + 11 * 3600'000) << row.name.toStdString();
        EXPECT_GT(row.lastMs, dayStart + 19 * 3600'000) << row.name.toStdString();
        EXPECT_GT(row.onlineMs, 6 * 3600'000) << row.name.toStdString();
        EXPECT_GT(row.distanceKm, 20) << row.name.toStdString();
        EXPECT_GE(row.stops, 5) << row.name.toStdString();
    }
    // Rider 0 falls silent at 15:30 for 25 minutes, still connected.
    const RiderSummary &quiet = summary->rows.front();
    EXPECT_EQ(quiet.phone, QStringLiteral("01020000001"));
    EXPECT_GE(quiet.longestSilenceMs, 25 * 60'000);
    EXPECT_NEAR(double(quiet.silenceStartMs - dayStart), 15.5 * 3600'000, 10'000);

    // The chart's bands: the feed silent at 11:40, the link lost 14:10 to 14:21.
    ASSERT_EQ(summary->chart.spells.size(), 2u);
    const auto spell = [&](bool lost) {
        for (const DayChart::Spell &s : summary->chart.spells) {
            if (s.lost == lost)
                return std::pair((s.startMs - dayStart) / 60'000, (s.endMs - dayStart) / 60'000);
        }
        return std::pair(qint64(-1), qint64(-1));
    };
    EXPECT_EQ(spell(false), std::pair(qint64(11 * 60 + 40), qint64(11 * 60 + 42)));
    EXPECT_EQ(spell(true), std::pair(qint64(14 * 60 + 10), qint64(14 * 60 + 21)));
    // Nobody is heard while the link is lost.
    EXPECT_EQ(summary->chart.online[14 * 60 + 15], 0);
    EXPECT_GT(summary->chart.online[13 * 60], 6);

    // A day already there is left as it is.
    const QByteArray before = folder.read(QStringLiteral("history/2026-12-15.sqlite"));
    EXPECT_FALSE(demo::WriteDemoDay(folder.path(), config, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("there already"))) << error.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("history/2026-12-15.sqlite")), before);
}
