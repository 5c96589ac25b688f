#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/FileIO.h"

TEST(FileIO, CreateMoveCopyRemove)
{
    const QString root = VellTest::homeRoot() + "/files";
    ASSERT_TRUE(FileIO::createDirectory(root + "/a/b").ok());
    EXPECT_TRUE(FileIO::createDirectory(root + "/a/b").ok()); // existing is fine

    ASSERT_TRUE(FileIO::write("one", root + "/a/x.md").ok());
    VellTest::writeFile(root + "/a/y.md", "two");
    auto refused = FileIO::move(root + "/a/x.md", root + "/a/y.md");
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains("y.md"));
    EXPECT_EQ(VellTest::readFile(root + "/a/y.md"), "two");

    ASSERT_TRUE(FileIO::move(root + "/a/x.md", root + "/a/b/x.md").ok());
    EXPECT_FALSE(QFileInfo::exists(root + "/a/x.md"));
    ASSERT_TRUE(FileIO::copy(root + "/a", root + "/c").ok());
    EXPECT_EQ(VellTest::readFile(root + "/c/b/x.md"), "one");
    EXPECT_FALSE(FileIO::copy(root + "/a", root + "/c").ok());

    ASSERT_TRUE(FileIO::remove(root + "/c").ok());
    EXPECT_FALSE(QFileInfo::exists(root + "/c"));
    EXPECT_FALSE(FileIO::remove(root + "/c").ok());
}

TEST(FileIO, TrashKeepsTheItemRecoverable)
{
    const QString file = VellTest::homeRoot() + "/notes/gone.md";
    VellTest::writeFile(file, "keep me");
    ASSERT_TRUE(FileIO::trash(file).ok());
    EXPECT_FALSE(QFileInfo::exists(file));
    QDirIterator it(VellTest::homeRoot() + "/data/Trash/files", QDir::Files);
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(VellTest::readFile(it.next()), "keep me");
}

TEST(FileIO, AtomicWriteReplacesAndKeepsPermissions)
{
    const QString file = VellTest::homeRoot() + "/w/secret.json";
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(FileIO::writeData("{}", file, FileIO::privatePermissions()).ok());
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), 0);
    ASSERT_TRUE(FileIO::writeData("{\"a\":1}", file).ok());
    EXPECT_EQ(VellTest::readFile(file), "{\"a\":1}");
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_FALSE(FileIO::writeData("x", VellTest::homeRoot() + "/missing/dir/f").ok());
}
