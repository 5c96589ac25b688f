// The note rows of the sync database: creating, editing with versions, moving, trashing, pins
// and favourites, deleting with the deletes queued, the list and its observation, and search.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "SyncSupport.h"
#include "platform/Clock.h"
#include "search/SqliteStatement.h"
#include "sync/PendingDelete.h"

using SyncTest::at;

namespace {

class LocalStoreNotes : public ::testing::Test
{
protected:
    std::shared_ptr<LocalStore> store = SyncTest::memoryStore();

    void TearDown() override { Clock::reset(); }

    QUuid create(const QString &body, const std::optional<QString> &relPath = std::nullopt, qint64 seconds = 1000)
    {
        const QUuid id = QUuid::createUuid();
        auto made = store->createNote(body, relPath, id, at(seconds));
        EXPECT_TRUE(made.ok()) << made.error().toStdString();
        return id;
    }
    StoredNote row(const QUuid &id)
    {
        auto n = store->note(id);
        EXPECT_TRUE(n.ok() && n.value()) << n.error().toStdString();
        return n.ok() && n.value() ? *n.value() : StoredNote();
    }
    void sql(const QByteArray &statement, const SqlValues &values = {})
    {
        auto done = store->writer()->write([&](Database &db) { return db.execute(statement, values); });
        ASSERT_TRUE(done.ok()) << done.error().toStdString();
    }
    QStringList column(const QByteArray &query, const SqlValues &values = {})
    {
        QStringList out;
        auto done = store->writer()->read([&](Database &db) {
            return db.query(query, values, [&out](const SqliteStatement &st) {
                out << st.text(0);
                return true;
            });
        });
        EXPECT_TRUE(done.ok()) << done.error().toStdString();
        return out;
    }
    QStringList pending()
    {
        return column("SELECT recordName || ' ' || quote(zone) || ' ' || quote(systemFields) FROM pendingDelete "
                      "ORDER BY recordName");
    }
    QStringList found(const QString &text, int limit = 10)
    {
        auto rows = store->search(text, limit);
        EXPECT_TRUE(rows.ok()) << rows.error().toStdString();
        QStringList titles;
        for (const NoteListRow &r : rows.valueOr({}))
            titles << r.title;
        return titles;
    }
};

} // namespace

TEST_F(LocalStoreNotes, ANewNoteTakesItsPathTitleAndHashFromItsBody)
{
    const QUuid id = QUuid::createUuid();
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    auto made = store->createNote("# Recipes\n\nTomatoes and basil", std::nullopt, id, created);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value(), row(id)); // what was returned is what was written
    const StoredNote n = row(id);
    EXPECT_EQ(n.relPath, "Recipes.md");
    EXPECT_EQ(n.title, "Recipes");
    EXPECT_EQ(n.preview, "Tomatoes and basil");
    EXPECT_EQ(n.contentHash, LocalStore::hash(QStringLiteral("# Recipes\n\nTomatoes and basil")));
    EXPECT_EQ(n.modifiedAt, created);
    EXPECT_TRUE(n.needsUpload);
    EXPECT_FALSE(n.isTrashed || n.isLocked);
    EXPECT_EQ(n.zone, "");
    EXPECT_EQ(n.zonePath, std::nullopt);
    EXPECT_EQ(n.baseBody, std::nullopt);
    EXPECT_EQ(n.systemFields, std::nullopt);
    // The row holds the UUID as upper-case text and the date as seconds with their fraction.
    EXPECT_EQ(column("SELECT id || ' ' || typeof(createdAt) || ' ' || createdAt FROM note"),
              QStringList{id.toString(QUuid::WithoutBraces).toUpper() + " real 1700000000.25"});

    // A second note with the same id is refused and the first stays as it was.
    EXPECT_FALSE(store->createNote("other", std::nullopt, id, at(5)).ok());
    EXPECT_EQ(row(id).title, "Recipes");
}

TEST_F(LocalStoreNotes, EditsKeepOneVersionPerInterval)
{
    Clock::setFixedNow(at(10'000));
    const QUuid id = create("# one");
    sql("UPDATE note SET needsUpload = 0");

    // The same body changes nothing at all.
    ASSERT_TRUE(store->updateBody(id, "# one", at(10'001), 300).ok());
    EXPECT_FALSE(row(id).needsUpload);
    EXPECT_EQ(row(id).modifiedAt, at(1000));

    struct Step
    {
        qint64 now;
        const char *body;
        double interval;
        int versions; // after the step
    };
    const Step steps[] = {
        {10'000, "# two", 300, 1}, // the first edit keeps the earlier text
        {10'010, "# three", 300, 1}, // 10 s later: no version of its own
        {10'300, "# four", 300, 2}, // 300 s after the newest version: one more
        {10'301, "# five", 0, 3}, // no interval: every earlier text is kept
        {10'302, "# six", -1, 4},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.body);
        Clock::setFixedNow(at(s.now));
        ASSERT_TRUE(store->updateBody(id, s.body, at(s.now + 1), s.interval).ok());
        const StoredNote n = row(id);
        EXPECT_EQ(n.body, s.body);
        EXPECT_EQ(n.title, QString::fromLatin1(s.body).mid(2));
        EXPECT_EQ(n.contentHash, LocalStore::hash(QString::fromLatin1(s.body)));
        EXPECT_EQ(n.modifiedAt, at(s.now + 1));
        EXPECT_TRUE(n.needsUpload);
        EXPECT_EQ(store->versions(id).valueOr({}).size(), s.versions);
    }
    QStringList bodies;
    for (const NoteVersion &v : store->versions(id).valueOr({}))
        bodies << v.body;
    EXPECT_EQ(bodies, (QStringList{"# five", "# four", "# three", "# one"})); // newest first

    // An edit of a note that isn't there changes nothing.
    EXPECT_TRUE(store->updateBody(QUuid::createUuid(), "x", at(1), 0).ok());
    EXPECT_EQ(store->noteCount().valueOr(0), 1);
}

TEST_F(LocalStoreNotes, ANoteKeepsItsNewestTwentyVersions)
{
    Clock::setFixedNow(at(50'000)); // every version saved at the same moment
    const QUuid id = create("v0");
    for (int i = 1; i <= LocalStore::versionLimit + 1; ++i)
        ASSERT_TRUE(store->updateBody(id, QStringLiteral("v%1").arg(i), at(50'000), 0).ok());
    const QList<NoteVersion> versions = store->versions(id).valueOr({});
    ASSERT_EQ(versions.size(), LocalStore::versionLimit);
    // Among equal times the lower id is the older: v0 went, v1 is the oldest left.
    EXPECT_EQ(versions.first().body, "v20");
    EXPECT_EQ(versions.last().body, "v1");
    EXPECT_GT(*versions.first().id, *versions.last().id);

    // An empty body is never kept as a version.
    const QUuid empty = create("");
    ASSERT_TRUE(store->updateBody(empty, "now something", at(50'001), 0).ok());
    EXPECT_TRUE(store->versions(empty).valueOr({}).isEmpty());
}

TEST_F(LocalStoreNotes, LockedBodiesAreKeptApartAndNeverFound)
{
    const QString lock = QString::fromUtf8("\xF0\x9F\x94\x92");
    struct Case
    {
        const char *name;
        QString body;
        bool locked;
    };
    const Case cases[] = {
        {"this program's marker", lock + " Bank\nvell-locked:v1:AAAA\n", true},
        {"the earlier product's marker", lock + " Bank\nbrask-locked:v1:AAAA\n", true},
        {"the symbol without a marker", lock + " Bank codes\n", false},
        {"a marker without the symbol", "Bank\nvell-locked:v1:AAAA\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalStore::isLockedBody(c.body), c.locked);
        const QUuid id = create(c.body, "Bank.md");
        EXPECT_EQ(row(id).isLocked, c.locked);
        if (c.locked) {
            EXPECT_EQ(row(id).preview, "Locked");
        }
        EXPECT_EQ(found("bank").contains(row(id).title), !c.locked);
        ASSERT_TRUE(store->deleteNote(id).ok());
    }
}

TEST_F(LocalStoreNotes, MovingAndTrashingChangeTheRowOnlyWhenSomethingChanges)
{
    const QUuid id = create("just a line of text", "Work/Plan.md", 100);
    EXPECT_EQ(row(id).title, "Plan"); // a body without a heading takes its title from the file
    EXPECT_EQ(row(id).folder(), "Work");
    sql("UPDATE note SET needsUpload = 0");

    ASSERT_TRUE(store->move(id, "Work/Plan.md", at(200)).ok());
    ASSERT_TRUE(store->setTrashed(id, false, at(200)).ok());
    EXPECT_EQ(row(id).modifiedAt, at(100));
    EXPECT_FALSE(row(id).needsUpload);

    ASSERT_TRUE(store->move(id, "Home/Budget.md", at(300)).ok());
    EXPECT_EQ(row(id).title, "Budget");
    EXPECT_EQ(row(id).folder(), "Home");
    EXPECT_EQ(row(id).modifiedAt, at(300));
    EXPECT_TRUE(row(id).needsUpload);

    ASSERT_TRUE(store->setTrashed(id, true, at(400)).ok());
    EXPECT_TRUE(row(id).isTrashed);
    EXPECT_EQ(row(id).modifiedAt, at(400));
    EXPECT_TRUE(found("line").isEmpty());
    EXPECT_TRUE(store->listRows(false).valueOr({{}}).isEmpty());
    EXPECT_EQ(store->listRows(true).valueOr({}).size(), 1);
}

TEST_F(LocalStoreNotes, PinsAndFavouritesKeepTheirOwnTimes)
{
    const QUuid id = create("# Pinned\n");
    ASSERT_TRUE(store->setPinned(id, true, at(500)).ok());
    auto meta = store->meta(id).valueOr(std::nullopt);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->pinned);
    EXPECT_FALSE(meta->favorite);
    EXPECT_EQ(meta->pinnedModifiedAt, at(500));
    EXPECT_EQ(meta->favoriteModifiedAt, at(0)); // never changed
    EXPECT_TRUE(meta->needsUpload);

    ASSERT_TRUE(store->setFavorite(id, true, at(600)).ok());
    sql("UPDATE noteMeta SET needsUpload = 0");
    ASSERT_TRUE(store->setFavorite(id, true, at(700)).ok()); // already a favourite: written all the same
    meta = store->meta(id).valueOr(std::nullopt);
    EXPECT_EQ(meta->pinnedModifiedAt, at(500));
    EXPECT_EQ(meta->favoriteModifiedAt, at(700));
    EXPECT_TRUE(meta->needsUpload);

    // The note's own row isn't touched, and need not exist.
    const QUuid elsewhere = QUuid::createUuid();
    ASSERT_TRUE(store->setPinned(elsewhere, true, at(1)).ok());
    EXPECT_TRUE(store->meta(elsewhere).valueOr(std::nullopt).has_value());

    const QList<NoteListRow> rows = store->listRows(false).valueOr({});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().pinned && rows.first().favorite);
}

TEST_F(LocalStoreNotes, DeletingQueuesOnlyWhatTheServerHas)
{
    const QUuid id = create("# Gone\n\nlast words");
    ASSERT_TRUE(store->setPinned(id, true, at(1)).ok());
    ASSERT_TRUE(store->deleteNote(id).ok());
    EXPECT_FALSE(store->note(id).valueOr(StoredNote()).has_value());
    EXPECT_FALSE(store->meta(id).valueOr(NoteMeta()).has_value());
    // The note never reached the server: its delete goes without system fields; its meta row,
    // never uploaded, queues nothing.
    const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(pending(), QStringList{"Note:" + idText + " '' NULL"});
    // The last text stays as a version.
    EXPECT_EQ(store->versions(id).valueOr({}).value(0).body, "# Gone\n\nlast words");

    // A note of a shared zone whose rows were both at the server.
    const QUuid shared = create("# Shared\n");
    ASSERT_TRUE(store->setFavorite(shared, true, at(1)).ok());
    sql("UPDATE note SET zone = 'Trip|alice', systemFields = x'01'");
    sql("UPDATE noteMeta SET systemFields = x'02'");
    ASSERT_TRUE(store->deleteNote(shared).ok());
    const QString sharedText = shared.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(pending().contains("Note:" + sharedText + " 'Trip|alice' X'01'"));
    EXPECT_TRUE(pending().contains("NoteMeta:" + sharedText + " '' X'02'")); // meta lives in the own zone

    // A note that isn't there: its meta row still goes.
    const QUuid orphan = QUuid::createUuid();
    ASSERT_TRUE(store->setPinned(orphan, true, at(1)).ok());
    sql("UPDATE noteMeta SET systemFields = x'03'");
    ASSERT_TRUE(store->deleteNote(orphan).ok());
    EXPECT_FALSE(store->meta(orphan).valueOr(NoteMeta()).has_value());
    EXPECT_TRUE(pending().contains("NoteMeta:" + orphan.toString(QUuid::WithoutBraces).toUpper() + " '' X'03'"));
}

TEST_F(LocalStoreNotes, SearchFindsWordPrefixesOfVisibleNotesBestFirst)
{
    create("# Recipes\n\nSoup with tomatoes and basil.");
    create("# Weekly shopping\n\nrecipe ideas: tomato salad");
    create("# Crème brûlée\n\nvanilla");
    const QUuid trashed = create("# Recipe in the trash\n\ntomatoes");
    ASSERT_TRUE(store->setTrashed(trashed, true, at(2000)).ok());

    struct Case
    {
        const char *typed;
        QStringList titles;
    };
    const Case cases[] = {
        {"recipe tom", {"Recipes", "Weekly shopping"}}, // a title hit weighs more than a body hit
        {"RECIPE", {"Recipes", "Weekly shopping"}},
        {"creme brul", {"Crème brûlée"}}, // diacritics and case don't count
        {"tomato basil", {"Recipes"}}, // every word must match
        {"-", {}}, // no words at all
        {"", {}},
        {"title:recipe OR \"", {}}, // typed text is words, never query syntax
        {"soup*", {"Recipes"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(found(c.typed), c.titles);
    }
    EXPECT_EQ(found("recipe", 1), QStringList{"Recipes"});
}

TEST_F(LocalStoreNotes, APathIsMadeFromATitle)
{
    struct Case
    {
        QString title;
        QString path;
    };
    const Case cases[] = {
        {"a/b:c", "a-b-c.md"},
        {"Tab\there|and?there*", "Tab-here-and-there-.md"},
        {"...", "Untitled.md"},
        {"   ", "Untitled.md"},
        {". .", " ..md"},
        {"  .hidden", "hidden.md"},
        {QString(300, u'x'), QString(120, u'x') + ".md"},
        // Characters as the user sees them: the accent stays with its letter.
        {QString(119, u'e') + QString::fromUtf8("e\u0301xyz"), QString(119, u'e') + QString::fromUtf8("e\u0301.md")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(LocalStore::relPath(c.title, QString(), "md"), c.path);
        EXPECT_EQ(LocalStore::relPath(c.title, "Work", "md"), "Work/" + c.path);
    }
    EXPECT_EQ(LocalStore::defaultRelPath("# Trip: Rome/Paris\n\ntext", "Travel"), "Travel/Trip- Rome-Paris.md");
    EXPECT_EQ(LocalStore::defaultRelPath("", QString()), "Untitled.md");
}

TEST_F(LocalStoreNotes, ConflictCopiesAreCountedByTitleOrPath)
{
    create("# Plan (conflict, laptop 3 Mar 10-15)\n");
    create("text", "Plan (Conflict, desk 3 Mar 10-16).md");
    const QUuid trashed = create("# Old (conflict, laptop 1 Jan 09-00)\n");
    ASSERT_TRUE(store->setTrashed(trashed, true, at(3000)).ok());
    create("# Plan conflict\n");
    EXPECT_EQ(store->conflictCount().valueOr(-1), 2);
}

TEST_F(LocalStoreNotes, TheListIsDeliveredOnTheMainThreadAfterEachWrite)
{
    QList<QList<NoteListRow>> seen;
    QList<bool> onMain;
    Cancellable observing = store->observeListRows(
        false, [](const QString &error) { ADD_FAILURE() << error.toStdString(); },
        [&](const QList<NoteListRow> &rows) {
            seen << rows;
            onMain << (QThread::currentThread() == QCoreApplication::instance()->thread());
        });
    EXPECT_TRUE(seen.isEmpty()); // never inside the call
    ASSERT_TRUE(VellTest::waitFor([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen.first().isEmpty());

    // A write on another thread is delivered here, newest note first.
    const QUuid first = create("# First\n", std::nullopt, 10);
    QThread *writer = QThread::create(
        [this] { ASSERT_TRUE(store->createNote("# Second\n", std::nullopt, QUuid::createUuid(), at(20)).ok()); });
    writer->start();
    writer->wait();
    delete writer;
    ASSERT_TRUE(VellTest::waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.last().size(), 2);
    EXPECT_EQ(seen.last().first().title, "Second");
    EXPECT_EQ(onMain, QList<bool>(3, true));

    // A pin is a change of the list; a setting is not.
    ASSERT_TRUE(store->setPinned(first, true, at(30)).ok());
    ASSERT_TRUE(VellTest::waitFor([&] { return seen.size() == 4; }));
    EXPECT_TRUE(seen.last().last().pinned);
    ASSERT_TRUE(store->setSetting("theme", "dark", at(40)).ok());
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.size(), 4);

    // Once cancelled, nothing more arrives, not even what was already on its way.
    ASSERT_TRUE(store->setTrashed(first, true, at(50)).ok());
    observing.cancel();
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.size(), 4);

    // An observation that keeps trashed notes, started later, sees both.
    int count = -1;
    Cancellable all
        = store->listRowsObservation(true).start({}, [&](const QList<NoteListRow> &rows) { count = int(rows.size()); });
    ASSERT_TRUE(VellTest::waitFor([&] { return count == 2; }));
}
