// The export without a display: its options, and its files and exit codes
// on a day written by the writer.
#include "history/DayExport.h"
#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace rt {
namespace {

using test::ProgramFolder;

// Tests the export that runs without a display. ParseExport turns the given option values into
// either an ExportRequest or an error string. RunExport writes a summary or track CSV for a day
// that HistoryWriter left in a ProgramFolder, and returns ExportDone or ExportNothing with a
// message. Each Options row names a case, gives each option as absent or present, and holds the
// text its error must contain, or an empty string when a request is expected. The later tests
// check that a cut or refused write leaves earlier files unchanged, and that an --out symbolic
// link is written through only onto a regular file of the user's own.
struct Options {
    const char *name;
    std::optional<QString> exportDay, exportTrack, day, out;
    const char *error; // empty: a request
};

// An absent option becomes nullptr and a present one a pointer to the held value, so EmptyOut's
// QString() reaches ParseExport as given but empty, unlike an option left out.
const QString *given(const std::optional<QString> &v) { return v ? &*v : nullptr; }

TEST(Export, OptionsMadeIntoARequestOrRefused)
{
    // Every accepted row resolves to this date, so a single check on day covers all three; the
    // Track row takes it from --day.
    const QString date = QStringLiteral("2026-12-15");
    const Options cases[] = {
        {"Day", date, {}, {}, {}, ""},
        {"DayToFile", date, {}, {}, QStringLiteral("d.csv"), ""},
        {"Track", {}, QStringLiteral("010-1"), date, {}, ""},
        {"BadDate", QStringLiteral("2026-13-01"), {}, {}, {}, "not a date"},
        {"ShortDate", QStringLiteral("2026-1-1"), {}, {}, {}, "not a date"},
        {"TrackWithoutDay", {}, QStringLiteral("010-1"), {}, {}, "needs --day"},
        {"TrackBadDay", {}, QStringLiteral("010-1"), QStringLiteral("yesterday"), {}, "not a date"},
        {"EmptyPhone", {}, QStringLiteral("  "), date, {}, "needs a phone"},
        {"Both", date, QStringLiteral("010-1"), date, {}, "one at a time"},
        {"DayWithDay", date, {}, date, {}, "--day goes with --export-track"},
        {"OutAlone", {}, {}, {}, QStringLiteral("d.csv"), "go with --export-day"},
        {"EmptyOut", date, {}, {}, QString(), "needs a file name"},
    };
    for (const Options &c : cases) {
        const auto parsed = ParseExport(given(c.exportDay), given(c.exportTrack), given(c.day), given(c.out));
        // A non-empty error means a refusal is expected, and only a substring is checked, so the
        // message may say more.
        if (*c.error) {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << c.name;
            EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromUtf8(c.error)))
                << c.name << ": " << std::get<QString>(parsed).toStdString();
        } else {
            ASSERT_TRUE(std::holds_alternative<ExportRequest>(parsed)) << c.name;
            EXPECT_EQ(std::get<ExportRequest>(parsed).day, QDate(2026, 12, 15)) << c.name;
        }
    }
}

TEST(Export, FilesAndExitCodes)
{
    ProgramFolder folder;
    const QDate day(2026, 12, 15);
    const qint64 start = day.startOfDay().toMSecsSinceEpoch();
    {
        HistoryWriter::Options o;
        o.folder = HistoryFile::folder(folder.path());
        o.keepDays = 100000;
        HistoryWriter w(std::move(o));
        // Because the name starts with =, it appears with the apostrophe in both the summary line
        // and the track line below.
        w.pushRider(RiderName{0, QStringLiteral("010-1"), QStringLiteral("=김철수")});
        w.push(HistoryEntry{start + 9 * 3600'000, HistoryEntry::Position, 0, 1000, 1000, 1});
        // A 300 by 400 step is 500 long, which the summary shows as 0.50 km. The 30 s between the
        // two reports is also its online time and its longest silence.
        w.push(HistoryEntry{start + 9 * 3600'000 + 30'000, HistoryEntry::Position, 0, 1300, 1400, 1});
    }
    const SummaryRules rules;
    QString message;
    const QString out = folder.file(QStringLiteral("day.csv"));
    // The request names the kind, the day, the phone (empty for a summary) and the output path;
    // RunExport fills message as well as returning the status.
    ASSERT_EQ(RunExport({ExportRequest::Summary, day, {}, out}, folder.path(), rules, stdout, &message),
              ExportDone)
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("1 rows written"))) << message.toStdString();
    QFile summary(out);
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    // The pieces are the header, one record, and the empty piece after the final CR LF.
    const QList<QByteArray> lines = summary.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QByteArray("'=김철수,010-1,09:00:00,09:00:30,0:00:30,0.50,0,0:00:30,09:00:00\r"));

    const QString track = folder.file(QStringLiteral("track.csv"));
    ASSERT_EQ(RunExport({ExportRequest::Track, day, QStringLiteral("010-1"), track}, folder.path(), rules,
                        stdout, &message),
              ExportDone);
    QFile trackFile(track);
    ASSERT_TRUE(trackFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> trackLines = trackFile.readAll().split('\n');
    // The pieces are the header, two points and the trailing empty piece; the columns are time to
    // the millisecond, phone, neutralised name, x, y and state.
    ASSERT_EQ(trackLines.size(), 4);
    EXPECT_EQ(trackLines[2], QByteArray("2026-12-15 09:00:30.000,010-1,'=김철수,1300,1400,1\r"));

    // No day, no rider: 1 with a message that says which.
    EXPECT_EQ(
        RunExport({ExportRequest::Summary, day.addDays(-1), {}, out}, folder.path(), rules, stdout, &message),
        ExportNothing);
    // The message names the missing date, so the day before is reported as 2026-12-14.
    EXPECT_TRUE(message.contains(QStringLiteral("no history of 2026-12-14"))) << message.toStdString();
    EXPECT_EQ(RunExport({ExportRequest::Track, day, QStringLiteral("010-9"), track}, folder.path(), rules,
                        stdout, &message),
              ExportNothing);
    // A day that exists but holds no report of this phone also gives ExportNothing.
    EXPECT_TRUE(message.contains(QStringLiteral("no position of 010-9"))) << message.toStdString();
    // A file that cannot be written.
    EXPECT_EQ(RunExport({ExportRequest::Summary, day, {}, folder.file(QStringLiteral("no/such/dir/x.csv"))},
                        folder.path(), rules, stdout, &message),
              ExportNothing);
    EXPECT_TRUE(message.contains(QStringLiteral("cannot write"))) << message.toStdString();
}

// An export the disk cuts short is no export: the exit status is 1, the
// message says why, and a file exported before stays as it was.
TEST(Export, ACutFileIsNotWritten)
{
    ProgramFolder folder;
    const QDate day(2026, 12, 15);
    HistoryWriter::Options o;
    o.folder = HistoryFile::folder(folder.path());
    o.keepDays = 100000;
    // The writer keeps the day open, so that its shared-memory file is there
    // already: a reader would make it, 32 KiB, past the limit below.
    HistoryWriter w(std::move(o));
    w.pushRider(RiderName{0, QStringLiteral("010-1"), QStringLiteral("김철수")});
    const qint64 nine = day.startOfDay().toMSecsSinceEpoch() + 9 * 3600'000;
    for (int i = 0; i < 200; ++i) // about 11 KB of CSV, short of the write buffer
        w.push(HistoryEntry{nine + i * 1000, HistoryEntry::Position, 0, 1000 + i, 1000 + i, 1});
    // w stays alive through the export, so the day is read while the writer still holds it open,
    // after this flush.
    w.flush();
    folder.write(QStringLiteral("track.csv"), "exported before\r\n");
    QString message;
    ExportStatus status = ExportDone;
    {
        // The limit holds only inside this block, and 4096 bytes is well short of the roughly 11
        // KB track, so the write is cut.
        test::FileSizeLimit limit(4096);
        status = RunExport(
            {ExportRequest::Track, day, QStringLiteral("010-1"), folder.file(QStringLiteral("track.csv"))},
            folder.path(), SummaryRules{}, stdout, &message);
    }
    EXPECT_EQ(status, ExportNothing) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("cannot write"))) << message.toStdString();
    // The file still holds the earlier content byte for byte, so nothing partial replaced it.
    EXPECT_EQ(folder.read(QStringLiteral("track.csv")), QByteArray("exported before\r\n"));
}

// A day with one rider, as the writer leaves it.
void WriteDay(const ProgramFolder &folder, QDate day)
{
    HistoryWriter::Options o;
    o.folder = HistoryFile::folder(folder.path());
    o.keepDays = 100000;
    HistoryWriter w(std::move(o));
    w.pushRider(RiderName{0, QStringLiteral("010-1"), QStringLiteral("김철수")});
    // One report at 09:00 of the day; the writer closes when it leaves scope, before any export
    // runs.
    w.push(HistoryEntry{day.startOfDay().toMSecsSinceEpoch() + 9 * 3600'000, HistoryEntry::Position, 0, 1, 1,
                        1});
}

ExportStatus ExportTo(const ProgramFolder &folder, QDate day, const QString &out, QString *message)
{
    return RunExport({ExportRequest::Summary, day, {}, out}, folder.path(), SummaryRules{}, stdout, message);
}

// An --out that is a symbolic link, as one planted in a shared folder: it
// is written through only into a folder of the user's own, onto a regular
// file there. A link that leads nowhere creates nothing where it points.
TEST(Export, AnOutThatIsALinkGoesOnlyIntoTheUsersOwnFolder)
{
    ProgramFolder folder;
    const QDate day(2026, 12, 15);
    WriteDay(folder, day);
    QDir(folder.path()).mkdir(QStringLiteral("shared"));
    const QString target = folder.file(QStringLiteral("mine.csv"));
    const struct {
        const char *name;
        QString pointsAt;
        bool written;
    } cases[] = {
        {"ToAFileOfMyOwn", target, true},
        {"Dangling", folder.file(QStringLiteral("nothing-yet.csv")), false},
        {"ToAFolder", folder.file(QStringLiteral("shared")), false},
    };
    for (const auto &c : cases) {
        // mine.csv is reset on each round so that a write through a link shows up as changed
        // content.
        folder.write(QStringLiteral("mine.csv"), "mine\r\n");
        const QString link = folder.file(QStringLiteral("shared/day.csv"));
        // QFile::link does not replace an existing file, so the previous round's link is removed
        // first.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(c.pointsAt, link));
        QString message;
        const ExportStatus status = ExportTo(folder, day, link, &message);
        EXPECT_EQ(status, c.written ? ExportDone : ExportNothing) << c.name << ": " << message.toStdString();
        // Whether the export succeeds or is refused, the link stays a link rather than being
        // replaced by a regular file.
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.name;
        if (c.written) {
            EXPECT_TRUE(folder.read(QStringLiteral("mine.csv")).startsWith("\xEF\xBB\xBF")) << c.name;
            continue;
        }
        EXPECT_TRUE(message.contains(QStringLiteral("is a symbolic link")))
            << c.name << ": " << message.toStdString();
        // The dangling case must not create its target.
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("nothing-yet.csv")))) << c.name;
        EXPECT_EQ(folder.read(QStringLiteral("mine.csv")), QByteArray("mine\r\n")) << c.name;
    }
}

// The same link into another user's folder, and another user's link into
// a folder of mine, are refused and change nothing.
TEST(Export, AnOutThatIsAnotherUsersLinkOrLeadsToTheirFolderIsRefused)
{
    ProgramFolder folder;
    const QDate day(2026, 12, 15);
    WriteDay(folder, day);
    QDir(folder.path()).mkdir(QStringLiteral("theirs"));
    folder.write(QStringLiteral("theirs/their.csv"), "theirs\r\n");
    folder.write(QStringLiteral("mine.csv"), "mine\r\n");
    // A user ID other than the one running the test.
    constexpr uid_t kSomeoneElse = 65534;
    // Changing a folder's owner needs privileges; without them the test is skipped rather than
    // failed.
    if (::chown(QFile::encodeName(folder.file(QStringLiteral("theirs"))).constData(), kSomeoneElse,
                kSomeoneElse) != 0)
        GTEST_SKIP() << "making a folder of another user needs the rights to change its owner";
    const QString intoTheirs = folder.file(QStringLiteral("into-theirs.csv"));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("theirs/their.csv")), intoTheirs));
    const QString theirLink = folder.file(QStringLiteral("their-link.csv"));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("mine.csv")), theirLink));
    // lchown changes the owner of the link itself, leaving mine.csv owned by the test's user.
    ASSERT_EQ(::lchown(QFile::encodeName(theirLink).constData(), kSomeoneElse, kSomeoneElse), 0);
    for (const QString &out : {intoTheirs, theirLink}) {
        QString message;
        EXPECT_EQ(ExportTo(folder, day, out, &message), ExportNothing) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("is a symbolic link"))) << message.toStdString();
    }
    EXPECT_EQ(folder.read(QStringLiteral("theirs/their.csv")), QByteArray("theirs\r\n"));
    EXPECT_EQ(folder.read(QStringLiteral("mine.csv")), QByteArray("mine\r\n"));
}

} // namespace
} // namespace rt
