// The writer: debounced saves, files named after new notes' titles, failed writes.
#include <QElapsedTimer>
#include <QThread>

#include "StoreSupport.h"

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::FolderStoreTest;
using StoreTest::textOf;

TEST_F(FolderStoreTest, EditsAreSavedOnceAfterAPauseAndLookupsFollow)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    int changes = 0;
    QObject::connect(&s, &NoteStore::notesChanged, [&] { ++changes; });

    const qint64 version = s.notesVersion();
    s.updateText(id, "# Alpha\nfirst", true); // unchanged: nothing at all
    EXPECT_EQ(s.notesVersion(), version);
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().isEmpty());

    s.updateText(id, "# Alpha\nedited once", true);
    EXPECT_EQ(changes, 2); // the text, then the touch
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().contains(id));
    EXPECT_EQ(s.note(id)->title(), "Alpha");
    VellTest::spin(400ms);
    s.updateText(id, "# Alpha Two\nedited twice", false);
    VellTest::spin(400ms);
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nfirst"); // still waiting for the pause
    ASSERT_TRUE(VellTest::waitFor([&] { return NoteStoreTestAccess::writer(s).dirty().isEmpty(); }, 2s));
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha Two\nedited twice");
    // A note read from the folder keeps its file name whatever its title becomes.
    EXPECT_EQ(*s.note(id)->fileName(), "Alpha.md");
    EXPECT_EQ(s.note(id)->title(), "Alpha Two");

    // Our own write is not taken for an outside change.
    const qint64 afterSave = s.notesVersion();
    s.rescan(true);
    EXPECT_EQ(s.notesVersion(), afterSave);
}

// Typing that never pauses still reaches the disk: the pause a save waits for is kept, and a
// note with unsaved edits is written at least every five seconds while they keep coming.
TEST_F(FolderStoreTest, EditsThatNeverPauseAreSavedAtLeastEveryFiveSeconds)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    QString typed = "# Alpha\nfirst ";
    QStringList onDisk;
    QElapsedTimer clock;
    clock.start();
    // A key every 200 ms for 7 s: never the 0.6 s pause.
    while (clock.elapsed() < 7000) {
        typed += u'x';
        s.updateTextWhileTyping(id, typed);
        VellTest::spin(200ms);
        const QString file = QString::fromUtf8(VellTest::readFile(root + "/Alpha.md"));
        if (onDisk.isEmpty() || onDisk.last() != file)
            onDisk << file;
    }
    ASSERT_GE(onDisk.size(), 2) << "nothing reached the disk while the edits kept coming";
    EXPECT_TRUE(typed.startsWith(onDisk.last())) << onDisk.last().toStdString();
    EXPECT_GT(onDisk.last().size(), QString("# Alpha\nfirst ").size());
    // The pause still saves the rest.
    ASSERT_TRUE(VellTest::waitFor([&] { return NoteStoreTestAccess::writer(s).dirty().isEmpty(); }, 2s));
    EXPECT_EQ(QString::fromUtf8(VellTest::readFile(root + "/Alpha.md")), typed);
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
    EXPECT_EQ(NoteStoreTestAccess::files(s).idAt(root + "/Shopping - list-.md"), first.id());

    s.updateText(first.id(), "# Shopping / list?\n- milk\n- bread", true);
    s.saveNow();
    EXPECT_EQ(*s.note(first.id())->fileName(), "Shopping - list-.md"); // saving again keeps its name

    s.updateText(first.id(), "# Groceries\n- milk", true);
    s.saveNow();
    EXPECT_EQ(*s.note(first.id())->fileName(), "Groceries.md");

    NoteStoreTestAccess::stopAutoNaming(s, first.id());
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
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().contains(id));
    s.saveNow();
    EXPECT_EQ(presented.size(), 1);
    EXPECT_EQ(textOf(s, id), "# Beta\nunsaved work");

    // An outside rescan must not take the missing file for a deletion of the unsaved note.
    s.rescan(true);
    ASSERT_TRUE(s.note(id));

    QFile::remove(folder);
    QDir().mkpath(folder);
    s.saveNow();
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().isEmpty());
    EXPECT_EQ(VellTest::readFile(folder + "/Beta.md"), "# Beta\nunsaved work");
    EXPECT_EQ(presented.size(), 1);
}

namespace {
// A note long enough to be written on the write queue after a pause in typing.
QString largeText(const QString &head)
{
    QString text = head + '\n';
    for (int i = 0; text.size() < NoteWriter::writeAsideChars + 4096; ++i)
        text += QStringLiteral("line %1 of a long note\n").arg(i);
    return text;
}

// Without taking in any event: the write's result stays unread.
bool fileBecomes(const QString &path, const QString &text)
{
    for (int i = 0; i < 500; ++i) {
        if (VellTest::readFile(path) == text.toUtf8())
            return true;
        QThread::msleep(10);
    }
    return false;
}
} // namespace

TEST_F(FolderStoreTest, LargeNoteWrittenAsideKeepsLaterEditsAndOutsideLines)
{
    NoteStore &s = isolated();
    NoteWriter &writer = NoteStoreTestAccess::writer(s);
    const QUuid id = byTitle(s, "Alpha")->id();
    const QString path = root + "/Alpha.md";
    const QString first = largeText("# Alpha");
    s.updateText(id, first, true);
    writer.saveAfterPause();
    ASSERT_TRUE(fileBecomes(path, first));
    EXPECT_TRUE(s.hasUnsavedEdits()); // until its result is taken in

    // An edit while the write is under way stays unsaved and goes to the next write.
    const QString second = QString(first).replace("# Alpha\n", "# Alpha edited\n");
    s.updateText(id, second, true);
    writer.finishWrites();
    EXPECT_TRUE(writer.dirty().contains(id));
    // Our own write is not taken for another program's: the note keeps its newer text.
    s.rescan(true);
    EXPECT_EQ(textOf(s, id), second);

    // Another program adds a line to what was written: the next write merges it in.
    VellTest::writeFile(path, (first + "outside line\n").toUtf8());
    ASSERT_TRUE(VellTest::waitFor([&] { return writer.dirty().isEmpty(); }, 10s));
    const QString merged = second + "outside line\n";
    EXPECT_EQ(VellTest::readFile(path), merged.toUtf8());
    EXPECT_EQ(textOf(s, id), merged);
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(FolderStoreTest, QuittingWaitsForAWriteUnderWayAndKeepsAFailedOne)
{
    NoteStore &s = isolated();
    NoteWriter &writer = NoteStoreTestAccess::writer(s);
    const QUuid alpha = byTitle(s, "Alpha")->id();
    const QString text = largeText("# Alpha");
    s.updateText(alpha, text, true);
    writer.saveAfterPause();
    s.saveNow(); // as quitting does
    EXPECT_FALSE(s.hasUnsavedEdits());
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), text.toUtf8());

    // A write that fails aside keeps the note dirty, is told once, and is named at quit.
    const QUuid beta = byTitle(s, "Beta")->id();
    const QString folder = root + "/Projects";
    const QString unsaved = largeText("# Beta");
    s.updateText(beta, unsaved, true);
    QDir(folder).removeRecursively();
    VellTest::writeFile(folder, "a file where the folder was");
    writer.saveAfterPause();
    writer.finishWrites();
    writer.saveAfterPause();
    s.saveNow();
    EXPECT_TRUE(s.hasUnsavedEdits());
    EXPECT_EQ(presented.size(), 1);
    EXPECT_EQ(s.unsavedNoteTitles(), QStringList{"Beta"});
    EXPECT_EQ(textOf(s, beta), unsaved);

    QFile::remove(folder);
    QDir().mkpath(folder);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.hasUnsavedEdits(); }, 10s)); // retried by itself
    EXPECT_EQ(VellTest::readFile(folder + "/Beta.md"), unsaved.toUtf8());
    EXPECT_EQ(presented.size(), 1);
}
