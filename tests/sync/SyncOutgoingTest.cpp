// What waits to go up, in which order, and the records it goes up as; the row helpers every part
// of sync shares.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "SyncSupport.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncRows.h"

using SyncTest::at;

namespace {

// These tests need neither a server nor an engine object: collectOutgoing and encodeRecord are
// static and work on a database alone. The first lists what waits, the second turns such a list
// into records and deletes, and each can be tested without the other.
class SyncOutgoing : public ::testing::Test
{
protected:
    std::shared_ptr<LocalStore> store = SyncTest::memoryStore();
    // A name of its own for each test keeps their files apart under the shared home folder.
    const QString root = VellTest::homeRoot() + "/files-" + QUuid::createUuid().toString(QUuid::Id128);

    // Sets rows to states that normally come from a sync. A failure ends only this helper, not the
    // test that called it.
    void sql(const QByteArray &statement, const SqlValues &values = {})
    {
        auto done = store->writer()->write([&](Database &db) { return db.execute(statement, values); });
        ASSERT_TRUE(done.ok()) << done.error().toStdString();
    }
    QList<SyncEngine::Item> collect()
    {
        auto items = store->writer()->read([](Database &db) { return SyncEngine::collectOutgoing(db); });
        EXPECT_TRUE(items.ok()) << items.error().toStdString();
        return items.valueOr({});
    }
    // Without a root the encoder gets no folder to read attachments from.
    SyncEngine::Outgoing encode(const QList<SyncEngine::Item> &items, bool withRoot = true)
    {
        auto out = store->writer()->read([&](Database &db) {
            return SyncEngine::encodeRecord(items, withRoot ? std::optional<QString>(root) : std::nullopt, db);
        });
        EXPECT_TRUE(out.ok()) << out.error().toStdString();
        return out.valueOr({});
    }
    // This returns a value, and gtest's fatal assertions work only in functions that return
    // nothing, so it checks with EXPECT.
    QUuid note(const QString &body, const QString &relPath, qint64 modified)
    {
        const QUuid id = QUuid::createUuid();
        EXPECT_TRUE(store->createNote(body, relPath, id, at(modified)).ok());
        return id;
    }
};

} // namespace

// Deletes come first, then shared folders, notes, their marks, settings and attachments. A folder
// is listed before the notes that may lie in it.
TEST_F(SyncOutgoing, WorkComesOutInItsFixedOrder)
{
    EXPECT_TRUE(collect().isEmpty());
    const QUuid later = note("# Later\n", "Later.md", 200);
    // Created second but modified first, so the order of the notes can only come from their dates.
    const QUuid earlier = note("# Earlier\n", "Earlier.md", 100);
    // Pinning makes a row of its own for the note's marks, which waits beside the note itself.
    ASSERT_TRUE(store->setPinned(later, true, at(300)).ok());
    ASSERT_TRUE(store->setSetting("theme", "dark", at(300)).ok());
    ASSERT_TRUE(store->addAttachment("assets/a.png", "png").ok());
    ASSERT_TRUE(store->addSharedFolder("Trip|__defaultOwner__", "Trip").ok());
    sql("INSERT INTO pendingDelete (recordName, zone) VALUES ('Note:OLD', 'Trip|bob')");
    // A key that is no UUID is never listed.
    sql("INSERT INTO noteMeta (noteID, pinnedModifiedAt, favoriteModifiedAt, needsUpload) VALUES ('junk', 0, 0, 1)");

    using I = SyncEngine::Item;
    // Lists are compared whole, so the row with the key "junk" would show up here if it were
    // listed.
    EXPECT_EQ(
        collect(),
        (QList<I>{I::deletion(SyncRef("Note:OLD", "Trip|bob")), I::folder("Trip|__defaultOwner__"), I::note(earlier),
                  I::note(later), I::meta(later), I::setting("theme"), I::attachment("assets/a.png")}));
}

// The saves come back in the order of the items asked for, so each can be picked out by its index.
TEST_F(SyncOutgoing, EachRowGoesUpAsItsKindOfRecord)
{
    ASSERT_TRUE(store->addSharedFolder("Trip|bob", "Trip").ok());
    const QUuid own = note("# Plan\n\nsteps", "Shared/Trip/plan.md", 100);
    // Both notes lie below the folder's mount, but only this one gets the folder's zone. What
    // differs between their two records therefore comes from the row's zone and not from its path.
    const QUuid shared = note("# Plan\n\nsteps", "Shared/Trip/plan.md.2", 100);
    sql("UPDATE note SET zone = 'Trip|bob' WHERE id = ?", {SqlRow::uuidText(shared)});
    ASSERT_TRUE(store->setFavorite(own, true, at(150)).ok());
    ASSERT_TRUE(store->setSetting("view:board:1", "{}", at(160)).ok());
    ASSERT_TRUE(store->setStateBlob("people.myName", QByteArray("Ann")).ok());
    VellTest::writeFile(root + "/Shared/Trip/assets/map.png", "the bytes read");
    // The row is told other bytes than the file holds. The record has to carry the hash of what is
    // really read, or other devices would find that file and hash don't match.
    ASSERT_TRUE(store->addAttachment("Shared/Trip/assets/map.png", "what the row was told").ok());
    sql("UPDATE attachment SET zone = 'Trip|bob'");

    using I = SyncEngine::Item;
    const SyncEngine::Outgoing out = encode({I::folder("Trip|bob"), I::note(own), I::note(shared), I::meta(own),
                                             I::setting("view:board:1"), I::attachment("Shared/Trip/assets/map.png")});
    ASSERT_EQ(out.saves.size(), 6);
    EXPECT_TRUE(out.deletes.isEmpty());

    const SyncRecord &folder = out.saves[0];
    EXPECT_EQ(folder.name, SyncRecordName::sharedFolder("Trip|bob"));
    EXPECT_EQ(folder.zone, ""); // a folder's entry lives in the own zone
    EXPECT_EQ(folder.fields.keys(), (QStringList{"isOwner", "modifiedAt", "mount", "title", "zone"}));
    // The zone names "bob" as its owner, so the folder isn't this person's own.
    EXPECT_EQ(folder["isOwner"], SyncValue::bool_(false));

    const SyncRecord &mine = out.saves[1];
    EXPECT_EQ(mine.name, SyncRecordName::note(own));
    EXPECT_EQ(mine.type, "Note");
    EXPECT_EQ(mine.zone, "");
    EXPECT_EQ(mine["relPath"], SyncValue::string("Shared/Trip/plan.md")); // the main zone keeps the library path
    EXPECT_EQ(mine["createdAt"], SyncValue::date(at(100)));
    EXPECT_EQ(mine["isTrashed"], SyncValue::bool_(false));
    EXPECT_EQ(mine["byName"], std::nullopt); // never in the own zone
    EXPECT_EQ(
        mine.fields.keys(),
        (QStringList{"body", "contentHash", "createdAt", "isLocked", "isTrashed", "modifiedAt", "relPath", "title"}));

    const SyncRecord &theirs = out.saves[2];
    EXPECT_EQ(theirs.zone, "Trip|bob");
    EXPECT_EQ(theirs["relPath"], SyncValue::string("plan.md.2")); // the path inside the shared folder
    EXPECT_EQ(theirs["byName"], SyncValue::string("Ann"));

    const SyncRecord &meta = out.saves[3];
    EXPECT_EQ(meta.name, SyncRecordName::meta(own));
    EXPECT_EQ(meta["noteID"], SyncValue::string(SqlRow::uuidText(own)));
    EXPECT_EQ(meta["favorite"], SyncValue::bool_(true));
    // Only the favourite mark was set. The pin goes along with the zero date, so a pin set on any
    // other device is newer.
    EXPECT_EQ(meta["pinnedModifiedAt"], SyncValue::date(at(0)));

    const SyncRecord &setting = out.saves[4];
    // The key has colons of its own; it follows the prefix unchanged.
    EXPECT_EQ(setting.name, "Setting:view:board:1");
    EXPECT_EQ(setting.zone, "");
    EXPECT_EQ(setting["value"], SyncValue::string("{}"));

    const SyncRecord &file = out.saves[5];
    // The name is made from the path inside the folder and not from the library path, so it is the
    // same for everyone, wherever they have the folder mounted.
    EXPECT_EQ(file.name, SyncRecordName::attachment("assets/map.png"));
    EXPECT_EQ(file.zone, "Trip|bob");
    EXPECT_EQ(file["relPath"], SyncValue::string("assets/map.png"));
    EXPECT_EQ(file["file"], SyncValue::data("the bytes read"));
    EXPECT_EQ(file["hash"], SyncValue::string(LocalStore::hash(QByteArray("the bytes read"))));

    // The engine writes only text, flags, dates and bytes, and each comes back as its own kind.
    for (const SyncRecord &r : out.saves) {
        SCOPED_TRACE(r.name.toStdString());
        // Goes through real JSON text and back, so a kind of value that the text can't tell from
        // another would show up as a difference.
        const QByteArray text = QJsonDocument(r.toJson()).toJson();
        auto back = SyncRecord::fromJson(QJsonDocument::fromJson(text).object());
        ASSERT_TRUE(back.ok()) << back.error().toStdString();
        EXPECT_EQ(back.value(), r);
        for (const SyncValue &v : r.fields)
            EXPECT_NE(v.kind(), SyncValue::Kind::int_);
    }
}

// The server recognises a later version of a record by its change tag. A row that has kept one
// must send it along, and a row without a readable one goes up as new.
TEST_F(SyncOutgoing, ARecordCarriesWhatItsRowKeptOfTheServer)
{
    const QUuid known = note("a", "a.md", 1);
    const QUuid damaged = note("b", "b.md", 2);
    const QUuid fresh = note("c", "c.md", 3);
    const SyncRecordMetadata kept{QString("t9"), QByteArray("sys")};
    sql("UPDATE note SET systemFields = ? WHERE id = ?", {kept.encoded(), SqlRow::uuidText(known)});
    sql("UPDATE note SET systemFields = x'' WHERE id = ?", {SqlRow::uuidText(damaged)});
    // The single parameter belongs to "Note:A"; "Note:B" has nothing kept and must still be
    // deleted.
    sql("INSERT INTO pendingDelete (recordName, zone, systemFields) VALUES ('Note:A', '', ?), ('Note:B', '', NULL)",
        {kept.encoded()});

    using I = SyncEngine::Item;
    const auto out = encode({I::note(known), I::note(damaged), I::note(fresh), I::deletion(SyncRef("Note:A", "")),
                             I::deletion(SyncRef("Note:B", ""))});
    ASSERT_EQ(out.saves.size(), 3);
    EXPECT_EQ(out.saves[0].metadata(), kept);
    EXPECT_EQ(out.saves[1].metadata(), SyncRecordMetadata()); // empty bytes: a new record
    EXPECT_EQ(out.saves[2].metadata(), SyncRecordMetadata());
    EXPECT_EQ(out.deletes,
              (QList<SyncDelete>{{"Note:A", QString("t9"), QByteArray("sys"), ""},
                                 {"Note:B", std::nullopt, std::nullopt, ""}}));
}

// Twelve items are asked for and only "inside.png" comes out. The rest are skipped without an
// error, since a row may change or a file vanish between listing and encoding, and that must not
// stop the pass.
TEST_F(SyncOutgoing, WhatIsGoneUnmarkedOrUnreadableIsLeftOut)
{
    using I = SyncEngine::Item;
    const QUuid unmarked = note("a", "a.md", 1);
    // The row is still there but no longer marked, as after an upload that finished in between.
    sql("UPDATE note SET needsUpload = 0");
    VellTest::writeFile(root + "/inside.png", "ok");
    // The file really exists, so it can only be left out because it lies outside root.
    VellTest::writeFile(root + "/../secret.txt", "not for the server");
    // The link's own path is inside root while its target isn't, so comparing paths as text
    // wouldn't be enough.
    ASSERT_TRUE(QFile::link(root + "/../secret.txt", root + "/link.png"));
    // Something exists under this name, but it is a folder and has no bytes to send.
    ASSERT_TRUE(QDir().mkpath(root + "/folder.png"));
    ASSERT_TRUE(store->addAttachment("../secret.txt", "x").ok());
    ASSERT_TRUE(store->addAttachment("link.png", "x").ok());
    ASSERT_TRUE(store->addAttachment("folder.png", "x").ok());
    ASSERT_TRUE(store->addAttachment("/etc/hostname", "x").ok());
    ASSERT_TRUE(store->addAttachment("missing.png", "x").ok());
    ASSERT_TRUE(store->addAttachment("inside.png", "ok").ok());

    const auto out
        = encode({I::note(unmarked), I::note(QUuid::createUuid()), I::meta(QUuid::createUuid()), I::setting("none"),
                  I::deletion(SyncRef("Note:gone", "")), I::folder("Nothing|x"), I::attachment("../secret.txt"),
                  I::attachment("link.png"), I::attachment("folder.png"), I::attachment("/etc/hostname"),
                  I::attachment("missing.png"), I::attachment("inside.png")});
    ASSERT_EQ(out.saves.size(), 1);
    EXPECT_EQ(out.saves.first()["relPath"], SyncValue::string("inside.png"));
    EXPECT_TRUE(out.deletes.isEmpty());
    // Without a folder for attachments, none goes.
    EXPECT_TRUE(encode({I::attachment("inside.png")}, false).saves.isEmpty());
}

// The mount is cut off only where it is followed by a slash and more. "Shared/Trip/a.md" becomes
// "a.md", while "Shared/Trips/a.md" merely begins with the same letters and "Shared/Trip" has
// nothing after the mount, so both stay whole.
TEST(SyncRowHelpers, AZonePathIsTheLibraryPathInsideTheFolder)
{
    const QList<SharedFolder> folders{SharedFolder("Trip|bob", "Shared/Trip", "Trip", false),
                                      SharedFolder("Trip|bob", "Shared/Other", "Other", false)};
    struct Case
    {
        const char *path;
        const char *zone;
        const char *zonePath;
    };
    const Case cases[] = {
        {"Shared/Trip/a.md", "Trip|bob", "a.md"},
        {"Shared/Trips/a.md", "Trip|bob", "Shared/Trips/a.md"},
        {"Shared/Trip", "Trip|bob", "Shared/Trip"},
        {"Shared/Other/a.md", "Trip|bob", "Shared/Other/a.md"}, // only the first folder of the zone counts
        {"Shared/Trip/a.md", "Walk|bob", "Shared/Trip/a.md"}, // a zone without a folder
        {"Shared/Trip/a.md", "", "Shared/Trip/a.md"}, // the main zone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SyncRows::zonePath(c.path, c.zone, folders), c.zonePath);
    }

    EXPECT_EQ(SyncRows::changeTag(SyncRecordMetadata{QString("t1"), std::nullopt}.encoded()), "t1");
    // No tag, empty bytes, no bytes and bytes that can't be read all give the same answer, so
    // callers needn't tell damaged data from a row that was never sent.
    EXPECT_EQ(SyncRows::changeTag(SyncRecordMetadata{}.encoded()), std::nullopt);
    EXPECT_EQ(SyncRows::changeTag(QByteArray()), std::nullopt);
    EXPECT_EQ(SyncRows::changeTag(std::nullopt), std::nullopt);
    EXPECT_EQ(SyncRows::changeTag(QByteArray("no plist")), std::nullopt);

    SyncRecord r("Note:X", std::nullopt);
    // The number 2 counts as a set flag and 10 as a date in seconds, but a number is never turned
    // into text or bytes; those come back as absent.
    r.set("flag", SyncValue::int_(2));
    r.set("date", SyncValue::double_(10));
    r.set("text", SyncValue::int_(3));
    r.set("bytes", SyncValue::data("b"));
    EXPECT_EQ(SyncRows::flag(r, "flag"), true);
    EXPECT_EQ(SyncRows::date(r, "date"), at(10));
    EXPECT_EQ(SyncRows::text(r, "text"), std::nullopt);
    EXPECT_EQ(SyncRows::bytes(r, "bytes"), QByteArray("b"));
    EXPECT_EQ(SyncRows::bytes(r, "text"), std::nullopt);
}

// A pending delete is known by its record name and zone together, because the same name can occur
// in more than one zone.
TEST(SyncRowHelpers, RowsAreSavedByTheirWholeKey)
{
    auto store = SyncTest::memoryStore();
    auto write = [&](auto work) {
        return store->writer()->write(work);
    };
    ASSERT_TRUE(write([](Database &db) { return PendingDelete::upsert({"Note:A", QByteArray("1"), ""}, db); }).ok());
    // The same name and zone again, so this replaces the first row. The next one differs in its
    // zone and is added beside it.
    ASSERT_TRUE(write([](Database &db) { return PendingDelete::upsert({"Note:A", QByteArray("2"), ""}, db); }).ok());
    ASSERT_TRUE(write([](Database &db) {
                    return PendingDelete::upsert({"Note:A", std::nullopt, "Trip|bob"}, db);
                }).ok());
    auto rows = store->writer()->read(
        [](Database &db) { return db.fetchAll<PendingDelete>("SELECT * FROM pendingDelete ORDER BY zone"); });
    EXPECT_EQ(rows.value(),
              (QList<PendingDelete>{{"Note:A", QByteArray("2"), ""}, {"Note:A", std::nullopt, "Trip|bob"}}));
    ASSERT_TRUE(write([](Database &db) { return PendingDelete::remove("Note:A", "Trip|bob", db); }).ok());
    // Removing a row that isn't there succeeds and changes nothing.
    ASSERT_TRUE(write([](Database &db) { return PendingDelete::remove("Note:none", "", db); }).ok());
    // Only the row of the main zone is left: the remove took the one in "Trip|bob" and not its
    // namesake.
    EXPECT_EQ(store->pendingChangeCount().valueOr(0), 1);

    // Writing back a row that is gone fails and inserts nothing.
    const QUuid id = QUuid::createUuid();
    // The note is held here as a copy, like one read before some slower work during which the row
    // is deleted.
    StoredNote n = store->createNote("x", std::nullopt, id, at(1)).value();
    ASSERT_TRUE(store->deleteNote(id).ok());
    n.body = "y";
    // An update that inserted the missing row would bring a deleted note back.
    EXPECT_FALSE(write([&](Database &db) { return Records::update(db, n); }).ok());
    EXPECT_EQ(store->noteCount().valueOr(-1), 0);
}
