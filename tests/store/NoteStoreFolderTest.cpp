#include "StoreSupport.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "store/FolderScan.h"
#include "store/LibrarySnapshot.h"
#include <QCoreApplication>

namespace {

QString numberedNotePath(const QString &root, int i)
{
    return root + QStringLiteral("/n%1.md").arg(i, 4, 10, QLatin1Char('0'));
}

// "n0000.md" … titled "Note 0" …, with `body` filled with the number, each dated `secondsOf(i)`
// from ten days ago.
void writeNumberedNotes(const QString &root, int count, const QString &body, const std::function<int(int)> &secondsOf)
{
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    for (int i = 0; i < count; ++i) {
        const QString path = numberedNotePath(root, i);
        VellTest::writeFile(path, (QStringLiteral("# Note %1\n").arg(i) + QString(body).arg(i)).toUtf8());
        NoteStoreTestAccess::setModified(path, base.addSecs(secondsOf(i)));
    }
}

} // namespace

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::FolderStoreTest;
using StoreTest::textOf;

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
    NoteStoreTestAccess::retryOpen(*store, later, 3);
    VellTest::spin(3500ms);
    EXPECT_EQ(store->library(), NoteStore::Library::makeBuiltIn());
    VellTest::writeFile(later + "/n.md", "# N");
    ASSERT_TRUE(VellTest::waitFor([&] { return store->library().isFolder() && !store->isLoading(); }, 5s));
    EXPECT_EQ(store->notes().size(), 1);
}

TEST(LibrarySnapshotTest, EntriesKeepEveryDerivedField)
{
    const QString root = VellTest::homeRoot() + "/rich";
    // A to-do whose text and key differ, and one whose are the same; a head whose summaries of
    // all lines and of the rest differ, and one whose are the same (a fence line has no item).
    const QString text = "# Plan\n#work #big idea#\nSee [[Other]]\n- [ ] call @today @remind(2025-05-01 09:00)\n"
                         "  - [x] nested **now** @due(2025-06-01) @every(week)\n";
    VellTest::writeFile(root + "/Sub/Plan.md", text.toUtf8());
    VellTest::writeFile(root + "/Empty.md", "");
    VellTest::writeFile(root + "/Fence.md", "```\ncode line\n- [ ] `run` it\n");
    const auto scan = FolderScan::scanTree(root);
    const QList<Note> notes = FolderScan::loadNotes(scan.files, root, {}, nullptr, {});
    ASSERT_EQ(notes.size(), 3);
    LibrarySnapshot::writeLibrary(notes, {}, {"Sub"}, root);
    LibrarySnapshot whole;
    whole.root = QDir::cleanPath(root);
    whole.folders = {"Sub"};
    for (const Note &note : notes)
        whole.notes.append(*note.snapshot());
    EXPECT_EQ(VellTest::readFile(LibrarySnapshot::fileURL(root)), whole.encode());

    auto loader = BodyLoader::files();
    const auto listed = LibrarySnapshot::readLibrary(root, loader);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->folders, QStringList({"Sub"}));
    ASSERT_EQ(listed->notes.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        const Note &before = notes[i];
        const Note &after = listed->notes[i];
        EXPECT_EQ(after.snapshot()->toJson(), before.snapshot()->toJson()) << i;
        EXPECT_EQ(after.title(), before.title());
        EXPECT_EQ(after.snippet(), before.snippet());
        EXPECT_EQ(after.filePreview(), before.filePreview());
        EXPECT_EQ(after.tasks(), before.tasks());
        EXPECT_FALSE(after.holdsText());
        EXPECT_EQ(after.loadText(false), before.loadText(false));
    }
    for (const Note &note : listed->notes) {
        if (note.title() == "Plan") {
            ASSERT_EQ(note.tasks().size(), 2);
            EXPECT_EQ(note.tasks()[1].key(), "nested **now**");
            EXPECT_EQ(note.tasks()[1].text(), "nested now");
        } else if (note.title() == "Fence") {
            EXPECT_EQ(note.filePreview(), "code line \u2610 run it");
        }
    }
}

// The values most to-dos lack come back from the snapshot with the text and key beside them.
TEST(LibrarySnapshotTest, RareToDoValuesComeBackWhole)
{
    const QString root = VellTest::homeRoot() + "/rare";
    VellTest::writeFile(root + "/Agents.md",
                        "- [ ] @claude check @blocked(needs keys) @snoozed(2025-04-01 08:00)\n"
                        "- [ ] @claude check @blocked(needs keys) @snoozed(2025-04-01 08:00)\n"
                        "- [ ] **fix** it @working @every(month)\n");
    const QList<Note> notes = FolderScan::loadNotes(FolderScan::scanTree(root).files, root, {}, nullptr, {});
    ASSERT_EQ(notes.size(), 1);
    LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    const auto listed = LibrarySnapshot::readLibrary(root, BodyLoader::files());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->notes.size(), 1);
    const QList<NoteTask> tasks = listed->notes[0].tasks();
    EXPECT_EQ(tasks, notes[0].tasks());
    ASSERT_EQ(tasks.size(), 3);
    for (const NoteTask &t : tasks.first(2)) {
        EXPECT_EQ(t.assignee().value_or(QString()), "claude");
        EXPECT_EQ(t.agentState(), NoteTask::AgentState::blocked);
        EXPECT_EQ(t.agentNote().value_or(QString()), "needs keys");
        EXPECT_TRUE(t.snoozedFrom().has_value());
        EXPECT_FALSE(t.recurrence().has_value());
    }
    EXPECT_EQ(tasks[2].key(), "**fix** it");
    EXPECT_EQ(tasks[2].text(), "fix it");
    EXPECT_EQ(tasks[2].agentState(), NoteTask::AgentState::working);
    EXPECT_TRUE(tasks[2].recurrence().has_value());
    EXPECT_FALSE(tasks[2].assignee().has_value());
}

// Notes read from the snapshot that have the same folder or the same tags in the same order hold
// one copy of them, as copies of one note do; every note still has its own folder and tags.
TEST(LibrarySnapshotTest, NotesReadShareTheirFolderAndTagsAndKeepTheirOwn)
{
    const QString root = VellTest::homeRoot() + "/shared-texts";
    const QStringList bodies = {"#work #home",      "#work #home",      "#home #work", "#work", "",
                                "#caf\u00e9 #work", "#caf\u00e9 #work", "#work #home"};
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const QString folder = i % 2 ? "B/\u00c9t\u00e9" : "A";
        VellTest::writeFile(root + QString("/%1/N%2.md").arg(folder).arg(i),
                            QString("# N%1\n%2\n").arg(i).arg(bodies[i]).toUtf8());
    }
    const auto scan = FolderScan::scanTree(root);
    const QList<Note> notes = FolderScan::loadNotes(scan.files, root, {}, nullptr, {});
    ASSERT_EQ(notes.size(), bodies.size());
    LibrarySnapshot::writeLibrary(notes, {}, {"A", "B", "B/\u00c9t\u00e9"}, root);
    const auto listed = LibrarySnapshot::readLibrary(root, BodyLoader::files());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->notes.size(), notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(listed->notes[i].folderPath(), notes[i].folderPath()) << i;
        EXPECT_EQ(listed->notes[i].tags(), notes[i].tags()) << i;
    }
    for (const Note &a : listed->notes) {
        for (const Note &b : listed->notes) {
            if (a.folderPath() == b.folderPath()) {
                EXPECT_EQ(a.folderPath().constData(), b.folderPath().constData()) << a.folderPath().toStdString();
            }
            if (a.tags() == b.tags() && !a.tags().isEmpty()) {
                EXPECT_TRUE(a.tags().isSharedWith(b.tags())) << a.tags().join(' ').toStdString();
            }
            for (const QString &tag : a.tags()) {
                for (const QString &other : b.tags()) {
                    if (tag == other) {
                        EXPECT_EQ(tag.constData(), other.constData()) << tag.toStdString();
                    }
                }
            }
        }
    }
}

// A write takes an unchanged note's entry from the file the last write left: after a change to
// one note (its to-dos and head move), to another's dates, and a file that was written over
// since, every entry read back is the note's as it is now.
TEST(LibrarySnapshotTest, RewriteAfterPartialChangeKeepsEveryEntryCurrent)
{
    const QString root = VellTest::homeRoot() + "/partial";
    for (int i = 0; i < 4; ++i)
        VellTest::writeFile(
            root + QString("/n%1.md").arg(i),
            QString("# Note %1\nbody %1\n- [ ] first @due(2025-06-0%2)\n- [x] second\n").arg(i).arg(i + 1).toUtf8());
    const auto scan = FolderScan::scanTree(root);
    QList<Note> notes = FolderScan::loadNotes(scan.files, root, {}, nullptr, {});
    ASSERT_EQ(notes.size(), 4);
    const auto readBack = [&] {
        auto loader = BodyLoader::files();
        const auto listed = LibrarySnapshot::readLibrary(root, loader);
        EXPECT_TRUE(listed);
        if (!listed)
            return;
        ASSERT_EQ(listed->notes.size(), notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(listed->notes[i].snapshot()->toJson(), notes[i].snapshot()->toJson()) << i;
            EXPECT_EQ(listed->notes[i].tasks(), notes[i].tasks()) << i;
        }
        // The file, written piece by piece with entries taken from the earlier file, is byte for
        // byte what Qt's encoder makes of the same map.
        LibrarySnapshot whole;
        whole.root = QDir::cleanPath(root);
        for (const Note &note : notes)
            whole.notes.append(*note.snapshot());
        EXPECT_EQ(VellTest::readFile(LibrarySnapshot::fileURL(root)), whole.encode());
    };
    LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    readBack();

    notes[1].setText("# Moved\n\nnew lead line\n\n- [ ] inserted @today\n- [ ] first @due(2025-06-02)\n"
                     "    - [x] second\n");
    notes[2].setModified(notes[2].modified().addSecs(60));
    LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    readBack();
    ASSERT_EQ(notes[1].tasks().size(), 3);
    EXPECT_EQ(notes[1].tasks()[2].line, 6);
    EXPECT_EQ(notes[1].tasks()[2].parentLine, 5);

    // Another library's snapshot in its place: nothing of it may be taken for these notes.
    LibrarySnapshot::writeLibrary(notes.mid(0, 1), {}, {}, root);
    LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    readBack();
    VellTest::writeFile(LibrarySnapshot::fileURL(root), QByteArray(64, 'x'));
    LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    readBack();
}

// Entries are encoded a block at a time as the file is written: across many blocks, with entries
// taken from the earlier file and entries encoded anew side by side in one block and the skipped
// notes left out, the file is byte for byte what Qt's encoder makes of the same map.
TEST(LibrarySnapshotTest, LargeLibraryIsWrittenWholeAcrossEncodedBlocks)
{
    const QString root = VellTest::homeRoot() + "/blocks";
    constexpr int count = 700;
    for (int i = 0; i < count; ++i)
        VellTest::writeFile(root + QString("/n%1.md").arg(i, 4, 10, QChar('0')),
                            QString("# Note %1\n- [ ] task %1\n#tag%2\n").arg(i).arg(i % 5).toUtf8());
    const auto scan = FolderScan::scanTree(root);
    QList<Note> notes = FolderScan::loadNotes(scan.files, root, {}, nullptr, {});
    ASSERT_EQ(notes.size(), count);
    const auto expectWhole = [&](const QSet<QUuid> &skip) {
        LibrarySnapshot whole;
        whole.root = QDir::cleanPath(root);
        for (const Note &note : notes) {
            if (!skip.contains(note.id()))
                whole.notes.append(*note.snapshot());
        }
        EXPECT_EQ(VellTest::readFile(LibrarySnapshot::fileURL(root)), whole.encode());
    };
    LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    expectWhole({});
    for (int i = 0; i < count; i += 37)
        notes[i].setText(QString("# Changed %1\n- [x] done\n").arg(i));
    LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    expectWhole({});
    const QSet<QUuid> skip{notes[0].id(), notes[255].id(), notes[256].id(), notes[count - 1].id()};
    notes[300].setText("# Changed again\n");
    LibrarySnapshot::writeLibrary(notes, skip, {}, root);
    expectWhole(skip);
    const auto listed = LibrarySnapshot::readLibrary(root, BodyLoader::files());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->notes.size(), count - skip.size());
}

// A start from the snapshot writes the next one from the entries it read: after a change to one
// note and a file written over between the read and the write, the file is still every note's own.
TEST(LibrarySnapshotTest, WriteAfterReadTakesTheEntriesReadAndStaysCurrent)
{
    const QString root = VellTest::homeRoot() + "/reread";
    for (int i = 0; i < 3; ++i)
        VellTest::writeFile(root + QString("/n%1.md").arg(i),
                            QString("# Note %1\n- [ ] task %1 @due(2025-06-0%2)\n").arg(i).arg(i + 1).toUtf8());
    const auto scan = FolderScan::scanTree(root);
    LibrarySnapshot::writeLibrary(FolderScan::loadNotes(scan.files, root, {}, nullptr, {}), {}, {"A", "B"}, root);
    const QString file = LibrarySnapshot::fileURL(root);
    // As a new process finds it: the same bytes, but no write of this process left them.
    const QByteArray written = VellTest::readFile(file);
    QFile::remove(file);
    VellTest::writeFile(file, written);

    const auto expectCurrent = [&](const QList<Note> &notes) {
        LibrarySnapshot whole;
        whole.root = QDir::cleanPath(root);
        whole.folders = {"A", "B"};
        for (const Note &note : notes)
            whole.notes.append(*note.snapshot());
        EXPECT_EQ(VellTest::readFile(file), whole.encode());
        const auto again = LibrarySnapshot::readLibrary(root, BodyLoader::files());
        ASSERT_TRUE(again);
        ASSERT_EQ(again->notes.size(), notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i)
            EXPECT_EQ(again->notes[i].snapshot()->toJson(), notes[i].snapshot()->toJson()) << i;
    };
    auto listed = LibrarySnapshot::readLibrary(root, BodyLoader::files());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->notes.size(), 3);
    QList<Note> notes = listed->notes;
    notes[1].setText("# Changed\n- [x] done @today\n- [ ] new\n");
    LibrarySnapshot::writeLibrary(notes, {}, {"A", "B"}, root);
    expectCurrent(notes);

    // Read, then written over by another before the write: nothing is taken from the file read.
    listed = LibrarySnapshot::readLibrary(root, BodyLoader::files());
    ASSERT_TRUE(listed);
    notes = listed->notes;
    QByteArray other = VellTest::readFile(file);
    other.replace("Note 0", "Note X");
    VellTest::spin(20ms);
    VellTest::writeFile(file, other);
    LibrarySnapshot::writeLibrary(notes, {}, {"A", "B"}, root);
    expectCurrent(notes);
}

TEST_F(FolderStoreTest, SnapshotThatDoesNotReadStartsByAFullReadAndIsWrittenAgain)
{
    NoteStore &s = NoteStore::shared();
    open(s);
    s.writeSnapshot(true);
    const QString file = LibrarySnapshot::fileURL(root);
    const QByteArray valid = VellTest::readFile(file);
    ASSERT_TRUE(LibrarySnapshot::read(root));
    const QByteArray path = (root + "/Projects/Beta.md").toUtf8();
    const qsizetype at = valid.indexOf(path);
    ASSERT_GT(at, 2);
    QByteArray damaged = valid;
    damaged[at - 2] = char(0x7F); // the path's head: a text of indefinite length, never written

    LibrarySnapshot old;
    old.version = 0;
    old.root = root;
    old.folders = {"Empty", "Projects"};
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"earlier format", old.encode()}, {"cut short", valid.left(valid.size() / 2)},
        {"damaged entry", damaged},       {"bytes after the document", valid + "xx"},
        {"not CBOR", "not cbor at all"},
    };
    for (const auto &c : cases) {
        s.switchToBuiltIn();
        VellTest::writeFile(file, c.bytes);
        EXPECT_FALSE(LibrarySnapshot::read(root)) << c.name;
        s.openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); })) << c.name;
        EXPECT_EQ(s.notes().size(), 2) << c.name;
        EXPECT_TRUE(byTitle(s, "Beta")) << c.name;
        EXPECT_EQ(s.folders(), QSet<QString>({"Projects", "Empty"})) << c.name;
        s.writeSnapshot(true);
        ASSERT_TRUE(LibrarySnapshot::read(root)) << c.name;
        EXPECT_EQ(LibrarySnapshot::read(root)->notes.size(), 2) << c.name;
    }
}

// A library larger than the first batch: the newest notes come first, and the whole list that
// follows holds them again, with their ids, in the files' order.
TEST(LibrarySnapshotTest, NewestNotesComeFirstAndTheWholeListFollows)
{
    const QString root = VellTest::homeRoot() + "/large";
    const int count = int(FolderScan::firstBatch) + 50;
    // Every seventh file is older than the rest, so the newest are not simply the last ones.
    writeNumberedNotes(root, count, "- [ ] task %1 @every(week)\n", [](int i) { return i % 7 == 0 ? -i : i * 60; });
    const auto scan = FolderScan::scanTree(root);
    ASSERT_EQ(scan.files.size(), count);
    const auto newestPaths = [&](qsizetype n) {
        QList<FolderScan::FileInfo> files = scan.files;
        std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.modified > b.modified; });
        QSet<QString> out;
        for (qsizetype i = 0; i < n; ++i)
            out.insert(files[i].url);
        return out;
    };
    const auto pathsOf = [](const QList<Note> &notes) {
        QSet<QString> out;
        for (const Note &note : notes)
            out.insert(*note.fileURL());
        return out;
    };
    const auto idsOf = [](const QList<Note> &notes) {
        QHash<QString, QUuid> out;
        for (const Note &note : notes)
            out.insert(*note.fileURL(), note.id());
        return out;
    };

    QList<Note> shown;
    const QList<Note> read
        = FolderScan::loadNotes(scan.files, root, {}, nullptr, {}, [&](const QList<Note> &first) { shown = first; });
    ASSERT_EQ(read.size(), count);
    EXPECT_EQ(pathsOf(shown), newestPaths(FolderScan::firstBatch));
    for (qsizetype i = 0; i < count; ++i)
        EXPECT_EQ(*read[i].fileURL(), scan.files[i].url);
    const QHash<QString, QUuid> ids = idsOf(read);
    for (const Note &note : shown)
        EXPECT_EQ(ids.value(*note.fileURL()), note.id());

    LibrarySnapshot::writeLibrary(read, {}, {}, root);
    auto loader = BodyLoader::files();
    const auto whole = LibrarySnapshot::readLibrary(root, loader);
    ASSERT_TRUE(whole);
    std::optional<LibrarySnapshot::Listed> first;
    const auto listed
        = LibrarySnapshot::readLibrary(root, loader, [&](const LibrarySnapshot::Listed &f) { first = f; });
    ASSERT_TRUE(listed && first);
    EXPECT_EQ(pathsOf(first->notes), newestPaths(LibrarySnapshot::firstBatch));
    ASSERT_EQ(listed->notes.size(), count);
    for (qsizetype i = 0; i < count; ++i) {
        EXPECT_EQ(listed->notes[i].id(), whole->notes[i].id());
        EXPECT_EQ(listed->notes[i].snapshot()->toJson(), read[i].snapshot()->toJson());
    }
    for (const Note &note : first->notes)
        EXPECT_EQ(ids.value(*note.fileURL()), note.id());
}

// While the rest of a large folder is read, the user works in the newest notes already shown: an
// edit, a pin and a deletion made then survive the whole list's arrival, and the edit is saved.
TEST_F(FolderStoreTest, WhatTheUserDoesWithTheFirstNotesSurvivesTheRest)
{
    const QString large = VellTest::homeRoot() + "/large";
    // Enough files that the rest is still being read while the first notes are worked on.
    const int count = int(FolderScan::firstBatch) + 3000;
    writeNumberedNotes(large, count, "words %1\n", [](int i) { return i * 60; });
    NoteStore s(VellTest::homeRoot() + "/iso");
    s.setErrorPresenter([this](const QString &m) { presented.append(m); });
    s.openFolder(large);
    ASSERT_TRUE(VellTest::waitFor([&] { return !s.notes().isEmpty(); }));
    ASSERT_TRUE(s.isLoading());
    ASSERT_EQ(s.notes().size(), FolderScan::firstBatch);

    const QUuid edited = byTitle(s, QStringLiteral("Note %1").arg(count - 1))->id();
    const QUuid pinned = byTitle(s, QStringLiteral("Note %1").arg(count - 2))->id();
    const QUuid deleted = byTitle(s, QStringLiteral("Note %1").arg(count - 3))->id();
    s.updateText(edited, "# Edited while loading\nnew words", true);
    s.togglePin(pinned);
    s.deletePermanently(deleted);

    ASSERT_TRUE(VellTest::waitFor([&] { return !s.isLoading(); }, std::chrono::seconds(60)));
    EXPECT_EQ(s.notes().size(), count - 1);
    ASSERT_TRUE(s.note(edited));
    EXPECT_EQ(s.note(edited)->title(), "Edited while loading");
    ASSERT_TRUE(s.note(pinned));
    EXPECT_TRUE(s.note(pinned)->pinned());
    EXPECT_FALSE(s.note(deleted));
    EXPECT_FALSE(byTitle(s, QStringLiteral("Note %1").arg(count - 3)));
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(numberedNotePath(large, count - 1)), QByteArray("# Edited while loading\nnew words"));
    EXPECT_TRUE(presented.isEmpty()) << presented.join('\n').toStdString();
}

// Each test gets a shared store of its own: after a reset the next one opens the library the
// settings name at that moment, and the earlier store stays usable for whatever took it.
TEST(SharedStoreTest, AResetMakesTheNextSharedStoreFromTheSettingsOfThatMoment)
{
    NoteStore &earlier = NoteStore::shared();
    const QString root = VellTest::homeRoot() + "/Library";
    VellTest::writeFile(root + "/Plan.md", "# Plan\nfirst");
    Defaults::standard().setString("lastFolder", root);
    EXPECT_EQ(&NoteStore::shared(), &earlier);

    NoteStore::resetShared();
    NoteStore &next = NoteStore::shared();
    EXPECT_NE(&next, &earlier);
    EXPECT_EQ(&NoteStore::shared(), &next);
    EXPECT_EQ(next.library(), NoteStore::Library::makeFolder(root));
    ASSERT_TRUE(VellTest::waitFor([&] { return !next.isLoading(); }));
    ASSERT_TRUE(StoreTest::byTitle(next, "Plan"));
    EXPECT_FALSE(earlier.library().isFolder());
}
