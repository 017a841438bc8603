// The table script files under a save killed at any moment, a save that hits
// the file size limit, and staff rows full of the characters that break
// hand-made SQL. Saves that must die run in a child process of their own.
#include "FaultSupport.h"

#include "store/Database.h"
#include "store/TableScript.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rt;
using namespace rt::test;

namespace {

const QString kMan = QStringLiteral("SQLMTMan.sql");
const QString kSetup = QStringLiteral("SQLMTSetup.sql");

void exec(Database &db, const QString &sql, const QList<QString> &values = {})
{
    Query q(db);
    q.Prepare(sql, values);
    q.ExecSQL();
}

// Every row of a table, each value as its type and its bytes in hex (so a
// number that came back where text was saved shows, and so does anything
// after a NUL), sorted.
QStringList exactRows(Database &db, const QString &table)
{
    Query cols(db);
    cols.Prepare(QStringLiteral("SELECT * FROM [") + table + QStringLiteral("] LIMIT 0"), {});
    const int n = cols.FieldCount();
    QStringList exact;
    for (int i = 0; i < n; ++i) {
        const QString c = u'[' + cols.FieldName(i) + u']';
        exact << QStringLiteral("typeof(") + c + QStringLiteral(") || ':' || hex(") + c + u')';
    }
    cols.Close();
    QStringList rows;
    Query q(db);
    q.Prepare(QStringLiteral("SELECT ") + exact.join(u',') + QStringLiteral(" FROM [") + table + u']', {});
    q.Open();
    for (; !q.Eof(); q.Next()) {
        QStringList cells;
        for (int i = 0; i < n; ++i)
            cells << q.Field(i);
        rows << cells.join(u' ');
    }
    rows.sort();
    return rows;
}

// The staff rows and the settings row of one generation of saves. Names are
// long enough that a save takes a while, and hold what quoting must survive.
int rowsOf(int generation) { return 1000 + (generation % 5) * 37; }

void fillGeneration(Tdmf &dm, int generation)
{
    Database &db = dm.db();
    db.exec(QStringLiteral("BEGIN"));
    exec(db, QStringLiteral("DELETE FROM OFFICEMAN"));
    const QString tag = QStringLiteral("g") + QString::number(generation);
    for (int i = 0; i < rowsOf(generation); ++i)
        exec(db, u8("INSERT INTO OFFICEMAN VALUES (?, ?, ?, ?, ?, ?)"),
             {QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0')),
              tag + u8(" 직원 O'Neil; \"x\"\n\u2028 ") + QString::number(i),
              QStringLiteral("2024-03-15 14:05:09"), QString::number(300000 + generation * 10 + i),
              QString::number(500000 + i), QStringLiteral("1")});
    exec(db, u8("INSERT OR REPLACE INTO SETUP (구분, 값1) VALUES ('기본설정', ?)"), {tag});
    db.exec(QStringLiteral("COMMIT"));
}

QStringList generationRows(int generation, const QString &table)
{
    ProgramFolder scratch;
    ScriptedMessages quiet;
    Tdmf dm(scratch.path(), quiet);
    fillGeneration(dm, generation);
    return exactRows(dm.db(), table);
}

// The generation a script file holds, after checking that it loads and
// holds exactly that generation's table; -1 when it does not load, -2 when
// it loads as something else.
int loadedGeneration(const QString &path, const QString &table, std::map<int, QStringList> &known)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    Database db;
    QString error;
    if (!RunTableScript(db, table, QString::fromUtf8(file.readAll()), &error))
        return -1;
    const QStringList rows = exactRows(db, table);
    // The tag "g<n>" leads every name, and the settings row's value.
    Query tag(db);
    tag.Prepare(
        table == u"SETUP" ? u8("SELECT 값1 FROM SETUP") : u8("SELECT 직원이름 FROM OFFICEMAN LIMIT 1"), {});
    tag.Open();
    if (tag.Eof() || !tag.Field(0).startsWith(u'g'))
        return -2;
    const int generation = tag.Field(0).mid(1).section(u' ', 0, 0).toInt();
    tag.Close();
    if (!known.count(generation))
        known[generation] = generationRows(generation, table);
    return rows == known[generation] ? generation : -2;
}

} // namespace

TEST(StoreFaults, SaveKilledAtRandomMomentsLeavesTheOldOrTheNewTable)
{
    ProgramFolder folder;
    {
        ScriptedMessages quiet;
        Tdmf dm(folder.path(), quiet);
        fillGeneration(dm, 0);
    }
    std::map<int, QStringList> knownMan, knownSetup;
    ASSERT_EQ(loadedGeneration(folder.file(kMan), QStringLiteral("OFFICEMAN"), knownMan), 0);

    // A child loads what is there, fills the next generation, says so and
    // saves; the parent kills it somewhere inside the save.
    const auto startSave = [&](int generation, int *ready) -> pid_t {
        int pipeFd[2];
        if (::pipe(pipeFd) != 0)
            return -1;
        const pid_t pid = forkChild([&]() -> int {
            ::close(pipeFd[0]);
            ScriptedMessages messages;
            Tdmf dm(folder.path(), messages);
            if (!messages.shown.isEmpty())
                return 3;
            fillGeneration(dm, generation);
            const char go = 's';
            if (::write(pipeFd[1], &go, 1) != 1)
                return 4;
            dm.DataModuleDestroy();
            return messages.shown.isEmpty() ? 0 : 5;
        });
        ::close(pipeFd[1]);
        // A child that never says it is ready fails the test instead of
        // holding it until the test runner gives up.
        pollfd childSaid{pipeFd[0], POLLIN, 0};
        char go = 0;
        *ready = ::poll(&childSaid, 1, 120000) == 1 && ::read(pipeFd[0], &go, 1) == 1 ? 1 : 0;
        ::close(pipeFd[0]);
        if (!*ready && pid > 0) {
            ::kill(pid, SIGKILL);
            waitChild(pid);
        }
        return pid;
    };

    // How long a whole save takes here, to spread the kills over it.
    std::vector<qint64> saves;
    for (int generation = 1; generation <= 5; ++generation) {
        int ready = 0;
        const pid_t pid = startSave(generation, &ready);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(ready, 1);
        QElapsedTimer t;
        t.start();
        const int status = waitChild(pid);
        saves.push_back(t.nsecsElapsed());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::sort(saves.begin(), saves.end());
    const qint64 saveNs = saves[saves.size() / 2];
    ASSERT_EQ(loadedGeneration(folder.file(kMan), QStringLiteral("OFFICEMAN"), knownMan), 5);

    std::mt19937 random(20240315);
    std::uniform_int_distribution<qint64> delay(0, saveNs);
    int killed = 0, finished = 0, oldKept = 0, newSaved = 0, halfway = 0;
    // Under the sanitizers a fork of this grown process and the child's
    // loads cost some 30 times more; a quarter of the kills still lands
    // both outcomes many times over and keeps the run within its timeout.
    constexpr int kKills = kUnderAddressSanitizer ? 50 : 200;
    int before = 5;
    int setupBefore = 5;
    for (int k = 0, generation = 6; k < kKills; ++generation) {
        int ready = 0;
        const pid_t pid = startSave(generation, &ready);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(ready, 1);
        const qint64 ns = delay(random);
        timespec pause{time_t(ns / 1000000000), long(ns % 1000000000)};
        ::nanosleep(&pause, nullptr);
        ::kill(pid, SIGKILL);
        const int status = waitChild(pid);
        if (WIFSIGNALED(status)) {
            ++k;
            ++killed;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ++finished;
        }

        const int man = loadedGeneration(folder.file(kMan), QStringLiteral("OFFICEMAN"), knownMan);
        const int setup = loadedGeneration(folder.file(kSetup), QStringLiteral("SETUP"), knownSetup);
        ASSERT_TRUE(man == before || man == generation) << "after kill " << k << ": " << man;
        ASSERT_TRUE(setup == setupBefore || setup == generation) << "after kill " << k << ": " << setup;
        // The settings are saved first: staff rows of the new run never sit
        // beside the settings of the old one.
        ASSERT_FALSE(man == generation && setup != generation);
        if (man == generation)
            ++newSaved;
        else
            ++oldKept;
        if (setup == generation && man != generation)
            ++halfway;
        before = man;
        setupBefore = setup;
    }
    // Stray temporary files of killed saves, if any, are only noted.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    std::printf("%d kills over saves of %.1f ms (%d saves finished first): old staff table kept %d, new one "
                "saved %d, new settings beside old staff %d; files in the folder: %s\n",
                killed, saveNs / 1e6, finished, oldKept, newSaved, halfway, qPrintable(files.join(u' ')));
    // Spread over the save, the kills must have found both outcomes.
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newSaved, 0);
}

namespace {

// Message boxes of a child, written to a pipe for the parent to read.
class PipeMessages : public MessageSink {
public:
    explicit PipeMessages(int fd) : m_fd(fd) {}
    int show(const MessageRequest &request) override
    {
        const QByteArray line = (QString::number(int(request.icon)) + u' ' + request.text).toUtf8() + '\n';
        [[maybe_unused]] const auto n = ::write(m_fd, line.constData(), size_t(line.size()));
        return IDOK;
    }

private:
    int m_fd;
};

} // namespace

TEST(StoreFaults, SaveOverTheFileSizeLimitKeepsTheOldFileAndSaysSo)
{
    ProgramFolder folder;
    {
        ScriptedMessages quiet;
        Tdmf dm(folder.path(), quiet);
        exec(dm.db(),
             u8("INSERT INTO OFFICEMAN VALUES ('01011112222', '김철수', '', '316885', '550917', '1')"));
    }
    const QByteArray oldMan = folder.read(kMan);
    ASSERT_FALSE(oldMan.isEmpty());
    constexpr rlim_t kLimit = 64 * 1024;

    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t pid = forkChild([&]() -> int {
        ::close(pipeFd[0]);
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        // Past the limit a write fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        PipeMessages messages(pipeFd[1]);
        Tdmf dm(folder.path(), messages);
        fillGeneration(dm, 1); // a script of about 150 KiB
        dm.DataModuleDestroy();
        return 0;
    });
    ASSERT_GT(pid, 0);
    ::close(pipeFd[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, n);
    ::close(pipeFd[0]);
    const int status = waitChild(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(folder.read(kMan), oldMan);
    const QStringList shown = QString::fromUtf8(said).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(shown.size(), 1) << said.constData();
    EXPECT_TRUE(shown[0].startsWith(QString::number(int(MessageIcon::Error)) + u' ')) << said.constData();
    EXPECT_TRUE(shown[0].contains(folder.file(kMan))) << said.constData();
    // The settings went in under the limit; nothing half-written is left,
    // and the log tells of the staff file as the box did.
    EXPECT_TRUE(folder.read(kSetup).contains("g1"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("RIDERTRAK.INI"), QStringLiteral("RIDERTRAK.LOG"), kMan, kSetup}));
    EXPECT_TRUE(folder.read(QStringLiteral("RIDERTRAK.LOG")).contains(folder.file(kMan).toUtf8()));
    // And the monitor still starts with the old staff rows.
    ScriptedMessages messages;
    Tdmf again(folder.path(), messages);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(exactRows(again.db(), QStringLiteral("OFFICEMAN")).size(), 1);
}

TEST(StoreFaults, RandomStaffRowsAreSavedAndLoadedIdentical)
{
    const unsigned seed = 20240315;
    std::mt19937 random(seed);
    const QStringList pieces = {
        QStringLiteral("'"),
        QStringLiteral("\""),
        QStringLiteral(";"),
        QStringLiteral("\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r"),
        u8("\u2028"),
        u8("\u2029"),
        u8("\u0085"),
        QStringLiteral("''"),
        QStringLiteral("]"),
        QStringLiteral("["),
        QStringLiteral("--"),
        QStringLiteral("/*"),
        QStringLiteral("*/"),
        QStringLiteral("\\"),
        QStringLiteral("\t"),
        QStringLiteral(" "),
        QStringLiteral("0"),
        QStringLiteral("-1.5e3"),
        u8("직원"),
        u8("😀"),
        QStringLiteral("O'Neil"),
        QStringLiteral("'); DROP TABLE OFFICEMAN; --"),
        QStringLiteral("x"),
        QStringLiteral("NULL"),
        QStringLiteral("X'00'"),
        QStringLiteral("%s"),
        QStringLiteral("$1"),
        u8("\u00a0"),
        // A reply can put a NUL into a name that is then stored.
        QString(QChar(0)),
    };
    std::uniform_int_distribution<int> pieceOf(0, int(pieces.size()) - 1);
    std::uniform_int_distribution<int> lengthOf(0, 8);
    const auto text = [&] {
        QString t;
        for (int n = lengthOf(random); n > 0; --n)
            t += pieces[pieceOf(random)];
        return t;
    };

    ProgramFolder folder;
    QStringList savedMan, savedSetup;
    {
        ScriptedMessages quiet;
        Tdmf dm(folder.path(), quiet);
        Database &db = dm.db();
        db.exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < 10000; ++i)
            exec(db, u8("INSERT INTO OFFICEMAN VALUES (?, ?, ?, ?, ?, ?)"),
                 {text() + u'#' + QString::number(i), text(), text(), text(), text(), text()});
        for (int i = 0; i < 50; ++i) {
            QList<QString> values{text() + u'#' + QString::number(i)};
            for (int c = 1; c <= 11; ++c)
                values << text();
            exec(db, u8("INSERT INTO SETUP VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), values);
        }
        db.exec(QStringLiteral("COMMIT"));
        savedMan = exactRows(db, QStringLiteral("OFFICEMAN"));
        savedSetup = exactRows(db, QStringLiteral("SETUP"));
        dm.DataModuleDestroy();
        EXPECT_TRUE(quiet.shown.isEmpty());
    }
    const QByteArray firstScript = folder.read(kMan);

    ScriptedMessages messages;
    Tdmf again(folder.path(), messages);
    ASSERT_TRUE(messages.shown.isEmpty()) << messages.shown.value(0).text.toStdString();
    const QStringList loadedMan = exactRows(again.db(), QStringLiteral("OFFICEMAN"));
    ASSERT_EQ(loadedMan.size(), 10000);
    for (qsizetype i = 0; i < loadedMan.size(); ++i)
        ASSERT_EQ(loadedMan[i], savedMan[i]) << "row " << i << ", seed " << seed;
    EXPECT_EQ(exactRows(again.db(), QStringLiteral("SETUP")), savedSetup);
    // Saved again, the same file.
    again.DataModuleDestroy();
    EXPECT_EQ(folder.read(kMan), firstScript);
}

// One foreign statement at the end of a script file: that file is kept aside
// before anything can replace it, the other file still loads, and the empty
// table left by the failed load does not replace the file at quit until
// something is stored in it.
TEST(StoreFaults, DamagedScriptIsKeptAsideAndTheOtherStillLoads)
{
    for (const QString &damaged : {kSetup, kMan}) {
        SCOPED_TRACE(damaged.toStdString());
        ProgramFolder folder;
        {
            ScriptedMessages quiet;
            Tdmf dm(folder.path(), quiet);
            for (int i = 0; i < 505; ++i)
                exec(dm.db(), u8("INSERT INTO OFFICEMAN VALUES (?, '직원', '', '316885', '550917', '1')"),
                     {QStringLiteral("010%1").arg(i)});
            exec(dm.db(), u8("INSERT INTO SETUP (구분, 값1) VALUES ('모니터설정', '34')"));
        }
        const QByteArray bad = folder.read(damaged) + "CREATE TABLE [OTHER] (a);\n";
        folder.write(damaged, bad);
        auto keptCopies = [&] {
            return QDir(folder.path()).entryList({damaged + QStringLiteral(".damaged-*")}, QDir::Files);
        };

        // A run that changes nothing in the table that failed: the quit marks
        // the staff disconnected and saves.
        {
            ScriptedMessages messages;
            Tdmf dm(folder.path(), messages);
            const QStringList kept = keptCopies();
            ASSERT_EQ(kept.size(), 1);
            EXPECT_TRUE(QRegularExpression(
                            QRegularExpression::anchoredPattern(QRegularExpression::escape(damaged) +
                                                                QStringLiteral(R"(\.damaged-\d{8}-\d{6})")))
                            .match(kept[0])
                            .hasMatch())
                << kept[0].toStdString();
            EXPECT_EQ(folder.read(kept[0]), bad);
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
            EXPECT_TRUE(messages.shown[0].text.contains(folder.file(kept[0])))
                << messages.shown[0].text.toStdString();
            EXPECT_EQ(dm.SQLMTSetup().IsOpen(), damaged != kSetup);
            EXPECT_EQ(exactRows(dm.db(), QStringLiteral("OFFICEMAN")).size(), damaged == kMan ? 0 : 505);
            EXPECT_EQ(exactRows(dm.db(), QStringLiteral("SETUP")).size(), damaged == kSetup ? 0 : 1);
            exec(dm.db(), u8("UPDATE OFFICEMAN SET 접속여부 = '0'"));
        }
        EXPECT_EQ(folder.read(damaged), bad);
        {
            ScriptedMessages messages;
            Tdmf dm(folder.path(), messages);
            EXPECT_EQ(messages.shown.size(), 1); // the damaged file again
            if (damaged == kSetup) {
                // Saved at the quit, with the staff disconnected.
                Query q(dm.db());
                q.Prepare(u8("SELECT count(*) FROM OFFICEMAN WHERE 접속여부 = '0'"), {});
                q.Open();
                EXPECT_EQ(q.Field(0), QStringLiteral("505"));
            } else {
                ASSERT_TRUE(dm.SQLMTSetup().FindKey(u8("모니터설정")));
                EXPECT_EQ(dm.SQLMTSetup().FieldByName(u8("값1")), u8("34"));
            }
            // Now something is stored in the table that failed: it is saved.
            if (damaged == kSetup)
                exec(dm.db(), u8("INSERT INTO SETUP (구분, 값1) VALUES ('기본설정', 'shop01')"));
            else
                exec(dm.db(),
                     u8("INSERT INTO OFFICEMAN VALUES ('01099990000', '새직원', '', '1', '2', '1')"));
        }
        ScriptedMessages messages;
        Tdmf dm(folder.path(), messages);
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.value(0).text.toStdString();
        EXPECT_EQ(
            exactRows(dm.db(), damaged == kSetup ? QStringLiteral("SETUP") : QStringLiteral("OFFICEMAN"))
                .size(),
            1);
        // Every start that met the damaged file kept a copy; none was lost.
        const QStringList kept = keptCopies();
        EXPECT_EQ(kept.size(), 2);
        for (const QString &k : kept)
            EXPECT_EQ(folder.read(k), bad) << k.toStdString();
    }
}
