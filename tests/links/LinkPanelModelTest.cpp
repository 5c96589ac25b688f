// What the link panel opens for, the order of its rows and the text of the notes it makes.
#include <gtest/gtest.h>

#include <QDir>

#include "TestSupport.h"
#include "links/LinkPanelModel.h"
#include "store/NoteStore.h"

namespace {

// Checks how LinkPanelModel gets from a selection to a mode with a suggested title, from that mode
// to the text of a new note, and from a query to rows. rowNames turns the rows into strings and
// marks a create row with a plus sign, so that one comparison covers order and kind. The row test
// keeps a single model throughout: each step starts from the query, index and mode the steps
// before it left.
QStringList rowNames(const LinkPanelModel &model)
{
    QStringList out;
    for (const LinkPanelModel::Row &row : model.rows())
        out << (row.kind == LinkPanelModel::Row::Kind::create ? "+" + row.title : row.note->title());
    return out;
}

} // namespace

TEST(LinkPanelModel, OpeningPicksModeAndSuggestion)
{
    // Offsets used below: "Anna" is at 11, the first line break at 22, the blank line at 23,
    // "First" at 24, and the text is 52 units long.
    const QString text = "- [ ] call Anna @today\n\nFirst line\nsecond\nthird\n\nend";
    using K = LinkPanelModel::Mode::Kind;
    // One word inside a to-do: linked alone, the line around it untouched.
    auto word = LinkPanelModel::opening(text, {11, 4}, true);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->mode.kind, K::link);
    EXPECT_EQ(word->mode.range, (TextRange{11, 4}));
    EXPECT_EQ(word->suggested, "Anna");
    // A bare caret: Link to Note inserts at the caret; New Note from Selection takes the line.
    auto caret = LinkPanelModel::opening(text, {3, 0}, true);
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->mode.range, (TextRange{3, 0}));
    EXPECT_FALSE(caret->mode.label);
    auto line = LinkPanelModel::opening(text, {3, 0}, false);
    ASSERT_TRUE(line);
    // The label is taken from the whole line without its checkbox and without @today.
    EXPECT_EQ(*line->mode.label, "call Anna");
    EXPECT_FALSE(LinkPanelModel::opening(text, {23, 0}, false)) << "a blank line has nothing to link";
    // The selection would end at 80, beyond the 52 units of the text.
    EXPECT_FALSE(LinkPanelModel::opening(text, {40, 40}, true)) << "past the end";
    // Three lines and the line break after them: the break stays in the note.
    const qsizetype start = text.indexOf("First");
    // The selection covers 23 to 48: the blank line's break, the three lines and the break after
    // "third". Both outer breaks are cut off, which leaves 24 with length 10 + 1 + 6 + 1 + 5 = 23.
    auto moved = LinkPanelModel::opening(text, {start - 1, 25}, true);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->mode.kind, K::move);
    EXPECT_EQ(moved->mode.text, "First line\nsecond\nthird");
    EXPECT_EQ(moved->mode.range, (TextRange{start, 23}));
    EXPECT_EQ(moved->suggested, "First line");
    EXPECT_EQ(LinkPanelModel::createdText(moved->mode, "First line"), moved->mode.suggestedBody);
    // A title other than the suggested one becomes a heading above the moved text, which keeps its
    // own first line.
    EXPECT_EQ(LinkPanelModel::createdText(moved->mode, "Calls"), "# Calls\n\nFirst line\nsecond\nthird\n");
    EXPECT_EQ(LinkPanelModel::createdText(word->mode, "Anna"), "# Anna\n\n");
}

TEST(LinkPanelModel, RowOrder)
{
    const QString folder = VellTest::homeRoot() + "/LinkPanelRows";
    QDir().mkpath(folder);
    NoteStore store(folder);
    store.loadBuiltIn();
    // The loop deletes from the store while it runs, so it walks a copy of the list. The row
    // counts below need a store without the built-in notes.
    for (const Note &n : QList<Note>(store.notes()))
        store.deletePermanently(n.id());
    const Note own = store.create("# Own\n", QString());
    store.create("# Anna Karenina\n", QString());
    store.create("# anna\n", QString());
    store.create("# Annual review\n", QString());

    LinkPanelModel model;
    model.store = &store;
    model.currentID = own.id();
    int rebuilt = 0;
    model.onRowsChange = [&] {
        ++rebuilt;
    };
    model.suggested = "Ann";
    model.setQuery("Ann");
    EXPECT_EQ(rowNames(model).first(), "+Ann") << "the suggestion leads while the field holds it";
    model.setQuery("Ann");
    EXPECT_EQ(rebuilt, 1) << "the same query rebuilds nothing";
    model.setQuery("ANNA ");
    // Case and the trailing space are ignored, so "ANNA " equals the note "anna" and no create row
    // appears.
    EXPECT_EQ(rowNames(model).first(), "anna") << "an exact match leads and nothing is made";
    EXPECT_FALSE(rowNames(model).contains("+ANNA"));
    model.setQuery("annu");
    // "annu" only begins a title, so the create row is still offered, after the match.
    EXPECT_EQ(rowNames(model), (QStringList{"Annual review", "+annu"}));
    model.setQuery("zzz");
    EXPECT_EQ(rowNames(model), (QStringList{"+zzz"}));
    model.setQuery("");
    EXPECT_EQ(rowNames(model).size(), 3) << "the other notes, newest first, and no create row";
    EXPECT_FALSE(rowNames(model).contains("Own"));

    model.move(-1);
    EXPECT_EQ(model.index(), 2) << "up from the first row wraps to the last";
    model.move(1);
    EXPECT_EQ(model.index(), 0);

    // The mode is written straight into the model; the setQuery after it builds the rows for it.
    model.mode.kind = LinkPanelModel::Mode::Kind::move;
    model.setQuery("anna");
    EXPECT_EQ(rowNames(model), (QStringList{"+anna"})) << "moving offers only the new note";
    // A blank query gives no title to create, and moving lists no existing notes, so nothing is
    // left.
    model.setQuery(" ");
    EXPECT_TRUE(model.rows().isEmpty());
}
