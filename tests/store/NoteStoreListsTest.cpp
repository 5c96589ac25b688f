// Lists, counts, tag tree, menu model, note lifecycle, favourites and links of the store.
#include <QSignalSpy>
#include <QUndoStack>

#include "StoreSupport.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "store/Favorites.h"
#include "store/ListQueries.h"

using namespace std::chrono_literals;
using StoreTest::byTitle;

namespace {

// Comparing as a set leaves order out, for checks where the sort order is not the point. Equal
// titles collapse into one entry, so a note listed twice would look the same as once.
QSet<QString> titleSet(const QList<Note> &notes)
{
    QSet<QString> out;
    for (const Note &n : notes)
        out << n.title();
    return out;
}

// Keeps the order and any repeated titles, so comparing with a QStringList checks sorting and
// length together.
QStringList titles(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out << n.title();
    return out;
}

// The store stays null until a test calls openFolder() or openBuiltIn(). Files for a folder
// library are written before openFolder(), which then waits until they have been read.
class ListsTest : public ::testing::Test
{
protected:
    // A library of each test's own: the process runs them all in one home.
    QString root = VellTest::homeRoot() + "/" + QUuid::createUuid().toString(QUuid::Id128).left(8) + "/Library";
    std::unique_ptr<NoteStore> store;
    // Messages the store hands to its error presenter, in order. Tests compare the size with the
    // number of refusals they expect, and clear it between rounds.
    QStringList presented;

    // One moment for every file, so that files written "1 minute ago" tie exactly.
    QDateTime writeBase = QDateTime::currentDateTimeUtc();
    // The fixed time lives in Clock, not in the fixture, so without this reset it would carry over
    // into the next test of the same process.
    void TearDown() override { Clock::reset(); }

    // Counts of "today" need every file on one day whatever the hour the test runs at.
    void fixTheClockAtNoon()
    {
        // Call this before the first write(), which takes its times from writeBase. With noon as
        // base, a file "5 minutes ago" is dated 11:55 today; at a real 00:02 it would fall on
        // yesterday.
        writeBase = QDateTime(QDate::currentDate(), QTime(12, 0));
        Clock::setFixedNow(writeBase);
    }
    // The modification time is set after the text, because writing the file sets it to the
    // present. A larger minutesAgo means an older file: 5 gives writeBase minus 300 seconds.
    void write(const QString &rel, const QString &text, int minutesAgo)
    {
        VellTest::writeFile(root + '/' + rel, text.toUtf8());
        NoteStoreTestAccess::setModified(root + '/' + rel, writeBase.addSecs(-60 * minutesAgo));
    }

    // The presenter goes in before the folder is opened, so errors raised while loading are caught
    // too. openFolder() returns with loading still under way, hence the wait before a test looks
    // at notes.
    void openFolder()
    {
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->setErrorPresenter([this](const QString &m) { presented.append(m); });
        store->openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    }

    // Emptying the library first lets a test count only the notes it makes itself. Unlike a
    // folder, the built-in library is used straight after the call, with no wait.
    void openBuiltIn()
    {
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->setErrorPresenter([this](const QString &m) { presented.append(m); });
        store->loadBuiltIn();
        for (const Note &n : store->notes())
            store->deletePermanently(n.id()); // the welcome note
    }
};

} // namespace

TEST_F(ListsTest, FoldersScopesTagsAndSections)
{
    fixTheClockAtNoon();
    // Plan has 2 open tasks and Top has 3, so 5 tasks in 2 notes. The names overlap on purpose:
    // Work and Workshop, pro and project, to show that paths and tags match by whole parts and not
    // by prefix.
    write("Projects/Plan.md", "# Plan\nalpha #project/alpha\n- [ ] a\n- [ ] b\n- [x] c", 5);
    write("Projects/Work/Deep.md", "# Deep\nalpha words #project", 4);
    write("Workshop/Tools.md", "# Tools\nhammer #pro", 3);
    write("Reading/Article.md", "# Article\nclipped", 2);
    write("Top.md", "# Top\n- [ ] x\n- [ ] y\n- [ ] z\n- [x] w\n- [x] v", 1);
    openFolder();

    auto folder = [](const QString &p) {
        return SidebarItem::makeFolder(p);
    };
    // Without a search a folder lists its direct notes only; blanks count as no search. With
    // search text the subfolders are included, which brings in Deep from Projects/Work. The count
    // takes in subfolders either way, so it is 2 where the list shows 1.
    EXPECT_EQ(titles(store->filtered(folder("Projects"), "", SortOrder::modified, std::nullopt)), QStringList{"Plan"});
    EXPECT_EQ(titles(store->filtered(folder("Projects"), "   ", SortOrder::modified, std::nullopt)),
              QStringList{"Plan"});
    EXPECT_EQ(titleSet((store->filtered(folder("Projects"), "alpha", SortOrder::modified, std::nullopt))),
              (QSet<QString>{"Plan", "Deep"}));
    EXPECT_EQ(store->count(folder("Projects"), std::nullopt), 2);
    // A scope elsewhere: the folder's own list stays, its count goes to 0.
    EXPECT_EQ(titles(store->filtered(folder("Projects"), "", SortOrder::modified, QString("Workshop"))),
              QStringList{"Plan"});
    EXPECT_EQ(store->count(folder("Projects"), QString("Workshop")), 0);
    // A scope is a path from the library's root: "Work" finds neither Projects/Work nor Workshop,
    // while the full path finds Deep. The empty scope stands for the whole library.
    EXPECT_EQ(store->count(SidebarItem::notes, QString("Work")), 0);
    EXPECT_EQ(store->count(SidebarItem::notes, QString("Projects/Work")), 1);
    EXPECT_EQ(store->count(SidebarItem::notes, QString("")), 5);

    // A parent tag counts its nested tags: Plan's project/alpha and Deep's project make 2. "pro"
    // counts Tools alone, although "project" begins with the same letters.
    EXPECT_EQ(store->count(SidebarItem::makeTag("project"), std::nullopt), 2);
    EXPECT_EQ(store->count(SidebarItem::makeTag("project/alpha"), std::nullopt), 1);
    EXPECT_EQ(store->count(SidebarItem::makeTag("pro"), std::nullopt), 1);
    EXPECT_EQ(titles(store->filtered(SidebarItem::reading, "", SortOrder::title, std::nullopt)),
              QStringList{"Article"});
    EXPECT_EQ(store->count(SidebarItem::untagged, std::nullopt), 2);
    // The to-do count is a number of notes (Plan and Top), openTaskCount() a number of unticked
    // boxes: 2 + 3 = 5. Ticked boxes add nothing.
    EXPECT_EQ(store->count(SidebarItem::todo, std::nullopt), 2);
    EXPECT_EQ(store->openTaskCount(std::nullopt), 5);
    EXPECT_EQ(store->openTaskCount(QString("Projects")), 2);
    EXPECT_EQ(store->openTaskCount(QString("Workshop")), 0);
    EXPECT_EQ(store->count(SidebarItem::today, std::nullopt), 5);

    EXPECT_EQ(titles(store->filtered(SidebarItem::notes, "", SortOrder::title, std::nullopt)),
              (QStringList{"Article", "Deep", "Plan", "Tools", "Top"}));
    // Newest first: Top was written 1 minute before the base time and Plan 5 minutes before.
    EXPECT_EQ(titles(store->filtered(SidebarItem::notes, "", SortOrder::modified, std::nullopt)),
              (QStringList{"Top", "Article", "Tools", "Deep", "Plan"}));

    // Nodes carry the full tag path as id, so the child is "project/alpha" and not "alpha". "pro"
    // and "project" are siblings, and the Workshop scope leaves only the tag of Tools.
    const QList<TreeNode> tree = store->tagTree(std::nullopt);
    ASSERT_EQ(tree.size(), 2);
    EXPECT_EQ(tree[0].id, "pro");
    EXPECT_EQ(tree[1].id, "project");
    ASSERT_EQ(tree[1].children.size(), 1);
    EXPECT_EQ(tree[1].children[0].id, "project/alpha");
    EXPECT_EQ(store->tagTree(QString("Workshop")).size(), 1);

    // Pinning recomputes the cached list and puts the note on top.
    const qint64 version = store->notesVersion();
    store->togglePin(byTitle(*store, "Plan")->id());
    EXPECT_GT(store->notesVersion(), version);
    EXPECT_EQ(titles(store->filtered(SidebarItem::notes, "", SortOrder::modified, std::nullopt)).first(), "Plan");
    // Plan is the oldest file and not first by title either, so only the pin can put it at the top
    // here.
    EXPECT_EQ(titles(store->filtered(SidebarItem::recent, "", SortOrder::title, std::nullopt)).first(), "Plan");

    // The open to-dos follow an edit, as the other counts do.
    store->updateText(byTitle(*store, "Top")->id(), "# Top\n- [x] x\n- [ ] y\n- [ ] z\n- [x] w\n- [x] v", false);
    EXPECT_EQ(store->openTaskCount(std::nullopt), 4);
    EXPECT_EQ(store->openTaskCount(QString("Projects")), 2);
}

TEST_F(ListsTest, RecentArchiveTrashAndTheirUndo)
{
    openBuiltIn();
    QUndoStack undo;
    store->setUndoManager(&undo);
    for (int i = 0; i < 30; ++i) {
        // Moving the clock on by at least a second per note gives each its own time. Notes made
        // within one instant could tie, and the order of the recent list would then be open.
        Clock::setFixedNow(QDateTime::currentDateTimeUtc().addSecs(i));
        store->create(QString("# N%1\nbody").arg(i), "ignored");
    }
    Clock::reset();
    EXPECT_EQ(store->notes().first().folderPath(), ""); // the built-in library has no folders
    EXPECT_FALSE(store->notes().first().fileURL());
    // The list stops at 25 of the 30 notes and goes by time even though title order is asked for:
    // N29, made last, comes first.
    const auto recent = store->filtered(SidebarItem::recent, "", SortOrder::title, std::nullopt);
    ASSERT_EQ(recent.size(), 25);
    EXPECT_EQ(recent.first().title(), "N29");
    EXPECT_EQ(store->count(SidebarItem::recent, std::nullopt), 25);

    // Only the ids are kept, and the checks below ask the store again, since pinning, archiving
    // and trashing change the note's state.
    const QUuid a = byTitle(*store, "N1")->id();
    const QUuid b = byTitle(*store, "N2")->id();
    store->togglePin(a);
    EXPECT_EQ(undo.undoText(), "Pin");
    store->togglePin(a);
    EXPECT_EQ(undo.undoText(), "Unpin");
    // Takes back the unpinning, so the note is pinned again when it is trashed below. That is what
    // makes the check for a lost pin meaningful.
    undo.undo();
    EXPECT_TRUE(store->note(a)->pinned());

    store->toggleArchive(b);
    EXPECT_EQ(undo.undoText(), "Archive");
    EXPECT_EQ(titles(store->filtered(SidebarItem::archive, "", SortOrder::title, std::nullopt)), QStringList{"N2"});
    // 30 notes less the archived N2.
    EXPECT_EQ(store->count(SidebarItem::notes, std::nullopt), 29);

    store->trash(a);
    EXPECT_EQ(undo.undoText(), "Move to Trash");
    EXPECT_TRUE(store->note(a)->trashed());
    EXPECT_FALSE(store->note(a)->pinned());
    store->trash(b); // archived and trashed: listed under trash only
    EXPECT_EQ(titleSet((store->filtered(SidebarItem::trash, "", SortOrder::title, std::nullopt))),
              (QSet<QString>{"N1", "N2"}));
    EXPECT_EQ(store->count(SidebarItem::archive, std::nullopt), 0);
    undo.undo(); // b back
    undo.undo(); // a back, unpinned
    EXPECT_FALSE(store->note(a)->trashed());
    EXPECT_FALSE(store->note(a)->pinned());
    // Two steps were undone and redo starts with the earlier one, so only a returns to the trash.
    // The restore() that follows pushes a new step, which drops the redo still waiting for b; b is
    // therefore trashed anew further down.
    undo.redo();
    EXPECT_TRUE(store->note(a)->trashed());

    store->restore(a);
    EXPECT_EQ(undo.undoText(), "Restore");
    undo.undo();
    EXPECT_TRUE(store->note(a)->trashed());
    undo.redo();
    EXPECT_FALSE(store->note(a)->trashed());

    // The note is not in the trash here, so trashOrDelete() only trashes it, and its favourite
    // goes with it.
    store->favoriteKeys().set(store->favoriteKeys().key(*store->note(a)), true);
    store->trashOrDelete(a);
    EXPECT_TRUE(store->note(a)->trashed());
    EXPECT_TRUE(store->favorites().isEmpty());
    store->trash(b);
    // The favourite is set after trash(), which would have removed it. As b is already in the
    // trash, trashOrDelete() now deletes it for good.
    store->favoriteKeys().set(store->favoriteKeys().key(*store->note(b)), true);
    store->trashOrDelete(b);
    EXPECT_FALSE(store->note(b));
    EXPECT_EQ(store->favorites().size(), 1); // deleting for good leaves the key, reported gone
    EXPECT_TRUE(store->favoriteKeys().isGone(store->favorites().first()));
    // Only a is left in the trash at this point. With b deleted above, 30 notes become 28.
    store->emptyTrash();
    EXPECT_EQ(store->count(SidebarItem::trash, std::nullopt), 0);
    EXPECT_EQ(store->notes().size(), 28);

    // Asking twice gives the same note as long as it is usable. An archived inbox no longer
    // qualifies, so the next call answers with a different note.
    const QUuid inbox = store->inboxNote();
    EXPECT_EQ(store->inboxNote(), inbox);
    store->toggleArchive(inbox);
    EXPECT_NE(store->inboxNote(), inbox);
    const auto copy = store->duplicate(byTitle(*store, "N5")->id());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title(), "N5");
    EXPECT_FALSE(store->duplicate(QUuid::createUuid()));
}

TEST_F(ListsTest, CreatingAndTrashingFilesInAFolder)
{
    write("Untitled.md", "one", 3);
    write("Untitled 2.md", "two", 2);
    openFolder();
    QUndoStack undo;
    store->setUndoManager(&undo);

    // A heading without text gives no title to name the file after, so it falls back to "Untitled"
    // with the first free number. 1 and 2 are taken by the files written above, which leaves 3.
    const Note made = store->create("# \n", "");
    EXPECT_EQ(QFileInfo(*made.fileURL()).fileName(), "Untitled 3.md");
    EXPECT_TRUE(store->createdThisSession().contains(made.id()));

    // "/" and ":" become "-" in the file name only: "Trip / May: plan" is saved as "Trip - May-
    // plan.md", while the heading in the text keeps the title as given. Unlike create(),
    // createNamed() does not enter the note in createdThisSession().
    const Note named = store->createNamed("Trip / May: plan", "");
    EXPECT_EQ(QFileInfo(*named.fileURL()).fileName(), "Trip - May- plan.md");
    EXPECT_EQ(VellTest::readFile(*named.fileURL()), "# Trip / May: plan\n\n");
    EXPECT_FALSE(store->createdThisSession().contains(named.id()));

    // Empty and dot-leading titles still give visible files that the next scan keeps.
    const Note empty = store->createNamed("", "", QString("text"));
    const Note dotted = store->createNamed(".hidden", "", QString("more"));
    EXPECT_FALSE(QFileInfo(*empty.fileURL()).fileName().startsWith('.'));
    EXPECT_FALSE(QFileInfo(*dotted.fileURL()).fileName().startsWith('.'));
    store->rescan(true);
    EXPECT_TRUE(store->note(empty.id()));
    EXPECT_TRUE(store->note(dotted.id()));

    // Neither Sub nor Inner exists yet; the missing folders are made along with the note.
    const Note inFolder = store->createNamed("Deep", "Sub/Inner");
    EXPECT_EQ(inFolder.folderPath(), "Sub/Inner");
    EXPECT_TRUE(QFileInfo::exists(root + "/Sub/Inner/Deep.md"));

    // Trashing moves the file to the Trash; no undo, favourite gone.
    store->favoriteKeys().set(store->favoriteKeys().key(named), true);
    const int undoCount = undo.count();
    store->trash(named.id());
    // named is the test's own copy from before the trashing, so its path can still be asked for
    // when the store no longer has the note.
    EXPECT_FALSE(QFileInfo::exists(*named.fileURL()));
    EXPECT_FALSE(store->note(named.id()));
    EXPECT_TRUE(store->favorites().isEmpty());
    EXPECT_EQ(undo.count(), undoCount);

    // A file the Trash can't take: the note and its favourite stay, the error is shown.
    store->favoriteKeys().set(store->favoriteKeys().key(made), true);
    // Removing the file behind the store's back is what makes the move to the Trash fail.
    QFile::remove(*made.fileURL());
    store->trash(made.id());
    EXPECT_TRUE(store->note(made.id()));
    EXPECT_EQ(store->favorites().size(), 1);
    EXPECT_EQ(presented.size(), 1);

    const Note gone = *byTitle(*store, "Untitled 2"); // a text without a heading is named by its file
    ASSERT_EQ(gone.fileURL(), root + "/Untitled 2.md");
    store->deletePermanently(gone.id());
    EXPECT_FALSE(QFileInfo::exists(root + "/Untitled 2.md"));
    // A folder library has no archive, so the call leaves the note as it was.
    store->toggleArchive(made.id());
    EXPECT_FALSE(store->note(made.id())->archived());
}

// A note that comes with its title (a template, a copy) is saved under it at once, as a new
// note's file takes the title typed into it; it follows later retitling all the same.
TEST_F(ListsTest, NewAndCopiedNotesAreNamedAfterTheirTitles)
{
    write("Alpha.md", "# Alpha\nfirst", 3);
    write("Plain.md", "no heading here", 2);
    openFolder();
    // Looks the note up by id on every call, because its file name can change with a save and a
    // Note held from earlier would give the old one.
    const auto fileOf = [&](const QUuid &id) {
        return QFileInfo(*store->note(id)->fileURL()).fileName();
    };

    const Note recipe = store->create("# New Recipe\n\n#recipe\n\nServes 2\n", "");
    EXPECT_EQ(fileOf(recipe.id()), "New Recipe.md");
    EXPECT_EQ(VellTest::readFile(root + "/New Recipe.md"), "# New Recipe\n\n#recipe\n\nServes 2\n");
    EXPECT_EQ(store->note(recipe.id())->title(), "New Recipe");

    // Alpha.md is taken, so the copy's file gets the number 2. The number stays out of the text,
    // and the two notes share one title.
    const auto copy = store->duplicate(byTitle(*store, "Alpha")->id());
    ASSERT_TRUE(copy);
    EXPECT_EQ(fileOf(copy->id()), "Alpha 2.md");
    EXPECT_EQ(copy->title(), "Alpha") << "the copy's text is the note's own";
    EXPECT_EQ(VellTest::readFile(root + "/Alpha 2.md"), "# Alpha\nfirst");
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nfirst");

    // Without a heading a note is named by its file: nothing to name it after.
    const auto plainCopy = store->duplicate(byTitle(*store, "Plain")->id());
    ASSERT_TRUE(plainCopy);
    EXPECT_EQ(fileOf(plainCopy->id()), "Untitled.md");
    // An empty heading and the literal title "Untitled" draw on the same series of names: the copy
    // above took the plain one, so these get 2 and 3.
    EXPECT_EQ(fileOf(store->create("# ", "").id()), "Untitled 2.md");
    EXPECT_EQ(fileOf(store->create("# Untitled", "").id()), "Untitled 3.md");

    // Still the session's new notes: their files follow a new title at the next save.
    EXPECT_TRUE(store->createdThisSession().contains(copy->id()));
    // The file is renamed by the save, not by the edit alone, so saveNow() has to run before the
    // name is checked.
    store->updateText(copy->id(), "# Alpha copy\nfirst", true);
    store->saveNow();
    EXPECT_EQ(fileOf(copy->id()), "Alpha copy.md");

    // The operations that name their own files are unchanged.
    EXPECT_EQ(fileOf(store->createNamed("Trip", "").id()), "Trip.md");
    EXPECT_EQ(fileOf(store->inboxNote()), "Inbox.md");
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(ListsTest, FolderOperationsRewriteEveryPath)
{
    write("Work/Sub/x.md", "# X", 3);
    write("Work/y.md", "# Y", 2);
    write("Workshop/z.md", "# Z", 1);
    write("Plan.md", "# Plan", 1);
    write("C/Plan.md", "# Other plan", 1);
    // Two empty folders whose order tells number-aware sorting from plain text sorting, where
    // "Item 10" would come before "Item 2".
    QDir().mkpath(root + "/Item 10");
    QDir().mkpath(root + "/Item 2");
    openFolder();
    QUndoStack undo;
    store->setUndoManager(&undo);

    EXPECT_EQ(store->folderURL(""), root);
    // The name is trimmed first. A taken name gets a number at the end, so a second "Plans 2025"
    // becomes "Plans 2025 2", and a blank name makes nothing.
    EXPECT_EQ(store->createFolder("  Plans 2025 ", ""), "Plans 2025");
    EXPECT_EQ(store->createFolder("Plans 2025", ""), "Plans 2025 2");
    EXPECT_EQ(store->createFolder("  ", ""), std::nullopt);
    EXPECT_EQ(store->createFolder("Inner", "Work"), "Work/Inner");
    EXPECT_TRUE(store->folders().contains("Work/Inner"));

    const QStringList top = store->subfolders("");
    EXPECT_LT(top.indexOf("Item 2"), top.indexOf("Item 10"));
    EXPECT_TRUE(store->sortedFolders().contains("Plans 2025"));
    // Counts direct notes and direct subfolders. x.md lies one level down in Sub and is not
    // included.
    EXPECT_EQ(store->itemCount("Work"), 1 + 2); // y.md, Sub and Inner
    QStringList treeIds;
    for (const TreeNode &n : NoteStoreTestAccess::folderTree(*store))
        treeIds << n.id;
    EXPECT_FALSE(treeIds.contains("Item 2")); // holds no note

    // Renaming to the same name changes nothing and returns no path. A name held by another folder
    // is refused with a beep, where createFolder() would have added a number.
    EXPECT_EQ(store->renameFolder("Work", "Work"), std::nullopt);
    int beeps = 0;
    Platform::setBeeper([&] { ++beeps; });
    EXPECT_EQ(store->renameFolder("Work", "Workshop"), std::nullopt);
    EXPECT_EQ(beeps, 1);
    // A folder can't go into its own subfolder, and moving it to the parent it already has is no
    // move. Both return no path.
    EXPECT_EQ(store->moveFolder("Work", "Work/Sub"), std::nullopt);
    EXPECT_EQ(store->moveFolder("Work/Sub", "Work"), std::nullopt);

    const Note x = *byTitle(*store, "X");
    // Two favourites lie inside the folder about to move, one of them a folder and one a file.
    // Workshop lies outside but starts with the same letters, so a rewrite by bare prefix would
    // spoil its key.
    store->favoriteKeys().set(*store->favoriteKeys().keyForFolder("Work/Sub"), true);
    store->favoriteKeys().set(store->favoriteKeys().key(x), true);
    store->favoriteKeys().set(*store->favoriteKeys().keyForFolder("Workshop"), true);
    EXPECT_EQ(store->moveFolder("Work", "C"), "C/Work");
    EXPECT_EQ(store->note(x.id())->folderPath(), "C/Work/Sub");
    // The keys hold full paths, so a move must rewrite them in place: same order, new paths for
    // the two inside Work, and Workshop untouched.
    EXPECT_EQ(store->favorites(),
              (QStringList{"folder:" + root + "/C/Work/Sub", "file:" + root + "/C/Work/Sub/x.md",
                           "folder:" + root + "/Workshop"}));
    for (const QString &key : store->favorites())
        EXPECT_FALSE(store->favoriteKeys().isGone(key)) << key.toStdString();
    EXPECT_TRUE(store->folders().contains("C/Work/Sub"));

    // A note moved onto a taken name gets a free one; undo takes it back.
    const Note plan = *byTitle(*store, "Plan");
    store->moveNote(plan.id(), "C");
    EXPECT_EQ(store->note(plan.id())->fileURL(), root + "/C/Plan 2.md");
    EXPECT_EQ(undo.undoText(), "Move");
    undo.undo();
    // Undo returns the note to its folder but not to its former name: it keeps the "Plan 2.md" it
    // was given in C.
    EXPECT_EQ(store->note(plan.id())->fileURL(), root + "/Plan 2.md");
    const int steps = undo.count();
    store->moveNote(plan.id(), "");
    EXPECT_EQ(undo.count(), steps);

    // Blanks and the line break around the name are trimmed; the one inside stays.
    store->renameFile(plan.id(), " a b\n");
    EXPECT_EQ(store->note(plan.id())->fileURL(), root + "/a b.md");

    // The folder's notes leave the store with it, as does its favourite.
    store->trashFolder("Workshop");
    EXPECT_FALSE(QFileInfo::exists(root + "/Workshop"));
    EXPECT_FALSE(store->favorites().contains("folder:" + root + "/Workshop"));
    EXPECT_FALSE(byTitle(*store, "Z"));
}

// Names that would make a path are refused with a sentence, never rewritten; nothing moves.
TEST_F(ListsTest, FolderAndFileNamesThatArePathsAreRefused)
{
    write("Work/Plan.md", "# Plan", 1);
    openFolder();
    const Note plan = *byTitle(*store, "Plan");
    // (name, refused with a sentence); an empty name is refused silently.
    const QList<std::pair<QString, bool>> rows
        = {{"a/b", true},    {"/", true}, {"..", true}, {" . ", true}, {QString("x") + QChar(0) + "y", true},
           {" \t\n ", false}};
    for (const auto &[name, said] : rows) {
        SCOPED_TRACE(name.toStdString());
        presented.clear();
        EXPECT_EQ(store->createFolder(name, ""), std::nullopt);
        EXPECT_EQ(store->renameFolder("Work", name), std::nullopt);
        store->renameFile(plan.id(), name);
        // One message from each of the three calls above, which is why the list is cleared for
        // every row.
        EXPECT_EQ(presented.size(), said ? 3 : 0);
        EXPECT_EQ(store->note(plan.id())->fileURL(), root + "/Work/Plan.md");
    }
    // Nothing but Work lies in the library's root, so no refused name left a file or folder behind
    // under some altered form.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Work"});
    EXPECT_EQ(NoteStoreTestAccess::checkedName("  Trip notes\n").value(), "Trip notes");
}

TEST_F(ListsTest, FolderPathsFromOutsideStayInsideTheLibrary)
{
    write("Inside/a.md", "# A", 1);
    QDir().mkpath(VellTest::homeRoot() + "/Outside");
    // A link inside the library that leads out of it. Its path looks harmless as text, so a check
    // has to follow the link to notice.
    QFile::link(VellTest::homeRoot() + "/Outside", root + "/Escape");
    openFolder();
    const Note a = *byTitle(*store, "A");
    // The ways out tried here are a parent step, an absolute path, a parent step hidden behind a
    // real folder, the link itself and a folder below the link that does not exist.
    for (const QString bad : {"../Outside", "/tmp", "Inside/../../Outside", "Escape", "Escape/deeper"}) {
        presented.clear();
        EXPECT_FALSE(store->checkedFolderPath(bad).ok()) << bad.toStdString();
        EXPECT_EQ(store->createFolder("New", bad), std::nullopt);
        EXPECT_EQ(store->moveFolder("Inside", bad), std::nullopt);
        store->moveNote(a.id(), bad);
        EXPECT_EQ(store->note(a.id())->folderPath(), "Inside");
        // Three messages come from createFolder(), moveFolder() and moveNote().
        // checkedFolderPath() reports through its result and presents nothing itself.
        EXPECT_EQ(presented.size(), 3) << bad.toStdString();
        EXPECT_FALSE(presented.first().isEmpty());
    }
    EXPECT_TRUE(QDir(VellTest::homeRoot() + "/Outside").isEmpty());
    // Doubled and trailing slashes are dropped, and the folder need not exist: Deeper was never
    // made.
    EXPECT_EQ(store->checkedFolderPath("Inside//Deeper/").value(), "Inside/Deeper");
}

TEST_F(ListsTest, FavouritesKeepTheirOrderAndKnowWhatIsGone)
{
    write("Note.md", "# Note", 1);
    QDir().mkpath(root + "/Empty");
    openFolder();
    QSignalSpy published(&store->menu(), &MenuModel::favoritesChanged);

    store->favoriteKeys().set("a", true);
    store->favoriteKeys().set("b", true);
    store->favoriteKeys().set("c", true);
    // Adding a key that is already there moves it to the end instead of listing it twice: a, b, c
    // becomes b, c, a. Removing an unknown key changes nothing.
    store->favoriteKeys().set("a", true);
    EXPECT_EQ(store->favorites(), (QStringList{"b", "c", "a"}));
    store->favoriteKeys().set("x", false);
    EXPECT_EQ(store->favorites(), (QStringList{"b", "c", "a"}));
    // Keys that are not favourites (x) are skipped, and favourites left out of the new order (c)
    // follow at the end, so a reorder neither adds nor loses one.
    store->favoriteKeys().reorder({"a", "x", "b"});
    EXPECT_EQ(store->favorites(), (QStringList{"a", "b", "c"}));
    // The target is a position in the list before the move: 3 is behind the last of three entries,
    // so a goes to the end. Moving index 2 to 0 then brings it back to the front.
    store->favoriteKeys().move({0}, 3);
    EXPECT_EQ(store->favorites(), (QStringList{"b", "c", "a"}));
    store->favoriteKeys().move({2}, 0);
    EXPECT_EQ(store->favorites(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(store->defaults().stringList("favorites"), (QStringList{"a", "b", "c"}));
    const int before = int(published.count());
    store->favoriteKeys().set("x", false); // same list: stored again, the menu model stays quiet
    EXPECT_EQ(published.count(), before);

    // A key that holds no valid id and one whose id belongs to no note both count as gone.
    EXPECT_TRUE(store->favoriteKeys().isGone("note:not-an-id"));
    EXPECT_TRUE(store->favoriteKeys().isGone("note:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_FALSE(store->favoriteKeys().isGone(*store->favoriteKeys().keyForFolder("Empty")));
    EXPECT_FALSE(store->favoriteKeys().isGone(store->favoriteKeys().key(*byTitle(*store, "Note"))));
    // The folder is removed on disk without the store, and the rescan brings its folder list up to
    // date. keyForFolder() still gives a key for the missing folder, which is how its absence can
    // be asked about.
    QDir(root + "/Empty").removeRecursively();
    store->rescan(true);
    EXPECT_TRUE(store->favoriteKeys().isGone(*store->favoriteKeys().keyForFolder("Empty")));
    // Outside the library: the disk decides, and a cloud drive's placeholder counts as there.
    VellTest::writeFile(VellTest::homeRoot() + "/elsewhere/.x.md.icloud", "");
    EXPECT_FALSE(store->favoriteKeys().isGone("file:" + VellTest::homeRoot() + "/elsewhere/x.md"));
    EXPECT_TRUE(store->favoriteKeys().isGone("file:" + VellTest::homeRoot() + "/elsewhere/y.md"));

    // There is no wait here on purpose: while notes are still loading no favourite may be called
    // gone, or valid ones would look lost until the scan ends. Even a junk id, which counts as
    // gone once loaded, is held back.
    store->openFolder(root);
    EXPECT_TRUE(store->isLoading());
    EXPECT_FALSE(store->favoriteKeys().isGone("note:junk"));
}

TEST_F(ListsTest, MenuModelFollowsTheStore)
{
    // Built directly, with nothing opened, to see the menu's state before any library is loaded.
    store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
    EXPECT_FALSE(store->menu().isFolder());
    EXPECT_EQ(store->menu().libraryItems().size(), 6);
    QDir().mkpath(root);
    QSignalSpy folderFlag(&store->menu(), &MenuModel::isFolderChanged);
    store->openFolder(root);
    // The menu is right as soon as openFolder() returns, so it does not depend on the notes being
    // read.
    EXPECT_TRUE(store->menu().isFolder());
    EXPECT_EQ(store->menu().libraryItems().size(), 4);
    QDir().mkpath(root + "2");
    store->openFolder(root + "2");
    // Going from one folder to another leaves the flag true, so only the first switch is
    // signalled.
    EXPECT_EQ(folderFlag.count(), 1);
    store->switchToBuiltIn();
    EXPECT_FALSE(store->menu().isFolder());
    EXPECT_EQ(store->menu().libraryItems(), store->libraryItems());
}

TEST_F(ListsTest, LinksTitlesAndBreadcrumbs)
{
    // Two notes share the title "Trip plan", and two more differ only in case, "Plan" and "plan".
    // The ages decide which of each pair wins.
    write("Projects/2025/Q1/Trip plan.md", "# Trip plan\nsee [[Budget]]", 5);
    write("Old.md", "# Trip plan\nold", 10);
    write("Budget.md", "# Budget\nmoney", 4);
    write("Links.md", "# Links\n[[budget]] and [[Trip plan]]", 1);
    write("plan.md", "# Plan\n", 3);
    write("Plan2.md", "# plan\nsecond", 2);
    openFolder();

    // The search trims blanks and ignores case. A blank title finds nothing.
    const auto trip = store->noteTitled("  trip PLAN \t");
    ASSERT_TRUE(trip);
    EXPECT_EQ(trip->folderPath(), "Projects/2025/Q1"); // newer of two equal titles
    EXPECT_FALSE(store->noteTitled("   "));
    store->toggleArchive(trip->id()); // no archive in a folder library
    EXPECT_EQ(store->noteTitled("budget")->title(), "Budget");

    const Note budget = *byTitle(*store, "Budget");
    // "[[budget]]" counts as a link to "Budget", as case is ignored. The linking notes come newest
    // first: Links at 1 minute, Trip plan at 5.
    EXPECT_EQ(titles(store->backlinks(budget)), (QStringList{"Links", "Trip plan"}));
    EXPECT_TRUE(store->linkableTitles().contains("trip plan"));
    // No heading reads "Plan2"; it is the file name of the note titled "plan". A link can thus go
    // by file name too, and these titles are kept in lower case.
    EXPECT_TRUE(store->linkableTitles().contains("plan2"));
    const QStringList completion = NoteStoreTestAccess::completionTitles(*store);
    // Titles that differ only in case are offered once, in the spelling of the newer note.
    EXPECT_EQ(completion.filter(QRegularExpression("^plan$", QRegularExpression::CaseInsensitiveOption)).size(), 1);
    EXPECT_TRUE(completion.contains("plan")); // the newer of Plan and plan

    const auto segments = NoteStoreTestAccess::pathSegments(*store, *trip);
    // One segment for the library's root, with an empty path, then one for each of Projects, 2025
    // and Q1. Each carries the path down to itself.
    ASSERT_EQ(segments.size(), 4);
    EXPECT_EQ(segments[0], (NoteStore::PathSegment{"", "Library"}));
    EXPECT_EQ(segments[3], (NoteStore::PathSegment{"Projects/2025/Q1", "Q1"}));
    // At most 2 of the root's notes, newest first; Plan and Budget also lie there but are older.
    EXPECT_EQ(titles(NoteStoreTestAccess::notesInFolder(*store, "", 2)), (QStringList{"Links", "plan"}));
    store->switchToBuiltIn();
    EXPECT_TRUE(NoteStoreTestAccess::pathSegments(*store, *trip).isEmpty());
}

// Needs no store or files: membership is decided from the Note and the sidebar item alone.
TEST(ListQueriesTest, SidebarMembership)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Three days old, with a nested tag, a nested folder and an open task, so the rows for tag,
    // folder, to-do and today each have something to tell it from the others.
    Note work(QUuid::createUuid(), "# W\n#work/2024\n- [ ] open", now.addDays(-3), now.addDays(-3), std::nullopt);
    work.setFolderPath("Work/2024");
    Note shop(QUuid::createUuid(), "# S\n- [x] done", now, now, std::nullopt);
    shop.setFolderPath("Workshop");
    // Has the tag "work" and both flags. The tag row must still leave it out, and of the archive
    // and the trash only the trash may claim it.
    Note archivedTrashed(QUuid::createUuid(), "# A\n#work", now, now, std::nullopt);
    archivedTrashed.setArchived(true);
    archivedTrashed.setTrashed(true);
    Note archived(QUuid::createUuid(), "# B", now, now, std::nullopt);
    archived.setArchived(true);

    // Each row holds a sidebar item and whether each of the four notes belongs to it. "wor" and
    // "Work" again check whole parts: the first matches no tag, the second takes Work/2024 but not
    // Workshop. The empty folder takes in notes at any depth.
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
        // Names the item's kind in a failure, since the checks below are the same lines for every
        // row.
        SCOPED_TRACE(int(c.item.kind()));
        EXPECT_EQ(Sidebar::matches(work, c.item), c.work);
        EXPECT_EQ(Sidebar::matches(shop, c.item), c.shop);
        EXPECT_EQ(Sidebar::matches(archivedTrashed, c.item), c.archivedTrashed);
        EXPECT_EQ(Sidebar::matches(archived, c.item), c.archived);
    }
}
