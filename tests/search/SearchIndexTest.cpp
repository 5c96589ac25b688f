/*
 * Tests the SQLite full-text index of notes from outside: documents go in by update or amend and
 * come out by search, snippets and indexedStamps. A row belongs to one library, and its stamp
 * decides whether the document is written again; update and amend return how many rows they wrote
 * or removed, which is how the tests see what was skipped. Query and update rules are checked in
 * memory. Tests that reopen the index, read its settings or compare it with SQLite's own answers
 * use a file under the test home, which a second, plain sqlite3 connection reads or changes beside
 * the index.
 */
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "TestSupport.h"
#include "platform/SerialQueue.h"
#include "search/SearchIndex.h"

namespace {

std::shared_ptr<SearchIndex> memoryIndex()
{
    auto opened = SearchIndex::openInMemory();
    EXPECT_TRUE(opened.ok()) << opened.error().toStdString();
    return opened.value();
}

// Keeps the order of the hits, so comparing with a list checks the ranking as well as the set of
// keys.
QStringList keysOf(const QList<SearchIndex::Hit> &hits)
{
    QStringList keys;
    for (const auto &h : hits)
        keys << h.key;
    return keys;
}

// One of the full-text table's settings, read beside the index's own connections; -1 when unset.
int configValue(const QString &path, const char *key)
{
    sqlite3 *db = nullptr;
    // A connection of its own sees committed settings alone, so the value is what the next process
    // to open the file would find.
    EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    // FTS5 keeps the options of the table doc as k and v rows in its shadow table doc_config. An
    // option that was not set has no row there, so the step gives no SQLITE_ROW.
    sqlite3_prepare_v2(db, "SELECT v FROM doc_config WHERE k = ?", -1, &st, nullptr);
    // SQLITE_STATIC makes SQLite use the pointer without a copy; key outlives the statement, which
    // is finalized below.
    sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
    const int value = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

} // namespace

// Each token becomes a quoted prefix term, and FTS5 joins terms standing side by side with an
// implicit AND. The quotes turn OR, NOT and AND into plain words. Signs separate tokens, so y:z
// gives two terms, and a text of signs or blanks gives an empty expression.
TEST(SearchIndex, QueryExpressionQuotesEveryToken)
{
    struct Case
    {
        QString text;
        QString expr;
    };
    // The last row shows how far lowering goes here: the C of Café is lowered, while Ü stays as
    // typed and is left to the table's tokenizer.
    const Case cases[] = {
        {"---", ""},
        {"   ", ""},
        {"Meet NOTE", R"("meet"* "note"*)"},
        {"a OR b", R"("a"* "or"* "b"*)"},
        {R"(NOT "x" AND y:z (w))", R"("not"* "x"* "and"* "y"* "z"* "w"*)"},
        {"Café_Ünïcode*", R"("café"* "Ünïcode"*)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchIndex::queryExpression(c.text), c.expr) << c.text.toStdString();
}

TEST(SearchIndex, SearchRequiresEveryPrefixRanksNameAndIsolatesLibraries)
{
    auto index = memoryIndex();
    ASSERT_EQ(index
                  ->update("A",
                           QList<SearchIndex::Doc>{
                               {"both", "1", "Agenda", "Meetings and the notebook of the team"},
                               {"one", "1", "Other", "Only meetings here, nothing else to say"},
                               {"name", "1", "Budget", "Some words about money and other things"},
                               {"body", "1", "Plan", "Some words about budget and other things"},
                           })
                  .value(),
              4);
    ASSERT_EQ(index->update("B", QList<SearchIndex::Doc>{{"b1", "1", "Budget budget", "budget budget budget"}}).value(),
              1);

    // The terms meet and note are prefixes of Meetings and notebook in the first document. The
    // second has meetings too, but its nothing starts with not and lacks the e, so it drops out.
    EXPECT_EQ(keysOf(index->search("Meet NOTE", "A", 50, 0)), QStringList{"both"});
    // The word in the name ranks before the same word in the body. The row of library B holds
    // budget five times and still must not show up.
    EXPECT_EQ(keysOf(index->search("budget", "A", 50, 0)), (QStringList{"name", "body"}));
    // A text without tokens finds nothing, rather than matching each row of the library.
    EXPECT_TRUE(index->search("---", "A", 50, 5).isEmpty());
    EXPECT_TRUE(index->snippets("---", "A", {"both"}).isEmpty());

    // Diacritics and case fold both ways.
    ASSERT_EQ(index->update("C", QList<SearchIndex::Doc>{{"c", "1", "Café", "Résumé"}}).value(), 1);
    // One term matches in the name and the other in the body: the terms of a query may be spread
    // over both columns of a row.
    EXPECT_EQ(keysOf(index->search("cafe RESUME", "C", 5, 0)), QStringList{"c"});

    // Operator words and quotes are only words.
    ASSERT_EQ(index->update("D", QList<SearchIndex::Doc>{{"d", "1", "Ops", "this AND that OR NOT \"quoted\""}}).value(),
              1);
    EXPECT_EQ(keysOf(index->search("AND", "D", 5, 0)), QStringList{"d"});
    EXPECT_EQ(keysOf(index->search("NOT OR", "D", 5, 0)), QStringList{"d"});
    // The stray quote is dropped as a separator, which leaves the single token quoted; passed on
    // as typed, it would open a string that doesn't end.
    EXPECT_EQ(keysOf(index->search("\"quoted", "D", 5, 0)), QStringList{"d"});
    // The document does contain the word and, but missing is a required word as well, so the row
    // is refused.
    EXPECT_TRUE(index->search("AND missing", "D", 5, 0).isEmpty());
}

TEST(SearchIndex, SnippetsOnlyForLeadingHitsAndChosenKeys)
{
    auto index = memoryIndex();
    QList<SearchIndex::Doc> docs;
    // omega is word 24 of 25, and an excerpt is far shorter than the text, so it has to leave out
    // the start and begin with the ellipsis checked below.
    for (int i = 0; i < 5; ++i)
        docs << SearchIndex::Doc{QString("k%1").arg(i), "1", QString("Note %1").arg(i),
                                 QString("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
                                         "omicron pi rho sigma tau upsilon phi chi psi omega number%1")
                                     .arg(i)};
    ASSERT_TRUE(index->update("L", docs).ok());

    // The last argument is how many leading hits get an excerpt: 0 gives none, 2 the first two,
    // and 99, more than there are hits, all five.
    auto hits = index->search("omega", "L", 10, 0);
    ASSERT_EQ(hits.size(), 5);
    for (const auto &h : hits)
        EXPECT_TRUE(h.snippet.isEmpty());
    // FTS5's bm25 gives a match a negative number, and a smaller one is a better match, so hits
    // are sorted in ascending order of rank.
    EXPECT_LT(hits[0].rank, 0);

    hits = index->search("omega", "L", 10, 2);
    EXPECT_FALSE(hits[0].snippet.isEmpty());
    EXPECT_FALSE(hits[1].snippet.isEmpty());
    EXPECT_TRUE(hits[2].snippet.isEmpty());
    EXPECT_TRUE(hits[0].snippet.startsWith(QString::fromUtf8("…")));
    EXPECT_TRUE(hits[0].snippet.contains("omega"));

    hits = index->search("omega", "L", 10, 99);
    for (const auto &h : hits)
        EXPECT_FALSE(h.snippet.isEmpty());

    // A key without a row is left out of the map instead of getting an empty excerpt, so three
    // keys give two entries.
    const auto snips = index->snippets("omega", "L", {"k1", "k3", "missing"});
    EXPECT_EQ(snips.size(), 2);
    EXPECT_TRUE(snips.value("k1").contains("number1"));
    EXPECT_TRUE(index->snippets("omega", "L", {}).isEmpty());
}

TEST(SearchIndex, LimitKeepsTheBestRows)
{
    auto index = memoryIndex();
    QList<SearchIndex::Doc> docs;
    // i % 7 + 1 gives one to seven fillers. bm25 favours shorter texts, so the rows fall into
    // seven ranks with more than 400 ties in each.
    for (int i = 0; i < 3000; ++i)
        docs << SearchIndex::Doc{QString::number(i), "1", "n",
                                 QString("word ") + QString("filler ").repeated(i % 7 + 1)};
    ASSERT_EQ(index->update("L", docs).value(), 3000);
    // The four shortest lengths have 429 rows each, 1716 together, so a limit of 2000 cuts through
    // the ties of the fifth length. The hits must still come out in order.
    const auto hits = index->search("word", "L", 2000, 0);
    ASSERT_EQ(hits.size(), 2000);
    for (qsizetype i = 1; i < hits.size(); ++i)
        EXPECT_LE(hits[i - 1].rank, hits[i].rank);
}

TEST(SearchIndex, UpdateSkipsUnchangedReplacesChangedAndRemovesGone)
{
    auto index = memoryIndex();
    int bodyCalls = 0;
    // The text is given as a callback, so counting its calls shows when the index reads a note:
    // for a new or changed stamp, and not for a known one. The text is captured by value because
    // the entry outlives the call that makes it.
    auto entry = [&](QString key, QString stamp, std::optional<QString> text) {
        return SearchIndex::Entry{key, stamp, key, [&bodyCalls, text] {
                                      ++bodyCalls;
                                      return text;
                                  }};
    };
    QList<SearchIndex::Entry> entries{entry("a", "1", "apple"), entry("b", "1", "banana")};
    EXPECT_EQ(index->update("L", entries, 100).value(), 2);
    EXPECT_EQ(bodyCalls, 2);
    EXPECT_EQ(index->update("L", entries, 100).value(), 0);
    EXPECT_EQ(bodyCalls, 2);

    // Changed stamp: one row remains, with the new text.
    entries[0] = entry("a", "2", "apricot");
    EXPECT_EQ(index->update("L", entries, 100).value(), 1);
    // The replacement counts as one change, but the old text has to leave the full-text table with
    // it, or apple would still find the note.
    EXPECT_TRUE(index->search("apple", "L", 5, 0).isEmpty());
    EXPECT_EQ(keysOf(index->search("apricot", "L", 5, 0)), QStringList{"a"});
    EXPECT_EQ(index->indexedStamps("L").value("a"), "2");

    // A body that gives nothing removes the row and is asked again next time.
    entries[1] = entry("b", "2", std::nullopt);
    EXPECT_EQ(index->update("L", entries, 100).value(), 1);
    EXPECT_FALSE(index->indexedStamps("L").contains("b"));
    EXPECT_TRUE(index->search("banana", "L", 5, 0).isEmpty());
    const int before = bodyCalls;
    // With its stored stamp gone, b counts as new again: its body is asked once more and adds 1 to
    // the result, though it has no row left to remove. The unchanged a is not asked.
    EXPECT_EQ(index->update("L", entries, 100).value(), 1);
    EXPECT_EQ(bodyCalls, before + 1);

    // No entries: every row of the library goes.
    EXPECT_EQ(index->update("L", QList<SearchIndex::Entry>{}, 100).value(), 1);
    // Only a still had a row, as b lost its own above, which is why the update returned 1.
    EXPECT_TRUE(index->indexedStamps("L").isEmpty());
}

TEST(SearchIndex, AmendTouchesOnlyTheOfferedAndRemovedNotes)
{
    auto index = memoryIndex();
    int bodyCalls = 0;
    auto entry = [&](QString key, QString stamp, QString text) {
        return SearchIndex::Entry{key, stamp, key, [&bodyCalls, text]() -> std::optional<QString> {
                                      ++bodyCalls;
                                      return text;
                                  }};
    };
    ASSERT_EQ(index->update("L", {entry("a", "1", "apple"), entry("b", "1", "banana"), entry("c", "1", "cherry")}, 100)
                  .value(),
              3);
    // Library M holds the same key c, so the removal from L below also shows that amend stays
    // within its library.
    ASSERT_EQ(index->update("M", {entry("c", "1", "cherry")}, 100).value(), 1);
    bodyCalls = 0;

    // b is neither offered nor removed: it stays although the list doesn't name it.
    EXPECT_EQ(index->amend("L", {entry("a", "2", "apricot")}, {"c", "missing"}, 100).value(), 2);
    // Two changes but one body: a is rewritten, while removing c needs no text. The key missing
    // has no row and adds nothing to the count.
    EXPECT_EQ(bodyCalls, 1);
    const auto stamps = index->indexedStamps("L");
    EXPECT_EQ(stamps, (QHash<QString, QString>{{"a", "2"}, {"b", "1"}}));
    EXPECT_EQ(keysOf(index->search("apricot", "L", 5, 0)), QStringList{"a"});
    EXPECT_TRUE(index->search("cherry", "L", 5, 0).isEmpty());
    EXPECT_EQ(keysOf(index->search("cherry", "M", 5, 0)), QStringList{"c"});

    // An unchanged stamp writes nothing; a key both offered and removed (a note that took the
    // file of another) is written, not removed.
    EXPECT_EQ(index->amend("L", {entry("a", "2", "apricot")}, {}, 100).value(), 0);
    EXPECT_EQ(index->amend("L", {entry("b", "2", "blueberry")}, {"b"}, 100).value(), 1);
    EXPECT_EQ(keysOf(index->search("blueberry", "L", 5, 0)), QStringList{"b"});
}

TEST(SearchIndex, ForgetEmptiesOnlyThatLibrary)
{
    auto index = memoryIndex();
    ASSERT_TRUE(index->update("A", QList<SearchIndex::Doc>{{"a", "1", "x", "shared word"}}).ok());
    ASSERT_TRUE(index->update("B", QList<SearchIndex::Doc>{{"b", "1", "x", "shared word"}}).ok());
    // Rows of both libraries lie in one full-text table and have the same words here, so
    // forgetting has to pick them by library.
    ASSERT_TRUE(index->forget("A").ok());
    EXPECT_TRUE(index->indexedStamps("A").isEmpty());
    EXPECT_TRUE(index->search("shared", "A", 10, 0).isEmpty());
    EXPECT_EQ(keysOf(index->search("shared", "B", 10, 0)), QStringList{"b"});
}

TEST(SearchIndex, FileIndexPersistsAndOldSchemaIsRebuilt)
{
    const QString path = VellTest::homeRoot() + "/idx/SearchIndex.sqlite";
    {
        // The index is released at the end of this block, so the next one finds the row and its
        // stamp by opening the file anew.
        auto index = SearchIndex::open(path);
        ASSERT_TRUE(index.ok()) << index.error().toStdString();
        ASSERT_TRUE(index.value()->update("L", QList<SearchIndex::Doc>{{"k", "1", "n", "persisted text"}}).ok());
    }
    {
        auto index = SearchIndex::open(path);
        ASSERT_TRUE(index.ok());
        EXPECT_EQ(keysOf(index.value()->search("persis", "L", 10, 1)), QStringList{"k"});
        EXPECT_EQ(index.value()->indexedStamps("L").value("k"), "1");
    }

    // A database that only had the first schema loses its rows once.
    const QString old = VellTest::homeRoot() + "/idx/Old.sqlite";
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(old.toUtf8().constData(), &db), SQLITE_OK);
        // Plain SQL builds a file that lists v1 as its one applied migration and holds a single
        // row, so opening it has to bring the schema up to date.
        const char *sql = "CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY);"
                          "INSERT INTO schema_migrations VALUES ('v1');"
                          "CREATE VIRTUAL TABLE doc USING fts5(library UNINDEXED, key UNINDEXED, stamp UNINDEXED, "
                          "name, body, tokenize = 'unicode61 remove_diacritics 2');"
                          "INSERT INTO doc VALUES ('L', 'k', '1', 'n', 'old text');";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto index = SearchIndex::open(old);
    ASSERT_TRUE(index.ok()) << index.error().toStdString();
    // The old rows are dropped, not converted. With no stamp stored, the update below writes k
    // again, although its key, stamp and text equal those of the old row; otherwise the note would
    // stay out of the search.
    EXPECT_TRUE(index.value()->indexedStamps("L").isEmpty());
    EXPECT_EQ(index.value()->update("L", QList<SearchIndex::Doc>{{"k", "1", "n", "old text"}}).value(), 1);
}

TEST(SearchIndex, LargeUpdatesLeaveMergingAsUsual)
{
    const QString path = VellTest::homeRoot() + "/bulk/SearchIndex.sqlite";
    const auto setting = [&](const char *key) {
        return configValue(path, key);
    };
    {
        auto index = SearchIndex::open(path).value();
        QList<SearchIndex::Doc> docs;
        for (int i = 0; i < 1200; ++i)
            docs << SearchIndex::Doc{QString::number(i), "1", "n", QString("bulk text %1").arg(i)};
        ASSERT_EQ(index->update("L", docs).value(), 1200);
        // 4, 16 and 1048576 are FTS5's own defaults. Whatever a large update sets while it writes,
        // these values must be back when it returns.
        EXPECT_EQ(setting("automerge"), 4);
        EXPECT_EQ(setting("crisismerge"), 16);
        EXPECT_EQ(setting("hashsize"), 1048576);
        // The log is copied beside the caller and emptied at the end; writes go on as usual.
        index->waitForCheckpoint();
        // In WAL mode changes go to the -wal file first. Size 0 means they were copied into the
        // database and the log was truncated; without the wait above, that copy could still be
        // running.
        EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
        SearchIndex::Entry edited{"7", "2", "n", [] {
                                      return std::optional<QString>("edited text");
                                  }};
        ASSERT_EQ(index->amend("L", {edited}, {}, 100).value(), 1);
        // Note 7 lost its old words with the edit, so 1199 of the 1200 notes still match bulk.
        EXPECT_EQ(index->search("bulk", "L", 5000, 0).size(), 1199);
        EXPECT_EQ(index->search("edited", "L", 5, 0).size(), 1);
    }
    // An update cut short (the process ended) left merging off: the next open switches it on.
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        // FTS5 takes a setting as an insert into the column named like the table. The value 0
        // turns automatic merging off and is stored in the file, so it outlasts this connection.
        ASSERT_EQ(sqlite3_exec(db, "INSERT INTO doc(doc, rank) VALUES('automerge', 0)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_EQ(setting("automerge"), 0);
    auto reopened = SearchIndex::open(path);
    ASSERT_TRUE(reopened.ok());
    // Opening alone has to bring the setting back, with no update in between, and the rows written
    // before must still be there.
    EXPECT_EQ(setting("automerge"), 4);
    EXPECT_EQ(reopened.value()->search("bulk", "L", 5000, 0).size(), 1199);
}

// A first read writes its texts in slices as it reads them: inside the session merging stays off,
// the final update writes only what the slices left and removes what is gone, and the end merges.
TEST(SearchIndex, SlicesOfABulkSessionEndAsOneUpdate)
{
    const QString path = VellTest::homeRoot() + "/slices/SearchIndex.sqlite";
    const auto setting = [&](const char *key) {
        return configValue(path, key);
    };
    auto index = SearchIndex::open(path).value();
    // This note is in none of the later lists. The slices must leave it alone, and the full update
    // at the end must remove it.
    ASSERT_EQ(index->update("L", QList<SearchIndex::Doc>{{"gone", "1", "n", "stale words"}}).value(), 1);
    std::atomic<int> bodyCalls = 0;
    const auto entry = [&](int i) {
        return SearchIndex::Entry{QString::number(i), "1", "n", [&bodyCalls, i]() -> std::optional<QString> {
                                      ++bodyCalls;
                                      return QString("slice text %1").arg(i);
                                  }};
    };
    // Outside a session, a large update puts the merge settings back by itself. Between beginBulk
    // and endBulk it must leave them off, so that the cost of merging comes once, at the end.
    index->beginBulk();
    for (int start = 0; start < 600; start += 200) {
        QList<SearchIndex::Entry> slice;
        for (int i = start; i < start + 200; ++i)
            slice << entry(i);
        // Slices go in by amend because update takes its list as the whole library: called with a
        // slice, it would remove the slices before it.
        ASSERT_EQ(index->amend("L", slice, {}, 100).value(), 200);
        EXPECT_EQ(setting("automerge"), 0);
    }
    QList<SearchIndex::Entry> all;
    for (int i = 0; i < 1100; ++i)
        all << entry(i);
    bodyCalls = 0;
    // Of the 1100 notes, 600 are already in with the same stamp, so 500 are written, and the
    // removal of gone adds the 1.
    ASSERT_EQ(index->update("L", all, 100).value(), 500 + 1);
    EXPECT_EQ(bodyCalls, 500); // the sliced notes are not written again
    EXPECT_EQ(setting("automerge"), 0);
    // Only this call ends the session; the two settings read after it must be back at the values
    // an ordinary update leaves.
    index->endBulk();
    EXPECT_EQ(setting("automerge"), 4);
    EXPECT_EQ(setting("hashsize"), 1048576);
    EXPECT_EQ(index->search("slice", "L", 5000, 0).size(), 1100);
    EXPECT_TRUE(index->search("stale", "L", 5, 0).isEmpty());
}

// The application opens its index on the main thread and sets it up on the index's queue: the
// opening must not read the file, and whatever the file turns out to be is found by the first use.
TEST(SearchIndex, AnIndexOpenedUnpreparedReadsItsFileAtItsFirstUse)
{
    // 8192 bytes of x don't begin with SQLite's file header, so the file exists but can't be read
    // as a database.
    const QString garbage = VellTest::homeRoot() + "/unprepared/Garbage.sqlite";
    VellTest::writeFile(garbage, QByteArray(8192, 'x'));
    EXPECT_FALSE(SearchIndex::open(garbage).ok());
    // On the same file, open fails at once because it sets the index up, while openUnprepared
    // succeeds and leaves the failure to the first use.
    auto broken = SearchIndex::openUnprepared(garbage);
    ASSERT_TRUE(broken.ok()) << broken.error().toStdString();
    const auto prepared = broken.value()->prepared();
    ASSERT_FALSE(prepared.ok());
    const auto update = broken.value()->update("L", QList<SearchIndex::Doc>{{"k", "1", "n", "some text"}});
    ASSERT_FALSE(update.ok());
    // The failed set-up is remembered: writes report the same error as prepared(), while search
    // and indexedStamps, which have no error to return, answer empty.
    EXPECT_EQ(update.error(), prepared.error());
    EXPECT_FALSE(broken.value()->forget("L").ok());
    EXPECT_TRUE(broken.value()->search("some", "L", 10, 0).isEmpty());
    EXPECT_TRUE(broken.value()->indexedStamps("L").isEmpty());

    // A good file set up by its first update on a worker, then read from here.
    const QString path = VellTest::homeRoot() + "/unprepared/SearchIndex.sqlite";
    auto index = SearchIndex::openUnprepared(path).value();
    // Starts as a failure, so a block that did not run can't pass for a successful update.
    Result<int> written = Result<int>::failure(QStringLiteral("not run"));
    // sync returns after the block has run, so the block may capture locals by reference and
    // written can be read right after it.
    SerialQueue::searchIndex().sync([&] {
        written = index->update("L", QList<SearchIndex::Doc>{{"k", "1", "n", "prepared later"}});
    });
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    EXPECT_EQ(keysOf(index->search("later", "L", 10, 0)), QStringList{"k"});
    EXPECT_TRUE(index->prepared().ok());
}

TEST(SearchIndex, OpenFailsCleanlyWhereNoFolderCanBeMade)
{
    // blocker is a plain file, so no folder can be made beneath it, and the open has to come back
    // with an error text.
    VellTest::writeFile(VellTest::homeRoot() + "/blocker", "a file");
    auto index = SearchIndex::open(VellTest::homeRoot() + "/blocker/sub/SearchIndex.sqlite");
    EXPECT_FALSE(index.ok());
    EXPECT_FALSE(index.error().isEmpty());
}

TEST(SearchIndex, ReadsRunBesideWritesOnTheQueue)
{
    const QString path = VellTest::homeRoot() + "/SearchIndex.sqlite";
    auto index = SearchIndex::open(path).value();
    SerialQueue queue("test.search-index");
    std::atomic<int> done{0};
    // The round number is the stamp, so each round replaces the same 50 rows instead of skipping
    // them as unchanged.
    for (int round = 0; round < 20; ++round) {
        queue.async([&, round] {
            QList<SearchIndex::Doc> docs;
            for (int i = 0; i < 50; ++i)
                docs << SearchIndex::Doc{QString::number(i), QString::number(round), "n", "steady words"};
            (void)index->update("L", docs);
            ++done;
        });
    }
    QList<QThread *> readers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        readers << QThread::create([&] {
            for (int i = 0; i < 50; ++i) {
                // A reader may see the state before the first commit, with no hits, or one after a
                // commit, with 50. Another count would mean that it saw an update half done.
                const auto hits = index->search("steady", "L", 100, 3);
                if (!hits.isEmpty() && hits.size() != 50)
                    ++failures;
            }
        });
        readers.last()->start();
    }
    // The threads and the queued blocks hold references to locals of this test, so both have to be
    // finished before it returns.
    for (QThread *t : readers) {
        t->wait();
        delete t;
    }
    queue.waitUntilIdle();
    EXPECT_EQ(done.load(), 20);
    EXPECT_EQ(failures.load(), 0);
    // The queue runs its blocks in the order they were added, so the stamp left is that of the
    // last round, 19.
    EXPECT_EQ(index->indexedStamps("L").value("0"), "19");
}

TEST(SearchIndex, RanksAndExcerptsAreTheTablesOwn)
{
    // The index scores rows and makes excerpts itself; its ranks must stay those of the table's
    // bm25 with the same weights, and its excerpts those of the table's snippet, for rows written
    // now, for rows read back after reopening, and after rows change between two queries (a kept
    // ranking or a word's kept count must not outlive them).
    const QString path = VellTest::homeRoot() + "/rank/SearchIndex.sqlite";
    QList<SearchIndex::Doc> docs;
    const QStringList words{"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    for (int i = 0; i < 40; ++i) {
        QString body;
        // The word index moves by 3 modulo 6, so a body alternates between two words: alpha and
        // delta in note 0, beta and epsilon in note 1. In these 40 notes gamma and delta don't
        // share a body, so the query gamma delta needs gamma from the name, as in note 0. Lengths
        // differ as well: note 7 has 5 + 7 + 27 = 39 words.
        for (int w = 0; w < 5 + i % 13 + (i % 4) * 9; ++w)
            body += words[(i * 7 + w * 3) % words.size()] + (w % 7 == 6 ? ". " : " ");
        docs << SearchIndex::Doc{QString::number(i), "1", i % 5 == 0 ? "Gamma notes" : "Notes", body};
    }
    // Words far apart (their offsets take two and three bytes in the table's position lists), and
    // in the name as well as the body.
    const auto apart = [](int gap) {
        // A byte of such an offset carries 7 bits: one byte reaches 127 and two reach 16383, so a
        // gap of 200 needs two bytes and one of 20000 needs three.
        QString body = QStringLiteral("gamma delta ");
        for (int w = 0; w < gap; ++w)
            body += QStringLiteral("filler ");
        return body + QStringLiteral("gamma zeta delta");
    };
    // In the last of these rows gamma is replaced in the body, so it matches in the name alone and
    // the body's excerpt has no gamma to show.
    docs << SearchIndex::Doc{"apart-200", "1", "Gamma delta", apart(200)}
         << SearchIndex::Doc{"apart-20000", "1", "Notes gamma", apart(20000)}
         << SearchIndex::Doc{"apart-name-only", "1", "Gamma gamma", apart(300).replace("gamma", "alpha")};
    struct Expected
    {
        QHash<QString, double> ranks;
        QHash<QString, QString> excerpts;
    };
    const auto expected = [&](const QString &query) {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        // bm25 takes one weight per column: 0 for library, key and stamp, 8 for the name and 1 for
        // the body. snippet reads column 4, the body counted from 0, with no marks around matches,
        // an ellipsis for cut text and at most 14 tokens.
        sqlite3_prepare_v2(db,
                           "SELECT key, bm25(doc, 0, 0, 0, 8.0, 1.0), snippet(doc, 4, '', '', '…', 14) FROM doc "
                           "WHERE doc MATCH ? AND library = 'L'",
                           -1, &st, nullptr);
        // Built by the same function the index uses, so a difference below comes from scoring or
        // excerpts and not from the query.
        const QByteArray expr = SearchIndex::queryExpression(query).toUtf8();
        sqlite3_bind_text(st, 1, expr.constData(), -1, SQLITE_TRANSIENT);
        Expected want;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString key = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            want.ranks.insert(key, sqlite3_column_double(st, 1));
            want.excerpts.insert(key, QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2))));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return want;
    };
    const auto check = [&](SearchIndex &index) {
        // Typed on word by word and back, each query asked twice: kept answers equal fresh ones.
        for (const QString query : {"gamma", "gamma d", "gamma delta", "gamma", "alp", "notes zeta", "notes", "zeta",
                                    "notes zeta", "gamma delta"}) {
            // Read from the file anew at each check, so after the rows change the answers are held
            // against the new state.
            const Expected want = expected(query);
            for (int twice = 0; twice < 2; ++twice) {
                const auto hits = index.search(query, "L", 100, 100);
                ASSERT_EQ(hits.size(), want.ranks.size()) << query.toStdString();
                for (const auto &hit : hits) {
                    // The doubles must be equal to the last bit, with no margin. A key the table
                    // did not return would show up here, because value gives 0 for it and a bm25
                    // rank is negative.
                    EXPECT_EQ(hit.rank, want.ranks.value(hit.key))
                        << query.toStdString() << " " << hit.key.toStdString();
                    EXPECT_EQ(hit.snippet, want.excerpts.value(hit.key)) << query.toStdString();
                }
                for (qsizetype i = 1; i < hits.size(); ++i)
                    EXPECT_LE(hits[i - 1].rank, hits[i].rank);
                // A short list must be the head of the long one, ties included, so the order may
                // not depend on the limit or on excerpts being made.
                EXPECT_EQ(keysOf(index.search(query, "L", 3, 0)), keysOf(hits.mid(0, 3)));
            }
        }
    };
    {
        auto index = SearchIndex::open(path).value();
        ASSERT_TRUE(index->update("L", docs).ok());
        // bm25 counts rows and lengths over the whole table, so rows of another library move the
        // ranks in L although they are not among its hits.
        ASSERT_TRUE(index->update("Other", QList<SearchIndex::Doc>{{"o", "1", "Gamma", "gamma gamma alpha"}}).ok());
        check(*index);
        // Between two queries: rows of another library change the counts every rank reads, one
        // row of this one changes and another goes.
        EXPECT_TRUE(index->search("gamma", "L", 100, 0).size() > 0);
        ASSERT_TRUE(
            index->update("Other", QList<SearchIndex::Doc>{{"o", "2", "Gamma", "gamma"}, {"p", "1", "x", "gamma"}})
                .ok());
        // The stamp has to change along with the body, or update would take the note as unchanged
        // and keep the old text.
        docs[3].stamp = "2";
        docs[3].body = "gamma gamma gamma delta";
        // Left out of the full list, note 5 loses its row. It was a hit for gamma before, by its
        // name (5 % 5 is 0) and by its body, where (35 + 3) % 6 = 2 picks gamma as the second
        // word.
        const SearchIndex::Doc gone = docs.takeAt(5);
        ASSERT_TRUE(index->update("L", docs).ok());
        EXPECT_FALSE(keysOf(index->search("gamma", "L", 100, 0)).contains(gone.key));
        check(*index);
    }
    // A new index object starts without answers kept from earlier queries, so these come from rows
    // read back from the file.
    check(*SearchIndex::open(path).value());
}

TEST(SearchIndex, AStoppedUpdateLeavesAtTheNextSliceAndTheNextUpdateWritesTheRest)
{
    auto index = SearchIndex::openInMemory().value();
    QList<SearchIndex::Entry> all;
    // exchange gives true once, so the second update, which calls the same bodies, is not stopped
    // again.
    auto quit = std::make_shared<std::atomic<bool>>(true);
    for (int i = 0; i < 300; ++i)
        all << SearchIndex::Entry{QString::number(i), "1", "n", [i, quit]() -> std::optional<QString> {
                                      // The quit comes once, while the second slice is read.
                                      if (i == 150 && quit->exchange(false))
                                          SearchIndex::setWritesStopped(true);
                                      return QString("word %1").arg(i);
                                  }};
    const Result<int> stopped = index->update("L", all, 100);
    // The flag is static and not tied to this index, so it is cleared before the assertion below,
    // which would leave the test on failure and keep later writes stopped.
    SearchIndex::setWritesStopped(false);
    ASSERT_FALSE(stopped.ok());
    // The slices read before the quit was seen are written whole; the rest is left.
    const qsizetype committed = index->search("word", "L", 1000, 0).size();
    // Slices have 100 notes and are committed whole. How many got in depends on when the flag was
    // seen, so the test accepts 0, 100 or 200 rows but no part of a slice.
    EXPECT_EQ(committed % 100, 0) << committed;
    EXPECT_LT(committed, 300);
    // Committed notes keep their stamps and are skipped: after 100 committed rows, this update
    // writes 200.
    EXPECT_EQ(index->update("L", all, 100).value(), 300 - committed);
    EXPECT_EQ(index->search("word", "L", 1000, 0).size(), 300);
}
