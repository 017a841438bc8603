/*
 * Tests the diagnostic log. Each WriteLog appends two CRLF-ended lines to the log file in the
 * given folder: a second-precision stamp read from the injected clock, then the message. The tests
 * cover a folder that cannot be written, where the entry goes to standard error without an
 * exception; a pipe or link at the log's name; moving the log to a .1 file once the next entry
 * would pass 10 MiB; and a failed move that keeps the entry. Each test builds a fresh
 * ProgramFolder, so no file carries over between tests.
 */
#include "util/DiagnosticLog.h"
#include "support/TestSupport.h"
#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace rt;

TEST(DiagnosticLog, AppendsTwoLinesPerEntry)
{
    test::ProgramFolder folder;
    FixedClock clock(QDateTime(QDate(2024, 2, 3), QTime(13, 5, 9)));
    // The clock is read when an entry is written, not when the log is built, so the set() below
    // changes the stamp of the later entries.
    DiagnosticLog log(folder.path(), clock);
    log.WriteLog(QStringLiteral("Process_ZM0001-1: SELECT '직원'"));
    clock.set(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    // An empty message still writes its stamp and an empty line, giving "\r\n\r\n" after the stamp
    // text.
    log.WriteLog(QString());
    // A "\n" inside the message is kept as it is; only the line ends the log adds are CRLF.
    log.WriteLog(QStringLiteral("a\nb"));
    EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.LOG")),
              QByteArray("2024-02-03 13:05:09\r\nProcess_ZM0001-1: SELECT '직원'\r\n"
                         "2024-12-31 23:59:58\r\n\r\n"
                         "2024-12-31 23:59:58\r\na\nb\r\n"));
}

TEST(DiagnosticLog, UnwritableFolderDoesNotRaise)
{
    // No directory can be created under /proc, so opening the file fails and the text is only
    // expected on standard error.
    DiagnosticLog log(QStringLiteral("/proc/no-such-dir"), systemClock());
    testing::internal::CaptureStderr();
    log.WriteLog(QStringLiteral("lost entry"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lost entry"), std::string::npos);
}

// A pipe named like the log never holds the monitor: the entry goes to the
// error output. A link to one is replaced by a regular file and never fed.
TEST(DiagnosticLog, APipeNamedLikeTheLogHoldsNothing)
{
    test::ProgramFolder folder;
    test::ProgramFolder outside;
    const QString log = folder.file(QStringLiteral("RIDERTRAK.LOG"));
    const QString pipe = outside.file(QStringLiteral("pipe"));
    // mkfifo must exit with 0: one pipe takes the log's own name, and one lies outside the folder
    // as a link target.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {log, pipe}), 0);
    testing::internal::CaptureStderr();
    // The log is a temporary that is destroyed at the end of the statement. The entry is expected
    // on standard error, not in the pipe.
    DiagnosticLog(folder.path(), systemClock()).WriteLog(QStringLiteral("entry one"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("entry one"), std::string::npos);

    ASSERT_TRUE(QFile::remove(log));
    // The pipe at the log's name is swapped for a symbolic link to the outside pipe.
    ASSERT_TRUE(QFile::link(pipe, log));
    DiagnosticLog(folder.path(), systemClock()).WriteLog(QStringLiteral("entry two"));
    EXPECT_TRUE(QFileInfo(log).isFile());
    EXPECT_FALSE(QFileInfo(log).isSymLink());
    EXPECT_TRUE(folder.read(QStringLiteral("RIDERTRAK.LOG")).contains("entry two"));
    // The link target must be left as it was: no regular file is created in its place.
    EXPECT_FALSE(QFileInfo(pipe).isFile()); // still the pipe
}

// 10 << 20 is 10,485,760 bytes, the largest size the log may reach.
constexpr qint64 kMaxLog = qint64(10) << 20;

TEST(DiagnosticLog, FullLogMovesAsideWholeEntriesOnly)
{
    FixedClock clock(QDateTime(QDate(2024, 2, 3), QTime(13, 5, 9)));
    // 21 bytes of stamp line plus 6 bytes of "next\r\n": 27 bytes in all.
    const QByteArray entry = "2024-02-03 13:05:09\r\nnext\r\n";
    // Earlier log lines, as many bytes as asked, ending with a whole entry.
    auto filled = [](qint64 bytes) {
        // The filler is made of 'x' bytes, and its last two bytes are replaced by CRLF, so it
        // needs at least two bytes.
        QByteArray log(bytes, 'x');
        log.replace(log.size() - 2, 2, "\r\n");
        return log;
    };
    // For "fits exactly" the file holds 10,485,733 bytes; adding 27 makes exactly 10,485,760, so
    // the file stays. One byte more and the old file moves to .1.
    const struct {
        const char *name;
        qint64 before; // bytes in RIDERTRAK.LOG
        bool older;    // an older RIDERTRAK.LOG.1 is there
        bool rotates;
    } cases[] = {
        {"fits exactly", kMaxLog - entry.size(), false, false},
        {"one byte over", kMaxLog - entry.size() + 1, false, true},
        {"already over, older .1 replaced", kMaxLog + 5, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ProgramFolder folder;
        const QByteArray before = filled(c.before);
        folder.write(QStringLiteral("RIDERTRAK.LOG"), before);
        if (c.older)
            folder.write(QStringLiteral("RIDERTRAK.LOG.1"), "older\r\n");
        DiagnosticLog(folder.path(), clock).WriteLog(QStringLiteral("next"));
        if (c.rotates) {
            // The whole earlier file becomes .1, and the new log holds only the new entry, so no
            // entry is split between the two files.
            EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.LOG.1")), before);
            EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.LOG")), entry);
        } else {
            EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.LOG")), before + entry);
            EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("RIDERTRAK.LOG.1"))));
        }
    }
}

TEST(DiagnosticLog, FailedRenameKeepsTheEntry)
{
    // A non-empty folder named RIDERTRAK.LOG.1 cannot be replaced.
    test::ProgramFolder folder;
    // A directory with a child in it cannot be replaced by a rename, so moving the log aside
    // fails.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("RIDERTRAK.LOG.1/inside")));
    // Exactly at the limit, so the next 27-byte entry would go past it and a move is attempted.
    const QByteArray before(kMaxLog, 'x');
    folder.write(QStringLiteral("RIDERTRAK.LOG"), before);
    FixedClock clock(QDateTime(QDate(2024, 2, 3), QTime(13, 5, 9)));
    testing::internal::CaptureStderr();
    DiagnosticLog(folder.path(), clock).WriteLog(QStringLiteral("kept"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RIDERTRAK.LOG.1"), std::string::npos);
    // After the failed move, the entry is appended to the oversized file rather than lost.
    EXPECT_EQ(folder.read(QStringLiteral("RIDERTRAK.LOG")), before + "2024-02-03 13:05:09\r\nkept\r\n");
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("RIDERTRAK.LOG.1/inside"))).isDir());
}
