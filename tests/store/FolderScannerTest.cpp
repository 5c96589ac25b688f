// The folder scanner: rescans, their merge with unsaved edits, and the watcher.
#include <QThread>
#include <cstdio>

#include "StoreSupport.h"
#include "platform/Defaults.h"

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::FolderStoreTest;
using StoreTest::textOf;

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

    // A file renamed outside keeps its note.
    QFile::rename(root + "/Alpha.md", root + "/Renamed.md");
    s.rescan(true);
    ASSERT_TRUE(s.note(alpha));
    EXPECT_EQ(*s.note(alpha)->fileName(), "Renamed.md");

    QFile::remove(root + "/Gamma.md");
    s.rescan(true);
    EXPECT_FALSE(byTitle(s, "Gamma"));
    EXPECT_TRUE(s.note(beta)); // dirty notes stay even while their file is in question

    // Both sides changed the same line: the note keeps its text, the other is kept beside it.
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Projects/Beta.md"), "# Beta\nmine");
    const QStringList copies = QDir(root + "/Projects").entryList({"Beta (conflict, *"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(VellTest::readFile(root + "/Projects/" + copies[0]), "# Beta\ntheirs");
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

// A start from the launch snapshot sets the watcher up only once the snapshot is listed: a file
// written before that is found by the rescan behind the snapshot, one written after it by the
// watcher, well before the periodic rescan.
TEST_F(FolderStoreTest, StartFromTheSnapshotMissesNoOutsideChange)
{
    NoteStore &s = NoteStore::shared();
    open(s);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));
    s.saveNow();
    s.writeSnapshot(true);

    s.openFolder(root);
    // Before the snapshot is even read.
    VellTest::writeFile(root + "/Early.md", "# Early");
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); }));
    EXPECT_TRUE(VellTest::waitFor([&] { return byTitle(s, "Early").has_value(); }));
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));

    VellTest::writeFile(root + "/Projects/Late.md", "# Late");
    EXPECT_TRUE(VellTest::waitFor([&] { return byTitle(s, "Late").has_value(); }));
    EXPECT_EQ(s.notes().size(), 4);
}

// A walk that stopped at the file limit: the notes past the point where it stopped are still the
// library's, and only a file really gone takes its note away.
TEST_F(FolderStoreTest, AWalkCutAtTheLimitKeepsTheNotesItNeverReached)
{
    NoteStore &s = isolated();
    const QUuid alpha = byTitle(s, "Alpha")->id();
    const QUuid beta = byTitle(s, "Beta")->id();
    const Note made = s.create("# Made when full\ntyped", QString());
    ASSERT_TRUE(made.fileURL());

    FolderScan::ScanResult cut = FolderScan::scanTree(root);
    ASSERT_EQ(cut.files.size(), 3);
    cut.truncated = true;
    cut.files.removeIf([&](const FolderScan::FileInfo &file) { return file.url != root + "/Alpha.md"; });
    NoteStoreTestAccess::merge(s, cut, root);
    EXPECT_TRUE(s.note(alpha));
    EXPECT_TRUE(s.note(beta));
    ASSERT_TRUE(s.note(made.id()));
    EXPECT_EQ(textOf(s, made.id()), "# Made when full\ntyped");

    // Past the limit, a note whose file is gone still goes.
    QFile::remove(root + "/Projects/Beta.md");
    NoteStoreTestAccess::merge(s, cut, root);
    EXPECT_FALSE(s.note(beta));
    EXPECT_TRUE(s.note(made.id()));
}

// A note made, or saved under a new name, while a walk of the folder is under way stays in the
// library when the walk's result comes in: the walk passed before its file was there.
TEST_F(FolderStoreTest, ANoteMadeOrRenamedDuringAWalkStays)
{
    NoteStore &s = isolated();
    const Note renamed = s.create("# First", QString());
    s.saveNow();
    for (const bool make : {true, false}) {
        s.rescan(false);
        ASSERT_TRUE(s.isScanning());
        // The walk is done and its result waits for the main thread, which is busy meanwhile.
        QThread::msleep(300);
        QUuid id = renamed.id();
        if (make) {
            id = s.create("# Made meanwhile", QString()).id();
        } else {
            // A note made in this session takes its title as its file name when saved.
            s.updateText(id, "# Renamed meanwhile", true);
            s.saveNow();
            ASSERT_TRUE(s.note(id)->fileURL()->endsWith("Renamed meanwhile.md"));
        }
        ASSERT_TRUE(VellTest::waitFor([&] { return !s.isScanning(); }));
        EXPECT_TRUE(s.note(id)) << (make ? "made" : "renamed");
        // The next walk sees the file, and the note keeps its id.
        s.rescan(true);
        EXPECT_TRUE(s.note(id)) << (make ? "made" : "renamed");
    }
}
