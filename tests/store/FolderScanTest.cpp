#include "store/FolderScan.h"
#include "StoreSupport.h"

namespace {

QStringList relativeFiles(const FolderScan::ScanResult &scan, const QString &root)
{
    QStringList out;
    for (const auto &file : scan.files)
        out.append(NoteStore::relPath(file.url, root));
    return out;
}

} // namespace

TEST(FolderScanTest, ListsNoteFilesAndFoldersByTheLibraryRules)
{
    const QString root = VellTest::homeRoot() + "/lib";
    for (const char *path : {"Notes.md", "Sub/Deep.markdown", ".hidden/Secret.md", "Readme.MD", "Image.png",
                             "Assets/pic.md", "Trip/assets/y.txt", "build/z.md", "deep/build/q.md", "Builds/w.md",
                             "node_modules/m.md", "DerivedData/d.md", "Empty/.keep"})
        VellTest::writeFile(root + "/" + path, "x");

    const auto scan = FolderScan::scanTree(root + "/./");
    EXPECT_TRUE(scan.rootReadable);
    EXPECT_FALSE(scan.truncated);
    EXPECT_EQ(relativeFiles(scan, root),
              QStringList(
                  {"Assets/pic.md", "Builds/w.md", "Notes.md", "Readme.MD", "Sub/Deep.markdown", "Trip/assets/y.txt"}));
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
    for (int i = 0; i < FolderScan::maxFiles + 10; ++i) {
        QFile file(root + (i % 2 ? "/a/" : "/") + QString("n%1.md").arg(i, 5, 10, QChar('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto scan = FolderScan::scanTree(root);
    EXPECT_TRUE(scan.truncated);
    ASSERT_EQ(scan.files.size(), FolderScan::maxFiles);
    // "a" sorts before the "n…" files of the root, so all of its files are kept.
    EXPECT_EQ(NoteStore::relPath(scan.files.first().url, root), "a/n00001.md");
    EXPECT_EQ(NoteStore::relPath(scan.files.last().url, root),
              QString("n%1.md").arg(2 * (FolderScan::maxFiles - 5005 - 1), 5, 10, QChar('0')));
    EXPECT_EQ(relativeFiles(FolderScan::scanTree(root), root), relativeFiles(scan, root));
}

TEST(StoreHelpersTest, SanitizeTitles)
{
    const struct
    {
        QString title;
        QString name;
    } cases[] = {
        {"Plan: Q3/Q4?", "Plan- Q3-Q4-"},
        {"Shopping / list?", "Shopping - list-"},
        {"   padded  ", "padded"},
        {"\tTabbed\t", "-Tabbed-"}, // tabs become hyphens before trimming
        {".hidden", "Untitled"},
        {"///", "---"},
        {"", "Untitled"},
        {"    ", "Untitled"},
        {"a\"b<c>d|e*f%g\\h\ni\rj", "a-b-c-d-e-f-g-h-i-j"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteStore::sanitize(c.title), c.name) << c.title.toStdString();
    EXPECT_EQ(NoteStore::sanitize(QString(150, 'x')), QString(100, 'x'));
    // User-perceived characters: a flag is two code points and four UTF-16 units but one character.
    const QString flags = QString("🇩🇪").repeated(120);
    EXPECT_EQ(NoteStore::sanitize(flags), QString("🇩🇪").repeated(100));
}

TEST(StoreHelpersTest, UniqueFileNamesAndRelativePaths)
{
    const QString dir = VellTest::homeRoot() + "/u";
    VellTest::writeFile(dir + "/Idea.md", "");
    VellTest::writeFile(dir + "/Idea 2.md", "");
    EXPECT_EQ(NoteStore::uniqueFileURL(dir, "Idea", "md"), dir + "/Idea 3.md");
    EXPECT_EQ(NoteStore::uniqueFileURL(dir, "Other", "txt"), dir + "/Other.txt");

    EXPECT_EQ(NoteStore::relPath("/r/lib", "/r/lib"), "");
    EXPECT_EQ(NoteStore::relPath("/r/lib/Projects/Plan.md", "/r/./lib/"), "Projects/Plan.md");
    EXPECT_EQ(NoteStore::relPath("/elsewhere/Plan.md", "/r/lib"), "Plan.md");
    EXPECT_EQ(NoteStore::relPath("/r/library/Plan.md", "/r/lib"), "Plan.md");
    EXPECT_EQ(NoteStore::subpath("/r/lib/a/b.md", "/r/lib/"), "a/b.md");
    EXPECT_EQ(NoteStore::subpath("/r/lib/a/b.md", "/r/lib"), "a/b.md");
    EXPECT_EQ(NoteStore::subpath("/r/other/b.md", "/r/lib"), "b.md");

    EXPECT_TRUE(NoteStore::isInAssetsFolder("Trips/Assets/photo.png"));
    EXPECT_FALSE(NoteStore::isInAssetsFolder("Trips/myassets/photo.png"));
}

TEST(StoreHelpersTest, UniqueByFileKeepsTheKnownNoteElseTheFirst)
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
    EXPECT_EQ(ids(NoteStore::uniqueByFile({a, loose, b, c}, {})), QList<QUuid>({a.id(), loose.id(), c.id()}));
    EXPECT_EQ(ids(NoteStore::uniqueByFile({a, loose, b, c}, {{"/l/x.md", b.id()}})),
              QList<QUuid>({loose.id(), b.id(), c.id()}));
    EXPECT_EQ(ids(NoteStore::uniqueByFile({a, c}, {})), QList<QUuid>({a.id(), c.id()}));
}

TEST(StoreHelpersTest, LoadChangedReadsNewAndChangedFilesOnly)
{
    const QString root = VellTest::homeRoot() + "/lc";
    for (const char *name : {"same.md", "later.md", "earlier.md", "slight.md", "resized.md"})
        VellTest::writeFile(root + "/" + name, "text");
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-3600);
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
    NoteStoreTestAccess::setModified(root + "/slight.md", base.addMSecs(400));
    VellTest::writeFile(root + "/resized.md", "longer text");
    NoteStoreTestAccess::setModified(root + "/resized.md", base);

    const auto scan = FolderScan::scanTree(root);
    const QList<Note> read = NoteStore::loadChanged(scan.files, ids, known, sizes, root, nullptr, {});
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

TEST(StoreHelpersTest, ToggleTasks)
{
    const struct
    {
        QString text;
        int line;
        std::optional<std::pair<QString, bool>> result;
    } cases[] = {
        {"title\n  * [ ] buy milk", 1, std::make_pair(QString("title\n  * [x] buy milk"), true)},
        {"- [X] done\nnext", 0, std::make_pair(QString("- [ ] done\nnext"), false)},
        {"+ [x] a\n", 0, std::make_pair(QString("+ [ ] a\n"), false)},
        {"# heading", 0, std::nullopt},
        {"- [ ] a\n- [ ] b", 2, std::nullopt},
        {"- [ ] a", -1, std::nullopt},
        {"-[ ] not a task", 0, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteStore::toggledTask(c.text, c.line), c.result) << c.text.toStdString();
}

TEST(StoreHelpersTest, AppendTags)
{
    EXPECT_EQ(NoteStore::appendingTag("work", "Title\nbody\n #home #errands \nmore"),
              "Title\nbody\n#home #errands #work\nmore");
    EXPECT_EQ(NoteStore::appendingTag("work", "Title\nbody\n\n\n"), "Title\nbody\n\n#work\n");
    EXPECT_EQ(NoteStore::appendingTag("big project", "Title"), "Title\n\n#big project#\n");
    // Headings and lines with more than tags are never tag lines.
    EXPECT_EQ(NoteStore::appendingTag("x", "# Head\n## Sub\n#tag and words"), "# Head\n## Sub\n#tag and words\n\n#x\n");
}

TEST(StoreHelpersTest, SidebarMembership)
{
    const QDateTime now = QDateTime::currentDateTime();
    Note work(QUuid::createUuid(), "# W\n#work/2024\n- [ ] open", now.addDays(-3), now.addDays(-3), std::nullopt);
    work.setFolderPath("Work/2024");
    Note shop(QUuid::createUuid(), "# S\n- [x] done", now, now, std::nullopt);
    shop.setFolderPath("Workshop");
    Note archivedTrashed(QUuid::createUuid(), "# A\n#work", now, now, std::nullopt);
    archivedTrashed.setArchived(true);
    archivedTrashed.setTrashed(true);
    Note archived(QUuid::createUuid(), "# B", now, now, std::nullopt);
    archived.setArchived(true);

    const struct
    {
        SidebarItem item;
        bool work, shop, archivedTrashed, archived;
    } cases[] = {
        {SidebarItem::makeTag("work"), true, false, false, false},
        {SidebarItem::makeTag("wor"), false, false, false, false},
        {SidebarItem::makeFolder("Work"), true, false, false, false},
        {SidebarItem::makeFolder(""), true, true, false, false},
        {SidebarItem(SidebarItem::notes), true, true, false, false},
        {SidebarItem(SidebarItem::untagged), false, true, false, false},
        {SidebarItem(SidebarItem::todo), true, false, false, false},
        {SidebarItem(SidebarItem::today), false, true, false, false},
        {SidebarItem(SidebarItem::archive), false, false, false, true},
        {SidebarItem(SidebarItem::trash), false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.item.kind()));
        EXPECT_EQ(NoteStore::matches(work, c.item), c.work);
        EXPECT_EQ(NoteStore::matches(shop, c.item), c.shop);
        EXPECT_EQ(NoteStore::matches(archivedTrashed, c.item), c.archivedTrashed);
        EXPECT_EQ(NoteStore::matches(archived, c.item), c.archived);
    }
}
