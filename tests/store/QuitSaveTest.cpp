#include "StoreSupport.h"
#include "store/LibrarySnapshot.h"

using namespace StoreTest;

namespace {
// A write of the snapshot is a new file renamed over the old one: a file dated long ago is still
// the one left by the write before.
const QDateTime longAgo = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

bool rewrittenSince(const QString &path)
{
    return QFileInfo(path).lastModified().toUTC() != longAgo;
}
} // namespace

// A quit saves twice, its own save and then the store's as the event loop ends: the second, with
// nothing changed between, doesn't encode and write the launch snapshot again, while a change
// since, an edit left unsaved or saved, does.
TEST_F(FolderStoreTest, ASaveWithNothingChangedSinceLeavesTheSnapshotAsItIs)
{
    NoteStore &s = NoteStore::shared();
    open(s);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));
    s.saveNow();
    const QString path = LibrarySnapshot::fileURL(root);
    ASSERT_TRUE(QFile::exists(path));
    NoteStoreTestAccess::setModified(path, longAgo);
    s.saveNow();
    EXPECT_FALSE(rewrittenSince(path));

    const QUuid alpha = byTitle(s, "Alpha")->id();
    s.updateText(alpha, "# Alpha\nedited", true);
    s.writeSnapshot(true);
    EXPECT_TRUE(rewrittenSince(path));
    EXPECT_EQ(LibrarySnapshot::read(root)->notes.size(), 1) << "the unsaved note is left out";
    NoteStoreTestAccess::setModified(path, longAgo);
    s.saveNow();
    EXPECT_TRUE(rewrittenSince(path));
    EXPECT_EQ(LibrarySnapshot::read(root)->notes.size(), 2) << "and comes back once it is saved";
}
