/*
 * Runs the agent log against real SQLite files and checks which rows remain after recording,
 * suggesting, accepting, rejecting and undoing. A row holds the note's text before and after one
 * change, and both the merging of edits and their later undoing work from that pair. The first
 * fixture needs only a database, while the second adds a note store on disk, because accepting and
 * undoing write to a note. The change signal of NoteActivity ties the parts together: tests count
 * it to see whether something was written, and cached counts last until it is sent.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <sqlite3.h>

#include "TestSupport.h"
#include "agents/base/AgentStore.h"
#include "agents/log/AgentLog.h"
#include "agents/log/AgentLogDatabase.h"
#include "agents/log/NoteActivity.h"
#include "store/NoteStore.h"

namespace {

// The database file is named after a fresh UUID, so no test sees rows of another. The note has no
// file, which makes its id in upper case serve as its path key.
class AgentLogTest : public ::testing::Test
{
protected:
    QString path = VellTest::homeRoot() + "/log-" + QUuid::createUuid().toString(QUuid::Id128) + ".sqlite";
    Note note{QUuid::createUuid(), "x", QDateTime::currentDateTimeUtc()};
    // A fixed start time lets the tests hit the merge and retention limits to the second.
    QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

    void SetUp() override { AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(path)); }
    // Runs before the fixture's members are destroyed, so a store that a derived fixture
    // registered is unregistered while it still exists.
    void TearDown() override { AgentStore::set(nullptr); }

    QList<AgentChange> rows() { return AgentLog::changes(note); }
    // The defaults keep agent and session the same from call to call, so two calls merge unless a
    // test changes one of them, the texts or the time.
    void record(const QString &before, const QString &after, int seconds, const QString &agent = "claude",
                const std::optional<QString> &session = QString("s1"))
    {
        AgentLog::record(note, agent, session, before, after, t0.addSecs(seconds));
    }

    // Writes behind the log's back, the way another process would.
    void rawExec(const QByteArray &sql)
    {
        sqlite3 *db = nullptr;
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

} // namespace

// An edit merges into the latest change when it comes less than 300 seconds after it, from the
// same agent and session, and starts from the text that change ended with. The merged row keeps
// the first "before" and takes the newest "after" and time.
TEST_F(AgentLogTest, RecordingMergesABurstOfOneAgentsEdits)
{
    QSignalSpy spy(&NoteActivity::shared(), &NoteActivity::didChange);
    record("a", "a", 0);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(spy.size(), 0); // equal texts write nothing and say nothing

    record("a", "b", 0);
    record("b", "c", 299);
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().before, "a");
    EXPECT_EQ(rows().first().after, "c");
    EXPECT_EQ(rows().first().at, t0.addSecs(299));
    EXPECT_EQ(rows().first().path, note.id().toString(QUuid::WithoutBraces).toUpper());
    // One signal for the new row and one for the merge into it.
    EXPECT_EQ(spy.size(), 2);

    record("c", "d", 599); // 300 s after the last edit: a change of its own
    EXPECT_EQ(rows().size(), 2);
    // The row c to d would become c to c, which changes nothing, so it is removed. What is left is
    // the first row, a to c.
    record("d", "c", 500); // earlier than the latest change still merges, and undoes it
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().after, "c");
}

// Each case breaks one condition for merging and leaves the rest intact. The second edit comes 2
// seconds after the first, so time is never the reason for the new row.
TEST_F(AgentLogTest, RecordingStartsANewChangeWhenTheBurstBreaks)
{
    struct Case
    {
        const char *name;
        // Runs after the first edit and before the second.
        std::function<void()> between;
        QString agent;
        std::optional<QString> session;
        // "b" continues the first edit. "b2" means the text was changed by someone else in the
        // meantime.
        QString before;
    };
    const QList<Case> cases = {
        {"another session", [] {}, "claude", QString("s2"), "b"},
        {"no session after one", [] {}, "claude", std::nullopt, "b"},
        {"another writer in between", [] {}, "claude", QString("s1"), "b2"},
        {"latest is a suggestion",
         [this] { AgentLog::suggest(note, "claude", QString("s1"), "b", "zz", t0.addSecs(1)); }, "claude",
         QString("s1"), "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so each takes a new note to start without rows.
        note = Note(QUuid::createUuid(), "x", t0);
        record("a", "b", 0);
        c.between();
        // Counted after the step in between, because a suggestion adds a row of its own.
        const int before = int(rows().size());
        record(c.before, "c", 2, c.agent, c.session);
        EXPECT_EQ(rows().size(), before + 1);
    }
}

// Recording for one note also clears old changes of other notes. With the new edit at 60 days and
// 1 second, the change at t0 is a second past the limit and goes, while the suggestion made at 1
// second is exactly at the limit and stays.
TEST_F(AgentLogTest, RecordingDropsChangesOlderThanSixtyDays)
{
    const Note other(QUuid::createUuid(), "x", t0);
    AgentLog::record(other, "claude", std::nullopt, "old", "older", t0);
    AgentLog::suggest(other, "claude", std::nullopt, "old", "kept", t0.addSecs(1));
    record("a", "b", int(AgentLog::retentionSeconds) + 1); // exactly 60 days after the suggestion
    const QList<AgentChange> left = AgentLog::changes(other);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().pending);
}

// A suggestion that changes nothing gets no id. Two suggestions a second apart from one agent stay
// two rows, unlike recorded edits, and the newest is listed first.
TEST_F(AgentLogTest, SuggestionsAreStoredApart)
{
    EXPECT_FALSE(AgentLog::suggest(note, "claude", std::nullopt, "same", "same", t0));
    const auto first = AgentLog::suggest(note, "claude", std::nullopt, "a", "b", t0);
    const auto second = AgentLog::suggest(note, "claude", std::nullopt, "a", "c", t0.addSecs(1));
    ASSERT_TRUE(first && second);
    EXPECT_GT(*second, *first);
    EXPECT_EQ(AgentLog::pendingCount(note), 2);
    EXPECT_TRUE(rows().first().pending);
    EXPECT_EQ(rows().first().after, "c");
}

TEST_F(AgentLogTest, CountsAreCachedUntilTheLogChanges)
{
    AgentLog::suggest(note, "claude", std::nullopt, "a", "b", t0);
    // These two calls fill the cache that the raw insert below then goes around.
    EXPECT_EQ(AgentLog::pendingCount(note), 1);
    EXPECT_TRUE(AgentLog::hasChanges(note));
    // Must match the key the log writes, which is upper case and without braces, or the inserted
    // rows would not count for this note.
    const QByteArray id = note.id().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    rawExec("INSERT INTO agentChange (noteID, path, agent, at, before, after, pending) VALUES ('" + id
            + "', 'p', 'x', "
              "1, 'a', 'b', 1)");
    EXPECT_EQ(AgentLog::pendingCount(note), 1); // still the cached answer
    NoteActivity::post();
    EXPECT_EQ(AgentLog::pendingCount(note), 2);

    // Rows of another id that carry the note's path key belong to it.
    rawExec(
        "INSERT INTO agentChange (noteID, path, agent, at, before, after, pending) VALUES ('00000000-0000-0000-0000-"
        "000000000001', '"
        + id + "', 'x', 1, 'a', 'b', 1)");
    NoteActivity::post();
    EXPECT_EQ(AgentLog::pendingCount(note), 3);
}

// A log that can't be opened must not disturb its callers: writes are dropped without a signal,
// reads come back empty, and accepting or undoing reports that the change is gone.
TEST_F(AgentLogTest, AnUnavailableLogDoesNothing)
{
    AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(VellTest::homeRoot())); // a folder: can't open
    EXPECT_FALSE(AgentLog::isAvailable());
    QSignalSpy spy(&NoteActivity::shared(), &NoteActivity::didChange);
    record("a", "b", 0);
    EXPECT_FALSE(AgentLog::suggest(note, "claude", std::nullopt, "a", "b", t0));
    AgentLog::reject(1);
    EXPECT_EQ(AgentLog::accept(1), AgentLog::Outcome::gone);
    EXPECT_EQ(AgentLog::undo(1), AgentLog::Outcome::gone);
    EXPECT_EQ(spy.size(), 0);
    EXPECT_EQ(AgentLog::pendingCount(note), 0);
    EXPECT_FALSE(AgentLog::hasChanges(note));
    EXPECT_TRUE(AgentLog::recentChanges(10).isEmpty());
    EXPECT_TRUE(AgentLog::involvement().isEmpty());
}

// Builds a file as the first schema left it, with neither session nor pending columns, and lets
// the log open it.
TEST_F(AgentLogTest, OlderFilesAreMigratedAndKeepTheirRows)
{
    const QString old = VellTest::homeRoot() + "/v1.sqlite";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(old.toUtf8().constData(), &db), SQLITE_OK);
    // The 'v1' entry tells the migration that this step is already done, so only the later ones
    // run on the existing table.
    const char *v1 = "CREATE TABLE appliedMigration (name TEXT PRIMARY KEY NOT NULL);"
                     "INSERT INTO appliedMigration VALUES ('v1');"
                     "CREATE TABLE agentChange (id INTEGER PRIMARY KEY AUTOINCREMENT, noteID TEXT NOT NULL, path TEXT "
                     "NOT NULL, agent TEXT NOT NULL, at DOUBLE NOT NULL, before TEXT NOT NULL, after TEXT NOT NULL, "
                     "undone BOOLEAN NOT NULL DEFAULT 0);"
                     "CREATE INDEX agentChange_on_noteID ON agentChange(noteID);"
                     "INSERT INTO agentChange (noteID, path, agent, at, before, after) VALUES "
                     "('00000000-0000-0000-0000-000000000002', 'p', 'codex', 5, 'a', 'b');";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(old));
    const QList<AgentChange> all = AgentLog::recentChanges(10);
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all.first().isApplied());
    // Rows from before the session column read as having no session, not an empty one.
    EXPECT_FALSE(all.first().session);
    AgentLog::suggest(note, "claude", QString("s"), "a", "b", t0); // the new columns take rows

    // Reads the schema through a connection of its own, independent of the log's code.
    ASSERT_EQ(sqlite3_open(old.toUtf8().constData(), &db), SQLITE_OK);
    QStringList names;
    // The name filter leaves out SQLite's internal entries, such as the table behind AUTOINCREMENT
    // and the index behind a text primary key.
    sqlite3_exec(
        db,
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' ORDER BY name",
        [](void *out, int, char **values, char **) {
            static_cast<QStringList *>(out)->append(QString::fromUtf8(values[0]));
            // Any other value would make sqlite3_exec stop after the first name.
            return 0;
        },
        &names, nullptr);
    sqlite3_close(db);
    // The migration has added the comment table and the indexes on time and on session with time.
    EXPECT_EQ(names,
              QStringList({"agentChange", "agentChange_at", "agentChange_on_noteID", "agentChange_session_at",
                           "agentComment", "appliedMigration"}));
}

// The agent name in the query is spelled differently from both stored names, yet finds the two
// rows of session "s". The third row belongs to another session and is left out. The newest comes
// first, and the last argument limits the count.
TEST_F(AgentLogTest, SessionQueriesKnowEverySpellingOfTheApp)
{
    AgentLog::record(note, "tobu", QString("s"), "a", "b", t0);
    AgentLog::record(note, "Vell", QString("s"), "c", "d", t0.addSecs(1000));
    AgentLog::record(note, "Vell", QString("other"), "e", "f", t0.addSecs(2000));
    const QList<AgentChange> found = AgentLog::changes("s", "quorl", 10);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.first().after, "d");
    EXPECT_EQ(AgentLog::changes("s", "Vell", 1).size(), 1);
}

// The map's key is the note's id, a bar and the to-do's text. An agent in one session has one
// entry per to-do, showing its latest action: for Milk the tick replaces the earlier adding. For
// Tea two agents share session "b" and still get an entry each, newest first. The waiting
// suggestion names nobody, because it has changed nothing yet.
TEST_F(AgentLogTest, InvolvementNamesWhoTouchedEachTodo)
{
    const QString key = note.id().toString(QUuid::WithoutBraces).toUpper() + "|";
    AgentLog::record(note, "claude", QString("a"), "x", "x\n- [ ] Milk", t0);
    AgentLog::record(note, "claude", QString("a"), "x\n- [ ] Milk", "x\n- [x] Milk", t0.addSecs(1000));
    AgentLog::record(note, "claude", QString("b"), "- [ ] Tea", "- [x] Tea", t0.addSecs(2000));
    AgentLog::record(note, "codex", QString("b"), "- [ ] Tea", "- [x] Tea", t0.addSecs(3000));
    AgentLog::suggest(note, "gemini", std::nullopt, "x", "- [ ] Milk", t0.addSecs(4000));
    const AgentLog::Involvement changed{"codex", QString("b"), "ticked this off"};

    const auto &map = AgentLog::involvement();
    EXPECT_EQ(map.value(key + "Milk"), QList<AgentLog::Involvement>({{"claude", QString("a"), "ticked this off"}}));
    EXPECT_EQ(map.value(key + "Tea"),
              QList<AgentLog::Involvement>({changed, {"claude", QString("b"), "ticked this off"}}));
}

namespace {

// Adds a folder with one note on disk and registers its store, so accepting and undoing have a
// text to work on.
class ReviewTest : public AgentLogTest
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    std::unique_ptr<NoteStore> store;

    void SetUp() override
    {
        // Installs the database; the store setup below doesn't do that.
        AgentLogTest::SetUp();
        // Written before the folder is opened, so that loading finds it. Writing it again for each
        // test also puts back the text an earlier test changed.
        VellTest::writeFile(root + "/Plan.md", "# Plan\none\ntwo\nthree\nfour\n");
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->openFolder(root);
        // Loading goes on after openFolder returns, and the note list is read only once it has
        // finished.
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        AgentStore::set(store.get());
        note = store->notes().first();
    }
    // Looks the note up by id on each call, since the fixture's own note is a copy taken during
    // setup. "?" makes a failed load show up as a mismatch.
    QString text() { return store->note(note.id())->loadText(false).value_or("?"); }
    // The text passed must differ from the note's current one: equal texts yield no id, and the
    // empty optional would be dereferenced.
    qint64 suggest(const QString &after) { return *AgentLog::suggest(note, "claude", std::nullopt, text(), after, t0); }
};

} // namespace

// The suggestion adds "five" to the original text while the user turns "one" into "ONE". Accepting
// reapplies only the added line, so both edits survive.
TEST_F(ReviewTest, AcceptingCarriesTheSuggestionOverTheUsersEdits)
{
    const qint64 id = suggest("# Plan\none\ntwo\nthree\nfour\nfive\n");
    store->updateText(note.id(), "# Plan\nONE\ntwo\nthree\nfour\n", true);
    EXPECT_EQ(AgentLog::accept(id), AgentLog::Outcome::done);
    EXPECT_EQ(text(), "# Plan\nONE\ntwo\nthree\nfour\nfive\n");
    const AgentChange accepted = rows().first();
    EXPECT_TRUE(accepted.isApplied());
    // Accepting rewrites the row with the note's text at that moment and the current time. Undo
    // then compares against what was really there and not against the text the agent had seen.
    EXPECT_EQ(accepted.before, "# Plan\nONE\ntwo\nthree\nfour\n");
    EXPECT_GT(accepted.at, t0);
    EXPECT_EQ(AgentLog::accept(id), AgentLog::Outcome::gone);

    // Undo takes back exactly what the acceptance did.
    store->updateText(note.id(), "# Plan\nONE\ntwo\nthree\nfour\nfive\nsix\n", true);
    EXPECT_EQ(AgentLog::undo(*accepted.id), AgentLog::Outcome::done);
    // Only "five" is taken out; the "six" typed after the acceptance stays. The row is kept and
    // marked as undone, so a second undo finds nothing to do.
    EXPECT_EQ(text(), "# Plan\nONE\ntwo\nthree\nfour\nsix\n");
    EXPECT_TRUE(rows().first().undone);
    EXPECT_EQ(AgentLog::undo(*accepted.id), AgentLog::Outcome::gone);
}

// The suggestion replaces "two", but the user has already made that line "2", so there is no place
// to apply it. The row keeps waiting, and the note isn't partly changed.
TEST_F(ReviewTest, ConflictsLeaveNoteAndChangeAlone)
{
    const qint64 id = suggest("# Plan\none\nTWO\nthree\nfour\n");
    store->updateText(note.id(), "# Plan\none\n2\nthree\nfour\n", true);
    EXPECT_EQ(AgentLog::accept(id), AgentLog::Outcome::conflict);
    EXPECT_EQ(text(), "# Plan\none\n2\nthree\nfour\n");
    EXPECT_TRUE(rows().first().pending);

    AgentLog::reject(id);
    // Rejecting marks the row and doesn't delete it.
    EXPECT_TRUE(rows().first().rejected);
    EXPECT_FALSE(rows().first().pending);
    QSignalSpy spy(&NoteActivity::shared(), &NoteActivity::didChange);
    AgentLog::reject(id); // only a waiting suggestion can be rejected
    AgentLog::reject(9999);
    EXPECT_EQ(spy.size(), 0);
    // The row still exists, but a rejected suggestion was never applied, so there is nothing to
    // take back.
    EXPECT_EQ(AgentLog::undo(id), AgentLog::Outcome::gone);
}

// A note is found by its id or, when the store doesn't know that id, by its file path. The
// stranger has a new id but the file of the stored note, so accepting reaches it. The lost note
// has neither, and its suggestion can't be accepted.
TEST_F(ReviewTest, FindsTheNoteByPathAndGivesUpWithoutIt)
{
    Note stranger(QUuid::createUuid(), "x", t0, std::nullopt, *note.fileURL());
    const qint64 byPath = *AgentLog::suggest(stranger, "claude", std::nullopt, text(), "# Plan\nnew\n", t0);
    EXPECT_EQ(AgentLog::accept(byPath), AgentLog::Outcome::done);
    EXPECT_EQ(text(), "# Plan\nnew\n");

    const Note lost(QUuid::createUuid(), "x", t0);
    const qint64 gone = *AgentLog::suggest(lost, "claude", std::nullopt, "a", "b", t0);
    EXPECT_EQ(AgentLog::accept(gone), AgentLog::Outcome::gone);
}
