// Quick open's notes by name, ranked over the bar's table of folded names key after key, are the
// ones the store's own ranking of each note's names gives, in the same order: over generated
// titles and file names in many scripts, with letters that fold to others, ties of date, notes in
// the Trash, and texts that grow, shrink and change between keys.
#include <random>

#include "StoreSupport.h"
#include "platform/SerialQueue.h"
#include "quicksearch/QuickSearch.h"
#include "search/FoldedNames.h"
#include "search/FuzzyMatch.h"
#include "search/SearchIndex.h"

namespace {

QStringList rankedIds(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out << n.title() + '|' + n.id().toString();
    return out;
}

class QuickOpenNamesTest : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    std::shared_ptr<SearchIndex> index = SearchIndex::openInMemory().value();
    std::unique_ptr<NoteStore> store;

    void SetUp() override
    {
        // Words that fold to one another ("Straße" and "STRASSE", "ＣＡＦＥ" and "Café", a
        // decomposed "é"), letters outside the letter sets (Greek, Japanese, an emoji), and plain
        // ASCII, joined by blanks, marks or nothing, so that every tier occurs.
        const QStringList words = {
            "plan",  "Plän",    "Straße", "STRASSE", "\ufb01le",  "file", "Café",     "CAFÉ",     "ＣＡＦＥ", "ΟΔΟΣ",
            "οδός",  "日本語",  "東京",   "😀",       "e\u0301te", "été",  "İstanbul", "istanbul", "Ærø",      "naïve",
            "NAIVE", "meeting", "meet",   "m-e-e-t", "x",         "Mtg",  "ﬀ",        "STRAẞE",   "a1",       "b2"};
        const QStringList joins = {" ", " ", "-", "_", "", ". "};
        std::mt19937 random(79);
        const auto pick = [&](const QStringList &from) {
            return from[qsizetype(random() % from.size())];
        };
        const auto phrase = [&] {
            QString out = pick(words);
            for (int n = int(random() % 4); n > 0; --n)
                out += pick(joins) + pick(words);
            return out;
        };
        for (int i = 0; i < 400; ++i) {
            const QString title = phrase();
            // Most files are named as their titles; some have other names, found by those too.
            const QString file = (i % 5 == 0 ? phrase() : title) + QString(" %1").arg(i);
            const QString path = root + '/' + (i % 7 == 0 ? QStringLiteral("Sub/") : QString()) + file + ".md";
            VellTest::writeFile(path, QString("# %1\nbody %2").arg(title).arg(i).toUtf8());
            // Few distinct dates, so that many names tie and their places decide.
            NoteStoreTestAccess::setModified(path, QDateTime::currentDateTimeUtc().addSecs(-60 * int(random() % 6)));
        }
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso", index.get());
        store->openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        SerialQueue::searchIndex().waitUntilIdle();
        for (qsizetype i = 0; i < store->notes().size(); i += 9)
            store->trash(store->notes()[i].id());
    }

    // The names each note keeps, ranked one note at a time.
    QList<Note> byEachNote(const QString &text, int limit)
    {
        FoldedNames names;
        return FuzzyMatch::rank(
            store->notes(), [](const Note &n) { return !n.trashed(); }, text, limit, names);
    }

    void typeAll(const QStringList &texts, int limit)
    {
        std::shared_ptr<QuickSearch::Memory> memory = QuickSearch::newMemory();
        QuickSearch::keep(*memory, *store, QuickSearch::makeNames(store->notes(), store->notesVersion()));
        for (const QString &text : texts) {
            SCOPED_TRACE((text + QString(" limit %1").arg(limit)).toStdString());
            const QList<Note> expected = byEachNote(text, limit);
            const QuickSearch::NoteResults typed = QuickSearch::notes(text, *store, limit, limit, true, memory.get());
            // Only the names: the full-text rows are found later.
            ASSERT_TRUE(typed.textPending);
            EXPECT_EQ(rankedIds(typed.notes), rankedIds(expected));
        }
    }
};

} // namespace

TEST_F(QuickOpenNamesTest, KeyAfterKeyTheNamesRankAsEachNotesOwn)
{
    const QStringList texts
        = {"p",        "pl",      "pla",  "plan",  "plan ",     "plan m", "plan me", "pla",  "p",     "m",
           "me",       "mee",     "meet", "meeti", "meeting",   "mt",     "mtg",     "met",  "m e",   "strasse",
           "Straße",   "STRAẞE",  "ss",   "fi",    "file",      "ﬁ",      "ff",      "cafe", "Café",  "ＣＡＦＥ",
           "οδος",     "ΟΔΟΣ",    "οδός", "日本",  "東京 日本", "😀",      "😀 x",     "ete",  "été",   "e\u0301",
           "istanbul", "i\u0307", "aer",  "ærø",   "naive",     "NAÏVE",  "x",       "a1",   "b2 a1", "zz",
           "  plan",   "plan\t",  "1",    "12",    "3 ",        "-",      "_e",      "e.",   "ſtraße"};
    for (int limit : {8, 100000})
        typeAll(texts, limit);
    // The notes change between keys: the table made before is of other notes, and is made again.
    std::shared_ptr<QuickSearch::Memory> memory = QuickSearch::newMemory();
    EXPECT_EQ(rankedIds(QuickSearch::notes("pl", *store, 50, 50, true, memory.get()).notes),
              rankedIds(byEachNote("pl", 50)));
    store->create("# Plan anew\ntext", "");
    store->trash(store->notes()[1].id());
    EXPECT_EQ(rankedIds(QuickSearch::notes("pla", *store, 50, 50, true, memory.get()).notes),
              rankedIds(byEachNote("pla", 50)));
}
