// What the sync database keeps besides notes: settings, state blobs, attachments, shared
// folders, the count of pending changes, and forgetting a shared folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "SyncSupport.h"
#include "markdown/Attachments.h"
#include "search/SqliteStatement.h"

using SyncTest::at;

namespace {

// Every test builds its own fixture object and so starts from its own store. The tests act through
// the store's methods, while sql() and column() reach the tables underneath: sql() puts rows into
// states that an upload would leave, such as needsUpload = 0 with systemFields filled, and
// column() reads back what the methods don't return.
class LocalStoreShared : public ::testing::Test
{
protected:
    std::shared_ptr<LocalStore> store = SyncTest::memoryStore();

    // ASSERT_TRUE leaves only this helper, so a failed statement marks the test as failed but the
    // test runs on. Statements without WHERE change every row of the table, so the moment of the
    // call matters as much as its text.
    void sql(const QByteArray &statement, const SqlValues &values = {})
    {
        auto done = store->writer()->write([&](Database &db) { return db.execute(statement, values); });
        ASSERT_TRUE(done.ok()) << done.error().toStdString();
    }
    // Only the first column of each row is kept, so queries join several values with "||". In
    // SQLite one NULL makes the whole joined text NULL, which is why columns that may be NULL go
    // through quote().
    QStringList column(const QByteArray &query)
    {
        QStringList out;
        auto done = store->writer()->read([&](Database &db) {
            return db.query(query, {}, [&out](const SqliteStatement &st) {
                out << st.text(0);
                return true;
            });
        });
        EXPECT_TRUE(done.ok()) << done.error().toStdString();
        return out;
    }
    // Keeps the order in which the store returns the folders, so a comparison checks that order
    // too.
    QStringList mounts()
    {
        QStringList out;
        for (const SharedFolder &f : store->sharedFolders().valueOr({}))
            out << f.mount + " | " + f.title;
        return out;
    }
};

} // namespace

TEST_F(LocalStoreShared, SettingsAndStateBlobsPersist)
{
    // The fallback "x" differs from the expected nullopt, so a failed read can't pass for a
    // missing key.
    EXPECT_EQ(store->setting("theme").valueOr(QString("x")), std::nullopt);
    ASSERT_TRUE(store->setSetting("theme", "dark", at(10)).ok());
    // Makes the setting look uploaded, so that the mark and the kept system fields seen below must
    // come from the second write.
    sql("UPDATE setting SET needsUpload = 0, systemFields = x'AA'");
    ASSERT_TRUE(store->setSetting("theme", "dark", at(20)).ok()); // unchanged, written all the same
    EXPECT_EQ(store->setting("theme").valueOr(std::nullopt), "dark");
    // The second write moved the time from 10 to 20 and set the mark again, yet left the system
    // fields AA alone. The time reads "20.0" because it is stored as a real number.
    EXPECT_EQ(column("SELECT modifiedAt || ' ' || needsUpload || ' ' || hex(systemFields) FROM setting"),
              QStringList{"20.0 1 AA"});
    // A key may hold colons.
    ASSERT_TRUE(store->setSetting("view:board:1", "{}", at(30)).ok());
    EXPECT_EQ(store->setting("view:board:1").valueOr(std::nullopt), "{}");

    EXPECT_EQ(store->stateBlob("serverChangeToken").valueOr(QByteArray("x")), std::nullopt);
    // The length is given because the first byte is zero: without it QByteArray would take the
    // literal as a C string and end up empty.
    ASSERT_TRUE(store->setStateBlob("serverChangeToken", QByteArray("\x00\x01\xff", 3)).ok());
    EXPECT_EQ(store->stateBlob("serverChangeToken").valueOr(std::nullopt), QByteArray("\x00\x01\xff", 3));
    // Clearing keeps the row, with NULL.
    ASSERT_TRUE(store->setStateBlob("serverChangeToken", std::nullopt).ok());
    EXPECT_EQ(store->stateBlob("serverChangeToken").valueOr(QByteArray("x")), std::nullopt);
    // A deleted row would give an empty list here; the one entry proves that the key is still
    // there.
    EXPECT_EQ(column("SELECT key || ' ' || quote(blob) FROM syncState"), QStringList{"serverChangeToken NULL"});
}

TEST_F(LocalStoreShared, PendingChangesCountEveryMarkedRowAndEveryDelete)
{
    EXPECT_EQ(store->pendingChangeCount().valueOr(-1), 0);
    EXPECT_FALSE(store->hasServerState().valueOr(true));
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(store->createNote("a", std::nullopt, id, at(1)).ok());
    ASSERT_TRUE(store->setPinned(id, true, at(1)).ok());
    ASSERT_TRUE(store->setSetting("k", "v", at(1)).ok());
    ASSERT_TRUE(store->addAttachment("assets/a/p.png", "png").ok());
    ASSERT_TRUE(store->addSharedFolder("Trip|__defaultOwner__", "Trip").ok());
    // One delete of the main zone and one of a shared zone, to show that both are counted.
    sql("INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:X', ''), ('Note:Y', 'Trip|bob')");
    // Five marked rows, one each for the note, its meta, the setting, the attachment and the
    // shared folder, plus the two queued deletes: 5 + 2 = 7.
    EXPECT_EQ(store->pendingChangeCount().valueOr(-1), 7);

    // Only notes and their pins and favourites tell whether the server ever had anything.
    sql("UPDATE setting SET systemFields = x'01'");
    sql("UPDATE attachment SET systemFields = x'01'");
    EXPECT_FALSE(store->hasServerState().valueOr(true));
    // The note's own systemFields are still NULL, so a meta row alone is enough to turn the answer
    // to true.
    sql("UPDATE noteMeta SET systemFields = x'01'");
    EXPECT_TRUE(store->hasServerState().valueOr(false));
}

TEST_F(LocalStoreShared, AnAttachmentIsMarkedUnlessTheServerHasTheseBytes)
{
    const QString path = "assets/Plan/photo.png";
    EXPECT_TRUE(store->addAttachment(path, "first").valueOr(false));
    EXPECT_TRUE(store->addAttachment(path, "first").valueOr(false)); // not yet uploaded: marked again
    EXPECT_EQ(column("SELECT hash FROM attachment"), QStringList{LocalStore::hash(QByteArray("first"))});

    // Now the row looks uploaded into a shared zone: the same bytes no longer need sending, and
    // the zone and system fields can be followed through the next change.
    sql("UPDATE attachment SET needsUpload = 0, systemFields = x'01', zone = 'Trip|bob'");
    EXPECT_FALSE(store->addAttachment(path, "first").valueOr(true));
    EXPECT_EQ(column("SELECT needsUpload FROM attachment"), QStringList{"0"});

    EXPECT_TRUE(store->addAttachment(path, "second").valueOr(false));
    // New bytes set the mark but keep zone and system fields, so the row stays tied to the record
    // it already had.
    EXPECT_EQ(column("SELECT needsUpload || ' ' || zone || ' ' || hex(systemFields) FROM attachment"),
              QStringList{"1 Trip|bob 01"});
}

TEST_F(LocalStoreShared, ASharedFolderGetsAFreeMountUnderShared)
{
    // The slash becomes a dash in both title and mount, which keeps the mount a single folder
    // below "Shared". The part of the zone after the bar decides isOwner.
    auto trips = store->addSharedFolder("Trips|__defaultOwner__", "Trips/2024");
    ASSERT_TRUE(trips.ok());
    EXPECT_EQ(trips.value().mount, "Shared/Trips-2024");
    EXPECT_EQ(trips.value().title, "Trips-2024");
    EXPECT_TRUE(trips.value().isOwner);
    EXPECT_TRUE(trips.value().needsUpload);
    EXPECT_EQ(trips.value().permission, "readWrite");

    EXPECT_EQ(store->addSharedFolder("Blank|bob", "   ").value().mount, "Shared/Shared Folder");
    EXPECT_FALSE(store->addSharedFolder("Blank|bob", "").value().isOwner); // someone else's

    // Taken by a folder, or by a note below it; "_" and "%" in a mount match only themselves.
    ASSERT_TRUE(store->addSharedFolder("R1|alice", "Recipes").ok());
    ASSERT_TRUE(store->createNote("x", "Shared/Recipes 2/Soup.md", QUuid::createUuid(), at(1)).ok());
    ASSERT_TRUE(store->createNote("x", "Shared/Recipes_old/x.md", QUuid::createUuid(), at(1)).ok());
    // "Shared/Recipes" belongs to R1 and "Shared/Recipes 2" is taken by the note Soup.md alone,
    // without any folder row, so the count goes on to 3. The number goes into the mount only; the
    // title stays "Recipes".
    EXPECT_EQ(store->addSharedFolder("R2|alice", "Recipes").value().mount, "Shared/Recipes 3");
    EXPECT_EQ(store->addSharedFolder("R2|alice", "Something else").value().title, "Recipes"); // the zone's own
    ASSERT_TRUE(store->createNote("x", "Shared/Recipes/x.md", QUuid::createUuid(), at(1)).ok());
    EXPECT_EQ(store->addSharedFolder("R3|alice", "Re_cipes").value().mount, "Shared/Re_cipes");

    // Seven calls made five rows, since the repeated calls for Blank and R2 returned the existing
    // folder. The order is by mount, where "_" sorts before "c", so "Re_cipes" comes ahead of
    // "Recipes".
    EXPECT_EQ(mounts(),
              (QStringList{"Shared/Re_cipes | Re_cipes", "Shared/Recipes | Recipes", "Shared/Recipes 3 | Recipes",
                           "Shared/Shared Folder | Shared Folder", "Shared/Trips-2024 | Trips-2024"}));
}

TEST_F(LocalStoreShared, SavingAndRemovingASharedFolder)
{
    SharedFolder folder = store->addSharedFolder("Trip|bob", "Trip").value();
    // Cleared so that the mark checked after saving can only come from saveSharedFolder.
    sql("UPDATE sharedFolder SET needsUpload = 0");
    folder.participants = "alice\nbob";
    // A deliberately old time: saving replaces it with a later one, whatever the caller passed in.
    folder.modifiedAt = at(1);
    ASSERT_TRUE(store->saveSharedFolder(folder).ok());
    const SharedFolder saved = store->sharedFolders().value().first();
    EXPECT_EQ(saved.participantNames(), (QStringList{"alice", "bob"}));
    EXPECT_TRUE(saved.needsUpload);
    EXPECT_GT(saved.modifiedAt, at(1));

    // Never at the server: removed without a delete. Notes in it stay.
    ASSERT_TRUE(store->createNote("x", "Shared/Trip/a.md", QUuid::createUuid(), at(1)).ok());
    ASSERT_TRUE(store->removeSharedFolder("Trip|bob").ok());
    EXPECT_TRUE(store->sharedFolders().value().isEmpty());
    EXPECT_TRUE(column("SELECT recordName FROM pendingDelete").isEmpty());
    EXPECT_EQ(store->noteCount().valueOr(0), 1);

    // Known to the server: its entry's delete is queued in the own zone.
    ASSERT_TRUE(store->addSharedFolder("Walk|bob", "Walk").ok());
    sql("UPDATE sharedFolder SET systemFields = x'05'");
    ASSERT_TRUE(store->removeSharedFolder("Walk|bob").ok());
    // The record name carries the first 40 characters of the zone name's hash instead of the zone
    // name itself.
    EXPECT_EQ(column("SELECT recordName || ' ' || quote(zone) || ' ' || hex(systemFields) FROM pendingDelete"),
              QStringList{"SharedFolder:" + LocalStore::hash(QStringLiteral("Walk|bob")).left(40) + " '' 05"});
    // Removing a zone that has no folder succeeds.
    ASSERT_TRUE(store->removeSharedFolder("Nothing|bob").ok());
}

TEST_F(LocalStoreShared, TheFolderHoldingAPathHasTheLongestMount)
{
    SharedFolder a("A|x", "Shared/A", "A", false);
    SharedFolder ab("AB|x", "Shared/A/B", "B", false);
    SharedFolder again("A2|x", "Shared/A", "A again", false);
    // The order counts: a and again have the same mount, and a must come first for the tie below
    // to go to "A|x".
    const QList<SharedFolder> folders{a, ab, again};
    struct Case
    {
        const char *path;
        const char *zone; // "" for none
    };
    // "Shared/A/B/n.md" lies below both "Shared/A" and "Shared/A/B", and the longer mount wins.
    // "Shared/AB/n.md" begins with the text "Shared/A" too, but no slash follows it, so it is in
    // neither.
    const Case cases[] = {
        {"Shared/A/B/n.md", "AB|x"}, {"Shared/A/n.md", "A|x"}, // the first of two equal mounts
        {"Shared/AB/n.md", ""},      {"Shared/A", ""}, // the mount itself isn't inside it
        {"Notes/n.md", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = LocalStore::sharedFolder(c.path, folders);
        // A null QString compares equal to "", so the rows without a zone need no case of their
        // own.
        EXPECT_EQ(found ? found->zone : QString(), c.zone);
    }
}

TEST_F(LocalStoreShared, ForgettingAFolderOfSomeoneElseRemovesItsNotesAndFiles)
{
    // The new UUID gives each run its own folder, free of files from earlier runs.
    const QString root = VellTest::homeRoot() + "/attachments-" + QUuid::createUuid().toString(QUuid::Id128);
    VellTest::writeFile(root + "/Shared/Trip/assets/map.png", "map");
    VellTest::writeFile(root + "/Shared/Trip/assets/changed.png", "changed since");
    QStringList arrived;
    // This hook is shared by the whole process and holds a reference to the local list, so it is
    // reset after the call below, before the list goes away.
    Attachments::didArrive = [&arrived](const QString &path) {
        arrived << QFileInfo(path).fileName();
    };

    ASSERT_TRUE(store->addSharedFolder("Trip|bob", "Trip").ok());
    sql("UPDATE sharedFolder SET isOwner = 0, systemFields = x'07'");
    // Three notes for three cases: one tied to the folder by its zone, one only by its path below
    // the mount, and one by neither, which must survive.
    const QUuid inZone = QUuid::createUuid();
    const QUuid belowMount = QUuid::createUuid();
    const QUuid own = QUuid::createUuid();
    ASSERT_TRUE(store->createNote("x", "Shared/Trip/a.md", inZone, at(1)).ok());
    ASSERT_TRUE(store->createNote("y", "Shared/Trip/b.md", belowMount, at(1)).ok());
    ASSERT_TRUE(store->createNote("z", "Notes/c.md", own, at(1)).ok());
    sql("UPDATE note SET zone = 'Trip|bob' WHERE relPath = 'Shared/Trip/a.md'");
    // All of it as the server has it: nothing waits to go up.
    sql("UPDATE note SET needsUpload = 0, baseBody = body");
    ASSERT_TRUE(store->addAttachment("Shared/Trip/assets/map.png", "map").ok());
    // The row gets the hash of "what it was" while the file on disk holds "changed since"; this
    // mismatch is what keeps the file.
    ASSERT_TRUE(store->addAttachment("Shared/Trip/assets/changed.png", "what it was").ok());
    sql("INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:1', 'Trip|bob'), ('Note:2', '')");

    ASSERT_TRUE(store->forgetSharedFolder("Trip|bob", root).ok());
    Attachments::didArrive = nullptr;
    EXPECT_EQ(store->noteCount().valueOr(0), 1);
    EXPECT_TRUE(store->note(own).value().has_value());
    // Both attachment rows go, even the one whose file stays on disk.
    EXPECT_TRUE(column("SELECT relPath FROM attachment").isEmpty());
    // A file holding what the row knows goes to the Trash; one changed since stays.
    EXPECT_FALSE(QFileInfo::exists(root + "/Shared/Trip/assets/map.png"));
    EXPECT_TRUE(QFileInfo::exists(root + "/Shared/Trip/assets/changed.png"));
    EXPECT_EQ(arrived, QStringList{"map.png"});
    EXPECT_TRUE(store->sharedFolders().value().isEmpty());
    // The zone's deletes are dropped; the folder's own entry is deleted at the server.
    EXPECT_EQ(
        column("SELECT recordName || ' ' || quote(zone) FROM pendingDelete ORDER BY recordName"),
        (QStringList{"Note:2 ''", "SharedFolder:" + LocalStore::hash(QStringLiteral("Trip|bob")).left(40) + " ''"}));
}

TEST_F(LocalStoreShared, ForgettingAnOwnFolderKeepsEverythingToSendAgain)
{
    ASSERT_TRUE(store->addSharedFolder("Walk|__defaultOwner__", "Walk").ok());
    ASSERT_TRUE(store->createNote("x", "Shared/Walk/a.md", QUuid::createUuid(), at(1)).ok());
    ASSERT_TRUE(store->addAttachment("Shared/Walk/p.png", "p").ok());
    // The rows now look fully uploaded, so the NULL and the mark found afterwards are the work of
    // forgetSharedFolder.
    sql("UPDATE note SET zone = 'Walk|__defaultOwner__', systemFields = x'01', needsUpload = 0");
    sql("UPDATE attachment SET zone = 'Walk|__defaultOwner__', systemFields = x'01', needsUpload = 0");
    sql("INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:1', 'Walk|__defaultOwner__')");

    ASSERT_TRUE(store->forgetSharedFolder("Walk|__defaultOwner__", std::nullopt).ok());
    // Without system fields and with the mark set, the note counts as never uploaded and waits to
    // be sent again.
    EXPECT_EQ(column("SELECT quote(systemFields) || ' ' || needsUpload FROM note"), QStringList{"NULL 1"});
    EXPECT_EQ(column("SELECT quote(systemFields) || ' ' || needsUpload FROM attachment"), QStringList{"NULL 1"});
    EXPECT_TRUE(column("SELECT recordName FROM pendingDelete").isEmpty());
    // Unlike a folder of someone else, an own one keeps its row.
    EXPECT_EQ(store->sharedFolders().value().size(), 1);

    // A zone of someone else without a folder row loses what it holds; an own one, or the main
    // zone, keeps it.
    ASSERT_TRUE(store->createNote("y", "b.md", QUuid::createUuid(), at(1)).ok());
    sql("UPDATE note SET zone = 'Gone|carol', needsUpload = 0, baseBody = body WHERE relPath = 'b.md'");
    ASSERT_TRUE(store->forgetSharedFolder("Other|__defaultOwner__", std::nullopt).ok());
    ASSERT_TRUE(store->forgetSharedFolder("", std::nullopt).ok());
    // Neither call touches "b.md", whose zone is "Gone|carol"; with "Shared/Walk/a.md" that makes
    // two notes.
    EXPECT_EQ(store->noteCount().valueOr(0), 2);
    // The owner part "carol" marks the zone as someone else's, so "b.md" goes even though no
    // folder row names the zone, and only the Walk note is left.
    ASSERT_TRUE(store->forgetSharedFolder("Gone|carol", std::nullopt).ok());
    EXPECT_EQ(store->noteCount().valueOr(0), 1);
}
