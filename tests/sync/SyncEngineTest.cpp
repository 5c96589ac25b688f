// What one device's engine does with the server's answers beyond the scenarios: a page that lands
// whole or not at all, a fetch cut off between pages, the status a pass publishes, records from
// the server that must not be trusted, and the upkeep that guards shared folders and attachments.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include "SyncSupport.h"
#include "markdown/Attachments.h"
#include "platform/Clock.h"
#include "sync/LoopbackTransport.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncRows.h"
#include "sync/SyncTransport.h"
#include "sync/SyncZone.h"

namespace {

// A server in memory, a store in memory and a folder for files stand for one device of the person
// "alice". gtest builds the fixture anew for every test. Tests with a table of cases also replace
// store, and some of them root, inside their loop, so that no case sees the rows of the one
// before. The helpers read these members on each call and so follow the replacement.
class SyncEngineTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can use store and root
    // without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(store);
        ASSERT_TRUE(QDir().mkpath(root));
    }

    // Each call makes a new transport to the same server and leaves it in the member, so a test
    // can cut the network or count sends for the engine it made last. The engine holds the store
    // and root of the moment of the call, so both have to be in place first. The 250 is the
    // transport's own limit for a batch, which caps the batchSize asked for.
    std::shared_ptr<SyncEngine> engine(int pageSize = 100, int batchSize = 250)
    {
        transport = std::make_shared<LoopbackTransport>(server, "alice", 250, pageSize);
        return std::make_shared<SyncEngine>(store, transport, "Studio", batchSize, root);
    }

    // Records saved by another device of the same person.
    void saveElsewhere(const QList<SyncRecord> &records)
    {
        // A second transport under the same name reaches the same records, and its limits of 1000
        // let a test's whole list go up in one send.
        LoopbackTransport other(server, "alice", 1000, 1000);
        const auto sent = other.send(records, {});
        // A send can succeed as a whole while single records in it are turned down, so both are
        // checked.
        ASSERT_TRUE(sent.ok());
        ASSERT_TRUE(sent.value().failed.isEmpty());
    }

    // The body is any SyncValue, or none, so that a test can also send one of the wrong kind. The
    // record has no change tag, which makes it new to the server.
    static SyncRecord note(const QString &id, const QString &path, const std::optional<SyncValue> &body)
    {
        SyncRecord r(SyncRecordName::note(QUuid::fromString(id)), std::nullopt);
        r.set("relPath", SyncValue::string(path));
        r.set("body", body);
        r.set("modifiedAt", SyncValue::date(SyncTest::at(1000)));
        return r;
    }

    // The hash is taken from the same bytes that go along, so the record agrees with itself until
    // a test changes one of its fields.
    static SyncRecord attachment(const QString &path, const QByteArray &bytes)
    {
        SyncRecord r(SyncRecordName::attachment(path), std::nullopt);
        r.set("relPath", SyncValue::string(path));
        r.set("hash", SyncValue::string(LocalStore::hash(bytes)));
        r.set("file", SyncValue::data(bytes));
        return r;
    }

    // Writes straight to the database, past the store's own methods, to set up states a test can't
    // reach through them. The assertion is fatal only inside this helper: it reports the failure
    // and returns, and the calling test carries on.
    void exec(const QString &sql, const SqlValues &values = {})
    {
        auto done = store->writer()->write([&](Database &db) -> Result<void> {
            auto r = db.execute(sql.toUtf8(), values);
            return r ? Result<void>() : Result<void>::failure(r.error());
        });
        ASSERT_TRUE(done.ok()) << done.error().toStdString();
    }

    // A failed query or a NULL gives -1, which can't be mistaken for a count of zero rows.
    qint64 count(const QString &sql)
    {
        auto n = store->writer()->read([&](Database &db) { return db.integer(sql.toUtf8()); });
        EXPECT_TRUE(n.ok());
        return n.ok() ? n.value().value_or(-1) : -1;
    }

    // Sorted, so that tests don't depend on the order in which the store lists its notes. There is
    // one entry for each note.
    QStringList paths()
    {
        QStringList out;
        for (const StoredNote &n : store->allNotes().valueOr({}))
            out << n.relPath;
        out.sort();
        return out;
    }

    // Where the next fetch takes up again; nothing is stored until a first page has been kept.
    std::optional<QByteArray> token() { return store->stateBlob("serverChangeToken").valueOr(std::nullopt); }

    std::shared_ptr<LoopbackServer> server = std::make_shared<LoopbackServer>();
    std::shared_ptr<LoopbackTransport> transport;
    std::shared_ptr<LocalStore> store = SyncTest::memoryStore();
    QString root = SyncTest::freshPath("files");
};

const QString kA = "0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A61";
const QString kB = "0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A62";
const QString kC = "0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A63";

} // namespace

// The rows of a page and the token that follows it have to be written in one transaction. A token
// kept without its rows would make the next fetch begin after them, and they would never arrive.
TEST_F(SyncEngineTest, AFetchedPageLandsWholeWithItsTokenOrNotAtAll)
{
    SyncRecord boom(SyncRecordName::setting("boom"), std::nullopt);
    boom.set("value", SyncValue::string("x"));
    saveElsewhere({note(kA, "a.md", SyncValue::string("# A\n")), note(kB, "b.md", SyncValue::string("# B\n")), boom});
    // The database refuses the page's last row, as a full disk would.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON setting WHEN NEW.key = 'boom' BEGIN SELECT RAISE(ABORT, 'disk "
         "full'); END");
    // Pages of 100 put all three records into one page, so the refusal of the third has to undo
    // the two notes before it.
    const auto sync = engine();

    const auto failed = sync->sync();
    ASSERT_TRUE(failed.has_value());
    // The text given to RAISE has to come through in the error, so the person learns what stopped
    // the pass.
    EXPECT_TRUE(failed->message().contains("disk full")) << failed->description().toStdString();
    EXPECT_EQ(sync->status().phase.kind, SyncStatus::Phase::Kind::failed);
    EXPECT_FALSE(sync->status().lastSuccess.has_value());
    // Neither note is left behind, though nothing was wrong with either of them, and no token is
    // stored that would skip them.
    EXPECT_EQ(paths(), QStringList());
    EXPECT_EQ(token(), std::nullopt);

    // The next pass fetches the same page again and keeps all of it.
    exec("DROP TRIGGER refuse");
    // An empty result is success; sync() gives back an error only when the pass failed.
    EXPECT_EQ(sync->sync(), std::nullopt);
    EXPECT_EQ(paths(), (QStringList{"a.md", "b.md"}));
    EXPECT_EQ(store->setting("boom").valueOr(std::nullopt), std::optional<QString>("x"));
    EXPECT_TRUE(token().has_value());
    EXPECT_EQ(sync->status().received, 3);
}

TEST_F(SyncEngineTest, AFetchCutOffBetweenPagesKeepsThePagesBeforeIt)
{
    QList<SyncRecord> five;
    // kA, kB and kC begin with the same four characters, so three of the notes arrive with the
    // path "0F8E.md". All five still have to be there as notes of their own at the end.
    for (const QString &id : {kA, kB, kC, QUuid::createUuid().toString(QUuid::WithoutBraces),
                              QUuid::createUuid().toString(QUuid::WithoutBraces)})
        five << note(id, id.left(4) + ".md", SyncValue::string("# " + id + "\n"));
    saveElsewhere(five);
    // Five records in pages of two make pages of 2, 2 and 1.
    const auto sync = engine(2);
    // The network goes as soon as the first page is in.
    auto cutting = sync->observeStatus([this](const SyncStatus &s) {
        if (s.phase.kind == SyncStatus::Phase::Kind::fetching && s.received == 2)
            transport->setReachable(false);
    });

    const auto failed = sync->sync();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind(), SyncError::Kind::networkUnavailable);
    const SyncStatus afterFailure = sync->status();
    // The failed phase carries the name of the error's kind.
    EXPECT_EQ(afterFailure.phase, SyncStatus::Phase::failed("networkUnavailable"));
    EXPECT_EQ(afterFailure.received, 2);
    EXPECT_FALSE(afterFailure.lastSuccess.has_value());
    EXPECT_EQ(paths().size(), 2);
    // The token of the first page is kept although the pass failed, because that page was written
    // completely together with it.
    const auto firstPage = token();
    ASSERT_TRUE(firstPage.has_value());

    // The observer has to go before the second pass. That pass also reaches a received count of 2,
    // after its own first page, and would be cut off again.
    cutting.cancel();
    transport->setReachable(true);
    EXPECT_EQ(sync->sync(), std::nullopt);
    EXPECT_EQ(paths().size(), 5);
    EXPECT_EQ(sync->status().received, 3); // from where the first page ended
    EXPECT_NE(token(), firstPage);
}

// The observed statuses are compared as one whole list, so a step that is left out, published
// twice or out of order fails the test.
TEST_F(SyncEngineTest, TheStatusFollowsEveryStepOfAPass)
{
    // 44 notes and the one picture queued below make the 45 waiting rows of the first status.
    for (int i = 0; i < 44; ++i)
        ASSERT_TRUE(store
                        ->createNote(QString("# %1\n").arg(i), QString("%1.md").arg(i), QUuid::createUuid(),
                                     SyncTest::at(100 + i))
                        .ok());
    VellTest::writeFile(root + "/assets/pic.png", "picture");
    ASSERT_EQ(SyncEngine::queueImageFiles(root, *store, std::nullopt), 1);
    saveElsewhere({note(kA, "a.md", SyncValue::string("# A\n")), note(kB, "b.md", SyncValue::string("# B\n"))});
    // With the clock held still, the time of the last success can be compared exactly.
    Clock::setFixedNow(SyncTest::at(50'000));
    const auto sync = engine();
    // A new engine already knows how many rows wait before its first pass; it counts them from the
    // store.
    EXPECT_EQ(sync->status(), (SyncStatus{SyncStatus::Phase::idle(), 45, 0, 0, 0, std::nullopt}));

    QList<SyncStatus> seen;
    // An observer is told the current status as soon as it is added, which is why the list below
    // begins with an idle entry from before the pass.
    const auto following = sync->observeStatus([&seen](const SyncStatus &s) { seen << s; });
    ASSERT_EQ(sync->sync(), std::nullopt);

    // With a picture among them, 45 waiting rows go up 20 at a time.
    EXPECT_EQ(transport->sendCalls(), 3);
    using P = SyncStatus::Phase;
    const auto s = [](P phase, qint64 pending, qint64 sent, qint64 received, std::optional<QDateTime> last = {}) {
        return SyncStatus{phase, pending, sent, received, 0, last};
    };
    // After each send, pending falls by what sent gains: 45 and 0, then 25 and 20, 5 and 40, 0 and
    // 45. The two received notes are in from the second fetching status on and don't add to
    // pending. The success date appears only in the last entry, once nothing is left to do.
    EXPECT_EQ(seen,
              (QList<SyncStatus>{
                  s(P::idle(), 45, 0, 0),
                  s(P::fetching(), 45, 0, 0),
                  s(P::fetching(), 45, 0, 2),
                  s(P::sending(), 45, 0, 2),
                  s(P::sending(), 45, 0, 2), // the cycle's own count
                  s(P::sending(), 25, 20, 2),
                  s(P::sending(), 5, 40, 2),
                  s(P::sending(), 0, 45, 2),
                  s(P::idle(), 0, 45, 2, SyncTest::at(50'000)),
              }));

    // The next pass starts its counts over; pending and the last success stay until it ends.
    seen.clear();
    // Nothing new waits on either side, yet the pass still publishes its steps.
    ASSERT_EQ(sync->sync(), std::nullopt);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), s(P::fetching(), 0, 0, 0, SyncTest::at(50'000)));
}

// The size asked for is brought into the range from 1 to the transport's limit, which engine()
// sets to 250: 0 and -5 become 1, 20 stays and 1000 becomes 250. A batch of zero rows could never
// empty the queue.
TEST_F(SyncEngineTest, TheBatchSizeIsTheTransportsAtMostAndOneAtLeast)
{
    const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {20, 20}, {1000, 250}};
    for (const auto &[asked, got] : cases)
        EXPECT_EQ(engine(100, asked)->batchSize(), got) << asked;
}

// Eight records arrive together. Five are refused for their fields, one attachment is passed over
// because of a link on the disk, and "fine.md" and "assets/ok.png" are kept. One bad record must
// not hold back the others, or a single device could stop the sync of all.
TEST_F(SyncEngineTest, RecordsThatLeadOutOfTheLibraryOrCantBeReadArePassedOverAndThePassGoesOn)
{
    const QString outside = SyncTest::freshPath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // The path "linked/assets/in.png" has no ".." in it and looks harmless as text. Only following
    // the link on the disk shows that it ends outside the library.
    ASSERT_TRUE(QFile::link(outside, root + "/linked"));
    SyncRecord upward(SyncRecordName::sharedFolder("Z|bob"), std::nullopt);
    upward.set("zone", SyncValue::string("Z|bob"));
    upward.set("mount", SyncValue::string("../up"));
    saveElsewhere({
        note(kA, "fine.md", SyncValue::string("# Fine\n")),
        note(kB, "b.md", SyncValue::int_(7)),
        note(kC, "../../escape.md", SyncValue::string("# Out\n")),
        attachment("../outside.png", "x"),
        attachment("/abs/olute.png", "x"),
        upward,
        attachment("linked/assets/in.png", "through the link"),
        attachment("assets/ok.png", "ok"),
    });

    // The messages go to standard output. The capture is ended before the first assertion that
    // could leave the test, so it doesn't stay on for the tests that follow.
    testing::internal::CaptureStdout();
    const auto failed = engine()->sync();
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_EQ(failed, std::nullopt);

    EXPECT_EQ(paths(), QStringList{"fine.md"});
    EXPECT_EQ(store->sharedFolders().valueOr({}).size(), 0);
    // Not even an empty folder may be made on the far side of the link.
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QStringList files;
    // The iterator isn't told to follow links, so it lists only what really lies under root.
    // Cutting root and one slash off each entry leaves the library path.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    EXPECT_EQ(files, QStringList{"assets/ok.png"});
    // The refused attachments leave no row either, only the one that was written does.
    EXPECT_EQ(count("SELECT COUNT(*) FROM attachment"), 1);
    // Each one passed over says which and why.
    EXPECT_EQ(log.count("[VellSync] refused the record "), 5) << log.toStdString();
    EXPECT_TRUE(log.contains("holds int, not text")) << log.toStdString();
    EXPECT_TRUE(log.contains("\"relPath\" leads out of the library")) << log.toStdString();
    EXPECT_TRUE(log.contains("\"mount\" leads out of the library")) << log.toStdString();
    EXPECT_TRUE(log.contains("[VellSync] passed over the attachment linked/assets/in.png")) << log.toStdString();
}

// The notes are moved one by one, and nothing tells the engine whether the person moved the folder
// or took its notes out. rezoneRows has to work that out from where the notes lie now and which
// private notes share the old and the new place.
TEST_F(SyncEngineTest, AFoldersMountFollowsItsNotesOnlyWhenTheWholeFolderMoved)
{
    const QString zone = SyncZone::make("Trip", SyncZone::currentOwner);
    struct Case
    {
        const char *name;
        QStringList privateNotes; // in the main zone
        QString aTo, bTo; // where the folder's two notes are moved
        QString mount; // the folder's mount afterwards
        QString zoneAfter; // the two notes' zone afterwards
    };
    // In the first case both notes keep their paths inside the folder and no private note lies in
    // either place, so the mount goes along. In the second, "Notes" already holds a private note;
    // following would turn it into part of a shared folder. In the third, "Trips/new.md" shows
    // that the old folder is still in use. In the last two the mount stays and the notes become
    // private, with an empty zone.
    const Case cases[] = {
        {"the folder moved", {"Notes/c.md"}, "Archive/Trips/a.md", "Archive/Trips/b.md", "Archive/Trips", zone},
        {"its notes moved into a folder of private notes", {"Notes/c.md"}, "Notes/a.md", "Notes/b.md", "Trips", ""},
        {"its notes moved out while a note stays in it", {"Trips/new.md"}, "Notes/a.md", "Notes/b.md", "Trips", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = SyncTest::memoryStore();
        ASSERT_TRUE(store->saveSharedFolder(SharedFolder(zone, "Trips", "Trips", true)).ok());
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        ASSERT_TRUE(store->createNote("# A\n", "Trips/a.md", a, SyncTest::at(1)).ok());
        ASSERT_TRUE(store->createNote("# B\n", "Trips/b.md", b, SyncTest::at(1)).ok());
        // Both were sent to the folder's zone.
        exec("UPDATE note SET zone = ?, zonePath = substr(relPath, 7), systemFields = x'01', needsUpload = 0", {zone});
        for (const QString &path : c.privateNotes)
            ASSERT_TRUE(store->createNote("# P\n", path, QUuid::createUuid(), SyncTest::at(1)).ok());
        ASSERT_TRUE(store->move(a, c.aTo, SyncTest::at(2)).ok());
        ASSERT_TRUE(store->move(b, c.bTo, SyncTest::at(2)).ok());

        ASSERT_TRUE(store->writer()->write([](Database &db) { return SyncEngine::rezoneRows(db, std::nullopt); }).ok());

        const auto folders = store->sharedFolders().valueOr({});
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders[0].mount, c.mount);
        // Private notes have an empty zone, so the notes that were taken out are expected to show
        // one too.
        EXPECT_EQ(store->note(a).valueOr(std::nullopt).value_or(StoredNote()).zone, c.zoneAfter);
        EXPECT_EQ(store->note(b).valueOr(std::nullopt).value_or(StoredNote()).zone, c.zoneAfter);
        // Notes that left the folder are deleted from its zone at the server.
        EXPECT_EQ(count("SELECT COUNT(*) FROM pendingDelete WHERE zone = '" + zone + "'"),
                  c.zoneAfter.isEmpty() ? 2 : 0);
    }
}

// Pruning a row also deletes the attachment at the server and so on the other devices. When all of
// many files are missing at once, it is likelier that the folder can't be reached than that each
// was deleted. So 12 of 12 keeps every row, while 9 of 9 is few enough to believe and 3 of 12
// leaves files that prove the folder is there.
TEST_F(SyncEngineTest, AttachmentsWhoseFilesAreAllGoneAreKeptAsAFolderOutOfReach)
{
    struct Case
    {
        int rows;
        int missing;
        int removed;
    };
    for (const Case &c : {Case{12, 12, 0}, Case{9, 9, 9}, Case{12, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.missing << " files gone");
        store = SyncTest::memoryStore();
        root = SyncTest::freshPath("files");
        for (int i = 0; i < c.rows; ++i) {
            // Only files from index missing on are written. With 12 rows and 3 missing, 0 to 2
            // have a row but no file, and 3 to 11 have both.
            const QString path = QString("assets/%1.png").arg(i);
            if (i >= c.missing)
                VellTest::writeFile(root + u'/' + path, "kept");
            ASSERT_TRUE(store->addAttachment(path, QByteArray::number(i)).ok());
        }
        // Where no file was written, root has to be made here, so that the case is about an empty
        // folder and not an absent one.
        ASSERT_TRUE(QDir().mkpath(root));
        // The rows are made to look already sent, so that removing one has something to delete at
        // the server.
        exec("UPDATE attachment SET systemFields = x'01', needsUpload = 0");

        ASSERT_TRUE(store->writer()
                        ->write([this](Database &db) { return SyncEngine::pruneMissingAttachments(root, db); })
                        .ok());

        // Each row removed leaves one pending delete: 12 rows with 3 files gone end as 9 rows and
        // 3 deletes.
        EXPECT_EQ(count("SELECT COUNT(*) FROM attachment"), c.rows - c.removed);
        EXPECT_EQ(count("SELECT COUNT(*) FROM pendingDelete"), c.removed);
    }
}

// Each case puts one answer of the server to the same sent note and checks the three things that
// decide the next pass: the body, the change tag and whether the note still waits.
TEST_F(SyncEngineTest, WhatTheServerDidWithASentNoteLeavesNoEditBehind)
{
    // The texts are built for a three-way merge. Against base, mine changes only line one and
    // theirs only line three, so both edits fit into one text and no conflict arises.
    const QString base = "# Plan\n\nline one\n\nline three\n";
    const QString mine = "# Plan\n\nline ONE\n\nline three\n";
    const QString later = "# Plan\n\nline ONE!\n\nline three\n"; // typed while the note was on its way
    const QString theirs = "# Plan\n\nline one\n\nline THREE\n";
    enum class Answer { saved, editedMeanwhile, changedAtServer, unknown, offline };
    struct Case
    {
        const char *name;
        Answer answer;
        QString body; // afterwards
        std::optional<QString> tag; // stored afterwards
        bool needsUpload;
    };
    // The note stops waiting only when the server has exactly what is stored here. An edit made
    // meanwhile and a merged text both have to go up again, on top of the tag the server gave
    // last. Where the server doesn't know the note, the tag is dropped so that it goes up as a new
    // record; when the server wasn't reached, "t1" stays.
    const Case cases[] = {
        {"saved", Answer::saved, mine, "t2", false},
        {"saved while edited again", Answer::editedMeanwhile, later, "t2", true},
        {"changed at the server meanwhile", Answer::changedAtServer, "# Plan\n\nline ONE\n\nline THREE\n", "t3", true},
        {"unknown to the server", Answer::unknown, mine, std::nullopt, true},
        {"not reached", Answer::offline, mine, "t1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = SyncTest::memoryStore();
        const QUuid id = QUuid::createUuid();
        ASSERT_TRUE(store->createNote(base, "plan.md", id, SyncTest::at(10)).ok());
        // Sent once as version t1, then edited here.
        exec("UPDATE note SET baseBody = body, baseHash = contentHash, systemFields = ?, needsUpload = 0",
             {SyncRecordMetadata{QString("t1"), std::nullopt}.encoded()});
        ASSERT_TRUE(store->updateBody(id, mine, SyncTest::at(20), 0).ok());
        // The record is made by the engine's own encoder before any later edit, so it holds mine
        // even in the case where the person types on.
        auto encoded = store->writer()->read(
            [&](Database &db) { return SyncEngine::encodeRecord({SyncEngine::Item::note(id)}, root, db); });
        ASSERT_TRUE(encoded.ok());
        ASSERT_EQ(encoded->saves.size(), 1);
        const SyncRecord sent = encoded->saves.first();
        const SyncRef ref(sent.name, sent.zone);

        SyncSendResult result;
        // This local record hides the fixture's server of the same name; it is what the server
        // holds after the send.
        SyncRecord server = sent;
        switch (c.answer) {
        case Answer::editedMeanwhile:
            // The note is edited after it was encoded and before the answer is applied. From there
            // on the case is the same as a plain save.
            ASSERT_TRUE(store->updateBody(id, later, SyncTest::at(30), 0).ok());
            [[fallthrough]];
        case Answer::saved:
            server.changeTag = "t2";
            result.saved << server;
            break;
        case Answer::changedAtServer:
            server.changeTag = "t3";
            // The server's version comes back inside the error, so it can be merged without
            // another fetch.
            server.set("body", SyncValue::string(theirs));
            result.failed.insert(ref, SyncError::serverRecordChanged(server));
            break;
        case Answer::unknown: result.failed.insert(ref, SyncError::unknownItem()); break;
        case Answer::offline: result.failed.insert(ref, SyncError::networkUnavailable()); break;
        }
        auto conflicts = store->writer()->write([&](Database &db) {
            // The sent records go along with the result, so the row can be compared with what
            // actually went up. Without them an edit typed meanwhile would pass for sent and stay
            // on this device.
            return SyncEngine::applySendResult(db, result, Applier{"Studio", root}, {sent});
        });
        ASSERT_TRUE(conflicts.ok()) << conflicts.error().toStdString();
        // No case counts as a conflict, not even the one changed at the server, because its edits
        // touch different lines.
        EXPECT_EQ(conflicts.value(), 0);

        const StoredNote after = store->note(id).valueOr(std::nullopt).value_or(StoredNote());
        EXPECT_EQ(after.body, c.body);
        EXPECT_EQ(SyncRows::changeTag(after.systemFields), c.tag);
        EXPECT_EQ(after.needsUpload, c.needsUpload);
    }
}

// The title comes from another person and becomes part of a path here, so it must always end as
// one plain name below "Shared/".
TEST_F(SyncEngineTest, ASharesTitleBecomesAFolderUnderSharedAndNeverAPathOutOfIt)
{
    struct Case
    {
        const char *name;
        std::optional<QString> title;
        QString takenBy; // a note already there, when not empty
        QString mount;
        QString folderTitle;
    };
    // A slash becomes a dash and blanks at the ends go, so "Trips / 2024 " gives "Trips - 2024"
    // and "../../etc" gives the single name "..-..-etc". A title of ".." has no slash to replace
    // but would still name the parent folder, so the default name takes its place. A place counts
    // as taken whatever its case: "Shared/shared folder" pushes the new one to "Shared Folder 2",
    // while the title stays without the number.
    const Case cases[] = {
        {"no title", std::nullopt, "", "Shared/Shared Folder", "Shared Folder"},
        {"no title, the place taken", std::nullopt, "Shared/shared folder/x.md", "Shared/Shared Folder 2",
         "Shared Folder"},
        {"slashes and blanks", "Trips / 2024 ", "", "Shared/Trips - 2024", "Trips - 2024"},
        // The title is only shown; the place is what must stay inside "Shared/".
        {"dots alone", "..", "", "Shared/Shared Folder", ".."},
        {"a path upwards", "../../etc", "", "Shared/..-..-etc", "..-..-etc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = SyncTest::memoryStore();
        if (!c.takenBy.isEmpty()) {
            ASSERT_TRUE(store->createNote("# X\n", c.takenBy, QUuid::createUuid(), SyncTest::at(1)).ok());
        }
        SyncRecord share(LoopbackServer::shareRecordName, SyncRecordName::shareType, {}, QString("t1"), std::nullopt,
                         "Trip|bob");
        // Without a title the field is left off altogether, not sent as empty text.
        if (c.title)
            share.set("title", SyncValue::string(*c.title));
        share.set("permission", SyncValue::string("readOnly"));
        ASSERT_TRUE(store->writer()
                        ->write([&](Database &db) {
                            return SyncEngine::applyRecord(share, db, Applier{"Studio", root});
                        })
                        .ok());
        const auto folders = store->sharedFolders().valueOr({});
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders[0].mount, c.mount);
        EXPECT_EQ(folders[0].title, c.folderTitle);
        EXPECT_TRUE(folders[0].isReadOnly());
        // The folder was learned from the server, so it has nothing to send back.
        EXPECT_FALSE(folders[0].needsUpload);
    }
}

// A file here that hasn't been sent yet exists nowhere else, so the arriving bytes must give way
// to it. The record's change tag is stored all the same.
TEST_F(SyncEngineTest, AnArrivingAttachmentNeverOverwritesAFileChangedHere)
{
    const QString path = "Trips/assets/map.png";
    struct Case
    {
        const char *name;
        std::optional<QByteArray> onDisk;
        std::optional<QByteArray> rowBytes; // the row's hash is of these; none: no row
        bool rowWaits; // the row is marked for upload
        bool carriesFile;
        QByteArray fileAfter; // empty: no file
        QString hashAfter;
        bool waitsAfter;
        int arrivals;
    };
    const QByteArray theirs = "their map", mine = "my retouched map";
    // Only the first case writes a file and reports an arrival. In the second, file, hash and
    // upload mark all stay as they were. In the third, the bytes on the disk already match, so a
    // row is added and nothing is written. In the fourth, the row holds the hash of bytes that
    // haven't come yet, and no file is made.
    const Case cases[] = {
        {"new here", std::nullopt, std::nullopt, false, true, theirs, LocalStore::hash(theirs), false, 1},
        {"changed here, not yet sent", mine, mine, true, true, mine, LocalStore::hash(mine), true, 0},
        {"already here with those bytes", theirs, std::nullopt, false, true, theirs, LocalStore::hash(theirs), false,
         0},
        {"announced without its bytes", std::nullopt, std::nullopt, false, false, "", LocalStore::hash(theirs), false,
         0},
    };
    int arrivals = 0;
    // The hook is static and shared by the whole process; here it only counts.
    Attachments::didArrive = [&arrivals](const QString &) {
        ++arrivals;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = SyncTest::memoryStore();
        root = SyncTest::freshPath("files");
        ASSERT_TRUE(QDir().mkpath(root));
        const QString file = root + u'/' + path;
        if (c.onDisk)
            VellTest::writeFile(file, *c.onDisk);
        if (c.rowBytes) {
            ASSERT_TRUE(store->addAttachment(path, *c.rowBytes).ok());
            // The store's own mark is replaced by the one the case asks for. The table holds just
            // this row, so no WHERE is needed.
            exec("UPDATE attachment SET needsUpload = ?", {qint64(c.rowWaits)});
        }
        SyncRecord record = attachment(path, theirs);
        record.changeTag = "t5";
        // The hash stays on the record, so the row can still say which bytes belong there.
        if (!c.carriesFile)
            record.set("file", std::nullopt);
        arrivals = 0;
        ASSERT_TRUE(store->writer()
                        ->write([&](Database &db) {
                            return SyncEngine::applyRecord(record, db, Applier{"Studio", root});
                        })
                        .ok());

        // A missing file reads as no bytes, which is how the cases write "no file".
        EXPECT_EQ(QFile::exists(file) ? VellTest::readFile(file) : QByteArray(), c.fileAfter);
        const auto row = store->writer()->read([&](Database &db) { return StoredAttachment::fetch(path, db); });
        ASSERT_TRUE(row.ok() && row.value());
        EXPECT_EQ(row.value()->hash, c.hashAfter);
        EXPECT_EQ(row.value()->needsUpload, c.waitsAfter);
        // The tag is taken in every case. Where the own file was kept, its upload then builds on
        // the server's latest version instead of being turned down as out of date.
        EXPECT_EQ(SyncRows::changeTag(row.value()->systemFields), std::optional<QString>("t5"));
        EXPECT_EQ(arrivals, c.arrivals);
    }
    // The hook refers to a counter that lives only in this test, so it is taken off before the
    // counter goes.
    Attachments::didArrive = nullptr;
}
