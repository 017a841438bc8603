/*
 * Checks the update helpers from outside: parsing a control file into a version and file list,
 * refusing each malformed form with a reason, comparing versions number by number, signing and
 * verifying exact control bytes under one key, and publishing a folder as a signed control file.
 * Most inputs are built in memory, with control supplying the fixed header so each case differs
 * only in its file lines. The publisher test instead writes into a temporary program folder and
 * reads the demo seed from the source tree.
 */
#include "support/TestSupport.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePublisher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sodium.h>

using namespace rt;

namespace {

// Returns the raw 32-byte digest; expected control text compares it through toHex.
QByteArray sha(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }
QString u8(const char *s) { return QString::fromUtf8(s); }

// Sixty-four lower-case hex characters, the form a file line needs; the short, upper-case and
// non-hex cases are cut from it.
const char kHash[] = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

// The caller's lines must carry their own line ends, since nothing is appended after them.
QByteArray control(const QByteArray &fileLines)
{
    return "ridertrak-update 1\nversion 1.0.0.11\n" + fileLines;
}

} // namespace

TEST(UpdateManifest, ReadsWellFormedControlFile)
{
    // The second file has size 0, which must still parse.
    const QByteArray text = control(QByteArray("file ridertrak 123456 ") + kHash +
                                    "\nfile ridertrak-updater 0 " + kHash + "\n");
    const auto m = ParseUpdateManifest(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, u8("1.0.0.11"));
    ASSERT_EQ(m->files.size(), 2);
    EXPECT_EQ(m->files.at(0).name, u8("ridertrak"));
    EXPECT_EQ(m->files.at(0).size, 123456);
    // The parsed hash is held as raw bytes, so its hex form gives back the original text.
    EXPECT_EQ(m->files.at(0).sha256.toHex(), QByteArray(kHash));
    EXPECT_EQ(m->files.at(1).size, 0);
    // The last line end is optional.
    EXPECT_TRUE(ParseUpdateManifest(text.chopped(1)));
}

TEST(UpdateManifest, RefusesMalformedControlFiles)
{
    const QByteArray h(kHash);
    const struct {
        const char *why;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"other format", "ridertrak-update 2\nversion 1.0.0.11\nfile a 1 " + h + "\n"},
        {"no version", "ridertrak-update 1\nfile a 1 " + h + "\n"},
        {"two versions", control("version 1.0.0.12\nfile a 1 " + h + "\n")},
        {"three numbers", "ridertrak-update 1\nversion 1.0.11\nfile a 1 " + h + "\n"},
        {"no files", control("")},
        {"slash", control("file bin/a 1 " + h + "\n")},
        {"parent", control("file .. 1 " + h + "\n")},
        {"dots inside", control("file a..b 1 " + h + "\n")},
        {"leading dot", control("file .update-journal 1 " + h + "\n")},
        {"empty name", control("file  1 " + h + "\n")},
        {"control char", control("file a\tb 1 " + h + "\n")},
        {"duplicate", control("file a 1 " + h + "\nfile a 2 " + h + "\n")},
        {"negative size", control("file a -1 " + h + "\n")},
        {"size not a number", control("file a 1k " + h + "\n")},
        {"short hash", control("file a 1 " + h.left(62) + "\n")},
        {"upper-case hash", control("file a 1 " + h.toUpper() + "\n")},
        {"not hex", control("file a 1 " + h.left(63) + "g\n")},
        {"unknown line", control("file a 1 " + h + "\nrun a\n")},
        {"CR line ends", "ridertrak-update 1\r\nversion 1.0.0.11\r\nfile a 1 " + h + "\r\n"},
    };
    for (const auto &c : cases) {
        QString why;
        // Every refusal must also fill the reason, not just return empty.
        EXPECT_FALSE(ParseUpdateManifest(c.text, &why)) << c.why;
        EXPECT_FALSE(why.isEmpty()) << c.why;
    }
}

TEST(UpdateManifest, ComparesVersionsNumberByNumber)
{
    const struct {
        const char *published;
        const char *running;
        bool newer;
    } cases[] = {
        {"1.0.0.11", "1.0.0.10", true}, {"1.0.0.10", "1.0.0.9", true}, // not text order
        {"1.0.0.9", "1.0.0.10", false}, {"1.0.0.10", "1.0.0.10", false},
        {"2.0.0.0", "1.9.9.9", true},   {"1.0.0.1", "", true}, // no version data counts as 0.0.0.0
        {"0.0.0.0", "", false},         {"1.0.0.1", "garbage", true},
        {"1.0.0", "", false}, // unreadable published version is never newer
        {"1.0.0.x", "", false},         {"1.0.0.1 ", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsNewerVersion(u8(c.published), u8(c.running)), c.newer)
            << c.published << " vs " << c.running;
}

TEST(UpdateManifest, SignatureCoversExactBytesUnderOneKey)
{
    // Fresh random seeds each run keep the test from resting on any fixed key.
    QByteArray seed(32, '\0'), other(32, '\0');
    randombytes_buf(seed.data(), 32);
    randombytes_buf(other.data(), 32);
    const QString key = UpdatePublicKeyHex(seed);
    const QByteArray text = control(QByteArray("file a 1 ") + kHash + "\n");
    const QByteArray sig = SignUpdateControl(text, seed);
    // The signature is text of 129 bytes.
    ASSERT_EQ(sig.size(), 129);

    EXPECT_TRUE(VerifyUpdateSignature(text, sig, key));
    // Whitespace and line ends around the signature are ignored.
    EXPECT_TRUE(VerifyUpdateSignature(text, "  \n" + sig.trimmed() + " \r\n", key));
    // Hex case does not matter for either the signature or the key.
    EXPECT_TRUE(VerifyUpdateSignature(text, sig.toUpper(), key.toUpper()));

    QByteArray changed = text;
    changed.replace("1.0.0.11", "1.0.0.12");
    EXPECT_FALSE(VerifyUpdateSignature(changed, sig, key));
    // One extra newline breaks the check, so the control bytes are verified as given, with no
    // normalising.
    EXPECT_FALSE(VerifyUpdateSignature(text + "\n", sig, key));
    EXPECT_FALSE(VerifyUpdateSignature(text, sig, UpdatePublicKeyHex(other)));
    EXPECT_FALSE(VerifyUpdateSignature(text, SignUpdateControl(text, other), key));
    // A signature cut to 126 characters and an empty one are refused rather than padded.
    EXPECT_FALSE(VerifyUpdateSignature(text, sig.left(126), key));
    EXPECT_FALSE(VerifyUpdateSignature(text, "", key));
    EXPECT_FALSE(VerifyUpdateSignature(text, sig, QString()));
    // A key of 62 hex characters, one byte short, is refused.
    EXPECT_FALSE(VerifyUpdateSignature(text, sig, key.left(62)));
}

TEST(UpdatePublisher, PublishesFolderUnderDemoKey)
{
    QFile seedFile(QStringLiteral(RIDERTRAK_SOURCE_DIR "/tools/demo-server/demo-update-seed.txt"));
    ASSERT_TRUE(seedFile.open(QIODevice::ReadOnly));
    // The seed text must convert to exactly 32 bytes, the length signing takes.
    const QByteArray seed = UpdateSeedFromText(seedFile.readAll());
    ASSERT_EQ(seed.size(), 32);
    // The demo host's key pair is the default of every installation.
    EXPECT_EQ(UpdatePublicKeyHex(seed),
              u8("f886b8f7a33890150b14bc0d8e6a1c6bbbd0d3a384e41b9b2f455f50b2f81ab9"));

    test::ProgramFolder dir;
    dir.write(u8("ridertrak-updater"), "second");
    dir.write(u8("ridertrak"), "first file");
    // Hidden files are left out of the published list.
    dir.write(u8(".hidden"), "not published");
    ASSERT_TRUE(PublishUpdateFolder(dir.path(), u8("1.0.0.11"), seed));

    const QByteArray text = dir.read(u8("ridertrak.inf"));
    // Files are listed by name, not by write order, and the sizes 10 and 6 are the byte counts of
    // "first file" and "second".
    EXPECT_EQ(text, "ridertrak-update 1\nversion 1.0.0.11\nfile ridertrak 10 " + sha("first file").toHex() +
                        "\nfile ridertrak-updater 6 " + sha("second").toHex() + "\n");
    EXPECT_TRUE(VerifyUpdateSignature(text, dir.read(u8("ridertrak.inf.sig")), UpdatePublicKeyHex(seed)));

    // Publishing again leaves the control file and its signature out of the list.
    ASSERT_TRUE(PublishUpdateFolder(dir.path(), u8("1.0.0.12"), seed));
    const auto again = ParseUpdateManifest(dir.read(u8("ridertrak.inf")));
    ASSERT_TRUE(again);
    // The earlier ridertrak.inf and ridertrak.inf.sig now sit in the folder yet are not counted,
    // leaving two files.
    EXPECT_EQ(again->files.size(), 2);
    // A disk too full for the new control file: the publish fails, and the
    // control file published before stays whole.
    const QByteArray published = dir.read(u8("ridertrak.inf"));
    {
        test::FileSizeLimit limit(100);
        EXPECT_FALSE(PublishUpdateFolder(dir.path(), u8("1.0.0.13"), seed));
    }
    // The limit's scope has ended here, so this read is not itself limited.
    EXPECT_EQ(dir.read(u8("ridertrak.inf")), published);

    QString why;
    // A three-number version, a 31-byte seed and a file name with a blank each make publishing
    // fail, and for the blank the reason names the file.
    EXPECT_FALSE(PublishUpdateFolder(dir.path(), u8("1.0.12"), seed, &why));
    EXPECT_FALSE(PublishUpdateFolder(dir.path(), u8("1.0.0.12"), seed.left(31), &why));
    dir.write(u8("with blank"), "x");
    EXPECT_FALSE(PublishUpdateFolder(dir.path(), u8("1.0.0.12"), seed, &why));
    EXPECT_TRUE(why.contains(u8("with blank")));
}

TEST(UpdateManifest, PlainFileNames)
{
    // Dots inside a name and non-ASCII letters are allowed.
    for (const char *ok : {"ridertrak", "ridertrak-updater", "lib.so.6", "지도.html"})
        EXPECT_TRUE(IsPlainFileName(u8(ok))) << ok;
    // Any leading dot is refused, which keeps the update's own names such as ".update-staging" out
    // of a manifest, as is a double dot anywhere.
    for (const char *bad : {"", ".", "..", "a/b", "/abs", "../x", "x/..", ".update-staging", "a\nb", "a..b"})
        EXPECT_FALSE(IsPlainFileName(u8(bad))) << bad;
}
