// Quick open's full-text rows found off the main thread, from what a bar keeps between keystrokes:
// every keystroke's rows, once the late answer is in, are the store's own answer.
#include "StoreSupport.h"
#include "platform/SerialQueue.h"
#include "quicksearch/QuickSearch.h"
#include "search/NameTable.h"
#include "search/SearchIndex.h"
#include "store/NoteSearch.h"

namespace {

QStringList idsOf(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out << n.title() + '|' + n.id().toString();
    return out;
}

class LateTextTest : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    std::shared_ptr<SearchIndex> index = SearchIndex::openInMemory().value();
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<QuickSearch::Memory> memory = QuickSearch::newMemory();

    void write(const QString &rel, const QString &text, int minutesAgo)
    {
        VellTest::writeFile(root + '/' + rel, text.toUtf8());
        NoteStoreTestAccess::setModified(root + '/' + rel, QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
    }

    void SetUp() override
    {
        // Names by every tier and by file name alone; text hits with equal dates, so that rank
        // and place decide; a name whose match needs the longer query (its span is too wide for
        // the shorter one); an accented name.
        write("Plan.md", "# Plan\nfirst plan", 9);
        write("Planning.md", "# Planning\nsecond", 1);
        write("Ideas/plan-b.md", "# Ideas\nthird plan plan", 5);
        write("Plän.md", "# Plän\naccented", 4);
        write("aqqqqqbc.md", "# aqqqqqbc\nab abc", 3);
        write("Trip.md", "# Trip\nthe plan of the trip, a plan and a planner", 7);
        for (int i = 0; i < 12; ++i)
            write(QString("Body%1.md").arg(i),
                  QString("# Body %1\n%2 somewhere the plan is hidden %3")
                      .arg(i)
                      .arg(QString("word ").repeated(i % 4 * 5))
                      .arg(i % 3 ? QString("ahead") : QString()),
                  i % 2 ? 20 : 30);
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso", index.get());
        store->openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        SerialQueue::searchIndex().waitUntilIdle();
    }

    // Types one text as the bar does: the names at once, the rest from the question answered as
    // the bar's thread answers it, and the text again; compared with the store's direct answer.
    void expectSameAsDirect(const QString &text)
    {
        SCOPED_TRACE(text.toStdString());
        QuickSearch::NoteResults late = QuickSearch::notes(text, *store, 6, 9, true, memory.get());
        const QuickSearch::NoteResults direct = QuickSearch::notes(text, *store, 6, 9);
        if (late.textPending) {
            ASSERT_TRUE(late.question);
            EXPECT_EQ(idsOf(late.notes), idsOf(direct.notes.mid(0, late.notes.size())));
            const auto answer = QuickSearch::answerText(*late.question);
            QuickSearch::keep(*memory, answer);
            late = QuickSearch::notes(text, *store, 6, 9, true, memory.get());
            EXPECT_FALSE(late.textPending);
        }
        EXPECT_EQ(idsOf(late.notes), idsOf(direct.notes));
        EXPECT_EQ(late.snippets, direct.snippets);
        // Asked directly with the answer kept (a key that needs every row), the same again.
        EXPECT_EQ(idsOf(QuickSearch::notes(text, *store, 6, 9, false, memory.get()).notes), idsOf(direct.notes));
    }
};

} // namespace

TEST_F(LateTextTest, GrowingShrinkingAndChangedNotesGiveTheDirectAnswer)
{
    // Names folded on the bar's thread ahead of the first key are the store's own.
    const NameTable ahead(store->notes(), store->notesVersion());
    const NameTable kept(store->notes(), store->textSearch().names(), store->notesVersion());
    ASSERT_EQ(ahead.size(), kept.size());
    for (qsizetype i = 0; i < ahead.size(); ++i) {
        const FoldedNames::Names &a = *ahead.at(i).names, &b = *kept.at(i).names;
        EXPECT_EQ(std::tuple(a.title, a.stem, a.hasFile, a.asciiTitle, a.asciiStem, a.stemIsTitle),
                  std::tuple(b.title, b.stem, b.hasFile, b.asciiTitle, b.asciiStem, b.stemIsTitle));
        EXPECT_EQ(ahead.at(i).letters, kept.at(i).letters);
    }
    QuickSearch::keep(*memory, *store, QuickSearch::makeNames(store->notes(), store->notesVersion()));
    EXPECT_FALSE(QuickSearch::namesWanted(*memory, *store));

    // Grown, then shrunk back: the names the longer texts narrowed to must not stay.
    for (const char *text : {"p", "pl", "pla", "plan", "plan ", "plan a", "plan ahead", "plan", "pla", "pl", "ab",
                             "abc", "ab", "plä", "Plan", " trip plan"})
        expectSameAsDirect(QString::fromUtf8(text));
    const QuickSearch::NoteResults full = QuickSearch::notes("plan", *store, 6, 9);
    ASSERT_EQ(full.notes.size(), 9);
    EXPECT_GE(full.snippets.size(), 3);

    // The notes change between two keys: a new note not indexed yet (its text is read instead), a
    // note in the Trash, a renamed one.
    store->create("# Planner fresh\nplan ahead of time", "");
    expectSameAsDirect("pla");
    expectSameAsDirect("plan");
    store->trash(StoreTest::byTitle(*store, "Planning")->id());
    expectSameAsDirect("plan");
    const Note trip = *StoreTest::byTitle(*store, "Trip");
    store->renameFile(trip.id(), "Planned trip");
    expectSameAsDirect("plan");
    expectSameAsDirect("plann");

    // An answer found for notes that changed since is not shown: the text is asked again.
    QuickSearch::NoteResults before = QuickSearch::notes("ahead", *store, 6, 9, true, memory.get());
    ASSERT_TRUE(before.textPending);
    const auto stale = QuickSearch::answerText(*before.question);
    store->create("# Ahead\nahead", "");
    QuickSearch::keep(*memory, stale);
    EXPECT_TRUE(QuickSearch::notes("ahead", *store, 6, 9, true, memory.get()).textPending);
    expectSameAsDirect("ahead");
}
