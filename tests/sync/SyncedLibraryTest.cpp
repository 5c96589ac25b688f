/*
 * Tests the synced library, in which the notes are rows of a database instead of files. The first
 * tests check the plain functions for paths, differences and merging, and the index behind the
 * signature query. The others run a NoteStore over a LocalStore in memory: rows made before open()
 * are loaded by it, later changes to the rows reach the store through the event loop and have to
 * be waited for, and the store's own edits are read back from the database at once. Problems the
 * store reports are gathered in a list that most of these tests expect to stay empty.
 */
#include <gtest/gtest.h>

#include "SyncSupport.h"
#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/VolatileDefaults.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"
#include "store/SyncedLibrary.h"
#include "sync/SyncController.h"
#include "sync/SyncedLibraryRows.h"

namespace {

using SyncedLibrary::Signature;

// Builds a signature whose id comes from the number, padded to 12 digits: 1 gives a UUID ending in
// 000000000001. Times and flags are the same for all, so two signatures differ only in what a test
// changes.
Signature sig(int n, const QString &path, const QString &hash)
{
    return {QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))),
            path,
            hash,
            false,
            SyncTest::at(1),
            SyncTest::at(2),
            false,
            false};
}

TEST(SyncedLibrary, PathsFoldersDifferencesAndTextToSave)
{
    const struct
    {
        const char *path;
        // Taken paths are given in lowercase. The wanted path is compared without regard to case
        // but keeps its own capitals in the result. Numbers start at 2 and go before the
        // extension; the dot in the folder "v1.2" doesn't count as one.
        QStringList taken;
        const char *expected;
    } unique[] = {
        {"Work/Plan.md", {"work/plan.md"}, "Work/Plan 2.md"},
        {"Work/Plan.md", {"work/plan.md", "work/plan 2.md"}, "Work/Plan 3.md"},
        {"Notes", {"notes"}, "Notes 2"},
        {"Work/PLAN.md", {"work/plan.md"}, "Work/PLAN 2.md"},
        {"Work/Free.md", {"work/plan.md"}, "Work/Free.md"},
        {"v1.2/Plan", {"v1.2/plan"}, "v1.2/Plan 2"},
    };
    for (const auto &c : unique) {
        const QSet<QString> taken(c.taken.cbegin(), c.taken.cend());
        EXPECT_EQ(SyncedLibrary::uniquePath(QString::fromUtf8(c.path), taken), QString::fromUtf8(c.expected)) << c.path;
    }
    // Only the part after "/VellCloud/" is kept. A path from elsewhere is cut down to its file
    // name.
    EXPECT_EQ(SyncedLibrary::relPath(QStringLiteral("/VellCloud/Work/a.md")), QStringLiteral("Work/a.md"));
    EXPECT_EQ(SyncedLibrary::relPath(QStringLiteral("/home/x/a.md")), QStringLiteral("a.md"));
    EXPECT_EQ(SyncedLibrary::join(QString(), QStringLiteral("a.md")), QStringLiteral("a.md"));
    EXPECT_EQ(SyncedLibrary::join(QStringLiteral("Work"), QStringLiteral("a.md")), QStringLiteral("Work/a.md"));
    // The first list holds notes, which add the folders above them, so "b.md" adds none. The
    // second holds folders, which add themselves as well as those above.
    EXPECT_EQ(SyncedLibrary::folders({QStringLiteral("Work/Projects/a.md"), QStringLiteral("b.md")},
                                     {QStringLiteral("Journal/2026")}),
              (QSet<QString>{"Work", "Work/Projects", "Journal", "Journal/2026"}));
    EXPECT_EQ(SyncedLibrary::cleanedName(QStringLiteral(" \tPlan/B ")), QStringLiteral("Plan-B"));
    EXPECT_EQ(SyncedLibrary::cleanedName(QStringLiteral(" .. ")), QString()) << "a dot name would leave its folder";

    const Signature a = sig(1, "a.md", "h1"), b = sig(2, "b.md", "h2"), c = sig(3, "c.md", "h3");
    // With nothing known before, every note counts as new and its text is needed.
    const SyncedLibrary::Diff fresh = SyncedLibrary::diff({}, {a, b});
    EXPECT_EQ(fresh.needBody, (QList<Signature>{a, b}));
    Signature pinned = b, moved = c, edited = a;
    pinned.pinned = true;
    moved.relPath = QStringLiteral("Work/c.md");
    edited.contentHash = QStringLiteral("h9");
    // Only a changed content hash asks for the text again. A new path or pin goes to metaOnly,
    // which spares reading the body.
    const SyncedLibrary::Diff changed = SyncedLibrary::diff({{a.id, a}, {b.id, b}, {c.id, c}}, {edited, pinned, moved});
    EXPECT_EQ(changed.needBody, QList<Signature>{edited});
    EXPECT_EQ(changed.metaOnly, (QList<Signature>{pinned, moved}));
    EXPECT_TRUE(changed.removed.isEmpty());
    EXPECT_TRUE(SyncedLibrary::diff({{a.id, a}}, {a}).isEmpty());
    EXPECT_EQ(SyncedLibrary::diff({{a.id, a}}, {}).removed, QList<QUuid>{a.id});

    const QString base = QStringLiteral("one\ntwo\nthree\n");
    // Without a common base there is nothing to merge against, so the text typed here wins. It
    // also wins when the other side still equals the base, as nobody else has changed anything.
    EXPECT_EQ(SyncedLibrary::textToSave(std::nullopt, QStringLiteral("mine"), QStringLiteral("theirs")).text,
              QStringLiteral("mine"));
    EXPECT_EQ(SyncedLibrary::textToSave(base, QStringLiteral("mine"), base).text, QStringLiteral("mine"));
    // The base shows that each side changed a different line, so both changes are taken and no
    // conflict is raised.
    const SyncedLibrary::ToSave merged
        = SyncedLibrary::textToSave(base, QStringLiteral("ONE\ntwo\nthree\n"), QStringLiteral("one\ntwo\nTHREE\n"));
    EXPECT_EQ(merged.text, QStringLiteral("ONE\ntwo\nTHREE\n"));
    EXPECT_FALSE(merged.conflict);
}

// Every change of the notes compares every note's signature: the query reads an index, never a
// note's row with its whole text.
TEST(SyncedLibrary, SignaturesAreReadWithoutTheNotesTexts)
{
    const QString path = SyncTest::freshPath();
    ASSERT_TRUE(LocalStore::open(path).ok());
    const QString plan = SyncTest::sqliteTool(
        path,
        QStringLiteral("EXPLAIN QUERY PLAN SELECT n.id, n.relPath, n.contentHash, n.isTrashed, n.createdAt, "
                       "n.modifiedAt, COALESCE(m.pinned, 0) AS pinned, COALESCE(m.favorite, 0) AS favorite "
                       "FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id;"));
    // SQLite says COVERING when the index alone answers the query; without that word it would go
    // to the note's row for the missing columns. The SQL is spelled out in this test, so the
    // result holds for exactly these columns.
    EXPECT_TRUE(plan.contains(QStringLiteral("SCAN n USING COVERING INDEX note_signatures"))) << plan.toStdString();
}

// A store of its own over a database in memory, with the synced library open.
struct SyncedFixture : ::testing::Test
{
    // Declared before the store, so it is destroyed after it.
    std::shared_ptr<LocalStore> db = SyncTest::memoryStore();
    NoteStore store{VellTest::homeRoot() + QStringLiteral("/store")};
    QStringList errors;

    // Called by each test and not from SetUp, so that a test can first put rows and defaults in
    // place. An ASSERT that fails in here leaves only this helper; the test goes on.
    void open()
    {
        // Set before the library opens, so that errors raised while opening are gathered too.
        store.setErrorPresenter([this](const QString &m) { errors << m; });
        SyncedLibraryRows::open(store, db);
        ASSERT_TRUE(store.library().isSynced());
    }
    std::optional<Note> titled(const QString &title) const
    {
        for (const Note &n : store.notes())
            if (n.title() == title)
                return n;
        return std::nullopt;
    }
    // Reads the note's row from the database, past the store's own list. A missing row fails the
    // test but gives an empty StoredNote, so the comparison that follows fails too instead of
    // reading nothing.
    StoredNote row(const QUuid &id) const
    {
        auto found = db->note(id);
        EXPECT_TRUE(found.ok() && found->has_value()) << "no row";
        return found.ok() && found->has_value() ? **found : StoredNote();
    }
};

TEST_F(SyncedFixture, OpensFollowsTheDatabaseAndAddsRows)
{
    ASSERT_TRUE(db->createNote(QStringLiteral("# Alpha\n\nfirst"), QStringLiteral("Work/Alpha.md"), QUuid::createUuid(),
                               SyncTest::at(10)));
    auto beta = db->createNote(QStringLiteral("# Beta\n\n- [ ] call"), QStringLiteral("Beta.md"), QUuid::createUuid(),
                               SyncTest::at(20));
    ASSERT_TRUE(beta);
    // Folders otherwise come from the notes' paths, so one without notes has to be remembered in
    // the defaults. Its parent "Ideas" comes along by itself.
    store.defaults().setStringList(QStringLiteral("syncedEmptyFolders"), {QStringLiteral("Ideas/Later")});
    open();
    ASSERT_EQ(store.notes().size(), 2);
    EXPECT_EQ(store.folders(), (QSet<QString>{"Work", "Ideas", "Ideas/Later"}));
    EXPECT_EQ(titled(QStringLiteral("Alpha"))->folderPath(), QStringLiteral("Work"));

    // Another device's edit, pin and delete reach the open list through the database.
    const qsizetype betaAt = store.indexOf(beta->id);
    ASSERT_TRUE(db->updateBody(beta->id, QStringLiteral("# Beta\n\n- [x] call\n- [ ] write"), SyncTest::at(30), 0));
    // The store hears of the change only as events are handled, hence the wait. The count of tasks
    // tells the new text from the old: it goes from 1 to 2.
    ASSERT_TRUE(VellTest::waitFor([&] { return store.note(beta->id)->todoTotal() == 2; }));
    EXPECT_EQ(store.indexOf(beta->id), betaAt) << "an edited note keeps its place";
    ASSERT_TRUE(db->setPinned(beta->id, true, SyncTest::at(31)));
    ASSERT_TRUE(VellTest::waitFor([&] { return store.note(beta->id)->pinned(); }));
    ASSERT_TRUE(db->setFavorite(beta->id, true, SyncTest::at(32)));
    // The favourite's key holds the UUID in capitals and without braces; any other spelling would
    // never be found in the set.
    const QString key = QStringLiteral("note:") + beta->id.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(VellTest::waitFor([&] { return store.favorites().contains(key); }));
    ASSERT_TRUE(db->deleteNote(beta->id));
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.note(beta->id); }));

    // New notes become rows at once, named so no two share a path in any letter case.
    const Note first = store.create(QString(), QString());
    const Note second = store.create(QString(), QString());
    // "Work/alpha.md" differs from "Work/Alpha.md" only in case, which counts as taken, so the row
    // gets "alpha 2".
    const Note named = store.createNamed(QStringLiteral("alpha"), QStringLiteral("Work"));
    EXPECT_EQ(row(first.id()).relPath, QStringLiteral("Untitled.md"));
    EXPECT_EQ(row(second.id()).relPath, QStringLiteral("Untitled 2.md"));
    EXPECT_EQ(row(named.id()).relPath, QStringLiteral("Work/alpha 2.md"));
    EXPECT_TRUE(row(first.id()).needsUpload);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // Opening it again changes nothing; another library closes it and stops following the rows.
    const qsizetype count = store.notes().size();
    SyncedLibraryRows::open(store, db);
    EXPECT_EQ(store.notes().size(), count);
}

TEST_F(SyncedFixture, SavesMergeWithRowsChangedMeanwhileAndNameNewNotes)
{
    open();
    const Note fresh = store.create(QString(), QStringLiteral("Work"));
    ASSERT_TRUE(store.updateText(fresh.id(), QStringLiteral("# Plan\n\nstep one\nstep two\n"), true));
    store.saveNow();
    EXPECT_EQ(row(fresh.id()).body, QStringLiteral("# Plan\n\nstep one\nstep two\n"));
    EXPECT_EQ(row(fresh.id()).relPath, QStringLiteral("Work/Plan.md")) << "a new note follows its title";
    EXPECT_EQ(store.note(fresh.id())->fileURL(), QStringLiteral("/VellCloud/Work/Plan.md"));

    // Typed here while another device changed another line: both edits are kept.
    ASSERT_TRUE(store.updateText(fresh.id(), QStringLiteral("# Plan\n\nstep ONE\nstep two\n"), true));
    ASSERT_TRUE(db->updateBody(fresh.id(), QStringLiteral("# Plan\n\nstep one\nstep TWO\n"), SyncTest::at(50), 0));
    // This checks that something doesn't happen, so there is no condition to wait for. The pause
    // gives the database's change time to arrive, without which the next line would prove little.
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(store.note(fresh.id())->text(), QStringLiteral("# Plan\n\nstep ONE\nstep two\n"))
        << "an unsaved edit is never overwritten by the database";
    // Saving merges three texts: the last saved one as the base, "step ONE" from here and "step
    // TWO" from the row. The result goes into the row and back into the open note.
    store.saveNow();
    EXPECT_EQ(row(fresh.id()).body, QStringLiteral("# Plan\n\nstep ONE\nstep TWO\n"));
    EXPECT_EQ(store.note(fresh.id())->text(), QStringLiteral("# Plan\n\nstep ONE\nstep TWO\n"));

    // A title whose name is taken gets the next free one.
    const Note other = store.create(QString(), QStringLiteral("Work"));
    ASSERT_TRUE(store.updateText(other.id(), QStringLiteral("# plan\n"), true));
    store.saveNow();
    EXPECT_EQ(row(other.id()).relPath, QStringLiteral("Work/plan 2.md"));
    EXPECT_TRUE(store.unsavedNoteTitles().isEmpty());
}

TEST_F(SyncedFixture, NoteEditsAndFoldersWriteTheRows)
{
    // The paths are chosen to collide: moving "Inbox/a.md" to "Work" meets "Work/a.md". The third
    // note sits one folder deeper, to show that changes to a folder reach the whole tree below it.
    auto a
        = db->createNote(QStringLiteral("# A\n"), QStringLiteral("Inbox/a.md"), QUuid::createUuid(), SyncTest::at(1));
    auto taken = db->createNote(QStringLiteral("# Taken\n"), QStringLiteral("Work/a.md"), QUuid::createUuid(),
                                SyncTest::at(2));
    auto deep = db->createNote(QStringLiteral("# Deep\n"), QStringLiteral("Work/Old/b.md"), QUuid::createUuid(),
                               SyncTest::at(3));
    ASSERT_TRUE(a && taken && deep);
    open();
    int beeps = 0;
    Platform::setBeeper([&beeps] { ++beeps; });

    // The store's own edits are in the database when the call returns, so the rows are read
    // without waiting.
    store.togglePin(a->id);
    EXPECT_TRUE(store.note(a->id)->pinned());
    EXPECT_TRUE(db->meta(a->id)->value().pinned);
    const QString key = QStringLiteral("note:") + a->id.toString(QUuid::WithoutBraces).toUpper();
    store.setFavorite(key, true);
    EXPECT_TRUE(db->meta(a->id)->value().favorite);
    store.trash(a->id);
    EXPECT_TRUE(row(a->id).isTrashed);
    EXPECT_FALSE(db->meta(a->id)->value().favorite) << "a trashed note is no favourite";
    EXPECT_FALSE(store.favorites().contains(key));
    store.restore(a->id);
    EXPECT_FALSE(store.note(a->id)->trashed());

    // A move solves a clash by numbering the file, while the rename to "A" below is turned down
    // with a beep and leaves the path alone: there the user asked for that very name.
    store.moveNote(a->id, QStringLiteral("Work"));
    EXPECT_EQ(row(a->id).relPath, QStringLiteral("Work/a 2.md"));
    store.renameFile(a->id, QStringLiteral(" Plan/B "));
    EXPECT_EQ(row(a->id).relPath, QStringLiteral("Work/Plan-B.md"));
    store.renameFile(a->id, QStringLiteral("A"));
    EXPECT_EQ(beeps, 1) << "work/a.md is taken";
    EXPECT_EQ(row(a->id).relPath, QStringLiteral("Work/Plan-B.md"));

    EXPECT_EQ(store.createFolder(QStringLiteral("work"), QString()), QStringLiteral("work 2"));
    ASSERT_EQ(store.createFolder(QStringLiteral("Empty"), QStringLiteral("Work")), QStringLiteral("Work/Empty"));
    // Renaming rewrites the start of every path below the folder, at any depth, and carries along
    // the folder "Empty", which no note's path mentions.
    EXPECT_EQ(store.renameFolder(QStringLiteral("Work"), QStringLiteral("Office")), QStringLiteral("Office"));
    EXPECT_EQ(row(deep->id).relPath, QStringLiteral("Office/Old/b.md"));
    EXPECT_EQ(row(taken->id).relPath, QStringLiteral("Office/a.md"));
    EXPECT_TRUE(store.folders().contains(QStringLiteral("Office/Empty")));
    // A folder can't go into one of its own subfolders, which would leave it with no place in the
    // tree.
    EXPECT_FALSE(store.moveFolder(QStringLiteral("Office"), QStringLiteral("Office/Old")));
    // Notes in a trashed folder keep their rows, marked as trashed; only the folder leaves the
    // list.
    store.trashFolder(QStringLiteral("Office"));
    EXPECT_TRUE(row(deep->id).isTrashed);
    EXPECT_FALSE(store.folders().contains(QStringLiteral("Office")));

    store.deletePermanently(deep->id);
    EXPECT_FALSE(db->note(deep->id)->has_value());
    EXPECT_FALSE(store.note(deep->id));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The beeper refers to the local counter, so it has to be taken out before the test returns.
    Platform::setBeeper({});
}

// A window hands the store its selection, which moves to the next note or folder as soon as the
// store publishes the change: the change still lands on what was asked for, and the favourite of
// the note or folder selected next stays.
TEST_F(SyncedFixture, AnOperationOnTheSelectionKeepsToItWhenTheSelectionMoves)
{
    auto kept = db->createNote(QStringLiteral("# Kept\n"), QStringLiteral("Home/kept.md"), QUuid::createUuid(),
                               SyncTest::at(1));
    auto gone = db->createNote(QStringLiteral("# Gone\n"), QStringLiteral("Work/gone.md"), QUuid::createUuid(),
                               SyncTest::at(2));
    ASSERT_TRUE(kept && gone);
    open();
    const QString keptKey = store.favoriteKeys().key(*store.note(kept->id));
    store.favoriteKeys().set(keptKey, true);
    const QString homeKey = *store.favoriteKeys().keyForFolder(QStringLiteral("Home"));
    store.favoriteKeys().set(homeKey, true);

    QUuid selected = gone->id;
    QString folder = QStringLiteral("Work");
    // Plays the window: the variables passed to the store below change while its call is still
    // running. If the store kept reading them by reference after its signal, the rest of the work
    // would land on the kept note or on "Home".
    const QMetaObject::Connection moves = QObject::connect(&store, &NoteStore::notesChanged, [&] {
        selected = kept->id;
        folder = QStringLiteral("Home");
    });
    store.trash(selected);
    EXPECT_TRUE(row(gone->id).isTrashed);
    EXPECT_FALSE(row(kept->id).isTrashed);
    EXPECT_TRUE(db->meta(kept->id)->value().favorite) << "the note selected next keeps its favourite";
    EXPECT_TRUE(store.favorites().contains(keptKey));

    // The id is given directly, as "selected" already points to the kept note by now. The folder
    // is set again for the same reason: the signals before have moved it to "Home".
    store.restore(gone->id);
    folder = QStringLiteral("Work");
    store.trashFolder(folder);
    EXPECT_TRUE(row(gone->id).isTrashed);
    EXPECT_FALSE(row(kept->id).isTrashed);
    EXPECT_TRUE(store.favorites().contains(homeKey)) << "the folder selected next keeps its favourite";
    EXPECT_TRUE(store.folders().contains(QStringLiteral("Home")));
    // The lambda writes to local variables, while the store belongs to the fixture and outlives
    // them.
    QObject::disconnect(moves);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The synced library's notes have no files of their own: shown in the file manager, a note or
// folder is shown where the mirrored folder keeps it, and not at all without one.
TEST_F(SyncedFixture, ItsNotesAreShownInFilesInTheMirroredFolder)
{
    ASSERT_TRUE(db->createNote(QStringLiteral("# Plan\n"), QStringLiteral("Work/Plan.md"), QUuid::createUuid(),
                               SyncTest::at(1)));
    open();
    EXPECT_FALSE(store.placeOnDisk(QStringLiteral("/VellCloud/Work/Plan.md")));
    const QString folder = VellTest::homeRoot() + QStringLiteral("/Mirrored");
    VellTest::writeFile(folder + QStringLiteral("/Work/Plan.md"), "# Plan\n");
    // Declared before the controller that is handed it, so it is destroyed after it.
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    sync.setNoteStore(&store);
    sync.setMirroredFolder(folder);
    // A path in the library is mapped into the mirrored folder, or to the folder above it while
    // the file isn't there. "/VellCloudX" shows that the prefix has to end at a slash or at the
    // end of the path; paths outside the library come back unchanged.
    const struct
    {
        const char *path;
        std::optional<QString> shown;
    } cases[] = {
        {"/VellCloud/Work/Plan.md", folder + QStringLiteral("/Work/Plan.md")},
        {"/VellCloud/Work/Later.md", folder + QStringLiteral("/Work")}, // not written yet: its folder
        {"/VellCloud", folder},
        {"/VellCloudX/a.md", QStringLiteral("/VellCloudX/a.md")},
        {"/home/someone/a.md", QStringLiteral("/home/someone/a.md")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store.placeOnDisk(QString::fromUtf8(c.path)), c.shown) << c.path;
    sync.setMirroredFolder(QString());
    EXPECT_FALSE(store.placeOnDisk(QStringLiteral("/VellCloud/Work/Plan.md")));
}

TEST_F(SyncedFixture, SampleLibraryAndConflictResolution)
{
    // Asking for 3 gives the six notes listed below. The number is a total to reach and not an
    // amount to add: a second call adds none, and asking for 10 brings the six to ten.
    ASSERT_TRUE(SyncedLibraryRows::seedSamples(3, *db));
    auto all = db->allNotes();
    ASSERT_TRUE(all);
    QStringList paths;
    for (const StoredNote &n : *all)
        paths << n.relPath;
    // Sorted so that the comparison doesn't depend on the order in which the rows are read.
    paths.sort();
    EXPECT_EQ(paths,
              (QStringList{"Groceries.md", "Pasta al limone.md", "Welcome to the synced library.md",
                           "Work/Garden lantern 1.md", "Work/Projects/River timber 2 (conflict, Phone 15 Nov 19-40).md",
                           "Work/Projects/River timber 2.md"}));
    ASSERT_TRUE(SyncedLibraryRows::seedSamples(3, *db));
    EXPECT_EQ(db->noteCount().value(), 6);
    ASSERT_TRUE(SyncedLibraryRows::seedSamples(10, *db));
    EXPECT_EQ(db->noteCount().value(), 10);

    open();
    std::optional<Note> copy;
    for (const Note &n : store.notes())
        if (n.isConflictCopy())
            copy = n;
    ASSERT_TRUE(copy);
    const std::optional<Note> original = store.conflictOriginal(*copy);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->fileStem(), QStringLiteral("River timber 2"));
    // Taken before resolving, since the copy's row is gone afterwards.
    const QString kept = copy->text();
    // The last id picks the side whose text stays. Here it is the copy's, so its text moves into
    // the original's row, and the note keeps the original's id.
    store.resolveConflict(copy->id(), original->id(), copy->id());
    EXPECT_EQ(row(original->id()).body, kept);
    EXPECT_FALSE(db->note(copy->id())->has_value()) << "the copy goes for good once the original holds its text";
}

} // namespace
