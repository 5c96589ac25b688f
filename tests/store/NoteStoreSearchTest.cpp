// Typed searches of the store over its full-text index, and quick open.
#include <QRandomGenerator>
#include <sqlite3.h>

#include "StoreSupport.h"
#include "platform/SerialQueue.h"
#include "quicksearch/QuickSearch.h"
#include "search/FoldedNames.h"
#include "search/FuzzyMatch.h"
#include "search/SearchIndex.h"
#include "search/SearchRankings.h"
#include "store/IndexFeeder.h"
#include "store/NoteSearch.h"

using StoreTest::byTitle;

namespace {

QStringList searchTitles(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out << n.title();
    return out;
}

class SearchTest : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    std::shared_ptr<SearchIndex> index = SearchIndex::openInMemory().value();
    std::unique_ptr<NoteStore> store;

    void write(const QString &rel, const QString &text, int minutesAgo = 1)
    {
        VellTest::writeFile(root + '/' + rel, text.toUtf8());
        NoteStoreTestAccess::setModified(root + '/' + rel, QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
    }

    void open(bool withIndex = true)
    {
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso", withIndex ? index.get() : nullptr);
        store->openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        SerialQueue::searchIndex().waitUntilIdle();
    }

    QList<Note> search(const QString &query) { return store->textSearch().search(query, store->notes()); }
};

} // namespace

TEST_F(SearchTest, NamesScoreBeforeTextAndShortWordsOnlyMatchNames)
{
    write("a.md", "# explanation\nnothing");
    write("b.md", "# trip-plan\nnothing");
    write("c.md", "# planning notes\nnothing");
    write("d.md", "# plan\nnothing");
    write("e.md", "# Other\nthe plan is here");
    // The word inside the name first, after a separator only later.
    write("f.md", "# replan-plan\nnothing", 2);
    open(false);
    EXPECT_EQ(searchTitles(search("Plan")),
              (QStringList{"plan", "planning notes", "trip-plan", "replan-plan", "explanation", "Other"}));
    EXPECT_EQ(searchTitles(search("plan q")), QStringList{});
    EXPECT_EQ(searchTitles(search("   ")).size(), 6);
    // One-letter words never look at the texts.
    const QStringList single = searchTitles(search("p"));
    EXPECT_EQ(QSet<QString>(single.begin(), single.end()),
              (QSet<QString>{"plan", "planning notes", "trip-plan", "replan-plan", "explanation"}));
    // File names count as names.
    EXPECT_EQ(searchTitles(search("e")).contains("Other"), true);
}

TEST_F(SearchTest, IndexHitsRankAndStaleNotesAreScanned)
{
    write("Indexed.md", "# Indexed\nA zebra crossed the road.", 5);
    write("Stale.md", "# Stale\nnothing yet", 4);
    write("Locked.md", "# Locked\nnothing", 3);
    open();
    EXPECT_EQ(index->indexedStamps(store->searchIndexKey()).size(), 3);
    EXPECT_EQ(store->searchIndexKey(), "folder:" + root);

    // Edited after indexing: found by scanning its current text until the index catches up.
    const Note stale = *byTitle(*store, "Stale");
    store->updateText(stale.id(), "# Stale\nzebra in the new text", true);
    QList<Note> found = search("zebra");
    EXPECT_EQ(searchTitles(found), (QStringList{"Indexed", "Stale"}));
    ASSERT_TRUE(store->textSearch().snippet(byTitle(*store, "Indexed")->id()));
    EXPECT_TRUE(store->textSearch().snippet(byTitle(*store, "Indexed")->id())->contains("zebra"));

    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    EXPECT_EQ(index->indexedStamps(store->searchIndexKey()).value(root + "/Stale.md"),
              IndexKeys::stamp(*store->note(stale.id())));
    found = search("zebra");
    EXPECT_EQ(found.size(), 2);
    // Excerpts of earlier queries stay readable.
    search("road");
    EXPECT_TRUE(store->textSearch().snippet(stale.id())->contains("zebra"));

    // Operator words are searched as words.
    store->updateText(stale.id(), "# Stale\nthis AND that", true);
    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    EXPECT_EQ(searchTitles(search("AND that")), QStringList{"Stale"});
}

// A folder's first read writes its texts in slices as it reads them, then offers every note once
// more: the notes already written keep their rows, a row the index held at an older text is
// written again, and a row of a file no longer there leaves.
TEST_F(SearchTest, FirstReadOfALargeFolderIndexesEveryNoteOnce)
{
    constexpr int count = 1200;
    for (int i = 0; i < count; ++i)
        VellTest::writeFile(root + QString("/n%1.md").arg(i, 4, 10, QChar('0')),
                            QString("# Note %1\nq%1z shared\n").arg(i).toUtf8());
    // An empty note is indexed too: an empty text is still a text.
    VellTest::writeFile(root + "/n0300.md", "");
    const QString library = "folder:" + root;
    const auto old = [](const QString &key, const QString &text) {
        return SearchIndex::Entry{key, "old", "", [text] {
                                      return std::optional<QString>(text);
                                  }};
    };
    ASSERT_TRUE(
        index->amend(library, {old(root + "/n0007.md", "oldword"), old(root + "/Gone.md", "goneword")}, {}, 100));
    open();
    const auto stamps = index->indexedStamps(library);
    EXPECT_EQ(stamps.size(), count);
    for (const Note &note : store->notes())
        EXPECT_EQ(stamps.value(*note.fileURL()), IndexKeys::stamp(note)) << note.title().toStdString();
    EXPECT_TRUE(index->search("oldword", library, 10, 0).isEmpty());
    EXPECT_TRUE(index->search("goneword", library, 10, 0).isEmpty());
    for (const int i : {0, 7, 499, 500, 1199}) {
        const auto hits = index->search(QString("q%1z").arg(i), library, 10, 0);
        ASSERT_EQ(hits.size(), 1) << i;
        EXPECT_EQ(hits[0].key, root + QString("/n%1.md").arg(i, 4, 10, QChar('0')));
    }
    EXPECT_EQ(index->search("shared", library, count + 1, 0).size(), count - 1);
}

TEST_F(SearchTest, EditsReachTheIndexWithoutOfferingEveryNote)
{
    write("Keep.md", "# Keep\nsteady words", 5);
    open();
    const QString library = store->searchIndexKey();
    const Note made = store->create("", "");
    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    ASSERT_TRUE(index->indexedStamps(library).contains(root + "/Untitled.md"));

    // Typed into, then named after its title by the save: the row follows the note's new file.
    store->updateText(made.id(), "# Groceries\nmilk and bread", true);
    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    EXPECT_EQ(index->indexedStamps(library).value(root + "/Untitled.md"), IndexKeys::stamp(*store->note(made.id())));
    store->saveNow();
    ASSERT_EQ(store->note(made.id())->fileURL(), root + "/Groceries.md");
    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    const auto stamps = index->indexedStamps(library);
    EXPECT_EQ(QSet<QString>(stamps.keyBegin(), stamps.keyEnd()),
              (QSet<QString>{root + "/Keep.md", root + "/Groceries.md"}));
    EXPECT_EQ(stamps.value(root + "/Groceries.md"), IndexKeys::stamp(*store->note(made.id())));
    EXPECT_EQ(searchTitles(search("milk")), QStringList{"Groceries"});
}

TEST_F(SearchTest, MatchesBeyondTheRankingCapStillCount)
{
    for (int i = 0; i < 2050; ++i)
        write(QString("n%1.md").arg(i), QString("# Note %1\ncommon words here").arg(i));
    open();
    ASSERT_EQ(index->indexedStamps(store->searchIndexKey()).size(), 2050);
    EXPECT_EQ(search("common").size(), 2050);
}

TEST_F(SearchTest, QuickOpenTitlesThenTextHitsWithExcerpts)
{
    write("Plan.md", "# Plan\nfirst", 9);
    write("Planning.md", "# Planning\nsecond", 1);
    write("Ideas/plan-b.md", "# Ideas\nthird", 5);
    for (int i = 0; i < 8; ++i)
        write(QString("Body%1.md").arg(i),
              QString("# Body %1\n%2 somewhere the plan is hidden in a long paragraph of text that goes on and on")
                  .arg(i)
                  .arg(QString("word ").repeated(20)),
              10 + i);
    QDir().mkpath(root + "/Plans/Sub");
    QDir().mkpath(root + "/Other/planning");
    open();

    auto result = QuickSearch::notes(" plan ", *store, 6, 9);
    ASSERT_GE(result.notes.size(), 3);
    EXPECT_EQ(searchTitles(result.notes.mid(0, 3)), (QStringList{"Planning", "Ideas", "Plan"}));
    EXPECT_EQ(result.notes.size(), 9); // 3 title matches leave room for 6 text hits
    for (qsizetype i = 3; i < result.notes.size(); ++i) {
        const QString snip = result.snippets.value(result.notes[i].id());
        EXPECT_TRUE(snip.contains("plan")) << snip.toStdString();
        EXPECT_TRUE(snip.startsWith(QString(QChar(0x2026))));
    }
    EXPECT_FALSE(result.snippets.contains(result.notes[0].id()));
    EXPECT_EQ(QuickSearch::notes("plan", *store, 1, 2).notes.size(), 4); // always room for 3 text hits

    EXPECT_EQ(QuickSearch::folders("plan", *store, 4), (QStringList{"Other/planning", "Plans"}));
    EXPECT_TRUE(QuickSearch::folders("  ", *store, 4).isEmpty());
    store->switchToBuiltIn();
    EXPECT_TRUE(QuickSearch::folders("plan", *store, 4).isEmpty());
}

TEST(QuickSearchSnippet, CutsAroundTheWordOnOneLine)
{
    const QString text = QString("# Heading\n") + QString("lorem ipsum ").repeated(10) + "the *Café* matters **a lot** "
        + QString("dolor sit ").repeated(10);
    const auto snip = QuickSearch::snippet(text, "cafe");
    ASSERT_TRUE(snip);
    const QString ellipsis(QChar(0x2026));
    EXPECT_TRUE(snip->startsWith(ellipsis));
    EXPECT_TRUE(snip->endsWith(ellipsis));
    EXPECT_TRUE(snip->contains(QString::fromUtf8("the Café matters a lot")));
    for (const char *mark : {"\n", "#", "*", "_", "`", ">", "[", "]"})
        EXPECT_FALSE(snip->contains(mark)) << mark;
    const auto early = QuickSearch::snippet("short text with WORD inside", "word");
    EXPECT_EQ(early, "short text with WORD inside");
    EXPECT_FALSE(QuickSearch::snippet("nothing", "absent"));
    EXPECT_FALSE(QuickSearch::snippet("nothing", ""));
    // Full folding: "ß" is "ss", and the excerpt keeps the text's own letters.
    EXPECT_EQ(QuickSearch::snippet(QString::fromUtf8("in der Stra\u00dfe wohnen"), "strasse"),
              QString::fromUtf8("in der Stra\u00dfe wohnen"));
    EXPECT_EQ(QuickSearch::snippet("in der STRASSE", QString::fromUtf8("stra\u00dfe")), "in der STRASSE");
}

// Folders are matched by their canonical form but named as the store holds them, so a folder
// written in decomposed form is answered by its own name, which is the one that exists.
TEST_F(SearchTest, QuickOpenAnswersTheStoresOwnFolderPaths)
{
    const QString decomposed = QString::fromUtf8("Cafe\u0301 Plans");
    QDir().mkpath(root + "/" + decomposed);
    QDir().mkpath(root + "/Other");
    open();
    const QStringList found = QuickSearch::folders(QString::fromUtf8("caf\u00e9"), *store, 4);
    ASSERT_EQ(found, QStringList{decomposed});
    EXPECT_TRUE(QDir(root + "/" + found.first()).exists());
}

TEST(FuzzyMatchNotes, RanksByTitleOrFileNameThenRecency)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Note> notes{
        Note(QUuid::createUuid(), "# Plan\n", now, now.addSecs(-60)),
        Note(QUuid::createUuid(), "# Planning\n", now, now),
        Note(QUuid::createUuid(), "# Ideas\n", now, now.addSecs(-120), QString("/lib/plan-b.md")),
        Note(QUuid::createUuid(), "# Other\n", now, now),
        Note(QUuid::createUuid(), "# Explain\n", now, now),
    };
    EXPECT_EQ(searchTitles(FuzzyMatch::rank(notes, "plan", 10)), (QStringList{"Planning", "Plan", "Ideas", "Explain"}));
    EXPECT_EQ(searchTitles(FuzzyMatch::rank(notes, "", 2)), (QStringList{"Planning", "Other"}));
}

// Names kept by place in the list: another note at a place, a renamed note and a note that moved
// are each ranked by their own names; equal dates keep the list's order within the limit.
TEST(FuzzyMatchNotes, KeptNamesFollowTheNoteAtEachPlace)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Note plan(QUuid::createUuid(), "# Plan\n", now, now);
    const Note other(QUuid::createUuid(), "# Other\n", now, now);
    const Note explain(QUuid::createUuid(), "# Explain\n", now, now);
    Note renamed = other;
    renamed.setText("# Plans\n");
    FoldedNames kept;
    const auto all = [](const Note &) {
        return true;
    };
    const QList<QList<Note>> lists{
        {plan, other, explain}, {other, explain, plan}, {renamed, plan, explain}, {explain, renamed}};
    for (const QList<Note> &list : lists) {
        for (const char *query : {"plan", "ex", "o"}) {
            FoldedNames fresh;
            EXPECT_EQ(searchTitles(FuzzyMatch::rank(list, all, query, 10, kept)),
                      searchTitles(FuzzyMatch::rank(list, all, query, 10, fresh)))
                << query;
        }
    }
    EXPECT_EQ(searchTitles(FuzzyMatch::rank(lists[1], all, "", 2, kept)), (QStringList{"Other", "Explain"}));
    EXPECT_EQ(searchTitles(FuzzyMatch::rank(lists[2], all, "plan", 10, kept)),
              (QStringList{"Plans", "Plan", "Explain"}));
}

// The store keeps each note's folded names and index keys between typed searches: a rename, an
// edit or a new note between two queries must show in the second.
TEST_F(SearchTest, KeptNamesAndIndexKeysFollowRenamesEditsAndNewNotes)
{
    write("Alpha.md", "# Alpha\nfirst body");
    write("Beta.md", "# Beta\nsecond body");
    open();
    const auto quick = [&](const QString &q) {
        return searchTitles(QuickSearch::notes(q, *store, 6, 6).notes);
    };
    EXPECT_EQ(searchTitles(search("alpha")), QStringList{"Alpha"});
    EXPECT_EQ(quick("alph"), QStringList{"Alpha"});

    const QUuid alpha = byTitle(*store, "Alpha")->id();
    ASSERT_TRUE(store->updateText(alpha, "# Gamma\nfirst body, now with zebras", true));
    store->renameFile(alpha, "Gamma");
    EXPECT_EQ(searchTitles(search("alpha")), QStringList{});
    EXPECT_EQ(quick("alph"), QStringList{});
    EXPECT_EQ(searchTitles(search("gamma")), QStringList{"Gamma"});
    EXPECT_EQ(quick("gam"), QStringList{"Gamma"});
    // The changed text is found whether or not the index has caught up yet.
    EXPECT_EQ(searchTitles(search("zebras")), QStringList{"Gamma"});
    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    EXPECT_EQ(searchTitles(search("zebras")), QStringList{"Gamma"});

    store->createNamed("Alphabet", QString(), QStringLiteral("# Alphabet\nthird"));
    EXPECT_EQ(searchTitles(search("alpha")), QStringList{"Alphabet"});
    EXPECT_EQ(quick("alph"), QStringList{"Alphabet"});
}

// Quick open and the note list read one kept answer per query, quick open by reference into the
// store's notes: it must equal the copied list, and an edit, a rename or a new note between two
// identical queries must show in the second.
TEST_F(SearchTest, KeptListsByReferenceEqualTheCopiesAndFollowChanges)
{
    write("Plans/Garden.md", "# Garden\nplant the beans #home");
    write("Plans/Budget.md", "# Budget\nthe garden budget #home", 2);
    write("Other.md", "# Other\nnothing here", 3);
    open();
    const auto same = [&](const char *step) {
        SCOPED_TRACE(step);
        const SidebarItem items[] = {SidebarItem(SidebarItem::notes), SidebarItem(SidebarItem::recent),
                                     SidebarItem::makeFolder("Plans"), SidebarItem::makeTag("home")};
        for (const SidebarItem &item : items)
            for (const QString &query : {QString(), QStringLiteral("garden"), QStringLiteral("bu")})
                for (const std::optional<QString> &scope :
                     {std::optional<QString>(), std::optional<QString>("Plans")}) {
                    QStringList refs;
                    for (const Note *n : store->filteredRefs(item, query, SortOrder::modified, scope))
                        refs << n->title();
                    EXPECT_EQ(refs, searchTitles(store->filtered(item, query, SortOrder::modified, scope)))
                        << query.toStdString();
                }
    };
    const auto quick = [&](const QString &q) {
        return searchTitles(QuickSearch::notes(q, *store, 0, 6).notes);
    };
    same("opened");
    EXPECT_EQ(quick("garden"), (QStringList{"Garden", "Budget"}));

    const QUuid other = byTitle(*store, "Other")->id();
    ASSERT_TRUE(store->updateText(other, "# Other\na garden of words", true));
    same("after an edit");
    EXPECT_EQ(quick("garden").size(), 3);
    store->trash(byTitle(*store, "Budget")->id());
    same("after a trash");
    EXPECT_FALSE(quick("garden").contains("Budget"));
    // The notes a search narrows are picked again once a note leaves the item: its tag taken out
    // between two letters typed.
    const SidebarItem home = SidebarItem::makeTag("home");
    EXPECT_EQ(store->filteredRefs(home, QStringLiteral("g"), SortOrder::modified, {}).size(), 1u);
    ASSERT_TRUE(store->updateText(byTitle(*store, "Garden")->id(), "# Garden\nplant the beans", true));
    EXPECT_TRUE(store->filteredRefs(home, QStringLiteral("ga"), SortOrder::modified, {}).empty());
    store->renameFile(byTitle(*store, "Garden")->id(), "Yard");
    same("after a rename");
    store->createNamed("Garden Shed", "Plans", QStringLiteral("# Garden Shed\ntools"));
    same("after a new note");
    EXPECT_TRUE(quick("garden").contains("Garden Shed"));
}

// Typed letter by letter, a query looks only at the notes the one before it matched: the answers
// must be those of each query asked afresh, and an edit or a new note between two letters must
// show in the next.
TEST_F(SearchTest, TypingOnNarrowsThePreviousMatchesWithoutGoingStale)
{
    write("Garden.md", "# Garden\nplant the beans");
    write("Gardening.md", "# Tools\nfor gardening and beans", 2);
    write("Greens.md", "# Greens\ng a r d e n letters apart", 3);
    write("Plan.md", "# Plan\nthe bean garden", 4);
    write("Other.md", "# Other\nnothing", 5);
    open();
    const QStringList steps{"g", "ga", "gar", "gard", "garde", "garden", "garden ", "garden b", "garden be"};
    QList<QStringList> typed;
    for (const QString &q : steps)
        typed << searchTitles(search(q));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        search("unrelated words"); // asked afresh
        EXPECT_EQ(typed[i], searchTitles(search(steps[i]))) << steps[i].toStdString();
    }
    EXPECT_EQ(QSet<QString>(typed.last().begin(), typed.last().end()), (QSet<QString>{"Garden", "Tools", "Plan"}));

    EXPECT_FALSE(searchTitles(search("gard")).contains("Other"));
    ASSERT_TRUE(store->updateText(byTitle(*store, "Other")->id(), "# Other\ngardens and beans", true));
    EXPECT_TRUE(searchTitles(search("garde")).contains("Other"));
    EXPECT_FALSE(searchTitles(search("gardens")).contains("Fresh"));
    store->createNamed("Fresh", QString(), QStringLiteral("# Fresh\ngardens of beans"));
    EXPECT_TRUE(searchTitles(search("gardens b")).contains("Fresh"));
}

// Quick open with the full text ranked ahead (as the command bar does it off the main thread):
// until the index has ranked the text it answers the notes found by name alone, marked pending,
// and once ranked exactly what it answers at once; an edit, a deletion and a shorter query
// between two keystrokes each show in the next answer.
TEST_F(SearchTest, QuickOpenRankedAheadAnswersAsAtOnce)
{
    write("Plan.md", "# Plan\nfirst", 9);
    for (int i = 0; i < 6; ++i)
        write(QString("Body%1.md").arg(i), QString("# Body %1\nthe planning %2 is hidden here").arg(i).arg(i), 10 + i);
    open();
    const QString library = store->searchIndexKey();
    const auto same = [&](const QString &query) {
        QuickSearch::NoteResults ahead = QuickSearch::notes(query, *store, 6, 9, true);
        EXPECT_TRUE(ahead.textPending) << query.toStdString();
        for (const Note &n : std::as_const(ahead.notes))
            EXPECT_TRUE(n.title().contains("Plan", Qt::CaseInsensitive));
        QuickSearch::rankText(query, index.get(), library);
        ahead = QuickSearch::notes(query, *store, 6, 9, true);
        EXPECT_FALSE(ahead.textPending) << query.toStdString();
        const QuickSearch::NoteResults now = QuickSearch::notes(query, *store, 6, 9);
        EXPECT_EQ(searchTitles(ahead.notes), searchTitles(now.notes)) << query.toStdString();
        EXPECT_EQ(ahead.snippets, now.snippets) << query.toStdString();
        return searchTitles(now.notes);
    };
    EXPECT_EQ(same("planning").size(), 6);
    // One-letter words never ask the index, so nothing waits.
    EXPECT_FALSE(QuickSearch::notes("p", *store, 6, 9, true).textPending);

    // Edited between two keystrokes: the next is answered from the note as it is now.
    store->updateText(byTitle(*store, "Body 2")->id(), "# Body 2\nnothing of the kind", true);
    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    EXPECT_FALSE(same("plannin").contains("Body 2"));
    // Deleted, and a query shorter than the one before.
    const QUuid gone = byTitle(*store, "Body 4")->id();
    store->deletePermanently(gone);
    store->flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    const QStringList shorter = same("plan");
    EXPECT_FALSE(shorter.contains("Body 4"));
    EXPECT_TRUE(shorter.contains("Body 3"));
}

// While the index has yet to rank a text, a list can show the notes found by name: those of the
// full answer whose names hold every word, by name score then newest first. Excerpts the search
// leaves to make can be made elsewhere and handed back: the same as made at once.
TEST_F(SearchTest, NameMatchesFirstAndExcerptsMadeElsewhere)
{
    write("a.md", "# explanation\nnothing", 1);
    write("b.md", "# trip-plan\nnothing", 2);
    write("c.md", "# planning notes\nthe plan in the text too", 3);
    write("d.md", "# plan\nnothing", 4);
    write("e.md", "# Other\nthe plan is here", 5);
    write("f.md", "# Older plan\nnothing", 6);
    write("g.md", "# Zebra\nA zebra crossed here. " + QString("more words ").repeated(20) + "then the plan road ends.",
          7);
    open();
    const SidebarItem notes(SidebarItem::notes);
    const auto titles = [&](const QString &query, bool namesOnly) {
        QStringList out;
        for (const Note *n : store->filteredRefs(notes, query, SortOrder::modified, std::nullopt, namesOnly))
            out << n->title();
        return out;
    };
    struct Row
    {
        const char *query;
        QStringList names;
    };
    const Row rows[] = {
        {"plan", {"plan", "planning notes", "trip-plan", "Older plan", "explanation"}},
        {"Plan no", {"planning notes"}},
        {"zebra road", {}},
        {"p", {"planning notes", "plan", "trip-plan", "Older plan", "explanation"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.query);
        const bool text = QString(row.query).size() > 1;
        EXPECT_EQ(store->textSearch().waitsForIndex(row.query), text);
        EXPECT_EQ(titles(row.query, true), row.names);
        const QStringList full = titles(row.query, false);
        EXPECT_FALSE(store->textSearch().waitsForIndex(row.query));
        QStringList named = full;
        named.removeIf([&](const QString &t) { return !row.names.contains(t); });
        EXPECT_EQ(QSet<QString>(named.begin(), named.end()), QSet<QString>(row.names.begin(), row.names.end()));
    }
    EXPECT_FALSE(store->textSearch().waitsForIndex(" "));

    // Made at once, then made elsewhere for the same search asked afresh.
    search("zebra");
    const QUuid zebra = byTitle(*store, "Zebra")->id();
    const QString atOnce = store->textSearch().snippet(zebra).value_or(QString());
    ASSERT_TRUE(atOnce.contains("zebra"));
    search("road");
    EXPECT_NE(store->textSearch().snippet(zebra), atOnce);
    search("zebra");
    const QList<SearchRankings::Excerpts> asked = store->textSearch().excerptsToMake();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_FALSE(store->textSearch().madeSnippets().contains(zebra));
    for (const SearchRankings::Excerpts &e : asked)
        store->textSearch().takeExcerpts(e, index->snippets(e.text, e.library, e.keys));
    EXPECT_TRUE(store->textSearch().excerptsToMake().isEmpty());
    EXPECT_EQ(store->textSearch().madeSnippets().value(zebra), atOnce);
}

namespace {

// The name score as written with QString's own tests, for the fast one to be checked against.
int plainNameScore(const Note::FoldedName &folded, const QStringList &words)
{
    QStringList names{folded.title};
    if (folded.hasFile && !folded.stemIsTitle)
        names << folded.stem;
    int score = 0;
    for (const QString &word : words) {
        const auto any = [&](auto test) {
            return std::any_of(names.cbegin(), names.cend(), test);
        };
        int points = 0;
        if (any([&](const QString &n) { return n == word; }))
            points = 1000;
        else if (any([&](const QString &n) { return n.startsWith(word); }))
            points = 400;
        else if (any([&](const QString &n) {
                     for (const char *mark : {" ", "-", "_"})
                         if (n.contains(QLatin1String(mark) + word))
                             return true;
                     return false;
                 }))
            points = 250;
        else if (any([&](const QString &n) { return n.contains(word); }))
            points = 150;
        if (points == 0)
            return 0;
        score += points;
    }
    return score;
}

} // namespace

// Random titles, file names and typed words (accented, spaced, repeated, prefixes of each other):
// the score that every keystroke computes for every note equals the plain one.
TEST(NameScore, EqualsThePlainTestsOfEveryName)
{
    QRandomGenerator random(5);
    const QStringList pieces{"plan", "pla", "an", "trip", "-", "_", " ", "é", "e", "ß", "x", "planning", "note", "1"};
    const auto text = [&](int most) {
        QString out;
        for (int n = int(random.bounded(most)); n >= 0; --n)
            out += pieces[random.bounded(int(pieces.size()))];
        return out;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int round = 0; round < 3000; ++round) {
        const std::optional<QString> file
            = random.bounded(2) ? std::optional<QString>("/lib/" + text(4) + ".md") : std::nullopt;
        const Note note(QUuid::createUuid(), "# " + text(6), now, now, file);
        QStringList words;
        for (int n = 1 + int(random.bounded(3)); n > 0; --n)
            words << FuzzyMatch::fold(text(2).trimmed()).trimmed();
        words.removeAll(QString());
        if (words.isEmpty())
            continue;
        EXPECT_EQ(NoteSearch::scoreNames(note.foldedName(), words), plainNameScore(note.foldedName(), words))
            << note.title().toStdString() << " | " << words.join('|').toStdString();
    }
}

// The typed search's full answer against the same answer worked out from the table's own bm25:
// names score first; then the 2,000 best ranks of the index (bm25, equal ranks in the table's row
// order), every other text match ranking 0; then the newer note; then the note's place. A generated
// library full of ties: texts written again word for word, shared modification times, names that
// hold the words, and more matches than the ranking cap. Typed letter by letter, as a search field
// asks, and each query once more as a fresh question.
TEST_F(SearchTest, TheFullAnswerIsTheTablesRankingWithItsTiesBrokenAsBefore)
{
    const QString path = VellTest::homeRoot() + "/ranked/SearchIndex.sqlite";
    index = SearchIndex::open(path).value();
    const QStringList words{"meeting", "budget", "plan", "review", "garden", "budgie", "members"};
    QRandomGenerator random(79);
    QStringList texts;
    for (int t = 0; t < 40; ++t) {
        QString text;
        for (int w = 0, n = 3 + int(random.bounded(60)); w < n; ++w)
            text += words[random.bounded(int(words.size()))]
                + (w % 9 == 8 ? QStringLiteral(".\n") : QStringLiteral(" "));
        texts << text;
    }
    for (int i = 0; i < 2300; ++i) {
        const QString title = i % 97 == 0 ? QStringLiteral("Budget %1").arg(i)
            : i % 89 == 0                 ? QStringLiteral("Meeting plan %1").arg(i)
                                          : QStringLiteral("Note %1").arg(i);
        write(QStringLiteral("n%1.md").arg(i), "# " + title + "\n" + texts[i % texts.size()], i % 7);
    }
    open();
    ASSERT_EQ(index->indexedStamps(store->searchIndexKey()).size(), 2300);

    const auto expected = [&](const QString &query) {
        QHash<QString, double> ranks;
        {
            sqlite3 *db = nullptr;
            EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT key, bm25(doc, 0, 0, 0, 8.0, 1.0) AS r FROM doc WHERE doc MATCH ? AND "
                               "library = ? ORDER BY r, rowid",
                               -1, &st, nullptr);
            const QByteArray expr = SearchIndex::queryExpression(query).toUtf8();
            const QByteArray library = store->searchIndexKey().toUtf8();
            sqlite3_bind_text(st, 1, expr.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, library.constData(), -1, SQLITE_TRANSIENT);
            int at = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QString key = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                ranks.insert(key, at++ < 2000 ? sqlite3_column_double(st, 1) : 0.0);
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        FoldedNames names;
        const QStringList folded = FuzzyMatch::fold(query).split(u' ', Qt::SkipEmptyParts);
        struct Row
        {
            QString title;
            int score;
            double rank;
            QDateTime modified;
            qsizetype at;
        };
        std::vector<Row> rows;
        const QList<Note> &notes = store->notes();
        for (qsizetype at = 0; at < notes.size(); ++at) {
            const Note &note = notes[at];
            const int score = NoteSearch::scoreNames(names.of(note), folded);
            const auto hit = ranks.constFind(IndexKeys::key(note, false));
            if (score > 0 || hit != ranks.constEnd())
                rows.push_back(Row{note.title(), score, hit != ranks.constEnd() ? *hit : 0.0, note.modified(), at});
        }
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            if (a.score != b.score)
                return a.score > b.score;
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (a.modified != b.modified)
                return a.modified > b.modified;
            return a.at < b.at;
        });
        QStringList titles;
        for (const Row &row : rows)
            titles << row.title;
        return titles;
    };

    for (const QString typed : {"meeting budget", "plan me", "budg"}) {
        for (qsizetype n = 2; n <= typed.size(); ++n) {
            const QString query = typed.left(n);
            const QStringList want = expected(query);
            EXPECT_EQ(searchTitles(search(query)), want) << query.toStdString();
            EXPECT_GT(want.size(), 2000) << query.toStdString();
        }
    }
    // Asked afresh, after a write drops what the index kept of its rankings.
    ASSERT_TRUE(index->update("other", QList<SearchIndex::Doc>{{"o", "1", "Other", "meeting"}}).ok());
    for (const QString query : {"meeting b", "me"})
        EXPECT_EQ(searchTitles(search(query)), expected(query)) << query.toStdString();
}
