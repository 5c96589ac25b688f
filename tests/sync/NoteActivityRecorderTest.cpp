/*
 * Checks how changes to shared notes become stored activity rows. The fixture hands before and
 * after texts to the recorder inside a database write, under a fixed clock, and reads the rows
 * back newest first. From these the tests settle who is named as author, when changes fold into
 * one row, what locking and age remove, and that listeners hear of a row only after its write
 * commits. The last two tests need no fixture: one follows shared folders from the store to a
 * reload signal, the other merges lines in a plain string.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "SyncSupport.h"
#include "TestSupport.h"
#include "agents/log/NoteActivity.h"
#include "platform/Clock.h"
#include "platform/VolatileDefaults.h"
#include "sync/DatabaseWriter.h"
#include "sync/NoteActivityRecorder.h"
#include "sync/People.h"
#include "sync/SyncController.h"
#include "sync/SyncRecord.h"
#include "sync/SyncValue.h"

namespace {

const QString kZone = QStringLiteral("Share-1|alice");
// The two texts differ only in Milk's checkbox, so going from kOpen to kTicked is recorded as
// "Milk" completed, and the way back as "Milk" reopened.
const QString kOpen = QStringLiteral("# Shop\n- [ ] Milk\n- [ ] Eggs\n");
const QString kTicked = QStringLiteral("# Shop\n- [x] Milk\n- [ ] Eggs\n");

class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = SyncTest::memoryStore();
        ASSERT_TRUE(store);
        // Folding and pruning both depend on the time, so each test starts at the same fixed
        // moment and moves the clock itself.
        setTime(QTime(10, 0, 0));
    }
    void TearDown() override { Clock::reset(); }

    void setTime(const QTime &time, int days = 0)
    {
        Clock::setFixedNow(QDateTime(QDate(2026, 5, 4).addDays(days), time, Qt::UTC));
    }

    // One change as the sync engine reports it, recorded in a write of its own.
    Result<void> record(const QString &before, const QString &after, std::optional<QString> by,
                        std::optional<QString> byName = std::nullopt, bool mine = false, const QString &zone = kZone,
                        const QUuid &note = noteID)
    {
        const SyncActivity::Change change{note, QStringLiteral("Shared/Trip/Shop.md"), zone, before, after, by, byName,
                                          mine};
        return store->writer()->write([&](Database &db) { return NoteActivityRecorder::record(change, db); });
    }

    QList<NoteChange> rows(const QUuid &note = noteID)
    {
        return NoteActivityRecorder::changes(note, std::nullopt, *store);
    }

    std::shared_ptr<LocalStore> store;
    // Static because record and rows use it as a default argument, which a non-static member can't
    // be.
    static inline const QUuid noteID = QUuid::createUuid();
};

TEST_F(RecorderTest, WhoseChangesAreRecordedAndUnderWhichName)
{
    // Teaches the store one name and one identity of the user before any change arrives. The line
    // without a tab must not keep bob's from being learned.
    ASSERT_TRUE(store->writer()->write([](Database &db) {
        SyncRecord share;
        share.set(QStringLiteral("people"), SyncValue::string(QStringLiteral("bob\tBob Baker\nno tab here")));
        share.set(QStringLiteral("me"), SyncValue::string(QStringLiteral("alice-id")));
        return People::learn(share, db);
    }));
    struct Row
    {
        const char *name;
        QString zone;
        std::optional<QString> by;
        std::optional<QString> byName;
        bool mine;
        std::optional<QString> author; // none: nothing recorded
        // What the stored row should say, which can differ from the flag passed in: the owner's
        // own records arrive with mine false and are stored as mine.
        bool recordedMine = false;
    };
    // The cases go by precedence: a change of the user's own is "You" whatever name came with it,
    // then the name learned from the share, then the record's name, then "Someone". Without an
    // identity, a name alone records nothing.
    const Row table[] = {
        {"own library", QString(), QStringLiteral("bob"), std::nullopt, false, std::nullopt},
        {"nobody known", kZone, std::nullopt, QStringLiteral("Bob"), false, std::nullopt},
        {"sent from here", kZone, std::nullopt, std::nullopt, true, QStringLiteral("You"), true},
        {"the owner's own records", kZone, QStringLiteral("__defaultOwner__"), std::nullopt, false,
         QStringLiteral("You"), true},
        {"an identity of mine", kZone, QStringLiteral("alice-id"), QStringLiteral("Al"), false, QStringLiteral("You"),
         true},
        {"the share's name wins", kZone, QStringLiteral("bob"), QStringLiteral("Bobby"), false,
         QStringLiteral("Bob Baker")},
        {"the record's name", kZone, QStringLiteral("carol"), QStringLiteral("Carol"), false, QStringLiteral("Carol")},
        {"no name at all", kZone, QStringLiteral("dave"), std::nullopt, false, QStringLiteral("Someone")},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        // The clock stands still here, so on a single note the three "You" cases would fall into
        // one author's window; a new note keeps every case apart.
        const QUuid note = QUuid::createUuid();
        ASSERT_TRUE(record(kOpen, kTicked, row.by, row.byName, row.mine, row.zone, note));
        const QList<NoteChange> got = rows(note);
        if (!row.author) {
            EXPECT_TRUE(got.isEmpty());
            continue;
        }
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].author, *row.author);
        EXPECT_EQ(got[0].mine, row.recordedMine);
        EXPECT_EQ(got[0].completed, QStringLiteral("Milk"));
        EXPECT_EQ(got[0].zone, row.zone);
        EXPECT_EQ(got[0].relPath, QStringLiteral("Shared/Trip/Shop.md"));
    }
    // A record's name is kept for its identity, but never replaces one already known.
    const auto names = store->writer()->read([](Database &db) { return People::names(db); });
    EXPECT_EQ(names.value().value(QStringLiteral("carol")), QStringLiteral("Carol"));
    EXPECT_EQ(names.value().value(QStringLiteral("bob")), QStringLiteral("Bob Baker"));
}

TEST_F(RecorderTest, OneAuthorsStretchFoldsWithinTheWindow)
{
    const QString unticked = kOpen;
    ASSERT_TRUE(record(kOpen, kTicked, QStringLiteral("bob"), QStringLiteral("Bob")));
    setTime(QTime(10, 5, 0));
    ASSERT_TRUE(record(kTicked, unticked, QStringLiteral("bob"), QStringLiteral("Bob")));
    EXPECT_TRUE(rows().isEmpty()) << "ticked and unticked again: nothing happened";

    // The clock still reads 10:05:00, so this row is dated then, and 10:15:01 is 601 s later, one
    // second past the window.
    ASSERT_TRUE(record(kOpen, kTicked, QStringLiteral("bob"), QStringLiteral("Bob")));
    setTime(QTime(10, 15, 1)); // more than 600 s after the row's time
    ASSERT_TRUE(record(kTicked, unticked, QStringLiteral("bob"), QStringLiteral("Bob")));
    QList<NoteChange> got = rows();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].reopened, QStringLiteral("Milk"));
    EXPECT_EQ(got[1].completed, QStringLiteral("Milk"));

    // Another author in between opens a row of their own; only the newest row takes changes.
    setTime(QTime(10, 16, 0));
    ASSERT_TRUE(record(kOpen, kOpen + "- [ ] Bread\n", QStringLiteral("carol"), QStringLiteral("Carol")));
    setTime(QTime(10, 17, 0));
    // Bob's last row is only 119 s old, from 10:15:01, but carol's is newer, so Jam gets a fourth
    // row instead of joining it.
    ASSERT_TRUE(record(kOpen + "- [ ] Bread\n", kOpen + "- [ ] Bread\n- [ ] Jam\n", QStringLiteral("bob"),
                       QStringLiteral("Bob")));
    got = rows();
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].author, QStringLiteral("Bob"));
    EXPECT_EQ(got[0].added, QStringLiteral("Jam"));

    // An addition taken back inside the stretch shows as removed, not added.
    setTime(QTime(10, 18, 0));
    ASSERT_TRUE(record(kOpen + "- [ ] Bread\n- [ ] Jam\n", kOpen + "- [ ] Bread\n", QStringLiteral("bob"),
                       QStringLiteral("Bob")));
    got = rows();
    // Unlike a tick taken back, this doesn't cancel out to nothing: the row stays and names Jam as
    // removed.
    EXPECT_EQ(got[0].added, QString());
    EXPECT_EQ(got[0].removed, QStringLiteral("Jam"));

    // A row whose time lies ahead (another clock) still takes its author's next change.
    setTime(QTime(10, 10, 0));
    // 10:10 is before the newest row's time, so the age comes out negative rather than over 600 s,
    // and the count stays at four.
    ASSERT_TRUE(
        record(kOpen + "- [ ] Bread\n", kTicked + "- [ ] Bread\n", QStringLiteral("bob"), QStringLiteral("Bob")));
    EXPECT_EQ(rows().size(), 4);
}

TEST_F(RecorderTest, LockingPruningAndTheQuery)
{
    const QUuid other = QUuid::createUuid();
    ASSERT_TRUE(record(kOpen, kTicked, QStringLiteral("bob"), QStringLiteral("Bob"), false, kZone, other));
    ASSERT_TRUE(record(kOpen, kTicked, QStringLiteral("bob"), QStringLiteral("Bob")));
    const QString locked = QString::fromUtf8("\xF0\x9F\x94\x92 Shop\n\nvell-locked:v1:abc");
    // The note already has a row from the tick above, so finding none afterwards shows that
    // locking deletes earlier activity as well.
    ASSERT_TRUE(record(kTicked, locked, QStringLiteral("bob")));
    EXPECT_TRUE(rows().isEmpty()) << "a locked note keeps no activity";
    ASSERT_TRUE(record(locked, kOpen, QStringLiteral("bob")));
    EXPECT_TRUE(rows().isEmpty()) << "unlocking records nothing";

    // Nothing new, nothing pruned; the next change of any note takes rows older than 60 days.
    setTime(QTime(10, 0, 0), 61);
    ASSERT_TRUE(record(kOpen, kOpen, QStringLiteral("bob")));
    EXPECT_EQ(rows(other).size(), 1);
    ASSERT_TRUE(record(kOpen, kTicked, QStringLiteral("bob"), QStringLiteral("Bob")));
    EXPECT_TRUE(rows(other).isEmpty());

    // By path alone, by either, by neither.
    const QString path = QStringLiteral("Shared/Trip/Shop.md");
    EXPECT_EQ(NoteActivityRecorder::changes(std::nullopt, path, *store).size(), 1);
    // The other note's row was pruned above, so the one found here matches by path although the id
    // belongs to a different note.
    EXPECT_EQ(NoteActivityRecorder::changes(other, path, *store).size(), 1);
    // With nothing to search for, the answer is no rows rather than all of them.
    EXPECT_TRUE(NoteActivityRecorder::changes(std::nullopt, std::nullopt, *store).isEmpty());
    EXPECT_TRUE(NoteActivityRecorder::changes(other, std::nullopt, *store).isEmpty());
}

TEST_F(RecorderTest, AnnouncedOnlyOnceTheWriteCommits)
{
    // NoteActivity::shared() is one object for the whole process, so announcements still waiting
    // in the event loop have to pass before the spy starts counting.
    VellTest::spin(std::chrono::milliseconds(20)); // what earlier tests announced
    QSignalSpy recorded(&NoteActivity::shared(), &NoteActivity::recorded);
    // A write that fails after recording rolls the row back and tells nobody.
    const SyncActivity::Change change{
        noteID, QStringLiteral("Shop.md"), kZone, kOpen, kTicked, QStringLiteral("bob"), QStringLiteral("Bob"), false};
    EXPECT_FALSE(store->writer()->write([&](Database &db) -> Result<void> {
        if (auto done = NoteActivityRecorder::record(change, db); !done)
            return done;
        // Recording has succeeded by now; returning a failure is what makes the whole write roll
        // back.
        return Result<void>::failure(QStringLiteral("the rest of the batch failed"));
    }));
    // An announcement sent by mistake would arrive through the event loop, so it gets time to show
    // up before the count is checked.
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(recorded.count(), 0);
    EXPECT_TRUE(rows().isEmpty());

    ASSERT_TRUE(record(kOpen, kTicked, QStringLiteral("bob"), QStringLiteral("Bob")));
    ASSERT_TRUE(VellTest::waitFor([&] { return recorded.count() == 1; }));
    const auto saved = recorded.at(0).at(0).value<NoteChange>();
    // The signal carries the row as stored, including the id it got there, so a listener needn't
    // read it again.
    EXPECT_EQ(saved, rows().first());
    EXPECT_TRUE(saved.id.has_value());
}

// The folders shared arrive from the database after a note is shown: what shows people's changes
// hears of them then, and not again for other news of sync.
TEST(NoteActivityPeople, TheSharedFoldersArrivingReloadWhatShowsActivity)
{
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    sync.setMirroredFolder(VellTest::homeRoot() + QStringLiteral("/Notes"));
    NoteActivityRecorder::installPeople(sync);
    // Lets anything the installation sets off go by, so that the spy counts only what the new
    // folder causes.
    VellTest::spin(std::chrono::milliseconds(20));
    QSignalSpy reloads(&NoteActivity::shared(), &NoteActivity::didChange);
    ASSERT_TRUE(sync.store());
    // Written straight to the store; the controller has to notice the folder by itself, which the
    // wait below allows for.
    ASSERT_TRUE(sync.store()->saveSharedFolder(
        SharedFolder(QStringLiteral("Share-1|alice"), QStringLiteral("Trip"), QStringLiteral("Trip"), false)));
    ASSERT_TRUE(VellTest::waitFor([&] { return !sync.sharedFolders().isEmpty(); }));
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(reloads.count(), 1);
    sync.setEnabled(true); // news of sync, the same folders
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(reloads.count(), 1);
    // The shared NoteActivity outlives this test's controller, so the people installed from it are
    // cleared again.
    NoteActivity::setPeople({});
}

TEST(NoteActivityMergeLines, RemovesThenAddsOnce)
{
    // Removing "b" leaves "a, a"; of the additions "c" goes in once and "a" is already there,
    // giving "a, a, c". Repeats the field already held are kept.
    QString field = QStringLiteral("a\nb\na");
    NoteActivityRecorder::mergeLines(field, {QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("a")},
                                     {QStringLiteral("b")});
    EXPECT_EQ(field, QStringLiteral("a\na\nc"));
    QString empty;
    // Removing a line from an empty field leaves it empty.
    NoteActivityRecorder::mergeLines(empty, {}, {QStringLiteral("x")});
    EXPECT_EQ(empty, QString());
}

} // namespace
