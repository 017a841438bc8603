// Opening a regular file of one's own: what stands at the path decides,
// before anything is read or written through it.
#include "util/OwnRegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace rt;
using Problem = OwnFileOpen::Problem;

// Builds one entry of each kind in a temporary folder: a plain file, a link to it, a link to
// nothing, a fifo and a folder. Then each case opens a name in a mode and checks the problem
// reported. Read on "missing" reports Missing, while ReadWrite on "made" and CreateAlone on "new"
// create the file.
TEST(OwnRegularFile, WhatStandsAtThePathDecides)
{
    QTemporaryDir dir;
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    {
        // The inner block closes the file before the links are made, so "plain" holds one byte
        // when the cases run.
        QFile f(at("plain"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QFile::link(at("plain"), at("link")));
    // "nowhere" is never created, and the check after the loop relies on that.
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const struct {
        const char *name;
        OwnFileMode mode;
        Problem problem;
    } cases[] = {
        {"plain", OwnFileMode::Read, Problem::None},
        {"plain", OwnFileMode::ReadWrite, Problem::None},
        {"plain", OwnFileMode::CreateAlone, Problem::Failed}, // EEXIST
        {"missing", OwnFileMode::Read, Problem::Missing},
        {"made", OwnFileMode::ReadWrite, Problem::None},
        {"new", OwnFileMode::CreateAlone, Problem::None},
        {"link", OwnFileMode::Read, Problem::Link},
        {"dangling", OwnFileMode::ReadWrite, Problem::Link},
        {"dangling", OwnFileMode::CreateAlone, Problem::Failed},
        {"fifo", OwnFileMode::Read, Problem::NotRegular}, // and it does not wait for a writer
        {"fifo", OwnFileMode::ReadWrite, Problem::NotRegular},
        {"folder", OwnFileMode::Read, Problem::NotRegular},
    };
    for (const auto &c : cases) {
        const OwnFileOpen opened = OpenOwnRegularFile(at(c.name), c.mode);
        EXPECT_EQ(opened.problem, c.problem) << c.name << " " << int(c.mode);
        // A descriptor comes back exactly when the problem is None, so no failed case may hand one
        // out.
        EXPECT_EQ(opened.fd >= 0, c.problem == Problem::None) << c.name;
        // Each descriptor is closed at once, so the loop leaves none open.
        if (opened.fd >= 0)
            ::close(opened.fd);
    }
    // CreateAlone through the dangling link failed, so its target must still be absent afterwards.
    EXPECT_FALSE(QFile::exists(at("nowhere"))) << "no file made where a dangling link points";
    // "made" was created by the ReadWrite open, and group and others must get no read bit on it.
    EXPECT_EQ(QFileInfo(at("made")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}
