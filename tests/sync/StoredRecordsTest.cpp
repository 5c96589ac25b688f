// The records of the sync database's rows: how each is written and read back, and what a row
// that breaks the conventions does.
#include <gtest/gtest.h>

#include "SyncSupport.h"
#include "sync/LocalStoreRecord.h"
#include "sync/MirrorFile.h"

using SyncTest::at;

namespace {

// Round-trips sync records through a LocalStore that GoogleTest builds afresh for each test, so no
// row leaks from one test into the next. Records go in through write() and Records::insert, and
// come back through the store's own queries or a hand-written SELECT decoded by fetchAll.
// Hand-written SQL lets a test leave out or null a column, which a filled-in record can't do. The
// path test at the end needs no database, so it doesn't use the fixture.
class StoredRecords : public ::testing::Test
{
protected:
    std::shared_ptr<LocalStore> store = SyncTest::memoryStore();

    // Each call is a write of its own on the store's writer; the work's result is handed back, so
    // callers must check ok() themselves.
    template<class Work>
    auto write(Work &&work)
    {
        return store->writer()->write(std::forward<Work>(work));
    }
};

} // namespace

TEST_F(StoredRecords, ANoteRowReadsBackAsItWasWritten)
{
    StoredNote n;
    n.id = QUuid::createUuid();
    n.relPath = "Work/Plan.md";
    n.title = "Plan";
    n.preview = "first line";
    n.body = "# Plan\n\nfirst line";
    // The odd 123 ms make the comparison fail if the time were cut to whole seconds.
    n.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    n.modifiedAt = at(1'700'000'500);
    n.contentHash = LocalStore::hash(n.body);
    n.isTrashed = true;
    n.baseBody = "# Plan";
    n.baseHash = LocalStore::hash(QStringLiteral("# Plan"));
    // The length is given because the first byte is NUL; without it the array would end there and
    // be empty.
    n.systemFields = QByteArray("\x00\x01", 2);
    n.needsUpload = true;
    n.zone = "Trip|bob";
    n.zonePath = "Plan.md";
    ASSERT_TRUE(write([&](Database &db) { return Records::insert(db, n); }).ok());
    EXPECT_EQ(store->note(n.id).value(), n);

    // Clears the optional fields to check that an unset value comes back unset, not as an empty
    // one.
    StoredNote plain = n;
    plain.id = QUuid::createUuid();
    plain.baseBody.reset();
    plain.baseHash.reset();
    plain.systemFields.reset();
    plain.zone.clear();
    plain.zonePath.reset();
    ASSERT_TRUE(write([&](Database &db) { return Records::insert(db, plain); }).ok());
    EXPECT_EQ(store->note(plain.id).value(), plain);
}

TEST_F(StoredRecords, ARowWithoutARequiredValueMakesNoRecord)
{
    // One valid row must exist, or the SELECT would return nothing to decode.
    ASSERT_TRUE(store->createNote("# Note\n", std::nullopt, QUuid::createUuid(), at(1)).ok());
    auto read = store->writer()->read([](Database &db) {
        return db.fetchAll<StoredNote>("SELECT id, relPath, title, preview, body, createdAt, modifiedAt, contentHash, "
                                       "NULL AS isTrashed, isLocked, baseBody, baseHash, systemFields, needsUpload, "
                                       "zone, zonePath FROM note");
    });
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().contains("isTrashed")) << read.error().toStdString();

    // A missing column is no better than NULL; an optional one may be missing.
    auto missing = store->writer()->read([](Database &db) { return db.fetchAll<StoredNote>("SELECT id FROM note"); });
    EXPECT_FALSE(missing.ok());
    // With no FROM, this yields one row of literals that has no id column at all.
    auto listed = store->writer()->read([](Database &db) {
        return db.fetchAll<NoteVersion>("SELECT 'A0000000-0000-0000-0000-00000000000A' AS noteID, 'b' AS body, "
                                        "1.5 AS savedAt");
    });
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().first().id, std::nullopt);
}

TEST_F(StoredRecords, AVersionTakesTheNextRowIdOnInsert)
{
    const QUuid id = QUuid::createUuid();
    const NoteVersion first{std::nullopt, id, "one", at(1)};
    const NoteVersion second{std::nullopt, id, "two", at(2)};
    ASSERT_TRUE(write([&](Database &db) { return Records::insert(db, first); }).ok());
    ASSERT_TRUE(write([&](Database &db) { return Records::insert(db, second); }).ok());
    EXPECT_EQ(second.id, std::nullopt); // the value isn't told
    const QList<NoteVersion> read = store->versions(id).value();
    ASSERT_EQ(read.size(), 2);
    // Versions come newest first: with row ids 1 and 2, first() holds 2 and last() holds 1.
    EXPECT_EQ(*read.first().id, *read.last().id + 1);
}

TEST_F(StoredRecords, AMirrorFileWithoutAnIdentifierReadsBackWithout)
{
    // The fractions .5 and .25 are exact in binary, so comparing with == holds.
    const MirrorFile file{QUuid::createUuid(), "Notes/a.md", std::nullopt, 1'700'000'000.5, 42, "abc"};
    const MirrorFile withID{QUuid::createUuid(), "Notes/b.md", 99, 1.25, 7, "def"};
    // Both inserts share one write; if the first fails, its failure is returned and the second
    // isn't tried.
    ASSERT_TRUE(write([&](Database &db) {
                    auto a = Records::insert(db, file);
                    return a ? Records::insert(db, withID) : a;
                }).ok());
    auto read = store->writer()->read(
        [](Database &db) { return db.fetchAll<MirrorFile>("SELECT * FROM mirrorFile ORDER BY relPath"); });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), (QList<MirrorFile>{file, withID}));
    // Two files may not share a path.
    MirrorFile clash = withID;
    // A new noteID leaves the repeated path "Notes/b.md" to be what is refused, not a repeated
    // note.
    clash.noteID = QUuid::createUuid();
    EXPECT_FALSE(write([&](Database &db) { return Records::insert(db, clash); }).ok());
}

TEST_F(StoredRecords, ASharedFolderKnowsWhatItLetsTheUserDo)
{
    const SharedFolder made("Trip|bob", "Shared/Trip", "Trip", false);
    EXPECT_EQ(made.permission, "readWrite");
    EXPECT_EQ(made.participants, "");
    EXPECT_TRUE(made.needsUpload);
    EXPECT_EQ(made.systemFields, std::nullopt);
    EXPECT_EQ(made.id(), "Trip|bob");

    struct Case
    {
        bool isOwner;
        const char *permission;
        bool readOnly;
    };
    // Only a non-owner with exactly "readOnly" is held to reading: the owner never is, and
    // "ReadOnly" doesn't match because case counts.
    const Case cases[] = {
        {true, "readOnly", false}, {false, "readOnly", true}, {false, "ReadOnly", false}, {false, "readWrite", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.permission);
        SharedFolder f = made;
        f.isOwner = c.isOwner;
        f.permission = c.permission;
        EXPECT_EQ(f.isReadOnly(), c.readOnly);
    }

    SharedFolder f = made;
    f.participants = "Alice\n\n Bob\n";
    // The text splits at newlines into "Alice", "", " Bob" and ""; empty parts are dropped, but
    // names aren't trimmed, so " Bob" keeps its space.
    EXPECT_EQ(f.participantNames(), (QStringList{"Alice", " Bob"}));
    f.needsUpload = false;
    EXPECT_NE(f, made);
    EXPECT_NE(QList<SharedFolder>{f}, QList<SharedFolder>{made});

    // Written without needsUpload, a folder row is to be uploaded.
    ASSERT_TRUE(write([](Database &db) {
                    return db.execute("INSERT INTO sharedFolder (zone, mount, title, isOwner, modifiedAt) "
                                      "VALUES ('Z|x', 'Shared/Z', 'Z', 0, 1)");
                }).ok());
    EXPECT_TRUE(store->sharedFolders().value().first().needsUpload);
}

TEST(StoredRecordPaths, TheFolderOfAPathIsAllButItsLastPart)
{
    // Cutting at the last slash isn't enough: "a/b/" gives "a", since the trailing slash doesn't
    // start a new part, and "/note.md" keeps its root "/".
    const std::pair<const char *, const char *> cases[] = {
        {"a/b/note.md", "a/b"}, {"note.md", ""}, {"a/b/", "a"}, {"/note.md", "/"}, {"", ""},
    };
    for (const auto &[path, folder] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(StoredNote::folderOf(path), folder);
        // A list row must give the same folder as folderOf for the same path.
        NoteListRow row;
        row.relPath = path;
        EXPECT_EQ(row.folder(), folder);
    }
}
