/*
 * Checks shopping lists from reading to editing. The plain tests cover the text rules: which tags
 * make a list, how typed text is split into items and which symbol a note gets. Those on the
 * ListStore fixture run ShoppingEdits against a real NoteStore and an undo stack, where an edit
 * rewrites the note's text and pushes one named step. Undo and redo work on the lines the step
 * touched, not on a saved copy of the whole text, so changes written in between survive.
 */
#include <QUndoStack>
#include <gtest/gtest.h>

#include "KitchenSupport.h"
#include "TestSupport.h"
#include "kitchen/NoteKind.h"
#include "kitchen/RecipeReader.h"
#include "kitchen/ShoppingEdits.h"
#include "kitchen/ShoppingList.h"
#include "notes/Note.h"
#include "platform/Clock.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"

namespace {

// A fresh store and undo stack for each test, with the completion sound replaced by a counter.
struct ListStore : ::testing::Test
{
    NoteStore store{VellTest::homeRoot() + "/iso"};
    QUndoStack undo;
    int feedback = 0;

    void SetUp() override
    {
        CompletionFeedback::setSoundPlayer([this] { ++feedback; });
    }
    // The sound player is set for the whole process and captures this fixture, so it must be
    // cleared before the fixture goes.
    void TearDown() override { CompletionFeedback::setSoundPlayer({}); }

    QUuid make(const QString &text) { return store.create(text, QString()).id(); }
    QString text(const QUuid &id) { return store.note(id)->loadText(true).value_or("<none>"); }
};

} // namespace

TEST(ShoppingList, TellsListsByTheirTags)
{
    // Case doesn't matter, and a tag with blanks works when closed by a second hash mark. Unlike
    // recipe tags, a tag below a list tag, as in groceries/weekly, doesn't make a list.
    const std::pair<const char *, bool> rows[] = {
        {"#Shopping", true},       {"#EINKAUF", true},           {"#lista de compras#", true},
        {"#shopping-list", false}, {"#groceries/weekly", false}, {"no tags", false},
    };
    for (const auto &[text, list] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ShoppingList::isShoppingList(noteWith(QString::fromUtf8(text))), list);
        EXPECT_EQ(ShoppingList::isShoppingList(QString::fromUtf8(text)), list);
    }
    const Note fresh = noteWith(ShoppingList::newNoteText());
    EXPECT_EQ(fresh.title(), "Shopping List");
    EXPECT_EQ(fresh.tags(), QStringList{"shopping"});
    // The template brings no empty to-do along, so a new list starts without items.
    EXPECT_TRUE(fresh.tasks().isEmpty());
}

TEST(ShoppingList, SplitsTypedTextAndReadsItems)
{
    // Commas, semicolons and line breaks separate, but not a comma inside brackets. A closing
    // bracket without an opening one is plain text. A line break ends an item even inside an open
    // bracket, so "(open, still\nclosed, here" keeps its first comma and is split at the second.
    const std::pair<const char *, QStringList> splits[] = {
        {"milk, 2 bread; eggs", {"milk", "2 bread", "eggs"}},
        {"cheese (cheddar, mild), apples", {"cheese (cheddar, mild)", "apples"}},
        {"a)b, c", {"a)b", "c"}},
        {" , ;\n", {}},
        {"eggs\nmilk", {"eggs", "milk"}},
        {"[a, b]; c", {"[a, b]", "c"}},
        {"(open, still\nclosed, here", {"(open, still", "closed", "here"}},
    };
    for (const auto &[text, items] : splits) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ShoppingList::split(QString::fromUtf8(text)), items);
    }

    const auto pancakes = ShoppingList::parts(QStringLiteral("2 eggs — Pancakes"));
    EXPECT_EQ(pancakes.item, Ingredient(2, std::nullopt, "eggs"));
    EXPECT_EQ(pancakes.source, "Pancakes");
    // No dash means no source at all, while a dash with nothing after it gives an empty one;
    // callers can tell the two apart.
    EXPECT_EQ(ShoppingList::parts("2 eggs").source, std::nullopt);
    const auto tea = ShoppingList::parts(QStringLiteral("Tea — "));
    EXPECT_EQ(tea.item.name, "Tea");
    EXPECT_EQ(tea.source, "");
}

TEST(ShoppingList, KindSymbolsPutTheListFirst)
{
    struct Row
    {
        const char *text;
        const char *folder;
        const char *symbol;
    };
    // Ordered by rank: the list tag wins over the recipe tag, and that over the Reading folder. A
    // note with none of them gets the plain document.
    const Row rows[] = {
        {"# Weekly\n#shopping #recipe", "", "cart"},
        {"# Cake\n#recipe", "Reading", "fork.knife"},
        {"# Article", "Reading", "book"},
        {"# Plain", "", "doc.text"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(NoteKind::symbol(noteWith(QString::fromUtf8(row.text), row.folder)), row.symbol);
    }
    // The model's judgement shows once it is published, never before.
    const Note soup = noteWith("# Soup\n2 carrots", "Reading");
    EXPECT_EQ(NoteKind::symbol(soup), "book");
    RecipeReader::setKnownRecipeKeys({RecipeReader::key(soup)});
    EXPECT_EQ(NoteKind::symbol(soup), "fork.knife");
    RecipeReader::setKnownRecipeKeys({});
}

TEST_F(ListStore, ListsOfTheStoreNewestFirstWithoutArchivedOrTrashed)
{
    const QUuid older = make("# Older\n#shopping\n");
    const QUuid newer = make("# Newer\n#groceries\n");
    const QUuid archived = make("# Old\n#shopping\n");
    const QUuid trashed = make("# Gone\n#shopping\n");
    make("# Not a list\n");
    store.toggleArchive(archived);
    store.trash(trashed);
    // The list called older is written last but with the earlier time, so the order expected below
    // can only come from the modification date and not from the order of the writes.
    const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    Clock::setFixedNow(t0.addSecs(60));
    store.updateText(newer, "# Newer\n#groceries\n- [ ] eggs", true);
    Clock::setFixedNow(t0);
    store.updateText(older, "# Older\n#shopping\n- [ ] milk", true);
    Clock::reset();
    QList<QUuid> ids;
    for (const Note &n : ShoppingList::shoppingLists(store))
        ids.append(n.id());
    EXPECT_EQ(ids, (QList<QUuid>{newer, older}));
}

// Each row runs one edit on a new note and checks the text, the name of the step, and then undo
// and redo. An edit that changes nothing must not leave a step, or the user would undo something
// that never happened.
TEST_F(ListStore, EditsAreNamedStepsWithUndoAndRedo)
{
    struct Row
    {
        const char *name;
        const char *before;
        std::function<void(ListStore &, const QUuid &)> edit;
        const char *after; // nullptr: unchanged, and no step
        const char *step;
    };
    // These helpers return the edit as a function to be run later, once the note exists, so they
    // capture their arguments by value.
    const auto append = [](QStringList items) {
        return [items](ListStore &t, const QUuid &id) {
            ShoppingEdits::appendItems(t.store, items, id, &t.undo);
        };
    };
    const auto rename = [](int line, QString from, QString to) {
        return [=](ListStore &t, const QUuid &id) {
            ShoppingEdits::renameItem(t.store, id, line, from, to, &t.undo);
        };
    };
    const auto remove = [](int line) {
        return [=](ListStore &t, const QUuid &id) {
            ShoppingEdits::removeItem(t.store, id, line, &t.undo);
        };
    };
    const auto toggle = [](int line) {
        return [=](ListStore &t, const QUuid &id) {
            ShoppingEdits::toggleItem(t.store, id, line, &t.undo);
        };
    };
    const auto clear = [](ListStore &t, const QUuid &id) {
        ShoppingEdits::removeDoneItems(t.store, id, &t.undo);
    };
    // Lines are counted from 0, so toggle(1) means the second one. Items are trimmed when added,
    // and removing a to-do takes the lines indented under it along. Renaming replaces just the old
    // name within the line, which keeps the amount and the source; if that name isn't found, the
    // item's whole text is replaced and its tick stays. A line that is no to-do is left alone.
    const Row rows[] = {
        {"add two", "# Shopping List\n\n#shopping\n\n", append({"milk", " 2 eggs "}),
         "# Shopping List\n\n#shopping\n\n- [ ] milk\n- [ ] 2 eggs", "Add Items"},
        {"add after a last line", "#shopping\n- [ ] 2 eggs", append({"bread"}), "#shopping\n- [ ] 2 eggs\n- [ ] bread",
         "Add Item"},
        {"add nothing", "#shopping\n", append({}), nullptr, nullptr},
        {"clear the cart with what hangs under it", "#shopping\n- [x] pasta\n  - [ ] penne\n- [ ] eggs\n- [x] tea",
         clear, "#shopping\n- [ ] eggs", "Clear Cart"},
        {"clear an empty cart", "#shopping\n- [ ] eggs", clear, nullptr, nullptr},
        {"delete with its block", "- [ ] pasta\n  - [ ] penne\n- [ ] salt\n#shopping", remove(0),
         "- [ ] salt\n#shopping", "Delete Item"},
        {"delete past the end", "- [ ] a\n- [ ] b\n#shopping", remove(7), nullptr, nullptr},
        {"tick", "#shopping\n- [ ] milk", toggle(1), "#shopping\n- [x] milk", "Put in Cart"},
        {"untick", "#shopping\n- [x] milk", toggle(1), "#shopping\n- [ ] milk", "Put Back on List"},
        {"tick no to-do", "#shopping\n## Dairy", toggle(1), nullptr, nullptr},
        {"rename keeps the source", "#shopping\n- [ ] 2 eggs — Pancakes", rename(1, "eggs", "free-range eggs"),
         "#shopping\n- [ ] 2 free-range eggs — Pancakes", "Edit Item"},
        {"rename an old text not found", "#shopping\n- [x] milk", rename(1, "oat milk", "soy milk"),
         "#shopping\n- [x] soy milk", "Edit Item"},
        {"rename to blanks deletes", "#shopping\n- [ ] salt", rename(1, "salt", "  "), "#shopping", "Delete Item"},
        {"rename to the same", "#shopping\n- [ ] salt", rename(1, "salt", "salt"), nullptr, nullptr},
        {"rename no item", "#shopping\n## Dairy", rename(1, "Dairy", "Milk"), nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The stack is shared by the rows, so it is emptied to let the count below speak for this
        // row only.
        undo.clear();
        const QString before = QString::fromUtf8(row.before);
        const QUuid id = make(before);
        row.edit(*this, id);
        if (!row.after) {
            EXPECT_EQ(text(id), before);
            EXPECT_EQ(undo.count(), 0);
            continue;
        }
        EXPECT_EQ(text(id), QString::fromUtf8(row.after));
        // Stops the test here if there is no step, since undoing an empty stack would only produce
        // misleading failures.
        ASSERT_EQ(undo.count(), 1);
        EXPECT_EQ(undo.undoText(), row.step);
        undo.undo();
        EXPECT_EQ(text(id), before);
        undo.redo();
        EXPECT_EQ(text(id), QString::fromUtf8(row.after));
    }
    // Ticking, and only ticking, plays the completion feedback.
    EXPECT_EQ(feedback, 1);
}

TEST_F(ListStore, UndoKeepsWhatOthersWroteMeanwhile)
{
    const QUuid id = make("# List\n#shopping\n- [ ] milk");
    ShoppingEdits::appendItems(store, {"eggs"}, id, &undo);
    // An agent (or sync, or the editor) adds a line while the step waits in the undo stack.
    store.updateText(id, "# List\n#shopping\n- [ ] milk\n- [ ] eggs\n\nNote from the agent", true);
    // Takes out just the line with the eggs and keeps the agent's note. Putting the old text back
    // whole would have lost it.
    undo.undo();
    EXPECT_EQ(text(id), "# List\n#shopping\n- [ ] milk\n\nNote from the agent");
    undo.redo();
    EXPECT_EQ(text(id), "# List\n#shopping\n- [ ] milk\n- [ ] eggs\n\nNote from the agent");

    // A tick undone after a line came in above it.
    undo.clear();
    store.updateText(id, "#shopping\n- [ ] milk\n- [ ] eggs", true);
    ShoppingEdits::toggleItem(store, id, 1, &undo);
    store.updateText(id, "# From sync\n#shopping\n- [x] milk\n- [ ] eggs", true);
    undo.undo();
    EXPECT_EQ(text(id), "# From sync\n#shopping\n- [ ] milk\n- [ ] eggs");
    // A step whose lines are gone elsewhere leaves the note alone.
    store.updateText(id, "#shopping\n- [ ] eggs", true);
    undo.redo();
    EXPECT_EQ(text(id), "#shopping\n- [ ] eggs");

    // A row's remembered line follows its to-do when lines move above it.
    store.updateText(id, "# List\n#shopping\n- [ ] bread\n- [ ] milk\n- [ ] eggs", true);
    EXPECT_EQ(ShoppingEdits::locate(store, id, 2, "milk"), 3);
    EXPECT_EQ(ShoppingEdits::locate(store, id, 4, "eggs"), 4);
    EXPECT_EQ(ShoppingEdits::locate(store, id, 2, "tea"), std::nullopt);
}
