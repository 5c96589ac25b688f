#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PostgresServer.h"
#include "SyncSupport.h"
#include "TestSupport.h"
#include "sync/FolderMirror.h"
#include "sync/LoopbackServer.h"
#include "sync/LoopbackTransport.h"
#include "sync/PendingDelete.h"
#include "sync/PostgresTransport.h"
#include "sync/SyncEngine.h"

namespace {

using namespace std::chrono_literals;

// One computer: its sync database, its engine on the shared server (its pictures in the mirrored
// folder), and its mirrored folder.
struct Device
{
    Device(std::shared_ptr<SyncTransport> transport, const QString &name)
        : folder(VellTest::homeRoot() + QStringLiteral("/mirror-") + name)
    {
        QDir().mkpath(folder);
        engine = std::make_unique<SyncEngine>(db, std::move(transport), name, 250, folder);
        mirror = std::make_shared<FolderMirror>(folder, db, name, FolderMirror::DeleteMode::remove);
        // The passes these tests run by hand see a missing file as deleted at once.
        mirror->setMissingGrace(0ms);
    }
    Device(const std::shared_ptr<LoopbackServer> &server, const QString &name)
        : Device(std::make_shared<LoopbackTransport>(server, QStringLiteral("alice"), 250, 100), name)
    { }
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

// Two computers of one account mirroring a folder each, through the in-memory loopback server or
// a real PostgreSQL sync server.
enum class Server { loopback, postgres };

class MirroredDevices : public ::testing::TestWithParam<Server>
{
protected:
    std::shared_ptr<SyncTransport> transport()
    {
        if (GetParam() == Server::loopback)
            return std::make_shared<LoopbackTransport>(m_loopback, QStringLiteral("alice"), 250, 100);
        if (!m_postgres)
            m_postgres = std::make_unique<PostgresTest::Database>();
        EXPECT_TRUE(m_postgres->ok());
        return std::make_shared<PostgresTransport>(nullptr, m_postgres->address(QStringLiteral("alice")),
                                                   m_postgres->keys().get());
    }

private:
    std::shared_ptr<LoopbackServer> m_loopback = std::make_shared<LoopbackServer>();
    std::unique_ptr<PostgresTest::Database> m_postgres;
};

TEST_P(MirroredDevices, OutsideChangesReachTheOtherDevicesFolder)
{
    Device laptop(transport(), QStringLiteral("laptop")), desk(transport(), QStringLiteral("desk"));

    laptop.write(QStringLiteral("Work/plan.md"), QStringLiteral("# Plan\n\none\n"));
    laptop.write(QStringLiteral("notes.PDF"), QStringLiteral("not a note"));
    EXPECT_EQ(laptop.import(), report({{&R::imported, 1}}));
    EXPECT_TRUE(laptop.import().isEmpty()) << "an unchanged folder writes nothing";
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.exportChanges(), report({{&R::written, 1}}));
    EXPECT_EQ(desk.read(QStringLiteral("Work/plan.md")), QStringLiteral("# Plan\n\none\n"));

    // An edit in an outside editor on the desk comes back to the laptop's file, and so does a
    // picture put beside the note.
    VellTest::spin(std::chrono::milliseconds(20));
    desk.write(QStringLiteral("Work/plan.md"), QStringLiteral("# Plan\n\none\ntwo\n![](assets/plan/map.png)\n"));
    desk.write(QStringLiteral("Work/assets/plan/map.png"), QStringLiteral("the map"));
    EXPECT_EQ(desk.import(), report({{&R::edited, 1}}));
    EXPECT_EQ(SyncEngine::queueImageFiles(desk.folder, *desk.db, std::nullopt), 1);
    desk.sync();
    laptop.sync();
    EXPECT_EQ(laptop.exportChanges(), report({{&R::written, 1}}));
    EXPECT_EQ(laptop.read(QStringLiteral("Work/plan.md")),
              QStringLiteral("# Plan\n\none\ntwo\n![](assets/plan/map.png)\n"));
    EXPECT_EQ(laptop.read(QStringLiteral("Work/assets/plan/map.png")), QStringLiteral("the map"));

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
    EXPECT_TRUE(QFileInfo::exists(desk.file(QStringLiteral("Work/assets/plan/map.png"))))
        << "a folder that holds anything stays";
    ASSERT_TRUE(QFile::remove(desk.file(QStringLiteral("Later/plan.md"))));
    desk.write(QStringLiteral("keep.md"), QStringLiteral("# Keep\n"));
    EXPECT_EQ(desk.import(), report({{&R::imported, 1}, {&R::deleted, 1}}));
    desk.sync();
    laptop.sync();
    EXPECT_EQ(laptop.exportChanges(), report({{&R::written, 1}, {&R::removed, 1}}));
    EXPECT_FALSE(QFileInfo::exists(laptop.file(QStringLiteral("Later/plan.md"))));
    EXPECT_FALSE(QFileInfo::exists(laptop.file(QStringLiteral("Later")))) << "the folder went with its last note";
    EXPECT_EQ(laptop.bodies(), desk.bodies());

    // The folder's last note deleted on disk goes on the other device too.
    ASSERT_TRUE(QFile::remove(laptop.file(QStringLiteral("keep.md"))));
    EXPECT_EQ(laptop.import(), report({{&R::deleted, 1}}));
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.exportChanges(), report({{&R::removed, 1}}));
    EXPECT_FALSE(QFileInfo::exists(desk.file(QStringLiteral("keep.md"))));
    EXPECT_EQ(desk.db->noteCount().value(), 0);
}

// The same note's file edited on both computers before either synced: different lines merge
// into one text on both sides; the same words changed keep both texts, in the note.
TEST_P(MirroredDevices, EditsOfBothDevicesFilesMergeIntoOneText)
{
    Device laptop(transport(), QStringLiteral("laptop")), desk(transport(), QStringLiteral("desk"));
    laptop.write(QStringLiteral("list.md"), QStringLiteral("# List\n\nalpha\nbeta\ngamma\n"));
    laptop.import();
    laptop.sync();
    desk.sync();
    desk.exportChanges();
    VellTest::spin(std::chrono::milliseconds(20));
    laptop.write(QStringLiteral("list.md"), QStringLiteral("# List\n\nALPHA\nbeta\ngamma\n"));
    desk.write(QStringLiteral("list.md"), QStringLiteral("# List\n\nalpha\nbeta\nGAMMA\n"));
    EXPECT_EQ(laptop.import(), report({{&R::edited, 1}}));
    EXPECT_EQ(desk.import(), report({{&R::edited, 1}}));
    laptop.sync();
    desk.sync();
    laptop.sync();
    laptop.exportChanges();
    desk.exportChanges();
    EXPECT_EQ(laptop.read(QStringLiteral("list.md")), QStringLiteral("# List\n\nALPHA\nbeta\nGAMMA\n"));
    EXPECT_EQ(desk.read(QStringLiteral("list.md")), laptop.read(QStringLiteral("list.md")));
    EXPECT_EQ(laptop.bodies(), desk.bodies());
}

// The laptop's folder goes out of reach (a disk not mounted: an empty folder where it was, where
// a note file is even made meanwhile): nothing is deleted there or on the desk, and what the desk
// changes waits for the folder to come back.
TEST_P(MirroredDevices, AFolderOutOfReachDeletesNothingOnEitherDevice)
{
    Device laptop(transport(), QStringLiteral("laptop")), desk(transport(), QStringLiteral("desk"));
    laptop.write(QStringLiteral("a.md"), QStringLiteral("# A\n"));
    laptop.write(QStringLiteral("Work/b.md"), QStringLiteral("# B\n"));
    laptop.import();
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.exportChanges(), report({{&R::written, 2}}));

    const QString away = laptop.folder + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(laptop.folder, away));
    QDir().mkpath(laptop.folder);
    laptop.write(QStringLiteral("new.md"), QStringLiteral("# New\n"));
    desk.write(QStringLiteral("a.md"), QStringLiteral("# A\n\nfrom the desk\n"));
    EXPECT_EQ(desk.import(), report({{&R::edited, 1}}));
    desk.sync();
    laptop.sync();
    EXPECT_FALSE(laptop.mirror->reconcile().ok());
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.exportChanges(), FolderMirror::Report());
    EXPECT_EQ(desk.db->noteCount().value(), 2);
    EXPECT_TRUE(QFileInfo::exists(desk.file(QStringLiteral("Work/b.md"))));
    EXPECT_FALSE(QFileInfo::exists(laptop.file(QStringLiteral("a.md"))));

    QDir(laptop.folder).removeRecursively();
    ASSERT_TRUE(QDir().rename(away, laptop.folder));
    EXPECT_EQ(laptop.mirror->reconcile().value(), report({{&R::written, 1}}));
    EXPECT_EQ(laptop.read(QStringLiteral("a.md")), QStringLiteral("# A\n\nfrom the desk\n"));
    EXPECT_EQ(laptop.bodies(), desk.bodies());
}

INSTANTIATE_TEST_SUITE_P(Servers, MirroredDevices, ::testing::Values(Server::loopback, Server::postgres),
                         [](const auto &info) {
                             return std::string(info.param == Server::loopback ? "Loopback" : "PostgreSQL");
                         });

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

    // Emptied of its last notes by the user, it is the same folder: their notes go.
    ASSERT_TRUE(QFile::remove(d.file(QStringLiteral("b.md"))));
    ASSERT_TRUE(QFile::remove(d.file(QStringLiteral("a.md"))));
    EXPECT_EQ(d.import(), report({{&R::deleted, 2}}));
    // A folder that lists none of many notes' files deletes nothing on its word, until a file
    // shows it can be listed.
    for (int i = 0; i < 10; ++i)
        d.write(QStringLiteral("n%1.md").arg(i), QStringLiteral("# N%1\n").arg(i));
    EXPECT_EQ(d.import(), report({{&R::imported, 10}}));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(QFile::remove(d.file(QStringLiteral("n%1.md").arg(i))));
    EXPECT_TRUE(d.import().isEmpty());
    EXPECT_EQ(d.db->noteCount().value(), 10);
    d.write(QStringLiteral("a.md"), QStringLiteral("# A\n"));
    d.write(QStringLiteral("b.md"), QStringLiteral("# B\n"));
    EXPECT_EQ(d.import(), report({{&R::imported, 2}, {&R::deleted, 10}}));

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

// How many threads of this process have names that begin as the mirror's queue's does (the
// system keeps 15 characters: the application's other queues look the same).
qsizetype queueThreads()
{
    qsizetype count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += VellTest::readFile(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"))
                     .startsWith("fm.dral.orlamer");
    return count;
}

// The last reference to a mirror can be the one its own pass holds: the mirror then goes when
// that pass ends, on the mirror's queue, and the queue's thread still ends (it can't wait for
// itself; left waiting, it would hold up the application's quit for ever).
TEST(FolderMirror, AMirrorDroppedDuringItsOwnPassEndsItsQueue)
{
    auto server = std::make_shared<LoopbackServer>();
    Device d(server, QStringLiteral("laptop"));
    for (int i = 0; i < 2000; ++i)
        d.write(QStringLiteral("n%1.md").arg(i), QStringLiteral("# Note %1\n").arg(i));
    const qsizetype before = queueThreads();
    d.mirror->start();
    ASSERT_TRUE(VellTest::waitFor([&] { return d.mirror.use_count() > 1; }, 10s)) << "the first pass has begun";
    EXPECT_EQ(queueThreads(), before + 1);
    const std::weak_ptr<FolderMirror> weak = d.mirror;
    d.mirror->stop();
    d.mirror.reset();
    ASSERT_TRUE(VellTest::waitFor([&] { return weak.expired(); }, 60s));
    EXPECT_TRUE(VellTest::waitFor([&] { return queueThreads() == before; }, 10s));
}

// A file holding a NUL byte can't go to the sync server as text: that note alone waits, told,
// and every other note still goes up; once the byte is gone, the note follows.
TEST(FolderMirror, ANoteHoldingANulCharacterHoldsUpNoOtherUpload)
{
    PostgresTest::Database server;
    ASSERT_TRUE(server.ok());
    const auto transport = [&] {
        return std::make_shared<PostgresTransport>(nullptr, server.address(QStringLiteral("alice")),
                                                   server.keys().get());
    };
    const std::shared_ptr<PostgresTransport> sending = transport();
    Device laptop(sending, QStringLiteral("laptop")), desk(transport(), QStringLiteral("desk"));
    VellTest::writeFile(laptop.file(QStringLiteral("odd.md")), QByteArray("# Odd\n\nbefore\0after\n", 20));
    laptop.write(QStringLiteral("plain.md"), QStringLiteral("# Plain\n"));
    ASSERT_EQ(laptop.import(), report({{&R::imported, 2}}));
    laptop.sync();
    EXPECT_EQ(laptop.db->pendingChangeCount().value(), 1);
    EXPECT_EQ(sending->heldBackTitles(), QStringList{QStringLiteral("Odd")});
    laptop.write(QStringLiteral("later.md"), QStringLiteral("# Later\n"));
    ASSERT_EQ(laptop.import(), report({{&R::imported, 1}}));
    laptop.sync();
    desk.sync();
    EXPECT_EQ(desk.bodies(), (QStringList{"later.md: # Later\n", "plain.md: # Plain\n"}));

    VellTest::spin(std::chrono::milliseconds(20));
    laptop.write(QStringLiteral("odd.md"), QStringLiteral("# Odd\n\nbefore after\n"));
    ASSERT_EQ(laptop.import(), report({{&R::edited, 1}}));
    laptop.sync();
    EXPECT_TRUE(sending->heldBackTitles().isEmpty());
    EXPECT_EQ(laptop.db->pendingChangeCount().value(), 0);
    desk.sync();
    EXPECT_EQ(desk.bodies().size(), 3);
}

// An editor that saves by moving the file aside and writing the new one a second later leaves
// the note as it was, with its id, pin and favourite, only with the new text; a file that stays
// away is deleted once its grace period is over.
TEST(FolderMirror, AFileBrieflyMissingKeepsItsNoteAndOneThatStaysAwayIsDeleted)
{
    auto server = std::make_shared<LoopbackServer>();
    Device d(server, QStringLiteral("laptop"));
    d.write(QStringLiteral("plan.md"), QStringLiteral("# Plan\n\none\n"));
    ASSERT_EQ(d.import(), report({{&R::imported, 1}}));
    const QUuid id = d.db->allNotes().value().value(0).id;
    ASSERT_TRUE(d.db->setPinned(id, true, QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(d.db->setFavorite(id, true, QDateTime::currentDateTimeUtc()));
    d.mirror->setMissingGrace(FolderMirror::missingGrace);
    d.mirror->start();
    d.mirror->waitUntilIdle();

    ASSERT_TRUE(QFile::rename(d.file(QStringLiteral("plan.md")), d.file(QStringLiteral("plan.md~"))));
    VellTest::spin(1200ms);
    d.write(QStringLiteral("plan.md"), QStringLiteral("# Plan\n\none\ntwo\n"));
    ASSERT_TRUE(QFile::remove(d.file(QStringLiteral("plan.md~"))));
    ASSERT_TRUE(VellTest::waitFor([&] { return d.bodies() == QStringList{"plan.md: # Plan\n\none\ntwo\n"}; }, 10s))
        << d.bodies().join(u'|').toStdString();
    VellTest::spin(FolderMirror::missingGrace + 500ms);
    d.mirror->waitUntilIdle();
    const QList<StoredNote> notes = d.db->allNotes().value();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].id, id) << "the note keeps its id";
    const std::optional<NoteMeta> meta = d.db->meta(id).value();
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->pinned && meta->favorite);
    const auto pendingDeletes = [&] {
        return d.db->writer()
            ->read([](Database &db) { return db.fetchAll<PendingDelete>("SELECT * FROM pendingDelete"); })
            .valueOr({});
    };
    EXPECT_TRUE(pendingDeletes().isEmpty()) << "nothing was deleted at the server";

    ASSERT_TRUE(QFile::remove(d.file(QStringLiteral("plan.md"))));
    VellTest::spin(1s);
    d.mirror->waitUntilIdle();
    EXPECT_EQ(d.db->noteCount().value(), 1) << "within its grace period the note stays";
    EXPECT_TRUE(VellTest::waitFor([&] { return d.db->noteCount().value() == 0; }, 10s));
    EXPECT_FALSE(pendingDeletes().isEmpty()) << "its deletion waits to go up";
    d.mirror->stop();
}

} // namespace
