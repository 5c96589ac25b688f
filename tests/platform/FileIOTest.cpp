#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "SmallDisk.h"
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

// A file written in pieces holds them in order, small ones gathered and large ones as they are;
// a piece that can't be had leaves the old file and no temporary behind.
TEST(FileIO, PiecesAreWrittenInOrderAndAMissingOneKeepsTheOldFile)
{
    const QString file = VellTest::homeRoot() + "/p/snapshot";
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray large(300 * 1024, 'L');
    QList<QByteArray> pieces{"head", large, QByteArray(200 * 1024, 's'), "tail"};
    for (int i = 0; i < 100; ++i)
        pieces.append(QByteArray::number(i));
    const QList<QByteArrayView> views(pieces.cbegin(), pieces.cend());
    ASSERT_TRUE(FileIO::writeData(views, file, FileIO::privatePermissions()).ok());
    EXPECT_EQ(VellTest::readFile(file), pieces.join());

    const Result<void> cut = FileIO::writeData(
        3, [&](qsizetype i) { return i == 2 ? std::nullopt : std::optional<QByteArrayView>(pieces[i]); }, file);
    EXPECT_FALSE(cut.ok());
    EXPECT_EQ(VellTest::readFile(file), pieces.join());
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(FileIO, AFullDiskKeepsTheOldFileAndSaysWhy)
{
    const QString root = VellTest::homeRoot() + "/small";
    SmallDisk disk(root, 64);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString file = root + "/note.md";
    ASSERT_TRUE(FileIO::writeData("the old text", file).ok());

    const Result<void> written = FileIO::writeData(QByteArray(200 * 1024, 'x'), file);
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().contains("No space left on device")) << written.error().toStdString();
    EXPECT_EQ(VellTest::readFile(file), "the old text");
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{"note.md"}); // no leftovers
}

TEST(FileIO, AWriteCutShortByTheFileSizeLimitFails)
{
    // The same short write without privileges: the process's file size limit cuts it off.
    const QString file = VellTest::homeRoot() + "/limited/note.md";
    ASSERT_TRUE(FileIO::createDirectory(VellTest::homeRoot() + "/limited").ok());
    ASSERT_TRUE(FileIO::writeData("the old text", file).ok());
    const Result<void> written = [&] {
        VellTest::FileSizeLimit limit(4096);
        return FileIO::writeData(QByteArray(64 * 1024, 'x'), file);
    }();
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(VellTest::readFile(file), "the old text");
}

TEST(FileIO, SavesReachTheLinkTargetAndKeepPermissions)
{
    const QString root = VellTest::homeRoot() + "/linked";
    ASSERT_TRUE(FileIO::createDirectory(root).ok());
    VellTest::writeFile(root + "/real.md", "one");
    QFile::setPermissions(root + "/real.md", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(QFile::link(root + "/real.md", root + "/link.md"));
    ASSERT_TRUE(FileIO::writeData("two", root + "/link.md").ok());
    EXPECT_TRUE(QFileInfo(root + "/link.md").isSymLink());
    EXPECT_EQ(VellTest::readFile(root + "/real.md"), "two");
    EXPECT_FALSE(QFileInfo(root + "/real.md").permission(QFileDevice::ReadOther)); // its own mode kept

    // A name of 255 bytes, the longest a file system takes, can be saved.
    const QString longName = root + "/" + QString(252, 'a') + ".md";
    EXPECT_TRUE(FileIO::writeData("long", longName).ok());
    EXPECT_FALSE(FileIO::writeData("x", root).ok()); // a folder is never replaced
}
