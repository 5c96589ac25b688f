// What the user typed in a folder library survives other programs writing the same file, swapped
// and linked files, text that isn't UTF-8 and trashing right after typing. Full disks, read-only
// files, long titles, odd files and writers on both sides are LibrarySafetyTest's, for every kind
// of library.
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringEncoder>

#include "StoreSupport.h"
#include "platform/ReadTextFile.h"
#include "store/StoreDelays.h"

#include "store/Favorites.h"
#include "store/ResidentBodies.h"
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::FolderStoreTest;
using StoreTest::textOf;

namespace {
QStringList conflictCopies(const QString &folder, const QString &of = QString())
{
    return QDir(folder).entryList({of + QStringLiteral("*(conflict, *")}, QDir::Files);
}

// A note file another program puts into the open library; the id of its note.
QUuid addFile(NoteStore &store, const QString &file, const QByteArray &text)
{
    VellTest::writeFile(file, text);
    store.rescan(true);
    for (const Note &note : store.notes()) {
        if (note.fileURL() == file)
            return note.id();
    }
    return {};
}

// A file that holds still for the watcher's latency counts as whole: a writer the machine held up
// that long between two halves of one rewrite has, to any reader, stopped half way. The writers
// below print the longest time one of their rewrites took.
bool writerWasHeldUp(QProcess &writer)
{
    const double longest = writer.readAllStandardOutput().trimmed().toDouble();
    const bool heldUp = longest * 1000 >= double(StoreDelay::watcherLatency.count()) * 0.8;
    if (heldUp)
        std::cerr << "the writer was held up for " << longest << " s: a cut copy is what it left\n";
    return heldUp;
}
} // namespace

TEST_F(FolderStoreTest, AnOutsideWriteIsMergedIntoUnsavedEdits)
{
    VellTest::writeFile(root + "/List.md", "# List\none\ntwo\nthree\nfour\nfive\n");
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "List")->id();
    s.updateText(id, "# List\none\ntwo (ours)\nthree\nfour\nfive\n", true);
    VellTest::writeFile(root + "/List.md", "# List\none\ntwo\nthree\nfour\nfive (theirs)\nsix\n");

    s.saveNow();
    const QString merged = "# List\none\ntwo (ours)\nthree\nfour\nfive (theirs)\nsix\n";
    EXPECT_EQ(VellTest::readFile(root + "/List.md"), merged.toUtf8());
    EXPECT_EQ(textOf(s, id), merged); // the editor shows the merge
    EXPECT_TRUE(conflictCopies(root).isEmpty());
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(FolderStoreTest, ClashingChangesKeepOursAndTheirsAsAConflictCopy)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    s.updateText(id, "# Alpha\nours", true);
    VellTest::writeFile(root + "/Alpha.md", "# Alpha\ntheirs");

    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nours");
    EXPECT_EQ(textOf(s, id), "# Alpha\nours");
    const QStringList copies = conflictCopies(root);
    ASSERT_EQ(copies.size(), 1);
    const QRegularExpression name("^Alpha \\(conflict, .+ \\d{1,2} [A-Z][a-z]{2} \\d\\d-\\d\\d\\)\\.md$");
    EXPECT_TRUE(name.match(copies[0]).hasMatch()) << copies[0].toStdString();
    EXPECT_EQ(VellTest::readFile(root + "/" + copies[0]), "# Alpha\ntheirs");

    s.rescan(true);
    const auto copy
        = std::find_if(s.notes().cbegin(), s.notes().cend(), [](const Note &note) { return note.isConflictCopy(); });
    ASSERT_NE(copy, s.notes().cend());
    EXPECT_FALSE(s.note(id)->isConflictCopy());
}

// Another program that opened the note's file a moment before a save put a new file in its
// place writes into the old one: what it writes there reaches the note, by appending or by
// rewriting it in place (truncated first, written a little later).
TEST_F(FolderStoreTest, WhatIsWrittenIntoTheReplacedFileReachesTheNote)
{
    NoteStore &s = isolated();
    for (const bool inPlace : {false, true}) {
        const QString name = inPlace ? "Late in place" : "Late append";
        SCOPED_TRACE(name.toStdString());
        const QString file = root + "/" + name + ".md";
        const QUuid id = addFile(s, file, "# Late\none\ntwo\n");
        ASSERT_FALSE(id.isNull());
        s.updateText(id, "# Late\nmine\none\ntwo\n", true);

        QFile other(file);
        ASSERT_TRUE(other.open(inPlace ? QIODevice::ReadWrite : QIODevice::Append));
        s.saveNow();
        ASSERT_EQ(VellTest::readFile(file), "# Late\nmine\none\ntwo\n");
        if (inPlace) {
            ASSERT_TRUE(other.resize(0));
            VellTest::spin(150ms);
            other.write("# Late\none\ntwo\nthree\n");
        } else {
            other.write("three\n");
        }
        other.close();

        const QString merged = "# Late\nmine\none\ntwo\nthree\n";
        EXPECT_TRUE(VellTest::waitFor([&] { return textOf(s, id) == merged; }, 5s)) << textOf(s, id).toStdString();
        s.saveNow();
        EXPECT_EQ(VellTest::readFile(file), merged.toUtf8());
        EXPECT_TRUE(conflictCopies(root, name).isEmpty());
    }
}

// A note's file caught empty, the moment another program truncated it to write it again, is not
// the other side of a merge: the save waits until the file is written (or stays empty).
TEST_F(FolderStoreTest, AFileCaughtEmptyIsMergedOnceItSettles)
{
    const QString file = root + "/Half.md";
    VellTest::writeFile(file, "# Half\none\ntwo\n");
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Half")->id();
    s.updateText(id, "# Half\nmine\none\ntwo\n", true);

    QFile other(file);
    ASSERT_TRUE(other.open(QIODevice::ReadWrite | QIODevice::Truncate));
    NoteStoreTestAccess::writer(s).saveAfterPause();
    EXPECT_TRUE(VellTest::readFile(file).isEmpty());
    EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().contains(id));
    other.write("# Half\none\ntwo\nthree\n");
    other.close();
    ASSERT_TRUE(VellTest::waitFor([&] { return NoteStoreTestAccess::writer(s).dirty().isEmpty(); }, 5s));
    EXPECT_EQ(VellTest::readFile(file), "# Half\nmine\none\ntwo\nthree\n");
    EXPECT_EQ(textOf(s, id), "# Half\nmine\none\ntwo\nthree\n");

    // Emptied for good: a save that must be done when it returns takes the empty file once it
    // has stayed so; the clash keeps ours, and no empty copy.
    s.updateText(id, "# Half\nmine\none\ntwo\nthree\nfour\n", true);
    ASSERT_TRUE(QFile::resize(file, 0));
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(file), "# Half\nmine\none\ntwo\nthree\nfour\n");
    EXPECT_TRUE(conflictCopies(root, "Half").isEmpty());
    EXPECT_TRUE(presented.isEmpty());
}

// Without unsaved edits the note follows its file, but not into the moment it is empty between
// another program's truncating and writing it; a file emptied for good is shown once it stays so.
TEST_F(FolderStoreTest, AnEmptiedFileIsShownOnceItStaysEmpty)
{
    const QString file = root + "/Calm.md";
    VellTest::writeFile(file, "# Calm\none\n");
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Calm")->id();
    s.residentBodies().keep(id); // shown in an editor
    ASSERT_EQ(textOf(s, id), "# Calm\none\n");
    ASSERT_TRUE(QFile::resize(file, 0));
    s.rescan(true);
    EXPECT_EQ(textOf(s, id), "# Calm\none\n");
    VellTest::writeFile(file, "# Calm\none\ntwo\n");
    s.rescan(true);
    EXPECT_EQ(textOf(s, id), "# Calm\none\ntwo\n");

    ASSERT_TRUE(QFile::resize(file, 0));
    s.rescan(true);
    EXPECT_TRUE(VellTest::waitFor([&] { return textOf(s, id).isEmpty(); }, 5s));
}

// A walk that read the file before the store saved the note brings an older text: the note keeps
// the text it saved.
TEST_F(FolderStoreTest, AWalkFromBeforeASaveDoesNotTakeTheNoteBack)
{
    const QString file = root + "/Walk.md";
    VellTest::writeFile(file, "# Walk\none\n");
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Walk")->id();
    s.residentBodies().keep(id); // shown in an editor, where the user types
    ASSERT_EQ(textOf(s, id), "# Walk\none\n");
    VellTest::writeFile(file, "# Walk\none\ntwo\n");

    const KnownFiles &files = NoteStoreTestAccess::files(s);
    const FolderScanner::KnownBefore before{files.dates(), files.sizes()};
    const FolderScan::ScanResult walk = FolderScan::scanTree(root);
    const QList<Note> read
        = FolderScan::loadChanged(walk.files, files.ids(), before.dates, before.sizes, root, nullptr, {});
    ASSERT_EQ(read.size(), 1);

    s.updateText(id, "# Walk\nmine\none\n", true);
    s.saveNow();
    const QString saved = "# Walk\nmine\none\ntwo\n";
    ASSERT_EQ(textOf(s, id), saved);
    NoteStoreTestAccess::merge(s, walk, read, root, before);
    EXPECT_EQ(textOf(s, id), saved);
}

// Another program writing the note's file 50 times a second while the user types into it and
// saves: by appending, and by rewriting the file in place (truncate, then write, in pieces), as
// editors that keep the file's identity do. Every line of both sides ends in the note or in a
// conflict copy, and a conflict copy is never empty or cut.
TEST_F(FolderStoreTest, OutsideWritersAtFiftyWritesASecondLoseNothing)
{
    // Each write on one descriptor, so the writer never drops what the store wrote since it read.
    const QString writer = QStringLiteral(R"py(
import sys, time
path, mode, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
longest = 0
for n in range(count):
    line = "outside %d\n" % n
    if mode == "append":
        with open(path, "a") as f:
            f.write(line)
    else:
        with open(path, "r+") as f:
            data = f.read() + line
            f.seek(0)
            f.truncate()
            f.flush()
            started = time.time()
            time.sleep(0.002)
            f.write(data[: len(data) // 2])
            f.flush()
            time.sleep(0.001)
            f.write(data[len(data) // 2 :])
            f.flush()
            longest = max(longest, time.time() - started)
    time.sleep(0.02)
print(longest)
)py");
    constexpr int outsideLines = 150;
    NoteStore &s = isolated();
    for (const QString mode : {"append", "rewrite in place"}) {
        SCOPED_TRACE(mode.toStdString());
        const QString file = root + "/Race " + mode + ".md";
        const QUuid id = addFile(s, file, "# Race\ntop\nmiddle\nbottom\n");
        ASSERT_FALSE(id.isNull());

        QProcess outside;
        outside.start("python3",
                      {"-c", writer, file, mode == "append" ? "append" : "rewrite", QString::number(outsideLines)});
        ASSERT_TRUE(outside.waitForStarted());
        int typed = 0;
        while (outside.state() != QProcess::NotRunning) {
            // The user types below the title, the other program writes at the end.
            QString text = textOf(s, id);
            text.insert(text.indexOf('\n') + 1, "ours " + QString::number(typed++) + "\n");
            s.updateText(id, text, true);
            VellTest::spin(30ms);
            if (typed % 5 == 0)
                s.saveNow();
        }
        ASSERT_EQ(outside.exitCode(), 0) << outside.readAllStandardError().toStdString();
        // What came last settles, and is saved.
        VellTest::spin(1000ms);
        s.saveNow();

        const QStringList copies = conflictCopies(root, "Race " + mode);
        QString everything = textOf(s, id);
        const bool heldUp = writerWasHeldUp(outside);
        for (const QString &copy : copies) {
            const QByteArray kept = VellTest::readFile(root + "/" + copy);
            EXPECT_FALSE(kept.isEmpty()) << copy.toStdString();
            if (!heldUp) {
                EXPECT_TRUE(kept.endsWith("\n")) << copy.toStdString() << " is cut: " << kept.right(40).toStdString();
            }
            everything += QString::fromUtf8(kept);
        }
        int lost = 0;
        for (int n = 0; n < outsideLines; ++n)
            lost += !everything.contains("outside " + QString::number(n) + "\n");
        for (int n = 0; n < typed; ++n)
            lost += !everything.contains("ours " + QString::number(n) + "\n");
        EXPECT_EQ(lost, 0) << "of " << outsideLines << " outside and " << typed << " typed lines";
        EXPECT_EQ(VellTest::readFile(file), textOf(s, id).toUtf8());
        for (const QString &copy : copies)
            QFile::remove(root + "/" + copy);
        QFile::remove(file);
        s.rescan(true);
    }
}

// A save that must be done before it returns, while another program rewrites the file in place
// without ever pausing, keeps the other text beside the note once waiting runs out: whole, as the
// file last stood between two rewrites, never as a rewrite caught half way. Also when the other
// text grows with every rewrite, half of it soon longer than the note's file was.
TEST_F(FolderStoreTest, AFileThatNeverSettlesIsKeptWholeBesideTheNote)
{
    QByteArray body;
    for (int n = 0; n < 60; ++n)
        body += "line " + QByteArray::number(n) + "\n";
    // Most of the time the file holds half of its text: the second half comes 15 ms later. A
    // growing text gains a line at every rewrite.
    const QString writer = QStringLiteral(R"py(
import sys, time
path, data, stop, grows = sys.argv[1], open(sys.argv[2]).read(), time.time() + float(sys.argv[3]), sys.argv[4] == "1"
longest = 0
n = 0
with open(path, "r+") as f:
    while time.time() < stop:
        if grows:
            data += "grown %d\n" % n
            n += 1
        f.seek(0)
        f.truncate()
        f.write(data[: len(data) // 2])
        f.flush()
        started = time.time()
        time.sleep(0.015)
        f.write(data[len(data) // 2 :])
        f.flush()
        longest = max(longest, time.time() - started)
        time.sleep(0.005)
    f.seek(0)
    f.truncate()
    f.write(data)
print(longest)
)py");
    NoteStore &s = isolated();
    for (const bool grows : {false, true}) {
        const QString name = grows ? "Growing" : "Busy";
        SCOPED_TRACE(name.toStdString());
        // The growing text's note is short, so that the known size is no bar to a cut file.
        const QByteArray ours = grows ? QByteArray() : body;
        const QString file = root + "/" + name + ".md";
        const QUuid id = addFile(s, file, "# " + name.toUtf8() + "\nmine\n" + ours);
        ASSERT_FALSE(id.isNull());

        QProcess outside;
        // What it writes is given whole: a save of the note before it starts mustn't change it.
        const QString theirs = VellTest::homeRoot() + "/theirs.txt";
        // Longer than anything typed below, so that the store never takes the whole of it for a cut
        // file.
        const QByteArray theirsText = "# " + name.toUtf8() + "\ntheirs, written by another program\n" + body;
        VellTest::writeFile(theirs, theirsText);
        outside.start("python3", {"-c", writer, file, theirs, "4", grows ? "1" : "0"});
        ASSERT_TRUE(outside.waitForStarted());
        // The user types meanwhile, so that the pause before a save doesn't come before the writer
        // does.
        int typed = 0;
        const auto typedText = [&] {
            return "# " + name + "\nours " + QString::number(typed) + "\n" + ours;
        };
        ASSERT_TRUE(VellTest::waitFor(
            [&] {
                ++typed;
                s.updateText(id, typedText(), true);
                return VellTest::readFile(file).contains("theirs");
            },
            20s));
        s.saveNow();
        ASSERT_TRUE(outside.waitForFinished(20000));
        // When the save replaced the file before the writer was done, the writer went on into the
        // file it had open: that text is kept once it has been quiet for a while, not at once.
        ASSERT_TRUE(VellTest::waitFor([&] { return !conflictCopies(root, name).isEmpty(); }, 10s));
        const QStringList copies = conflictCopies(root, name);
        if (!writerWasHeldUp(outside)) {
            // One of the texts the other program wrote whole.
            const QByteArray kept = VellTest::readFile(root + "/" + copies.first());
            QByteArray grown;
            for (int n = 0; n < kept.count("\ngrown "); ++n)
                grown += "grown " + QByteArray::number(n) + "\n";
            EXPECT_EQ(QString::fromUtf8(kept), QString::fromUtf8(theirsText + grown));
        }
        // What the other program wrote after the save, into the file it replaced, is merged in.
        if (grows)
            EXPECT_TRUE(textOf(s, id).startsWith(typedText()));
        else
            EXPECT_EQ(textOf(s, id), typedText());
    }
}

TEST_F(FolderStoreTest, TextThatIsNotUtf8IsSavedInItsOwnEncoding)
{
    const QByteArray bytes("# Caf\xC3\xA9 \xFF notes\nna\xC3\xAFve\n");
    VellTest::writeFile(root + "/Odd.md", bytes);
    NoteStore &s = isolated();
    const auto note = std::find_if(s.notes().cbegin(), s.notes().cend(),
                                   [](const Note &n) { return n.fileName() == QStringLiteral("Odd.md"); });
    ASSERT_NE(note, s.notes().cend());
    const QUuid id = note->id();
    s.updateText(id, textOf(s, id) + "more\n", true);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Odd.md"), bytes + "more\n");
}

TEST_F(FolderStoreTest, RenamedNewNotesKeepPinAndFavourite)
{
    NoteStore &s = isolated();
    const Note created = NoteStoreTestAccess::addCreated(s, root + "/Untitled.md", "");
    s.togglePin(created.id());
    const QString key = s.favoriteKeys().key(*s.note(created.id()));
    s.favoriteKeys().set(key, true);
    s.updateText(created.id(), "# Plans\nsoon", true);
    s.saveNow();
    ASSERT_EQ(*s.note(created.id())->fileName(), "Plans.md");
    const QString movedKey = s.favoriteKeys().key(*s.note(created.id()));
    EXPECT_TRUE(s.favoriteKeys().contains(movedKey));
    EXPECT_FALSE(s.favoriteKeys().isGone(movedKey));

    EXPECT_EQ(NoteStoreTestAccess::pinList(s, root), QStringList{"Plans.md"}); // what the next launch reads
}

TEST_F(FolderStoreTest, TrashingWritesTheLastTypingFirst)
{
    NoteStore &s = isolated();
    const QUuid id = byTitle(s, "Alpha")->id();
    s.updateTextWhileTyping(id, "# Alpha\nthe last words");
    s.trash(id);
    EXPECT_FALSE(s.note(id));
    QDirIterator it(VellTest::homeRoot() + "/data/Trash/files", {"Alpha*.md"}, QDir::Files);
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(VellTest::readFile(it.next()), "# Alpha\nthe last words");
}

TEST_F(FolderStoreTest, AFileRenamedOutsideKeepsItsNote)
{
    NoteStore &s = isolated();
    const QUuid alpha = byTitle(s, "Alpha")->id();
    const QUuid beta = byTitle(s, "Beta")->id();
    s.togglePin(alpha);
    s.favoriteKeys().set(s.favoriteKeys().key(*s.note(alpha)), true);
    s.updateText(beta, "# Beta\nunsaved", true);
    s.flushTyping();
    const qsizetype count = s.notes().size();

    ASSERT_TRUE(QFile::rename(root + "/Alpha.md", root + "/Projects/Renamed.md"));
    ASSERT_TRUE(QFile::rename(root + "/Projects/Beta.md", root + "/Beta moved.md"));
    s.saveNow(); // before any rescan saw the renames

    ASSERT_TRUE(s.note(alpha));
    EXPECT_EQ(*s.note(alpha)->fileURL(), root + "/Projects/Renamed.md");
    EXPECT_EQ(s.note(alpha)->folderPath(), "Projects");
    EXPECT_TRUE(s.note(alpha)->pinned());
    EXPECT_TRUE(s.favoriteKeys().contains(s.favoriteKeys().key(*s.note(alpha))));
    ASSERT_TRUE(s.note(beta));
    EXPECT_EQ(textOf(s, beta), "# Beta\nunsaved");
    EXPECT_EQ(s.notes().size(), count);

    // The unsaved text went to the new name, and the old one wasn't made again.
    EXPECT_EQ(VellTest::readFile(root + "/Beta moved.md"), "# Beta\nunsaved");
    EXPECT_FALSE(QFileInfo::exists(root + "/Projects/Beta.md"));
    s.rescan(true);
    EXPECT_EQ(s.notes().size(), count);
}

namespace {
mode_t typeAt(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

QStringList noteFileNames(const NoteStore &s)
{
    QStringList names;
    for (const Note &note : s.notes())
        names << note.fileName().value_or(QString());
    names.sort();
    return names;
}

// Console lines written while it lives.
class ConsoleLines
{
public:
    ConsoleLines() { m_previous = qInstallMessageHandler(&ConsoleLines::keep); }
    ~ConsoleLines()
    {
        qInstallMessageHandler(m_previous);
        lines().clear();
    }
    static QStringList &lines()
    {
        static QStringList kept;
        return kept;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext &, const QString &line) { lines().append(line); }
    QtMessageHandler m_previous = nullptr;
};
} // namespace

// A note with unsaved edits whose file was swapped for a link (to a file outside the library, to a
// pipe, to another note) or for a pipe: nothing is written through it, the user is told once, and
// the note keeps the text as unsaved. Whether a rescan saw the swap first or not.
TEST_F(FolderStoreTest, ANoteWhoseFileWasSwappedIsNeverWrittenThrough)
{
    const QString outside = VellTest::homeRoot() + "/outside-swap";
    QDir().mkpath(outside);
    VellTest::writeFile(outside + "/bashrc", "export PATH=/usr/bin\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(outside + "/pipe").constData(), 0644), 0);
    const struct
    {
        const char *name;
        QString linkTo; // empty: a pipe in the file's place
        QString reason;
    } cases[] = {
        {"a link to a file outside the library", outside + "/bashrc", "outside the library"},
        {"a link to a pipe", outside + "/pipe", "outside the library"},
        {"a link to another note", root + "/Projects/Beta.md", "another file"},
        {"a pipe", {}, "isn't a regular file"},
    };
    const QString file = root + "/Alpha.md";
    // The next test of this process finds the library as it was.
    const auto restore = qScopeGuard([&] {
        store.reset();
        QFile::remove(file);
        VellTest::writeFile(file, "# Alpha\nfirst");
    });
    for (const auto &c : cases) {
        for (const bool rescanFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rescanFirst ? ", rescanned first" : ""));
            QFile::remove(file);
            VellTest::writeFile(file, "# Alpha\nfirst");
            presented.clear();
            NoteStore &s = isolated();
            const QUuid id = byTitle(s, "Alpha")->id();
            const QString typed = "# Alpha\nfirst\nunsaved words";
            s.updateText(id, typed, true);
            s.flushTyping();

            ASSERT_TRUE(QFile::remove(file));
            if (c.linkTo.isEmpty())
                ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
            else
                ASSERT_TRUE(QFile::link(c.linkTo, file));
            const mode_t swapped = typeAt(file);
            if (rescanFirst)
                s.rescan(true);
            s.saveNow();
            s.saveNow();

            EXPECT_EQ(typeAt(file), swapped);
            EXPECT_EQ(VellTest::readFile(outside + "/bashrc"), "export PATH=/usr/bin\n");
            EXPECT_EQ(typeAt(outside + "/pipe"), mode_t(S_IFIFO));
            EXPECT_EQ(VellTest::readFile(root + "/Projects/Beta.md"), "# Beta\nsecond");
            EXPECT_EQ(textOf(s, id), typed);
            EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().contains(id));
            EXPECT_TRUE(s.hasUnsavedEdits());
            ASSERT_EQ(presented.size(), 1);
            EXPECT_TRUE(presented[0].contains("couldn't be saved")) << presented[0].toStdString();
            EXPECT_TRUE(presented[0].contains(c.reason)) << presented[0].toStdString();
            EXPECT_TRUE(QDir(root).entryList({".tobu-save-*"}, QDir::Files | QDir::Hidden).isEmpty());
            store.reset();
        }
    }
}

// A note with unsaved edits whose folder was swapped for a link: to a folder outside the library
// (holding a file of the note's name, or none), or to another folder of the library holding a note
// of that name. Nothing is written beyond the link (no text, no conflict copy, no new file), the
// user is told once, and the note keeps its text as unsaved; whether a rescan saw the swap first
// or not.
TEST_F(FolderStoreTest, ANoteWhoseFolderWasSwappedForALinkIsNeverWrittenThrough)
{
    const QString outside = VellTest::homeRoot() + "/outside-folder";
    const QString projects = root + "/Projects";
    const QString other = root + "/Other";
    const struct
    {
        const char *name;
        QString linkTo;
        bool holdsTheFile;
        QString reason;
    } cases[] = {
        {"a folder outside holding a file of its name", outside, true, "outside the library"},
        {"an empty folder outside", outside, false, "outside the library"},
        {"another folder of the library", other, true, "another file"},
    };
    const auto restore = qScopeGuard([&] {
        store.reset();
        QFile::remove(projects);
        QDir(projects).removeRecursively();
        QDir(other).removeRecursively();
        VellTest::writeFile(projects + "/Beta.md", "# Beta\nsecond");
    });
    for (const auto &c : cases) {
        for (const bool rescanFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rescanFirst ? ", rescanned first" : ""));
            QFile::remove(projects);
            QDir(projects).removeRecursively();
            QDir(outside).removeRecursively();
            QDir(other).removeRecursively();
            VellTest::writeFile(projects + "/Beta.md", "# Beta\nsecond");
            QDir().mkpath(c.linkTo);
            if (c.holdsTheFile)
                VellTest::writeFile(c.linkTo + "/Beta.md", "# Someone else's\n");
            presented.clear();
            NoteStore &s = isolated();
            const QUuid id = byTitle(s, "Beta")->id();
            const QString typed = "# Beta\nsecond\nunsaved words";
            s.updateText(id, typed, true);
            s.flushTyping();

            ASSERT_TRUE(QDir(projects).removeRecursively());
            ASSERT_TRUE(QFile::link(c.linkTo, projects));
            if (rescanFirst)
                s.rescan(true);
            s.saveNow();
            s.saveNow();

            const QStringList beyond = QDir(c.linkTo).entryList(QDir::Files | QDir::Hidden);
            EXPECT_EQ(beyond, c.holdsTheFile ? QStringList{"Beta.md"} : QStringList{});
            if (c.holdsTheFile) {
                EXPECT_EQ(VellTest::readFile(c.linkTo + "/Beta.md"), "# Someone else's\n");
            }
            EXPECT_EQ(textOf(s, id), typed);
            EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().contains(id));
            EXPECT_TRUE(s.hasUnsavedEdits());
            ASSERT_EQ(presented.size(), 1) << presented.join('\n').toStdString();
            EXPECT_TRUE(presented[0].contains("couldn't be saved")) << presented[0].toStdString();
            EXPECT_TRUE(presented[0].contains(c.reason)) << presented[0].toStdString();
            store.reset();
        }
    }
}

// A link to a file outside the library is listed, read-only: edits are refused with a message
// (once) and never reach the file. A link to a file inside the library is an ordinary note.
TEST_F(FolderStoreTest, ALinkToAFileOutsideTheLibraryIsListedReadOnly)
{
    const QString outside = VellTest::homeRoot() + "/outside-link";
    VellTest::writeFile(outside + "/Out.md", "# Out\nthere\n");
    ASSERT_TRUE(QFile::link(outside + "/Out.md", root + "/Linked.md"));
    ASSERT_TRUE(QFile::link(root + "/Alpha.md", root + "/Projects/Alias.md"));
    const auto restore = qScopeGuard([&] {
        store.reset();
        QFile::remove(root + "/Linked.md");
        QFile::remove(root + "/Projects/Alias.md");
    });
    NoteStore &s = isolated();
    const std::optional<Note> linked = byTitle(s, "Out");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->fileName(), "Linked.md");
    EXPECT_TRUE(s.isReadOnly(linked->id()));

    EXPECT_FALSE(s.updateText(linked->id(), "# Out\nchanged here\n", true));
    s.toggleTask(linked->id(), 1, false);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(outside + "/Out.md"), "# Out\nthere\n");
    EXPECT_EQ(textOf(s, linked->id()), "# Out\nthere\n");
    ASSERT_EQ(presented.size(), 1);
    EXPECT_TRUE(presented[0].contains("outside the library")) << presented[0].toStdString();
    // An owner that tells the user itself (a page, in its banner) hears of each refusal, and the
    // store shows nothing then; what such an owner leaves untaken, the store still tells.
    {
        NoteStore::HeldFailures held(s, NoteStore::HeldFailures::Telling::byOwner);
        EXPECT_FALSE(s.updateText(linked->id(), "# Out\nfrom a page\n", true));
        EXPECT_EQ(held.takeLatest(), presented[0]);
    }
    EXPECT_EQ(presented.size(), 1);
    {
        NoteStore::HeldFailures held(s, NoteStore::HeldFailures::Telling::byOwner);
        EXPECT_FALSE(s.updateText(linked->id(), "# Out\nfrom a page\n", true));
    }
    EXPECT_EQ(presented.size(), 2);
    // A request held inside such an owner (a plug-in's, in a move on its board) answers with the
    // failure as ever, and the owner tells it: the store shows nothing, then or later.
    {
        NoteStore::HeldFailures owner(s, NoteStore::HeldFailures::Telling::byOwner);
        {
            NoteStore::HeldFailures request(s);
            EXPECT_FALSE(s.updateText(linked->id(), "# Out\nfrom a plug-in\n", true));
            EXPECT_EQ(request.messages(), QStringList{presented[0]});
        }
        EXPECT_EQ(owner.takeLatest(), presented[0]);
    }
    VellTest::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(presented.size(), 2);

    const auto alias = std::find_if(s.notes().cbegin(), s.notes().cend(),
                                    [](const Note &n) { return n.fileName() == QStringLiteral("Alias.md"); });
    ASSERT_NE(alias, s.notes().cend());
    const QUuid aliasID = alias->id();
    EXPECT_FALSE(s.isReadOnly(aliasID));
    EXPECT_TRUE(s.updateText(aliasID, "# Alpha\nthrough the link", true));
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Alpha.md"), "# Alpha\nthrough the link");
    EXPECT_EQ(typeAt(root + "/Projects/Alias.md"), mode_t(S_IFLNK));
    EXPECT_EQ(presented.size(), 2);
}

// A save killed half-way leaves its temporary file beside the note: the scan removes those no
// save holds once they are a minute old, and lists none of them.
TEST_F(FolderStoreTest, TheScanRemovesLeftoversOfInterruptedSaves)
{
    const auto leftover = [](const QString &path, int seconds) {
        VellTest::writeFile(path, "# Alpha\nhalf of a save");
        const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    leftover(root + "/.tobu-save-aB3dE9", 120);
    leftover(root + "/Projects/.tobu-save-Zz0012", 3600);
    leftover(root + "/.tobu-save-fresh1", 5); // a save may still be making it
    const auto restore = qScopeGuard([&] {
        for (const char *name : {"/.tobu-save-aB3dE9", "/Projects/.tobu-save-Zz0012", "/.tobu-save-fresh1"})
            QFile::remove(root + name);
    });
    NoteStore &s = isolated();
    EXPECT_TRUE(noteFileNames(s).filter(".tobu-save-").isEmpty()) << noteFileNames(s).join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/.tobu-save-aB3dE9"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Projects/.tobu-save-Zz0012"));
    EXPECT_TRUE(QFileInfo::exists(root + "/.tobu-save-fresh1"));
}

// A UTF-16 file without a byte-order mark is read as UTF-16 (not as UTF-8 with NULs), and an edit
// is written in UTF-16, not appended in UTF-8.
TEST_F(FolderStoreTest, Utf16WithoutAByteOrderMarkStaysUtf16)
{
    const auto utf16 = [](const QString &text) {
        return QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
    };
    VellTest::writeFile(root + "/Wide.md", utf16("# Wide\nna\u00efve\n"));
    const auto restore = qScopeGuard([&] {
        store.reset();
        QFile::remove(root + "/Wide.md");
    });
    NoteStore &s = isolated();
    const std::optional<Note> wide = byTitle(s, "Wide");
    ASSERT_TRUE(wide);
    EXPECT_EQ(textOf(s, wide->id()), "# Wide\nna\u00efve\n");
    s.updateText(wide->id(), "# Wide\nna\u00efve\nmore\n", true);
    s.saveNow();
    EXPECT_EQ(VellTest::readFile(root + "/Wide.md"), utf16("# Wide\nna\u00efve\nmore\n"));
}

// Files and folders whose names aren't UTF-8 have no path the application could open or save
// them by: they are left out, and the console names them, once, with the bad bytes shown.
TEST_F(FolderStoreTest, NamesThatAreNotUtf8AreLeftOutAndNamed)
{
    const QByteArray base = QFile::encodeName(root);
    const auto restore = qScopeGuard([&] {
        store.reset();
        ::unlink(base + "/caf\xE9.md");
        ::unlink(base + "/d\xFF/Inside.md");
        ::rmdir(base + "/d\xFF");
    });
    const int made = ::open(base + "/caf\xE9.md", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "# Cafe\n", 7), 7);
    ::close(made);
    ASSERT_EQ(::mkdir(base + "/d\xFF", 0755), 0);
    const int inside = ::open(base + "/d\xFF/Inside.md", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(inside, 0);
    ::close(inside);

    ConsoleLines console;
    NoteStore &s = isolated();
    s.rescan(true);
    // Not even under a name with a replacement character that no file has.
    const QStringList names = noteFileNames(s);
    EXPECT_TRUE(names.filter(QString(QChar::ReplacementCharacter)).isEmpty()) << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains("Inside.md"));
    EXPECT_TRUE(names.contains("Alpha.md"));
    const QStringList folders(s.folders().cbegin(), s.folders().cend());
    EXPECT_TRUE(folders.filter(QString(QChar::ReplacementCharacter)).isEmpty()) << folders.join(", ").toStdString();
    const QStringList told = ConsoleLines::lines().filter("isn't UTF-8");
    EXPECT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_EQ(told.filter(root + "/caf\\xE9.md").size(), 1) << told.join('\n').toStdString();
    EXPECT_EQ(told.filter(root + "/d\\xFF").size(), 1) << told.join('\n').toStdString();
}
