#include <gtest/gtest.h>

#include "markdown/MarkdownCommands.h"
#include "markdown/MarkdownTable.h"

namespace {

const QString newTable = "| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n|  |  |  |\n";

QString tidied(const QString &text)
{
    const QList<MarkdownTable> tables = MarkdownTable::find(text, {});
    EXPECT_EQ(tables.size(), 1) << text.toStdString();
    if (tables.isEmpty())
        return {};
    const TextEdit edit = MarkdownCommands::tidyTable(tables.first());
    EXPECT_EQ(edit.selection, TextRange(edit.range.location + edit.text.size(), 0));
    return edit.appliedTo(text);
}

} // namespace

TEST(TableCommands, InsertTableLandsBesideTheCaretsLineAndSelectsTheFirstHeader)
{
    struct Case
    {
        const char *text;
        qsizetype caret;
        const char *expected; // "T" stands for the new table
        qsizetype tableAt;
    };
    const Case cases[] = {
        {"", 0, "T", 0},
        {"a\n\nb", 2, "a\nT\nb", 2}, // an empty line: no extra break
        {"intro", 3, "intro\n\nT", 7}, // the last line: two breaks first
        {"one\n\ntwo", 1, "one\n\nT\ntwo", 5},
        {"one\n", 1, "one\n\nT", 5},
        // A line of text right under the table would become one of its rows: a blank line keeps it out.
        {"one\ntwo", 1, "one\n\nTtwo", 5},
        {"one\ntwo\n", 1, "one\n\nTtwo\n", 5},
        {"one\n  \ntwo", 1, "one\n\nT  \ntwo", 5},
    };
    for (const Case &c : cases) {
        const QString text = c.text;
        const TextEdit edit = MarkdownCommands::insertTable(text, {c.caret, 0});
        QString expected = QString(c.expected);
        const bool textFollows = QString(c.expected).contains("Ttwo");
        expected.replace("T", newTable + (textFollows ? "\n" : ""));
        EXPECT_EQ(edit.appliedTo(text), expected) << c.text;
        EXPECT_EQ(edit.selection, TextRange(c.tableAt + 2, 8)) << c.text;
        EXPECT_EQ(edit.appliedTo(text).mid(edit.selection.location, 8), "Column 1");
        // The table is still read as a table with one empty body row, and no line joins it.
        const QList<MarkdownTable> tables = MarkdownTable::find(edit.appliedTo(text), {});
        ASSERT_EQ(tables.size(), 1) << c.text;
        EXPECT_EQ(tables[0].rows.size(), 2) << c.text;
    }
}

// Filling a new table with typing and Tab: each header placeholder is selected when Tab reaches it,
// so what is typed replaces it; a cell with the user's own text takes the caret at its end.
TEST(TableCommands, TabThroughANewTableReplacesItsPlaceholders)
{
    QString text;
    TextRange selection{0, 0};
    const auto apply = [&](const TextEdit &edit) {
        text = edit.appliedTo(text);
        selection = edit.selection;
    };
    const auto type = [&](const QString &typed) {
        apply(MarkdownCommands::replaceSelection(selection, typed));
    };
    const auto tab = [&](bool forward) {
        const QList<MarkdownTable> tables = MarkdownTable::find(text, {});
        EXPECT_EQ(tables.size(), 1) << text.toStdString();
        if (const auto edit = MarkdownCommands::moveToCell(text, tables.first(), selection, forward))
            apply(*edit);
    };
    const auto selected = [&] {
        return text.mid(selection.location, selection.length);
    };

    apply(MarkdownCommands::insertTable(text, selection));
    EXPECT_EQ(selected(), "Column 1");
    type("Item");
    tab(true);
    EXPECT_EQ(selected(), "Column 2");
    type("Qty");
    tab(true);
    EXPECT_EQ(selected(), "Column 3");
    tab(false);
    EXPECT_EQ(selection, TextRange(text.indexOf("Qty") + 3, 0)) << "the user's own text is not selected";
    tab(true);
    type("Price");
    tab(true);
    type("Milk");
    tab(true);
    type("2");
    EXPECT_EQ(text, "| Item | Qty | Price |\n| --- | --- | --- |\n| Milk | 2 |  |\n");

    // Only a header cell holding its own column's placeholder is one.
    text = "| Column 2 | Column 1 |\n| --- | --- |\n| Column 1 | x |";
    selection = {2, 0};
    tab(true);
    EXPECT_EQ(selection, TextRange(text.indexOf(" |", 13), 0));
    tab(true);
    EXPECT_EQ(selection, TextRange(text.lastIndexOf("Column 1") + 8, 0));
}

TEST(TableCommands, TidyLinesUpColumnsPadsShortRowsAndDropsExtraCells)
{
    struct Case
    {
        const char *given;
        const char *expected;
    };
    const Case cases[] = {
        {"|a|bb|\n|--|--|\n|ccc cc|d|", "| a      | bb  |\n| ------ | --- |\n| ccc cc | d   |"},
        {"| a | b | c |\n|---|---|---|\n| 1 |\n| 1 | 2 | 3 | 4 |",
         "| a   | b   | c   |\n| --- | --- | --- |\n| 1   |     |     |\n| 1   | 2   | 3   |"},
        // Alignments: right keeps its colon at the end, centre both, a left colon goes.
        {"| l | r | c |\n|:--|--:|:--:|\n| x | y | z |",
         "| l   |   r |  c  |\n| --- | --: | :-: |\n| x   |   y |  z  |"},
        {"| h | centred |\n|---|:---:|\n| x | ab |", "| h   | centred |\n| --- | :-----: |\n| x   |   ab    |"},
        // A pipe inside a cell stays escaped, and the backslash counts in the width.
        {"| a \\| b | c |\n|---|---|\n| x | y |", "| a \\| b | c   |\n| ------ | --- |\n| x      | y   |"},
        // Widths count what a reader sees as one character.
        {"| é | 👍🏽 |\n|---|---|\n| abcd | x |", "| é    | 👍🏽   |\n| ---- | --- |\n| abcd | x   |"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tidied(QString::fromUtf8(c.given)), QString::fromUtf8(c.expected)) << c.given;

    // Only the table changes; the text around it stays.
    EXPECT_EQ(tidied("before\n\n|a|\n|--|\n|b|\n\nafter"), "before\n\n| a   |\n| --- |\n| b   |\n\nafter");
}
