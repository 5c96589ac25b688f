/*
 * Checks the walk of a library folder and the two steps that work on its result, on real files
 * under the test home. scanTree() lists files and folders and reports whether the root could be
 * read and whether the file cap cut the list. loadChanged() takes that list with the ids, dates
 * and sizes already known and reads only what differs from them. uniqueByFile() reduces notes that
 * share a file to one.
 */
#include "store/FolderScan.h"
#include "StoreSupport.h"
#include "store/LibraryPaths.h"

namespace {

// Keeps the order of the scan, so comparing the result with a literal list checks the sorting as
// well.
QStringList relativeFiles(const FolderScan::ScanResult &scan, const QString &root)
{
    QStringList out;
    for (const auto &file : scan.files)
        out.append(LibraryPaths::relPath(file.url, root));
    return out;
}

} // namespace

TEST(FolderScanTest, ListsNoteFilesAndFoldersByTheLibraryRules)
{
    const QString root = VellTest::homeRoot() + "/lib";
    // Hidden names, Image.png and whatever lies in build, node_modules or DerivedData are left
    // out, at any depth for build; Builds stays because only the whole name counts. Files in an
    // assets folder are listed, but the folder itself is not, in either case of its first letter.
    for (const char *path : {"Notes.md", "Sub/Deep.markdown", ".hidden/Secret.md", "Readme.MD", "Image.png",
                             "Assets/pic.md", "Trip/assets/y.txt", "build/z.md", "deep/build/q.md", "Builds/w.md",
                             "node_modules/m.md", "DerivedData/d.md", "Empty/.keep"})
        VellTest::writeFile(root + "/" + path, "x");

    // The root is given in an untidy form on purpose: the file paths must still come out relative
    // to the plain root.
    const auto scan = FolderScan::scanTree(root + "/./");
    EXPECT_TRUE(scan.rootReadable);
    EXPECT_FALSE(scan.truncated);
    EXPECT_EQ(relativeFiles(scan, root),
              QStringList(
                  {"Assets/pic.md", "Builds/w.md", "Notes.md", "Readme.MD", "Sub/Deep.markdown", "Trip/assets/y.txt"}));
    // Empty holds no note and deep only a skipped folder, yet both are listed as folders.
    EXPECT_EQ(scan.folders, QSet<QString>({"Builds", "Empty", "Sub", "Trip", "deep"}));
    for (const auto &file : scan.files) {
        EXPECT_TRUE(file.available);
        EXPECT_TRUE(file.modified.isValid());
        EXPECT_TRUE(file.created.isValid());
        EXPECT_EQ(file.size, 1);
    }
}

TEST(FolderScanTest, MissingRootIsUnreadableAndEmpty)
{
    const auto scan = FolderScan::scanTree(VellTest::homeRoot() + "/nowhere");
    EXPECT_FALSE(scan.rootReadable);
    EXPECT_TRUE(scan.files.isEmpty());
    EXPECT_TRUE(scan.folders.isEmpty());
}

// The cap must keep the same files on every walk, whatever order the directory hands them out in.
TEST(FolderScanTest, CapKeepsTheSameFirstFilesInSortedOrder)
{
    const QString root = VellTest::homeRoot() + "/big";
    QDir().mkpath(root + "/a");
    // Odd numbers go into "a" and even ones into the root, ten files more than the cap allows.
    for (int i = 0; i < FolderScan::maxFiles + 10; ++i) {
        QFile file(root + (i % 2 ? "/a/" : "/") + QString("n%1.md").arg(i, 5, 10, QChar('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto scan = FolderScan::scanTree(root);
    EXPECT_TRUE(scan.truncated);
    ASSERT_EQ(scan.files.size(), FolderScan::maxFiles);
    // "a" sorts before the "n…" files of the root, so all of its files are kept.
    EXPECT_EQ(LibraryPaths::relPath(scan.files.first().url, root), "a/n00001.md");
    // With a cap of 10000 there are 10010 files, 5005 of them in "a". That leaves room for 4995
    // from the root, whose even numbers start at 0, so the last one kept is 2 * 4994 = n09988.md.
    EXPECT_EQ(LibraryPaths::relPath(scan.files.last().url, root),
              QString("n%1.md").arg(2 * (FolderScan::maxFiles - 5005 - 1), 5, 10, QChar('0')));
    EXPECT_EQ(relativeFiles(FolderScan::scanTree(root), root), relativeFiles(scan, root));

    // Exactly the cap is a whole library: nothing was left out.
    for (int i = FolderScan::maxFiles; i < FolderScan::maxFiles + 10; ++i)
        ASSERT_TRUE(QFile::remove(root + (i % 2 ? "/a/" : "/") + QString("n%1.md").arg(i, 5, 10, QChar('0'))));
    const auto exact = FolderScan::scanTree(root);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.files.size(), FolderScan::maxFiles);
    EXPECT_TRUE(exact.folders.contains("a"));
}

TEST(FolderScanTest, UniqueByFileKeepsTheKnownNoteElseTheFirst)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Note a(QUuid::createUuid(), "a", now, now, QString("/l/x.md"));
    const Note b(QUuid::createUuid(), "b", now, now, QString("/l/x.md"));
    const Note c(QUuid::createUuid(), "c", now, now, QString("/l/y.md"));
    const Note loose(QUuid::createUuid(), "loose", now, now, std::nullopt);

    auto ids = [](const QList<Note> &notes) {
        QList<QUuid> out;
        for (const Note &n : notes)
            out.append(n.id());
        return out;
    };
    // With no known note the first of a and b stays. A note without a file has nothing to share
    // and is kept in both cases.
    EXPECT_EQ(ids(FolderScan::uniqueByFile({a, loose, b, c}, {})), QList<QUuid>({a.id(), loose.id(), c.id()}));
    // The known id makes b win over a, and b keeps its own place in the list instead of taking
    // a's.
    EXPECT_EQ(ids(FolderScan::uniqueByFile({a, loose, b, c}, {{"/l/x.md", b.id()}})),
              QList<QUuid>({loose.id(), b.id(), c.id()}));
    EXPECT_EQ(ids(FolderScan::uniqueByFile({a, c}, {})), QList<QUuid>({a.id(), c.id()}));
}

TEST(FolderScanTest, LoadChangedReadsNewAndChangedFilesOnly)
{
    const QString root = VellTest::homeRoot() + "/lc";
    for (const char *name : {"same.md", "later.md", "earlier.md", "slight.md", "resized.md"})
        VellTest::writeFile(root + "/" + name, "text");
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // The dates are set after all the writes, since writing a file moves its date.
    for (const char *name : {"same.md", "later.md", "earlier.md", "slight.md", "resized.md"})
        NoteStoreTestAccess::setModified(root + "/" + name, base);

    QHash<QString, QUuid> ids;
    QHash<QUuid, QDateTime> known;
    QHash<QUuid, qint64> sizes;
    for (const char *name : {"same.md", "later.md", "earlier.md", "slight.md", "resized.md"}) {
        const QUuid id = QUuid::createUuid();
        ids.insert(root + "/" + name, id);
        known.insert(id, base);
        sizes.insert(id, 4);
    }
    VellTest::writeFile(root + "/new.md", "new");
    NoteStoreTestAccess::setModified(root + "/later.md", base.addSecs(1));
    NoteStoreTestAccess::setModified(root + "/earlier.md", base.addSecs(-600)); // restored from a backup
    // 400 ms is within the tolerance for dates, so this file counts as unchanged, while the full
    // second of later.md does not.
    NoteStoreTestAccess::setModified(root + "/slight.md", base.addMSecs(400));
    VellTest::writeFile(root + "/resized.md", "longer text");
    // The date is put back to the known one, so only the size, 11 bytes against the known 4, tells
    // that this file changed.
    NoteStoreTestAccess::setModified(root + "/resized.md", base);

    const auto scan = FolderScan::scanTree(root);
    const QList<Note> read = FolderScan::loadChanged(scan.files, ids, known, sizes, root, nullptr, {});
    QStringList names;
    for (const Note &note : read)
        names.append(*note.fileName());
    EXPECT_EQ(names, QStringList({"earlier.md", "later.md", "new.md", "resized.md"}));
    for (const Note &note : read) {
        if (ids.contains(*note.fileURL())) {
            EXPECT_EQ(note.id(), ids.value(*note.fileURL())); // known files keep their ids
        }
    }
}
