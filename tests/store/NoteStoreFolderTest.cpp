#include "StoreSupport.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "store/LibrarySnapshot.h"
#include <QCoreApplication>

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::textOf;

namespace {

class FolderStoreTest : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    std::unique_ptr<NoteStore> store;
    QStringList presented;

    void SetUp() override
    {
        VellTest::writeFile(root + "/Alpha.md", "# Alpha\nfirst");
        VellTest::writeFile(root + "/Projects/Beta.md", "# Beta\nsecond");
        QDir().mkpath(root + "/Empty");
    }

    void open(NoteStore &s)
    {
        s.setErrorPresenter([this](const QString &m) { presented.append(m); });
        s.openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); }));
    }

    NoteStore &isolated()
    {
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        open(*store);
        return *store;
    }
};

} // namespace

TEST_F(FolderStoreTest, OpensLoadsAndListsTheFolder)
{
    store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
    store->openFolder(root + "/./");
    EXPECT_TRUE(store->isLoading());
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(store->library(), NoteStore::Library::makeFolder(root));
    EXPECT_EQ(store->library().name(), "Library");
    ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));

    ASSERT_EQ(store->notes().size(), 2);
    const auto beta = byTitle(*store, "Beta");
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->folderPath(), "Projects");
    EXPECT_FALSE(beta->holdsText()); // texts live in the bounded cache, not in the notes
    EXPECT_EQ(textOf(*store, beta->id()), "# Beta\nsecond");
    EXPECT_EQ(store->folders(), QSet<QString>({"Projects", "Empty"}));
    // An isolated store keeps nothing of the user's.
    EXPECT_TRUE(store->recentFolders().isEmpty());
    EXPECT_FALSE(store->defaults().contains("lastFolder"));
}

TEST_F(FolderStoreTest, EditsAreSavedOnceAfterAPauseAndLookupsFollow)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    int changes = 0;
    QObject::connect(&s, &NoteStore::notesChanged, [&] { ++changes; });

    const qint64 version = s.notesVersion();
    s.updateText(id, "# Alpha\nfirst", true); // unchanged: nothing at all
    EXPECT_EQ(s.notesVersion(), version);
    EXPECT_TRUE(s.dirty().isEmpty());

    s.updateText(id, "# Alpha\nedited once", true);
    EXPECT_EQ(changes, 2); // the text, then the touch
    EXPECT_TRUE(s.dirty().contains(id));
    EXPECT_EQ(s.note(id)->title(), "Alpha");
    VellTest::spin(400ms);
    s.updateText(id, "# Alpha Two\nedited twice", false);
    VellTest::spin(400ms);
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nfirst"); // still waiting for the pause
    ASSERT_TRUE(VellTest::waitFor([&] { return s.dirty().isEmpty(); }, 2s));
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha Two\nedited twice");
    // A note read from the folder keeps its file name whatever its title becomes.
    EXPECT_EQ(*s.note(id)->fileName(), "Alpha.md");
    EXPECT_EQ(s.note(id)->title(), "Alpha Two");

    // Our own write is not taken for an outside change.
    const qint64 afterSave = s.notesVersion();
    s.rescan(true);
    EXPECT_EQ(s.notesVersion(), afterSave);
}

TEST_F(FolderStoreTest, NewNotesFollowTheirTitleUntilTold)
{
    NoteStore &s = isolated();
    const Note first = NoteStoreTestAccess::addCreated(s, root + "/Untitled.md", "");
    const Note second = NoteStoreTestAccess::addCreated(s, root + "/Untitled 2.md", "");
    const Note untitled = NoteStoreTestAccess::addCreated(s, root + "/Untitled 3.md", "");

    s.updateText(first.id(), "# Shopping / list?\n- milk", true);
    s.updateText(second.id(), "# Shopping / list?\n- eggs", true);
    s.updateText(untitled.id(), "Untitled\nbody", true);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Shopping - list-.md"), "# Shopping / list?\n- milk");
    EXPECT_EQ(VellTest::readFile(root + "/Shopping - list- 2.md"), "# Shopping / list?\n- eggs");
    EXPECT_EQ(VellTest::readFile(root + "/Untitled 3.md"), "Untitled\nbody");
    EXPECT_FALSE(QFileInfo::exists(root + "/Untitled.md"));
    EXPECT_EQ(s.idsByPath().value(root + "/Shopping - list-.md"), first.id());

    s.updateText(first.id(), "# Shopping / list?\n- milk\n- bread", true);
    s.saveNow();
    EXPECT_EQ(*s.note(first.id())->fileName(), "Shopping - list-.md"); // saving again keeps its name

    s.updateText(first.id(), "# Groceries\n- milk", true);
    s.saveNow();
    EXPECT_EQ(*s.note(first.id())->fileName(), "Groceries.md");

    s.stopAutoNaming(first.id());
    s.updateText(first.id(), "# Errands\n- milk", true);
    s.saveNow();
    EXPECT_EQ(*s.note(first.id())->fileName(), "Groceries.md");
    EXPECT_EQ(s.notes().size(), 5);
}

// A failed write keeps the edit and retries it; the user hears about it once.
TEST_F(FolderStoreTest, FailedWriteStaysDirtyIsReportedOnceAndRetried)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Beta")->id();
    const QString folder = root + "/Projects";
    s.updateText(id, "# Beta\nunsaved work", true);
    QDir(folder).removeRecursively();
    VellTest::writeFile(folder, "a file where the folder was");

    s.saveNow();
    EXPECT_TRUE(s.dirty().contains(id));
    s.saveNow();
    EXPECT_EQ(presented.size(), 1);
    EXPECT_EQ(textOf(s, id), "# Beta\nunsaved work");

    // An outside rescan must not take the missing file for a deletion of the unsaved note.
    s.rescan(true);
    ASSERT_TRUE(s.note(id));

    QFile::remove(folder);
    QDir().mkpath(folder);
    s.saveNow();
    EXPECT_TRUE(s.dirty().isEmpty());
    EXPECT_EQ(VellTest::readFile(folder + "/Beta.md"), "# Beta\nunsaved work");
    EXPECT_EQ(presented.size(), 1);
}

TEST_F(FolderStoreTest, RescanMergesOutsideChangesButNeverUnsavedEdits)
{
    NoteStore &s = isolated();
    const QUuid alpha = byTitle(s, "Alpha")->id();
    const QUuid beta = byTitle(s, "Beta")->id();
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(5);

    // Another program writes in place.
    VellTest::writeFile(root + "/Alpha.md", "# Alpha\nchanged outside");
    NoteStoreTestAccess::setModified(root + "/Alpha.md", later);
    // The user is editing Beta while another program changes its file.
    s.updateText(beta, "# Beta\nmine", true);
    VellTest::writeFile(root + "/Projects/Beta.md", "# Beta\ntheirs");
    NoteStoreTestAccess::setModified(root + "/Projects/Beta.md", later);
    // New, renamed and deleted files.
    VellTest::writeFile(root + "/Gamma.md", "# Gamma");
    s.rescan(true);

    EXPECT_EQ(s.note(alpha)->title(), "Alpha");
    EXPECT_EQ(textOf(s, alpha), "# Alpha\nchanged outside");
    EXPECT_EQ(textOf(s, beta), "# Beta\nmine");
    ASSERT_TRUE(byTitle(s, "Gamma"));

    QFile::rename(root + "/Alpha.md", root + "/Renamed.md");
    s.rescan(true);
    EXPECT_FALSE(s.note(alpha));
    const auto renamed = byTitle(s, "Alpha");
    ASSERT_TRUE(renamed);
    EXPECT_NE(renamed->id(), alpha);
    EXPECT_EQ(*renamed->fileName(), "Renamed.md");

    QFile::remove(root + "/Gamma.md");
    s.rescan(true);
    EXPECT_FALSE(byTitle(s, "Gamma"));
    EXPECT_TRUE(s.note(beta)); // dirty notes stay even while their file is in question

    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Projects/Beta.md"), "# Beta\nmine");
}

TEST_F(FolderStoreTest, UnreadableRootKeepsTheNotes)
{
    NoteStore &s = isolated();
    ASSERT_EQ(s.notes().size(), 2);
    // What a walk of a folder that exists but can't be listed reports.
    FolderScan::ScanResult blind;
    blind.rootReadable = false;
    NoteStoreTestAccess::merge(s, blind, root);
    EXPECT_EQ(s.notes().size(), 2);
}

TEST_F(FolderStoreTest, RestoredBackupWithAnOlderDateIsReadAgain)
{
    NoteStore &s = isolated();
    const QUuid alpha = byTitle(s, "Alpha")->id();
    VellTest::writeFile(root + "/Alpha.md", "# Alpha\nfrom the backup");
    NoteStoreTestAccess::setModified(root + "/Alpha.md", QDateTime::currentDateTimeUtc().addDays(-30));
    s.rescan(true);
    EXPECT_EQ(textOf(s, alpha), "# Alpha\nfrom the backup");
}

TEST_F(FolderStoreTest, TypingHoldsBackTheAnnouncement)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    int announced = 0;
    QObject::connect(&s, &NoteStore::objectWillChange, [&] { ++announced; });
    const qint64 version = s.notesVersion();
    for (int i = 0; i < 5; ++i)
        s.updateTextWhileTyping(id, "# Alpha\n" + QString(i + 1, 'x'));
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(s.notesVersion(), version + 10);
    EXPECT_TRUE(VellTest::waitFor([&] { return announced == 1; }, 1s));
}

TEST_F(FolderStoreTest, ResidentTextsArePinnedAcrossLibraries)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    s.keepResident(id);
    s.keepResident(id);
    s.releaseResident(id);
    EXPECT_EQ(s.residentCounts().value(id), 1);
    s.openFolder(root);
    EXPECT_EQ(s.residentCounts().value(id), 1);
    s.releaseResident(id);
    s.releaseResident(id);
    EXPECT_FALSE(s.residentCounts().contains(id));
}

// ---- The shared store: watching, snapshots, settings ----

TEST_F(FolderStoreTest, WatcherBringsOutsideChangesIn)
{
    NoteStore &s = NoteStore::shared();
    open(s);
    ASSERT_TRUE(VellTest::waitFor([&] { return s.notes().size() == 2 && !s.isScanning(); }));
    EXPECT_EQ(s.defaults().stringValue("lastFolder"), root);
    EXPECT_EQ(s.recentFolders().first(), root);
    const QUuid alpha = byTitle(s, "Alpha")->id();

    VellTest::spin(600ms); // later writes must move the date by more than the tolerance
    // Another editor saves by writing a temporary file and renaming it over the note.
    VellTest::writeFile(root + "/.Alpha.md.tmp", "# Alpha\nsaved by rename");
    ASSERT_TRUE(::rename(QFile::encodeName(root + "/.Alpha.md.tmp").constData(),
                         QFile::encodeName(root + "/Alpha.md").constData())
                == 0);
    EXPECT_TRUE(VellTest::waitFor([&] { return textOf(s, alpha) == "# Alpha\nsaved by rename"; }));

    // Another editor writes in place.
    VellTest::spin(600ms);
    {
        QFile file(root + "/Alpha.md");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("# Alpha\nwritten in place");
    }
    EXPECT_TRUE(VellTest::waitFor([&] { return textOf(s, alpha) == "# Alpha\nwritten in place"; }));

    VellTest::writeFile(root + "/Projects/Added.md", "# Added");
    EXPECT_TRUE(VellTest::waitFor([&] { return byTitle(s, "Added").has_value(); }));
    QDir().mkpath(root + "/Moved");
    QFile::rename(root + "/Projects/Added.md", root + "/Moved/Added.md");
    EXPECT_TRUE(VellTest::waitFor([&] { return byTitle(s, "Added") && byTitle(s, "Added")->folderPath() == "Moved"; }));
    EXPECT_TRUE(VellTest::waitFor([&] { return s.folders().contains("Moved"); }));
    QFile::remove(root + "/Moved/Added.md");
    EXPECT_TRUE(VellTest::waitFor([&] { return !byTitle(s, "Added"); }));
    EXPECT_EQ(s.notes().size(), 2);
}

TEST_F(FolderStoreTest, LaunchSnapshotShowsTheLibraryAtOnceAndKeepsIds)
{
    NoteStore &s = NoteStore::shared();
    open(s);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));
    const QUuid alpha = byTitle(s, "Alpha")->id();
    s.updateText(alpha, "# Alpha\nunsaved", true);
    s.writeSnapshot(true);
    auto snap = LibrarySnapshot::read(root);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->notes.size(), 1); // the unsaved note is not in it
    s.saveNow();
    snap = LibrarySnapshot::read(root + "/./");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->notes.size(), 2);
    EXPECT_EQ(snap->root, root);
    EXPECT_EQ(snap->folders, QStringList({"Empty", "Projects"}));

    // Pins live in the settings by relative path.
    s.defaults().setStringList("pins:" + root, {"Projects/Beta.md"});
    s.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); }));
    ASSERT_TRUE(s.note(alpha)); // from the snapshot, same id
    EXPECT_TRUE(byTitle(s, "Beta")->pinned());
    EXPECT_FALSE(s.note(alpha)->pinned());
    EXPECT_EQ(textOf(s, alpha), "# Alpha\nunsaved");
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));
    EXPECT_EQ(s.notes().size(), 2);
}

TEST(LibrarySnapshotTest, NamingAndTheReadersRule)
{
    // 64-bit FNV-1a of "a" and of the empty text.
    EXPECT_EQ(LibrarySnapshot::fnv1a("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(LibrarySnapshot::fnv1a(""), 0xcbf29ce484222325ULL);
    EXPECT_TRUE(LibrarySnapshot::fileURL("/tmp/x").endsWith(
        "/Snapshots/" + QString::number(LibrarySnapshot::fnv1a("/tmp/x"), 16) + ".cbor"));
    EXPECT_EQ(LibrarySnapshot::fileURL("/tmp/./x/"), LibrarySnapshot::fileURL("/tmp/x"));

    LibrarySnapshot snap;
    snap.root = "/tmp/x";
    snap.folders = {"a"};
    LibrarySnapshot::write(snap, "/tmp/x");
    EXPECT_TRUE(LibrarySnapshot::read("/tmp/x"));
    snap.version = 2;
    LibrarySnapshot::write(snap, "/tmp/x");
    EXPECT_FALSE(LibrarySnapshot::read("/tmp/x"));
    snap.version = 1;
    snap.root = "/tmp/other";
    LibrarySnapshot::write(snap, "/tmp/x");
    EXPECT_FALSE(LibrarySnapshot::read("/tmp/x"));
    VellTest::writeFile(LibrarySnapshot::fileURL("/tmp/x"), "not cbor at all");
    EXPECT_FALSE(LibrarySnapshot::read("/tmp/x"));
}

TEST_F(FolderStoreTest, PendingEditsAreWrittenWhenTheApplicationStepsBack)
{
    NoteStore &s = NoteStore::shared();
    open(s);
    const QUuid alpha = byTitle(s, "Alpha")->id();
    s.updateText(alpha, "# Alpha\ndeactivated", true);
    emit Platform::shared().didResignActive();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\ndeactivated");
    s.updateText(alpha, "# Alpha\nquitting", true);
    emit QCoreApplication::instance()->aboutToQuit({});
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nquitting");
}

TEST_F(FolderStoreTest, MissingFolderIsOpenedOnceItAppears)
{
    store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
    store->loadBuiltIn();
    const QString later = VellTest::homeRoot() + "/Later";
    store->retryOpen(later, 3);
    VellTest::spin(3500ms);
    EXPECT_EQ(store->library(), NoteStore::Library::makeBuiltIn());
    VellTest::writeFile(later + "/n.md", "# N");
    ASSERT_TRUE(VellTest::waitFor([&] { return store->library().isFolder() && !store->isLoading(); }, 5s));
    EXPECT_EQ(store->notes().size(), 1);
}

TEST(LibrarySnapshotTest, EntriesKeepEveryDerivedField)
{
    const QString root = VellTest::homeRoot() + "/rich";
    const QString text = "# Plan\n#work #big idea#\nSee [[Other]]\n- [ ] call @today @remind(2025-05-01 09:00)\n"
                         "  - [x] nested @due(2025-06-01) @every(week)\n";
    VellTest::writeFile(root + "/Sub/Plan.md", text.toUtf8());
    VellTest::writeFile(root + "/Empty.md", "");
    const auto scan = FolderScan::scanTree(root);
    const QList<Note> notes = NoteStore::loadNotes(scan.files, root, {}, nullptr, {});
    ASSERT_EQ(notes.size(), 2);
    LibrarySnapshot::writeLibrary(notes, {}, {"Sub"}, root);

    auto loader = BodyLoader::files();
    const auto listed = LibrarySnapshot::readLibrary(root, loader);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->folders, QStringList({"Sub"}));
    ASSERT_EQ(listed->notes.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        const Note &before = notes[i];
        const Note &after = listed->notes[i];
        EXPECT_EQ(after.snapshot()->toJson(), before.snapshot()->toJson()) << i;
        EXPECT_EQ(after.title(), before.title());
        EXPECT_EQ(after.snippet(), before.snippet());
        EXPECT_EQ(after.tasks(), before.tasks());
        EXPECT_FALSE(after.holdsText());
        EXPECT_EQ(after.loadText(false), before.loadText(false));
    }
    EXPECT_EQ(listed->notes[1].tasks().size(), 2);
}
