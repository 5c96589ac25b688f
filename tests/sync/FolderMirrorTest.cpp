#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SyncSupport.h"
#include "TestSupport.h"
#include "sync/FolderMirror.h"
#include "sync/LoopbackServer.h"
#include "sync/LoopbackTransport.h"
#include "sync/SyncEngine.h"

namespace {

// One computer: its sync database, its engine on the shared server, and its mirrored folder.
struct Device
{
    Device(const std::shared_ptr<LoopbackServer> &server, const QString &name)
        : folder(VellTest::homeRoot() + QStringLiteral("/mirror-") + name)
    {
        QDir().mkpath(folder);
        engine = std::make_unique<SyncEngine>(
            db, std::make_shared<LoopbackTransport>(server, QStringLiteral("alice"), 250, 100), name, 250,
            std::nullopt);
        mirror = std::make_shared<FolderMirror>(folder, db, name, FolderMirror::DeleteMode::remove);
    }
    void sync()
    {
        const std::optional<SyncError> failed = engine->sync();
        EXPECT_FALSE(failed) << failed->message().toStdString();
    }
    FolderMirror::Report import()
    {
        auto done = mirror->importChanges();
        EXPECT_TRUE(done.ok()) << done.error().toStdString();
        return done.ok() ? *done : FolderMirror::Report();
    }
    FolderMirror::Report exportChanges()
    {
        auto done = mirror->exportChanges();
        EXPECT_TRUE(done.ok()) << done.error().toStdString();
        return done.ok() ? *done : FolderMirror::Report();
    }
    QString file(const QString &rel) const { return folder + u'/' + rel; }
    void write(const QString &rel, const QString &text) const
    {
        QDir().mkpath(QFileInfo(file(rel)).absolutePath());
        VellTest::writeFile(file(rel), text.toUtf8());
    }
    QString read(const QString &rel) const { return QString::fromUtf8(VellTest::readFile(file(rel))); }
    QStringList bodies() const
    {
        QStringList out;
        const Result<QList<StoredNote>> all = db->allNotes();
        EXPECT_TRUE(all.ok());
        for (const StoredNote &n : all.valueOr({}))
            out << n.relPath + QStringLiteral(": ") + n.body;
        out.sort();
        return out;
    }

    QString folder;
    std::shared_ptr<LocalStore> db = SyncTest::memoryStore();
    std::unique_ptr<SyncEngine> engine;
    std::shared_ptr<FolderMirror> mirror;
};

FolderMirror::Report report(std::initializer_list<std::pair<int FolderMirror::Report::*, int>> counts)
{
    FolderMirror::Report r;
    for (const auto &[field, value] : counts)
        r.*field = value;
    return r;
}

using R = FolderMirror::Report;

TEST(FolderMirror, OutsideChangesReachTheOtherDevicesFolder)
{
    auto server = std::make_shared<LoopbackServer>();
    Device laptop(server, QStringLiteral("laptop")), desk(server, QStringLiteral("desk"));

    laptop.write(QStringLiteral("Work/plan.md"), QStringLiteral("# Plan\n\none\n"));
    laptop.write(QStringLiteral("notes.PDF"), QStringLiteral("not a note"));
    EXPECT_EQ(laptop.import(), report({{&R::imported, 1}}));
    EXPECT_TRUE(laptop.import().isEmpty()) << "an unchanged folder writes nothing";
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.exportChanges(), report({{&R::written, 1}}));
    EXPECT_EQ(desk.read(QStringLiteral("Work/plan.md")), QStringLiteral("# Plan\n\none\n"));

    // An edit in an outside editor on the desk comes back to the laptop's file.
    VellTest::spin(std::chrono::milliseconds(20));
    desk.write(QStringLiteral("Work/plan.md"), QStringLiteral("# Plan\n\none\ntwo\n"));
    EXPECT_EQ(desk.import(), report({{&R::edited, 1}}));
    desk.sync();
    laptop.sync();
    EXPECT_EQ(laptop.exportChanges(), report({{&R::written, 1}}));
    EXPECT_EQ(laptop.read(QStringLiteral("Work/plan.md")), QStringLiteral("# Plan\n\none\ntwo\n"));

    // A rename on disk moves the note; a delete on disk deletes it, on both sides.
    QDir().mkpath(laptop.file(QStringLiteral("Later")));
    ASSERT_TRUE(
        QFile::rename(laptop.file(QStringLiteral("Work/plan.md")), laptop.file(QStringLiteral("Later/plan.md"))));
    EXPECT_EQ(laptop.import(), report({{&R::renamed, 1}}));
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.exportChanges(), report({{&R::moved, 1}}));
    EXPECT_TRUE(QFileInfo::exists(desk.file(QStringLiteral("Later/plan.md"))));
    EXPECT_FALSE(QFileInfo::exists(desk.file(QStringLiteral("Work/plan.md"))));
    ASSERT_TRUE(QFile::remove(desk.file(QStringLiteral("Later/plan.md"))));
    desk.write(QStringLiteral("keep.md"), QStringLiteral("# Keep\n"));
    EXPECT_EQ(desk.import(), report({{&R::imported, 1}, {&R::deleted, 1}}));
    desk.sync();
    laptop.sync();
    EXPECT_EQ(laptop.exportChanges(), report({{&R::written, 1}, {&R::removed, 1}}));
    EXPECT_FALSE(QFileInfo::exists(laptop.file(QStringLiteral("Later/plan.md"))));
    EXPECT_EQ(laptop.bodies(), desk.bodies());
}

TEST(FolderMirror, EditsOnBothSidesMergeOrBecomeAConflictCopy)
{
    auto server = std::make_shared<LoopbackServer>();
    Device mac(server, QStringLiteral("Studio"));
    mac.write(QStringLiteral("plan.md"), QStringLiteral("# Plan\n\nalpha\nbeta\ngamma\n"));
    mac.import();
    const Result<QList<StoredNote>> all = mac.db->allNotes();
    ASSERT_TRUE(all.ok() && all->size() == 1);
    const QUuid id = all->first().id;

    // The last exchanged text is among the note's versions: a three-way merge.
    ASSERT_TRUE(mac.db->updateBody(id, QStringLiteral("# Plan\n\nALPHA\nbeta\ngamma\n"), SyncTest::at(100), 0));
    VellTest::spin(std::chrono::milliseconds(20));
    mac.write(QStringLiteral("plan.md"), QStringLiteral("# Plan\n\nalpha\nbeta\nGAMMA\n"));
    EXPECT_EQ(mac.import(), report({{&R::merged, 1}}));
    EXPECT_EQ(mac.exportChanges(), report({{&R::written, 1}}));
    EXPECT_EQ(mac.read(QStringLiteral("plan.md")), QStringLiteral("# Plan\n\nALPHA\nbeta\nGAMMA\n"));

    // Nothing tells what both started from: the file's text is kept as a conflict copy.
    ASSERT_TRUE(mac.db->writer()->write([&](Database &db) { return db.execute("DELETE FROM noteVersion"); }));
    ASSERT_TRUE(mac.db->updateBody(id, QStringLiteral("# Plan\n\nmine\n"), SyncTest::at(200), 0));
    ASSERT_TRUE(mac.db->writer()->write([&](Database &db) { return db.execute("DELETE FROM noteVersion"); }));
    VellTest::spin(std::chrono::milliseconds(20));
    mac.write(QStringLiteral("plan.md"), QStringLiteral("# Plan\n\ntheirs\n"));
    EXPECT_EQ(mac.import(), report({{&R::conflicts, 1}}));
    EXPECT_EQ(mac.exportChanges(), report({{&R::written, 2}}));
    EXPECT_EQ(mac.read(QStringLiteral("plan.md")), QStringLiteral("# Plan\n\nmine\n"));
    const QStringList files = QDir(mac.folder).entryList({QStringLiteral("*conflict*")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("Plan (conflict, Studio "))) << files.first().toStdString();
    EXPECT_EQ(mac.db->conflictCount().value(), 1);
}

TEST(FolderMirror, UnreachableFoldersEscapingPathsAndOddFilesAreLeftAlone)
{
    auto server = std::make_shared<LoopbackServer>();
    Device d(server, QStringLiteral("laptop"));
    d.write(QStringLiteral("a.md"), QStringLiteral("# A\n"));
    d.write(QStringLiteral("b.md"), QStringLiteral("# B\n"));
    d.import();
    ASSERT_EQ(d.db->noteCount().value(), 2);

    // A folder gone (a disk not mounted), or an empty folder made in its place (even with a new
    // note file in it), deletes no note and gets no file.
    const QString aside = d.folder + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(d.folder, aside));
    EXPECT_FALSE(d.mirror->importChanges().ok());
    EXPECT_FALSE(d.mirror->exportChanges().ok());
    QDir().mkpath(d.folder);
    EXPECT_FALSE(d.mirror->reconcile().ok());
    d.write(QStringLiteral("c.md"), QStringLiteral("# C\n"));
    EXPECT_FALSE(d.mirror->reconcile().ok());
    EXPECT_EQ(d.db->noteCount().value(), 2);
    EXPECT_EQ(QDir(d.folder).entryList(QDir::Files), QStringList{QStringLiteral("c.md")});
    QDir(d.folder).removeRecursively();
    ASSERT_TRUE(QDir().rename(aside, d.folder));
    EXPECT_TRUE(d.import().isEmpty()) << "back, the folder is as it was";

    // Emptied of every note file by the user, it is the same folder: a new file deletes the notes
    // whose files went.
    ASSERT_TRUE(QFile::remove(d.file(QStringLiteral("b.md"))));
    ASSERT_TRUE(QFile::remove(d.file(QStringLiteral("a.md"))));
    EXPECT_TRUE(d.import().isEmpty()) << "a folder that lists no note file deletes nothing on its word";
    d.write(QStringLiteral("c.md"), QStringLiteral("# C\n"));
    EXPECT_EQ(d.import(), report({{&R::imported, 1}, {&R::deleted, 2}}));
    d.write(QStringLiteral("a.md"), QStringLiteral("# A\n"));
    d.write(QStringLiteral("b.md"), QStringLiteral("# B\n"));
    EXPECT_EQ(d.import(), report({{&R::imported, 2}}));

    // A path from a record that would leave the folder is never written.
    const QString outside = VellTest::homeRoot() + QStringLiteral("/escape.md");
    auto made = d.db->createNote(QStringLiteral("# Escape\n"), QStringLiteral("../escape.md"), QUuid::createUuid(),
                                 SyncTest::at(1));
    ASSERT_TRUE(made);
    EXPECT_TRUE(d.exportChanges().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(outside));

    // A link or a FIFO at a note's path is neither followed nor written over; a link in the
    // folder is no note.
    const QString target = VellTest::homeRoot() + QStringLiteral("/target.md");
    VellTest::writeFile(target, "outside text");
    ASSERT_TRUE(QFile::link(target, d.file(QStringLiteral("linked.md"))));
    EXPECT_TRUE(d.import().isEmpty());
    ASSERT_EQ(::mkfifo(QFile::encodeName(d.file(QStringLiteral("pipe.md"))).constData(), 0600), 0);
    EXPECT_TRUE(d.import().isEmpty());
    ASSERT_TRUE(d.db->createNote(QStringLiteral("# Linked\n"), QStringLiteral("linked.md"), QUuid::createUuid(),
                                 SyncTest::at(2)));
    ASSERT_TRUE(
        d.db->createNote(QStringLiteral("# Pipe\n"), QStringLiteral("pipe.md"), QUuid::createUuid(), SyncTest::at(3)));
    const FolderMirror::Report wrote = d.exportChanges();
    EXPECT_EQ(wrote.written, 2) << "each goes to a free name beside the odd file";
    EXPECT_EQ(VellTest::readFile(target), QByteArray("outside text"));
    EXPECT_TRUE(QFileInfo(d.file(QStringLiteral("linked.md"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(d.file(QStringLiteral("linked 2.md"))));
    EXPECT_TRUE(QFileInfo::exists(d.file(QStringLiteral("pipe 2.md"))));
}

TEST(FolderMirror, RebindPairsFilesWithNotesByPathIgnoringCase)
{
    auto server = std::make_shared<LoopbackServer>();
    Device d(server, QStringLiteral("laptop"));
    auto note
        = d.db->createNote(QStringLiteral("# Plan\n"), QStringLiteral("plan.md"), QUuid::createUuid(), SyncTest::at(1));
    ASSERT_TRUE(note);
    d.write(QStringLiteral("Plan.md"), QStringLiteral("# Plan\n"));
    d.write(QStringLiteral("node_modules/x.md"), QStringLiteral("# Skipped\n"));
    EXPECT_EQ(d.mirror->rebind().value(), 1);
    EXPECT_EQ(d.db->note(note->id)->value().relPath, QStringLiteral("Plan.md"));
    EXPECT_EQ(d.import(), report({{&R::imported, 0}})) << "same text: the row is only refreshed";
    EXPECT_EQ(d.db->noteCount().value(), 1);
}

} // namespace
