#include "support/TestSupport.h"
#include "util/Clock.h"
#include "util/DiagnosticLog.h"

#include <gtest/gtest.h>

using namespace rt;

TEST(DiagnosticLog, AppendsTwoLinesPerEntry)
{
    test::ProgramFolder folder;
    FixedClock clock(QDateTime(QDate(2024, 2, 3), QTime(13, 5, 9)));
    DiagnosticLog log(folder.path(), clock);
    log.WriteLog(QStringLiteral("Process_ZM0001-1: SELECT '직원'"));
    clock.set(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    log.WriteLog(QString());
    log.WriteLog(QStringLiteral("a\nb"));
    EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.LOG")),
              QByteArray("2024-02-03 13:05:09\r\nProcess_ZM0001-1: SELECT '직원'\r\n"
                         "2024-12-31 23:59:58\r\n\r\n"
                         "2024-12-31 23:59:58\r\na\nb\r\n"));
}

TEST(DiagnosticLog, UnwritableFolderDoesNotRaise)
{
    DiagnosticLog log(QStringLiteral("/proc/no-such-dir"), systemClock());
    testing::internal::CaptureStderr();
    log.WriteLog(QStringLiteral("lost entry"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lost entry"), std::string::npos);
}
