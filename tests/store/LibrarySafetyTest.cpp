// What the user typed, and what came from elsewhere, survives full disks, read-only and swapped
// files, long names, odd files and other writers, whichever kind of library holds it: a folder of
// notes, the synced library in the sync database, or a folder mirrored with the synced library.
// Each case runs against each kind it applies to.
#include <QScopeGuard>
#include <QStringEncoder>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "SmallDisk.h"
#include "StoreSupport.h"
#include "platform/ReadTextFile.h"
#include "sync/FolderMirror.h"
#include "sync/LocalStore.h"
#include "sync/PendingDelete.h"
#include "sync/StoredNote.h"
#include "sync/SyncedLibraryRows.h"

using namespace std::chrono_literals;
using StoreTest::byTitle;
using StoreTest::textOf;

namespace {

enum class Kind { folder, synced, mirror };

std::string kindName(const ::testing::TestParamInfo<Kind> &info)
{
    switch (info.param) {
    case Kind::folder: return "FolderLibrary";
    case Kind::synced: return "SyncedLibrary";
    case Kind::mirror: return "MirroredFolder";
    }
    return "?";
}

// Fills the disk that holds `file` up to `keep` bytes.
void fillDisk(const QString &file, qint64 keep)
{
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &vfs), 0);
    const qint64 room = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    QFile filler(file);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    ASSERT_EQ(filler.write(QByteArray(std::max<qint64>(0, room - keep), 'f')), std::max<qint64>(0, room - keep));
}

mode_t typeAt(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

QStringList conflictCopies(const QString &folder, const QString &of = QString())
{
    return QDir(folder).entryList({of + QStringLiteral("*(conflict, *")}, QDir::Files);
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

QList<StoredNote> rowsOf(LocalStore &db)
{
    Result<QList<StoredNote>> all = db.allNotes();
    EXPECT_TRUE(all.ok()) << all.error().toStdString();
    return all.ok() ? *all : QList<StoredNote>();
}

class LibrarySafety : public ::testing::TestWithParam<Kind>
{
protected:
    Kind kind() const { return GetParam(); }

    // The library: Alpha ("# Alpha\nfirst") at the top, Beta ("# Beta\nsecond") in Projects and
    // the empty folder Empty, its files (or its database) in `at`; a mirror's database in `dbAt`.
    void make(const QString &at, const QString &dbAt = QString())
    {
        root = at;
        QDir().mkpath(root);
        if (kind() != Kind::synced) {
            VellTest::writeFile(root + "/Alpha.md", "# Alpha\nfirst");
            VellTest::writeFile(root + "/Projects/Beta.md", "# Beta\nsecond");
            QDir().mkpath(root + "/Empty");
        }
        if (kind() != Kind::folder) {
            const QString path = kind() == Kind::synced
                ? root + "/Synced.sqlite"
                : (dbAt.isEmpty() ? home + "/mirror-db" : dbAt) + "/Synced.sqlite";
            QDir().mkpath(QFileInfo(path).absolutePath());
            auto opened = LocalStore::open(path);
            ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
            db = *opened;
        }
        switch (kind()) {
        case Kind::folder:
            store = std::make_unique<NoteStore>(home + "/iso");
            store->setErrorPresenter([this](const QString &m) { presented.append(m); });
            store->openFolder(root);
            ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
            break;
        case Kind::synced:
            ASSERT_TRUE(db->createNote("# Alpha\nfirst", QStringLiteral("Alpha.md"), QUuid::createUuid(), now()));
            ASSERT_TRUE(
                db->createNote("# Beta\nsecond", QStringLiteral("Projects/Beta.md"), QUuid::createUuid(), now()));
            store = std::make_unique<NoteStore>(home + "/iso");
            store->setErrorPresenter([this](const QString &m) { presented.append(m); });
            SyncedLibraryRows::open(*store, db);
            ASSERT_TRUE(store->library().isSynced());
            break;
        case Kind::mirror:
            mirror
                = std::make_shared<FolderMirror>(root, db, QStringLiteral("Studio"), FolderMirror::DeleteMode::remove);
            mirror->setMissingGrace(std::chrono::milliseconds(0));
            ASSERT_EQ(reconcile().imported, 2);
            break;
        }
    }

    // A note by its title: the store's, or the database's for the mirror.
    QUuid idOf(const QString &title)
    {
        if (store) {
            const std::optional<Note> found = byTitle(*store, title);
            return found ? found->id() : QUuid();
        }
        for (const StoredNote &n : rowsOf(*db))
            if (n.title == title)
                return n.id;
        return {};
    }
    StoredNote row(const QUuid &id)
    {
        const auto found = db->note(id);
        EXPECT_TRUE(found.ok() && found->has_value()) << "no row";
        return found.ok() && found->has_value() ? **found : StoredNote();
    }
    // What the library holds of the note now: its row's text (the synced library and the mirror's
    // library side), or its file (a folder library).
    QString held(const QUuid &id)
    {
        if (kind() == Kind::folder)
            return QString::fromUtf8(VellTest::readFile(*store->note(id)->fileURL()));
        return row(id).body;
    }
    // A change of the note made on another device, reaching the mirror's database.
    void elsewhere(const QUuid &id, const QString &text)
    {
        ASSERT_TRUE(db->updateBody(id, text, now(), 0)) << "the other device's change";
    }
    FolderMirror::Report reconcile()
    {
        const Result<FolderMirror::Report> done = mirror->reconcile();
        EXPECT_TRUE(done.ok()) << done.error().toStdString();
        return done.valueOr(FolderMirror::Report());
    }
    bool dirty(const QUuid &id) const { return NoteStoreTestAccess::writer(*store).dirty().contains(id); }
    QString file(const QString &rel) const { return root + "/" + rel; }
    QString read(const QString &rel) const { return QString::fromUtf8(VellTest::readFile(file(rel))); }

    QString home = VellTest::homeRoot();
    QString root;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<LocalStore> db;
    std::shared_ptr<FolderMirror> mirror;
    QStringList presented;
};

// ---- A full disk ----

// The old text stays where it was, the user is told once, and the save goes through once there is
// room, without another edit.
TEST_P(LibrarySafety, AFullDiskKeepsTheOldTextTellsOnceAndSavesOnceThereIsRoom)
{
    const QString disk = home + "/Small";
    switch (kind()) {
    case Kind::folder: {
        SmallDisk small(disk, 256);
        if (!small.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        make(disk);
        const QUuid id = idOf("Alpha");
        VellTest::writeFile(disk + "/filler", QByteArray(200 * 1024, 'f'));
        const QString typed = "# Alpha\n" + QString(100 * 1024, 'x');
        store->updateText(id, typed, true);
        store->saveNow();
        EXPECT_EQ(VellTest::readFile(disk + "/Alpha.md"), "# Alpha\nfirst");
        EXPECT_TRUE(dirty(id));
        ASSERT_EQ(presented.size(), 1);
        EXPECT_TRUE(presented[0].contains("No space left on device")) << presented[0].toStdString();
        store->saveNow();
        EXPECT_EQ(presented.size(), 1);

        // No further edit: the retry writes it once there is room.
        QFile::remove(disk + "/filler");
        ASSERT_TRUE(VellTest::waitFor([&] { return NoteStoreTestAccess::writer(*store).dirty().isEmpty(); }, 5s));
        EXPECT_EQ(VellTest::readFile(disk + "/Alpha.md"), typed.toUtf8());
        EXPECT_EQ(textOf(*store, id), typed);
        store.reset();
        break;
    }
    case Kind::synced: {
        SmallDisk small(disk, 2048);
        if (!small.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        make(disk);
        const QUuid id = idOf("Alpha");
        fillDisk(disk + "/filler", 16 * 1024);
        const QString typed = "# Alpha\n" + QString(100 * 1024, 'x');
        store->updateText(id, typed, true);
        store->saveNow();
        EXPECT_EQ(row(id).body, "# Alpha\nfirst");
        EXPECT_TRUE(dirty(id));
        EXPECT_TRUE(store->hasUnsavedEdits()) << "quitting now asks first";
        EXPECT_EQ(store->unsavedNoteTitles(), QStringList{"Alpha"});
        ASSERT_EQ(presented.size(), 1);
        EXPECT_TRUE(presented[0].contains("full")) << presented[0].toStdString();
        store->saveNow();
        EXPECT_EQ(presented.size(), 1) << "told once";
        EXPECT_EQ(textOf(*store, id), typed);

        QFile::remove(disk + "/filler");
        ASSERT_TRUE(VellTest::waitFor([&] { return NoteStoreTestAccess::writer(*store).dirty().isEmpty(); }, 5s));
        EXPECT_EQ(row(id).body, typed);
        EXPECT_FALSE(store->hasUnsavedEdits());
        store.reset();
        db.reset();
        break;
    }
    case Kind::mirror: {
        // The folder on one small disk, the database on another: each fills in turn.
        SmallDisk folderDisk(disk, 512), dbDisk(home + "/SmallDB", 2048);
        if (!folderDisk.mounted() || !dbDisk.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        make(disk, home + "/SmallDB");
        const QUuid alpha = idOf("Alpha"), beta = idOf("Beta");

        // Another device's long text can't be written into the full folder: the file keeps its
        // text, and its row doesn't claim the new one.
        fillDisk(disk + "/filler", 8 * 1024);
        const QString theirs = "# Alpha\nfirst\n" + QString(100 * 1024, 'y');
        elsewhere(alpha, theirs);
        const Result<FolderMirror::Report> full = mirror->exportChanges();
        ASSERT_TRUE(full.ok()) << full.error().toStdString() << ": one note's file holds up nothing else";
        EXPECT_EQ(full->written, 0);
        EXPECT_EQ(read("Alpha.md"), "# Alpha\nfirst");
        EXPECT_EQ(mirror->unwrittenNotes(), QSet<QUuid>{alpha});

        // An outside edit can't be taken into the full database: nothing of it is lost.
        QFile::remove(disk + "/filler");
        VellTest::spin(20ms);
        VellTest::writeFile(file("Projects/Beta.md"), "# Beta\nsecond\nedited outside\n");
        fillDisk(home + "/SmallDB/filler", 4 * 1024);
        EXPECT_FALSE(mirror->importChanges().ok());
        EXPECT_EQ(row(beta).body, "# Beta\nsecond");
        EXPECT_EQ(read("Projects/Beta.md"), "# Beta\nsecond\nedited outside\n");

        // Running, the mirror tries again until both went through, with nothing else changing.
        fillDisk(disk + "/filler", 8 * 1024);
        mirror->start();
        mirror->waitUntilIdle();
        EXPECT_EQ(read("Alpha.md"), "# Alpha\nfirst");
        QFile::remove(disk + "/filler");
        QFile::remove(home + "/SmallDB/filler");
        ASSERT_TRUE(VellTest::waitFor([&] { return read("Alpha.md") == theirs; }, 10s));
        ASSERT_TRUE(VellTest::waitFor([&] { return row(beta).body == "# Beta\nsecond\nedited outside\n"; }, 10s));
        mirror->waitUntilIdle();
        EXPECT_TRUE(mirror->unwrittenNotes().isEmpty());
        mirror.reset();
        db.reset();
        break;
    }
    }
}

// ---- Read-only and swapped files ----

// A file the user made read-only isn't written over: the note keeps its text, the user (or, for
// the mirror, the sync log) is told once, nothing else is held up, and once the file may be
// written again the retry writes it.
TEST_P(LibrarySafety, AReadOnlyFileIsNotWrittenOverAndHoldsUpNothingElse)
{
    if (kind() == Kind::synced)
        GTEST_SKIP() << "the synced library keeps no file of its notes";
    make(home + "/Library");
    const QString alphaFile = file("Alpha.md");
    ASSERT_TRUE(QFile::setPermissions(alphaFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const auto writable = [&] {
        QFile::setPermissions(alphaFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    };
    const auto restore = qScopeGuard(writable);
    const QUuid alpha = idOf("Alpha"), beta = idOf("Beta");
    if (kind() == Kind::folder) {
        store->updateText(alpha, "# Alpha\nfirst\nmine", true);
        store->updateText(beta, "# Beta\nsecond\nmine", true);
        store->saveNow();
        store->saveNow();
        EXPECT_EQ(read("Alpha.md"), "# Alpha\nfirst");
        EXPECT_EQ(read("Projects/Beta.md"), "# Beta\nsecond\nmine");
        EXPECT_TRUE(dirty(alpha));
        EXPECT_EQ(store->unsavedNoteTitles(), QStringList{"Alpha"});
        ASSERT_EQ(presented.size(), 1);
        EXPECT_TRUE(presented[0].contains("Permission denied")) << presented[0].toStdString();
        writable();
        ASSERT_TRUE(VellTest::waitFor([&] { return !dirty(alpha); }, 5s));
        EXPECT_EQ(read("Alpha.md"), "# Alpha\nfirst\nmine");
        return;
    }
    elsewhere(alpha, "# Alpha\nfirst\ntheirs");
    elsewhere(beta, "# Beta\nsecond\ntheirs");
    const Result<FolderMirror::Report> done = mirror->exportChanges();
    ASSERT_TRUE(done.ok()) << done.error().toStdString();
    EXPECT_EQ(done->written, 1);
    EXPECT_EQ(read("Alpha.md"), "# Alpha\nfirst");
    EXPECT_EQ(read("Projects/Beta.md"), "# Beta\nsecond\ntheirs");
    EXPECT_EQ(mirror->unwrittenNotes(), QSet<QUuid>{alpha});
    EXPECT_EQ(row(alpha).body, "# Alpha\nfirst\ntheirs");

    // Running, it tries again by itself.
    mirror->start();
    mirror->waitUntilIdle();
    EXPECT_EQ(read("Alpha.md"), "# Alpha\nfirst");
    writable();
    ASSERT_TRUE(VellTest::waitFor([&] { return read("Alpha.md") == "# Alpha\nfirst\ntheirs"; }, 10s));
    EXPECT_EQ(db->noteCount().value(), 2);
    mirror.reset();
}

// A mirrored note whose file was swapped for a link (to a file outside the folder) or a pipe, or
// whose folder was swapped for a link, is never written, followed or removed through it: the
// note goes to a free name beside the odd file, and a note in a linked folder waits.
TEST_P(LibrarySafety, AFileSwappedForALinkOrAPipeIsNeverWrittenThrough)
{
    if (kind() != Kind::mirror)
        GTEST_SKIP()
            << "the folder library's own test is FolderStoreTest.ANoteWhoseFileWasSwappedIsNeverWrittenThrough;"
               " the synced library keeps no file of its notes";
    const QString outside = home + "/outside";
    VellTest::writeFile(outside + "/bashrc", "export PATH=/usr/bin\n");
    VellTest::writeFile(outside + "/Old.md", "# Old\nkept\n");
    make(home + "/Library");
    VellTest::writeFile(file("Linked/Old.md"), "# Old\nkept\n");
    ASSERT_EQ(reconcile().imported, 1);
    const QUuid alpha = idOf("Alpha"), beta = idOf("Beta"), old = idOf("Old");

    ASSERT_TRUE(QFile::remove(file("Alpha.md")));
    ASSERT_TRUE(QFile::link(outside + "/bashrc", file("Alpha.md")));
    ASSERT_TRUE(QFile::remove(file("Projects/Beta.md")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("Projects/Beta.md")).constData(), 0644), 0);
    ASSERT_TRUE(QDir(file("Linked")).removeRecursively());
    ASSERT_TRUE(QFile::link(outside, file("Linked")));
    EXPECT_EQ(reconcile(), FolderMirror::Report()) << "a link or a pipe is no note file, and the rows aren't missing";

    elsewhere(alpha, "# Alpha\nfirst\ntheirs");
    elsewhere(beta, "# Beta\nsecond\ntheirs");
    auto gamma = db->createNote("# Gamma\n", QStringLiteral("Linked/Gamma.md"), QUuid::createUuid(), now());
    ASSERT_TRUE(gamma);
    ASSERT_TRUE(db->deleteNote(old));
    const Result<FolderMirror::Report> done = mirror->exportChanges();
    ASSERT_TRUE(done.ok()) << done.error().toStdString();
    EXPECT_EQ(done->written, 2);
    EXPECT_EQ(VellTest::readFile(outside + "/bashrc"), "export PATH=/usr/bin\n");
    EXPECT_EQ(typeAt(file("Alpha.md")), mode_t(S_IFLNK));
    EXPECT_EQ(typeAt(file("Projects/Beta.md")), mode_t(S_IFIFO));
    EXPECT_EQ(read("Alpha 2.md"), "# Alpha\nfirst\ntheirs");
    EXPECT_EQ(row(alpha).relPath, "Alpha 2.md") << "the note follows its file";
    EXPECT_EQ(read("Projects/Beta 2.md"), "# Beta\nsecond\ntheirs");
    EXPECT_FALSE(QFileInfo::exists(outside + "/Gamma.md"));
    EXPECT_EQ(mirror->unwrittenNotes(), QSet<QUuid>{gamma->id});
    EXPECT_EQ(VellTest::readFile(outside + "/Old.md"), "# Old\nkept\n") << "nothing outside is removed";
    EXPECT_EQ(reconcile().imported, 0);
    EXPECT_EQ(db->noteCount().value(), 3);
}

// ---- Names ----

// A title longer than a file name may be gives a name that fits, in every kind of library, and so
// does a path another device sent: the mirror writes its note under a name that fits and the
// note follows, and a conflict copy of such a note fits too.
TEST_P(LibrarySafety, LongTitlesMakeNamesThatCanBeSaved)
{
    const QString title = QString(120, QChar(0x6F22)); // 360 bytes in UTF-8
    make(home + "/Library");
    if (kind() == Kind::folder) {
        NoteStore &s = *store;
        const Note created = NoteStoreTestAccess::addCreated(s, root + "/Untitled.md", "");
        s.updateText(created.id(), "# " + title + "\nbody", true);
        s.saveNow();
        EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().isEmpty());
        const QString name = *s.note(created.id())->fileName();
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_TRUE(title.startsWith(QFileInfo(name).completeBaseName()));
        EXPECT_EQ(VellTest::readFile(root + "/" + name), ("# " + title + "\nbody").toUtf8());
        EXPECT_TRUE(presented.isEmpty());

        // The same title again gets " 2", still within the limit.
        const Note second = NoteStoreTestAccess::addCreated(s, root + "/Untitled 2.md", "");
        s.updateText(second.id(), "# " + title + "\nother", true);
        s.saveNow();
        EXPECT_TRUE(NoteStoreTestAccess::writer(s).dirty().isEmpty());
        EXPECT_TRUE(s.note(second.id())->fileName()->endsWith(" 2.md"));
        return;
    }
    if (kind() == Kind::synced) {
        for (const char *body : {"\nbody", "\nother"}) {
            const Note created = store->create(QString(), QStringLiteral("Projects"));
            store->updateText(created.id(), "# " + title + body, true);
            store->saveNow();
            const QString path = row(created.id()).relPath;
            const QString name = path.mid(path.lastIndexOf('/') + 1);
            SCOPED_TRACE(name.toStdString());
            EXPECT_LE(name.toUtf8().size(), 255);
            EXPECT_TRUE(title.startsWith(name.left(10)));
            EXPECT_TRUE(path.startsWith("Projects/"));
            EXPECT_EQ(row(created.id()).body, "# " + title + body);
        }
        EXPECT_TRUE(NoteStoreTestAccess::writer(*store).dirty().isEmpty());
        EXPECT_TRUE(presented.isEmpty());
        return;
    }
    // A path from another device with a name of 300 bytes, and Beta changed there too.
    const QString longName = QString(100, QChar(0x6F22)) + ".md";
    auto sent = db->createNote("# Far\n", "Projects/" + longName, QUuid::createUuid(), now());
    ASSERT_TRUE(sent);
    elsewhere(idOf("Beta"), "# Beta\nsecond\ntheirs");
    const Result<FolderMirror::Report> done = mirror->exportChanges();
    ASSERT_TRUE(done.ok()) << done.error().toStdString();
    EXPECT_EQ(done->written, 2);
    const QString path = row(sent->id).relPath;
    EXPECT_TRUE(path.startsWith("Projects/"));
    EXPECT_LE(path.mid(9).toUtf8().size(), 255);
    EXPECT_TRUE(path.endsWith(".md"));
    EXPECT_EQ(read(path), "# Far\n");
    EXPECT_EQ(read("Projects/Beta.md"), "# Beta\nsecond\ntheirs");

    // Both sides of a long-titled note changed with nothing to merge from: its conflict copy's
    // name fits as well.
    VellTest::writeFile(file("Long.md"), ("# " + title + "\none\n").toUtf8());
    ASSERT_EQ(reconcile().imported, 1);
    QUuid longID;
    for (const StoredNote &n : rowsOf(*db))
        if (n.relPath == "Long.md")
            longID = n.id;
    ASSERT_FALSE(longID.isNull());
    ASSERT_TRUE(db->writer()->write([](Database &d) { return d.execute("DELETE FROM noteVersion"); }));
    elsewhere(longID, "# " + title + "\nmine\n");
    ASSERT_TRUE(db->writer()->write([](Database &d) { return d.execute("DELETE FROM noteVersion"); }));
    VellTest::spin(20ms);
    VellTest::writeFile(file("Long.md"), ("# " + title + "\ntheirs\n").toUtf8());
    const FolderMirror::Report both = reconcile();
    EXPECT_EQ(both.conflicts, 1);
    EXPECT_EQ(both.written, 2);
    const QStringList copies = conflictCopies(root);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_LE(copies[0].toUtf8().size(), 255);
    EXPECT_EQ(read(copies[0]), "# " + title + "\ntheirs\n");
    EXPECT_TRUE(mirror->unwrittenNotes().isEmpty());
}

// ---- Odd files ----

// A pipe, a link to a device and a file too large to be a note are left out (reading any of them
// would hang or never end); a UTF-16 file without a byte-order mark is read as UTF-16, not as
// text full of NULs; a name that isn't UTF-8 is left out.
TEST_P(LibrarySafety, FilesThatAreNotNotesAreLeftOut)
{
    if (kind() == Kind::synced)
        GTEST_SKIP() << "the synced library keeps no file of its notes";
    const QString at = home + "/Library";
    QDir().mkpath(at);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at + "/pipe.md").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", at + "/zero.md"));
    QFile huge(at + "/huge.md");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(maxTextFileBytes + 1));
    huge.close();
    if (kind() == Kind::folder) {
        make(at); // would hang on the pipe or read /dev/zero for ever
        QStringList names;
        for (const Note &note : store->notes())
            names << note.fileName().value_or(QString());
        names.sort();
        EXPECT_EQ(names, QStringList({"Alpha.md", "Beta.md"}));
        return;
    }
    // A name that isn't UTF-8 can't be removed with the test's folder.
    const auto unnamed = qScopeGuard([&] { ::unlink(QFile::encodeName(at) + "/caf\xE9.md"); });
    const int made = ::open(QFile::encodeName(at) + "/caf\xE9.md", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "# Cafe\n", 7), 7);
    ::close(made);
    make(at); // imports Alpha and Beta only, and would hang as above
    const auto utf16 = [](const QString &text) {
        return QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
    };
    VellTest::writeFile(at + "/Wide.md", utf16("# Wide\nna\u00efve\n"));
    EXPECT_EQ(reconcile().imported, 1);
    QStringList bodies;
    for (const StoredNote &n : rowsOf(*db))
        bodies << n.relPath + ": " + n.body;
    bodies.sort();
    EXPECT_EQ(
        bodies,
        QStringList({"Alpha.md: # Alpha\nfirst", "Projects/Beta.md: # Beta\nsecond", "Wide.md: # Wide\nna\u00efve\n"}));
    EXPECT_EQ(typeAt(at + "/pipe.md"), mode_t(S_IFIFO));
    EXPECT_TRUE(reconcile().isEmpty());
}

// ---- Other writers ----

// Another writer changes the note again and again while the user types into it: a program
// writing the file of a folder library (appending, rewriting it in place, renaming a new file
// over it), another device changing the synced library's row, or a program writing a mirrored
// file while the synced library changes the note. Every line of both ends up in the note or in a
// conflict copy, and the two sides end equal.
TEST_P(LibrarySafety, EveryLineOfBothWritersSurvives)
{
    make(home + "/Library");
    const QUuid id = idOf("Alpha");
    const QString path = file("Alpha.md");
    const auto outsideWrite = [&](int round) {
        const QByteArray outsideLine = "outside " + QByteArray::number(round) + "\n";
        if (kind() == Kind::synced) {
            ASSERT_TRUE(db->updateBody(id, row(id).body + "\n" + QString::fromUtf8(outsideLine), now(), 0));
            return;
        }
        QByteArray current = VellTest::readFile(path);
        switch (round % 3) {
        case 0: { // append
            QFile appending(path);
            ASSERT_TRUE(appending.open(QIODevice::Append));
            appending.write("\n" + outsideLine);
            break;
        }
        case 1: { // rewrite in place
            QFile inPlace(path);
            ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite | QIODevice::Truncate));
            inPlace.write(outsideLine + current);
            break;
        }
        case 2: // write a temporary file, then rename it over the note
            VellTest::writeFile(path + ".tmp", current + "\n" + outsideLine);
            ASSERT_TRUE(::rename(QFile::encodeName(path + ".tmp"), QFile::encodeName(path)) == 0);
            break;
        }
    };
    for (int round = 0; round < 24; ++round) {
        outsideWrite(round);
        const QString ours = "\nours " + QString::number(round);
        if (kind() == Kind::mirror) {
            elsewhere(id, row(id).body + ours);
            if (round % 4 == 1) {
                reconcile();
            } else if (round % 4 == 3) {
                // The running mirror may write the library's change before it takes the file's.
                EXPECT_TRUE(mirror->exportChanges().ok());
                EXPECT_TRUE(mirror->importChanges().ok());
            }
            VellTest::spin(5ms); // a file's time tells its rewrites apart
        } else {
            store->updateText(id, textOf(*store, id) + ours, true);
            if (round % 2 == 1)
                store->saveNow();
        }
    }
    QString everything;
    if (kind() == Kind::mirror) {
        reconcile();
        reconcile();
        everything = row(id).body;
        for (const StoredNote &n : rowsOf(*db))
            if (n.id != id && n.title.contains("(conflict,"))
                everything += n.body;
        EXPECT_EQ(read("Alpha.md"), row(id).body);
    } else {
        store->saveNow();
        everything = textOf(*store, id);
        for (const QString &copy : conflictCopies(root))
            everything += QString::fromUtf8(VellTest::readFile(root + "/" + copy));
        EXPECT_EQ(held(id), textOf(*store, id));
    }
    for (int round = 0; round < 24; ++round) {
        EXPECT_TRUE(everything.contains("outside " + QString::number(round) + "\n")) << round;
        EXPECT_TRUE(everything.contains("ours " + QString::number(round))) << round;
    }
    EXPECT_TRUE(presented.isEmpty()) << presented.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, LibrarySafety, ::testing::Values(Kind::folder, Kind::synced, Kind::mirror),
                         kindName);

// ---- A mirrored folder out of reach ----

// The mirrored folder on a disk that is unmounted while the mirror runs: the empty folder left in
// its place is not the folder the notes were exchanged with, so nothing is deleted or written on
// either side, not even when a note file is made there meanwhile; mounted again, the two sides
// meet as they were.
TEST(MirroredFolderSafety, AnUnmountedFolderChangesNothingOnEitherSide)
{
    const QString disk = VellTest::homeRoot() + "/disk";
    const QString at = VellTest::homeRoot() + "/Mounted";
    VellTest::writeFile(disk + "/Alpha.md", "# Alpha\nfirst");
    VellTest::writeFile(disk + "/Projects/Beta.md", "# Beta\nsecond");
    QDir().mkpath(at);
    const auto mount = [&] {
        return ::mount(QFile::encodeName(disk).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND,
                       nullptr)
            == 0;
    };
    if (!mount())
        GTEST_SKIP() << "no folder can be mounted here";
    bool mounted = true;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
    });
    QDir().mkpath(VellTest::homeRoot() + "/db");
    auto db = LocalStore::open(VellTest::homeRoot() + "/db/Synced.sqlite").value();
    auto mirror = std::make_shared<FolderMirror>(at, db, QStringLiteral("Studio"), FolderMirror::DeleteMode::remove);
    ASSERT_EQ(mirror->reconcile().value().imported, 2);
    QUuid alpha;
    for (const StoredNote &n : rowsOf(*db))
        if (n.title == "Alpha")
            alpha = n.id;

    ASSERT_EQ(::umount2(QFile::encodeName(at).constData(), MNT_DETACH), 0);
    mounted = false;
    ASSERT_TRUE(QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    ASSERT_TRUE(db->updateBody(alpha, "# Alpha\nfirst\nfrom the other device", QDateTime::currentDateTimeUtc(), 0));
    EXPECT_FALSE(mirror->exportChanges().ok());
    EXPECT_FALSE(QFileInfo::exists(at + "/Alpha.md")) << "nothing is written where the disk was";
    VellTest::writeFile(at + "/New.md", "# New\nmade while the disk was away\n");
    EXPECT_FALSE(mirror->importChanges().ok());
    EXPECT_FALSE(mirror->reconcile().ok());
    EXPECT_EQ(db->noteCount().value(), 2) << "no note is deleted";
    const auto pending = db->writer()->read(
        [](Database &d) { return d.fetchAll<StoredNote>("SELECT * FROM note WHERE relPath = 'New.md'"); });
    EXPECT_TRUE(pending.ok() && pending->isEmpty());
    const auto deletions
        = db->writer()->read([](Database &d) { return d.fetchAll<PendingDelete>("SELECT * FROM pendingDelete"); });
    ASSERT_TRUE(deletions.ok());
    EXPECT_TRUE(deletions->isEmpty()) << "no deletion waits to go up";

    ASSERT_TRUE(mount());
    mounted = true;
    const Result<FolderMirror::Report> back = mirror->reconcile();
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(*back, [] {
        FolderMirror::Report r;
        r.written = 1;
        return r;
    }());
    EXPECT_EQ(VellTest::readFile(disk + "/Alpha.md"), "# Alpha\nfirst\nfrom the other device");
    EXPECT_EQ(VellTest::readFile(disk + "/Projects/Beta.md"), "# Beta\nsecond");
    EXPECT_EQ(db->noteCount().value(), 2);
}

} // namespace
