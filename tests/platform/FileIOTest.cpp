#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "SmallDisk.h"
#include "TestSupport.h"
#include "platform/FileIO.h"

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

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

namespace {
// What lies at a path, without following a link there.
mode_t typeAt(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

QStringList temporariesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".tobu-save-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

void age(const QString &path, int seconds)
{
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}
} // namespace

// A save never replaces a device, pipe or socket, never follows a link to one, and follows a link
// only to the very file that was read; refused, it says why and leaves everything as it was.
TEST(FileIO, OnlyARegularFileIsEverWritten)
{
    const QString root = VellTest::homeRoot() + "/odd-targets";
    ASSERT_TRUE(FileIO::createDirectory(root).ok());
    VellTest::writeFile(root + "/read.md", "the file read");
    VellTest::writeFile(root + "/other.md", "another file");
    const std::optional<FileIO::Identity> read = FileIO::identityOf(root + "/read.md");
    ASSERT_TRUE(read);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0644), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(root + "/socket");
    memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(listening);
    // A device node of our own where the test may make one (the null device's numbers), never near
    // the system's.
    const bool device = ::mknod(QFile::encodeName(root + "/device").constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    struct Case
    {
        const char *name;
        QString linkTo; // empty: the thing itself is at the path
        QString thing;
        std::optional<FileIO::Identity> readFrom;
        QString reason;
    };
    QList<Case> cases = {
        {"a pipe", {}, root + "/pipe", {}, "isn't a regular file"},
        {"a socket", {}, root + "/socket", {}, "isn't a regular file"},
        {"a link to a pipe", root + "/pipe", {}, {}, "isn't a regular file"},
        {"a dangling link", root + "/gone.md", {}, {}, "doesn't exist"},
        {"a link to another file than the one read", root + "/other.md", {}, read, "another file"},
    };
    if (device) {
        cases.append({"a device", {}, root + "/device", {}, "isn't a regular file"});
        cases.append({"a link to a device", root + "/device", {}, {}, "isn't a regular file"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = c.thing;
        if (!c.linkTo.isEmpty()) {
            path = root + "/link.md";
            QFile::remove(path);
            ASSERT_TRUE(QFile::link(c.linkTo, path));
        }
        const mode_t before = typeAt(path);
        const mode_t targetBefore = c.linkTo.isEmpty() ? 0 : typeAt(c.linkTo);
        const Result<void> written = FileIO::writeData("note text", path, FileIO::defaultPermissions(), c.readFrom);
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.error().contains(c.reason)) << written.error().toStdString();
        EXPECT_EQ(typeAt(path), before);
        if (!c.linkTo.isEmpty()) {
            EXPECT_EQ(typeAt(c.linkTo), targetBefore);
        }
        EXPECT_TRUE(temporariesIn(root).isEmpty());
    }
    EXPECT_EQ(VellTest::readFile(root + "/other.md"), "another file");

    // The link to the very file read is written through, and stays a link.
    QFile::remove(root + "/link.md");
    ASSERT_TRUE(QFile::link(root + "/read.md", root + "/link.md"));
    ASSERT_TRUE(FileIO::writeData("new text", root + "/link.md", FileIO::defaultPermissions(), read).ok());
    EXPECT_EQ(typeAt(root + "/link.md"), mode_t(S_IFLNK));
    EXPECT_EQ(VellTest::readFile(root + "/read.md"), "new text");
}

// The temporary file of a save is removed by a walk only when no save holds it (its lock) and it
// is old; a save holds it until it is done.
TEST(FileIO, LeftoversOfInterruptedSavesGoOnlyWhenNoSaveHoldsThem)
{
    const QString root = VellTest::homeRoot() + "/leftovers";
    ASSERT_TRUE(FileIO::createDirectory(root).ok());
    const int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const auto leftover = [&](const QString &name, int seconds) {
        VellTest::writeFile(root + "/" + name, "note text");
        age(root + "/" + name, seconds);
    };
    leftover(".tobu-save-old111", 120);
    leftover(".tobu-save-new222", 5);
    leftover(".tobu-save-held33", 120);
    leftover(".other-file", 120);
    QFile held(root + "/.tobu-save-held33");
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0); // as a save under way holds it

    EXPECT_TRUE(FileIO::removeLeftover(folder, ".tobu-save-old111"));
    EXPECT_FALSE(FileIO::removeLeftover(folder, ".tobu-save-new222"));
    EXPECT_FALSE(FileIO::removeLeftover(folder, ".tobu-save-held33"));
    EXPECT_FALSE(FileIO::removeLeftover(folder, ".other-file"));
    EXPECT_EQ(temporariesIn(root), QStringList({".tobu-save-held33", ".tobu-save-new222"}));

    // A save under way, its temporary file made to look old, is not taken for a leftover.
    bool looked = false;
    const QList<QByteArray> pieces = {"one ", "two"};
    const Result<void> saved = FileIO::writeData(
        2,
        [&](qsizetype i) -> std::optional<QByteArrayView> {
            if (i == 1) {
                for (const QString &name : temporariesIn(root)) {
                    if (name == ".tobu-save-held33" || name == ".tobu-save-new222")
                        continue;
                    age(root + "/" + name, 120);
                    EXPECT_FALSE(FileIO::removeLeftover(folder, QFile::encodeName(name)));
                    looked = true;
                }
            }
            return QByteArrayView(pieces[i]);
        },
        root + "/note.md");
    EXPECT_TRUE(saved.ok());
    EXPECT_TRUE(looked);
    EXPECT_EQ(VellTest::readFile(root + "/note.md"), "one two");
    ::close(folder);
}
