// What the board, list, summary and pinned views show of a board, without widgets: filters,
// people, counts, widths, drops and menus, tiles, the agent stack; and the page's Markdown rows.
#include <gtest/gtest.h>

#include "agents/boards/BoardFigures.h"
#include "agents/boards/MarkdownBlocks.h"

namespace {

using namespace BoardFigures;

// The id doubles as the title, so lists of ids read as names. An unset "done" is a state of its
// own, apart from false.
Card card(const QString &id, const QString &column, std::optional<bool> done = std::nullopt)
{
    Card c;
    c.id = id;
    c.title = id;
    c.column = column;
    c.done = done;
    return c;
}

// An unset "accepts" leaves the column open to cards, as the drops below show; only an explicit
// false closes it.
Column column(const QString &id, std::optional<bool> accepts = std::nullopt)
{
    Column c;
    c.id = id;
    c.title = id.toUpper();
    c.accepts = accepts;
    return c;
}

QStringList ids(const QList<Card> &cards)
{
    QStringList out;
    for (const Card &c : cards)
        out.append(c.id);
    return out;
}

// Each card has a job: "Write Plan" and "call" share a person spelled "Robin" and "robin", "stray"
// names a column the board doesn't have, and "kept" sits in a column that refuses cards. The tests
// pick them by index, so their order matters.
Board sample()
{
    Board b;
    b.columns = {column("todo"), column("doing"), column("locked", false)};
    Card a = card("Write Plan", "todo");
    a.assignee = "Robin";
    a.tags = QStringList{"launchpad"};
    Card c = card("call", "doing", true);
    c.agents = QList<Board::AgentRef>{{"robin", std::nullopt, std::nullopt}, {"claude", "s1", std::nullopt}};
    c.subtitle = "Budget note";
    Card d = card("stray", "nowhere", false);
    Card e = card("kept", "locked");
    b.cards = {a, c, d, e};
    return b;
}

TEST(BoardFiguresTest, FiltersByTextAndPerson)
{
    const Board b = sample();
    struct Row
    {
        const char *name;
        QString search;
        std::optional<QString> person;
        QStringList shown;
    };
    // Search text is trimmed and compared without case, anywhere in title, tag or subtitle. An
    // unset person means no filter, and a person matches as assignee or as agent.
    const Row rows[] = {
        {"no filter", "", std::nullopt, {"Write Plan", "call", "stray", "kept"}},
        {"spaces alone filter nothing", "  \t", std::nullopt, {"Write Plan", "call", "stray", "kept"}},
        {"title in any case, trimmed", "  PLAN ", std::nullopt, {"Write Plan"}},
        {"middle of a tag", "chpa", std::nullopt, {"Write Plan"}},
        {"subtitle", "budget", std::nullopt, {"call"}},
        {"assignee and agent alike", "", QString("robin"), {"Write Plan", "call"}},
        {"agent only", "", QString("claude"), {"call"}},
        {"a name nobody has", "", QString("zed"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ids(visibleCards(b, row.search, row.person)), row.shown);
    }
    // Names differing only in case make one chip.
    EXPECT_EQ(people(b), QStringList({"claude", "robin"}));
    // Done cards aren't open; a card in no column still counts.
    EXPECT_EQ(openCount(b.cards), 3);
    EXPECT_EQ(ids(cardsOf(b.cards, "todo")), QStringList({"Write Plan"}));
}

TEST(BoardFiguresTest, ColumnWidthsDropsAndMoveTargets)
{
    // With the flag set, the width follows the space given, from 220 at 250 to 444 at 500.
    EXPECT_EQ(columnWidth(false, 300), 290);
    EXPECT_EQ(columnWidth(true, 500), 444);
    EXPECT_EQ(columnWidth(true, 250), 220);

    const Board b = sample();
    // The dropped texts are card ids, and the answer is the card to move, or nothing when the drop
    // must be refused.
    EXPECT_EQ(dropped(b, b.columns[1], {"Write Plan"})->id, "Write Plan");
    EXPECT_FALSE(dropped(b, b.columns[0], {"Write Plan"})); // its own column
    EXPECT_FALSE(dropped(b, b.columns[2], {"Write Plan"})); // refuses cards
    EXPECT_FALSE(dropped(b, b.columns[1], {})); // nothing dropped
    EXPECT_FALSE(dropped(b, b.columns[1], {"not a card", "call"})); // only the first text counts

    QStringList targets;
    for (const Column &c : moveTargets(b, b.cards[0]))
        targets.append(c.id);
    EXPECT_EQ(targets, QStringList({"doing"}));
    EXPECT_TRUE(moveTargets(b, b.cards[3]).isEmpty()); // a column that holds its cards
    EXPECT_EQ(moveTargets(b, b.cards[2]).size(), 2); // a card in no column may go anywhere
}

TEST(BoardFiguresTest, TilesCountAndListOpenCards)
{
    Board b;
    b.columns = {column("c"), column("empty")};
    for (int i = 0; i < 5; ++i)
        b.cards.append(card(QString::number(i), "c"));
    b.cards.append(card("d1", "c", true));
    b.cards.append(card("d2", "c", true));
    b.cards[0].agents = QList<Board::AgentRef>{{"claude", "s1", std::nullopt}};
    // Agents are told apart by name and session together. The three references on these two cards
    // name session s1 twice and s2 once, so the tile shows 2 agents, whatever the note beside them
    // says.
    b.cards[1].agents = QList<Board::AgentRef>{{"claude", "s1", QString("x")}, {"claude", "s2", std::nullopt}};
    const Tile t = tile(b, b.columns[0], 3);
    EXPECT_EQ(t.open.size(), 5);
    EXPECT_EQ(t.done, 2);
    EXPECT_EQ(t.total, 7);
    EXPECT_EQ(t.secondary, "2 done");
    // The limit of 3 cuts only the listed titles; the open cards above still number all five.
    EXPECT_EQ(t.items, QStringList({"0", "1", "2"}));
    EXPECT_EQ(t.agents.size(), 2);

    const Tile empty = tile(b, b.columns[1], 3);
    EXPECT_EQ(empty.total, 0);
    // With no done cards the second line is missing altogether, not "0 done".
    EXPECT_FALSE(empty.secondary);
    // The arguments are the listed titles, the done count and the row. Without titles, the first
    // row tells an empty column from a finished one by the done count. A row past the last title
    // is a single space, not an empty string.
    EXPECT_EQ(tileRow({}, 0, 0), "\u2014");
    EXPECT_EQ(tileRow({}, 2, 0), "All done");
    EXPECT_EQ(tileRow({"a"}, 2, 0), "\u00B7 a");
    EXPECT_EQ(tileRow({"a"}, 2, 1), " ");
}

TEST(BoardFiguresTest, AgentStackNamesAssigneeAndTooltip)
{
    const auto brand = [](const QString &n) {
        return n.toLower().startsWith("claude");
    };
    QList<Board::AgentRef> five;
    for (const char *n : {"a", "b", "c", "d", "e"})
        five.append({n, std::nullopt, std::nullopt});
    const Stack s = stack(five, std::nullopt, brand);
    // The names aren't cut: all five stay in the list, and the overflow of 2 says how many go
    // beyond the first three.
    EXPECT_EQ(s.names.size(), 5);
    EXPECT_EQ(s.overflow, 2);

    const QList<Board::AgentRef> claude{{"claude", "s1", std::nullopt}, {"claude", "s2", QString("fixed it")}};
    const Stack two = stack(claude, QString("robin"), brand);
    // Two sessions of one agent share a name in the stack but keep a tooltip line each. The one
    // without a note gets the general "worked on this".
    EXPECT_EQ(two.names, QStringList({"claude"}));
    EXPECT_EQ(two.assignee, "robin");
    EXPECT_EQ(two.tooltip, "s1 (claude) worked on this\ns2 (claude) fixed it\nAssigned to @robin");
    // The assignee is left out when an agent already stands for them, either because both names
    // pass the brand test or because they differ only in case.
    EXPECT_FALSE(stack(claude, QString("Claude Code"), brand).assignee);
    EXPECT_FALSE(stack({{"Robin", std::nullopt, std::nullopt}}, QString("robin"), brand).assignee);
}

TEST(BoardFiguresTest, GridColumnsFitMinimumTiles)
{
    EXPECT_EQ(gridColumns(100), 1);
    // The second column appears at exactly 312. The 100 above, far too narrow for that, still
    // gives one column and not zero.
    EXPECT_EQ(gridColumns(311), 1);
    EXPECT_EQ(gridColumns(312), 2);
    EXPECT_EQ(gridColumns(760), 4);
}

TEST(MarkdownBlocksTest, SplitsLinesIntoRows)
{
    const QString code = QString(QChar(MarkdownBlocks::codeMark));
    struct Row
    {
        const char *name;
        QString text;
        QStringList blocks;
    };
    // In the unclosed fence the opening line goes, language included, and everything to the end is
    // code: the blank line becomes a bare mark and "  y" keeps its indent. The year row shows that
    // a leading number ends a paragraph even with no full stop after it.
    const Row rows[] = {
        {"empty", "", {}},
        {"blank lines only", "\n  \n\t\n", {}},
        {"blank runs collapse", "one\n\n\n\ntwo", {"one", "", "two"}},
        {"leading blanks give one spacer", "\n\nx", {"", "x"}},
        {"unclosed fence", "a\n```js\nx = 1\n\n  y", {"a", code + "x = 1", code, code + "  y"}},
        {"indented fence is text", "para\n ```", {"para ```"}},
        {"continued bullet", "- item\n  more", {"- item more"}},
        {"heading never continues", "# Title\nbody", {"# Title", "body"}},
        {"year starts a block", "text\n2026 was", {"text", "2026 was"}},
        {"quote continues", "> said\nthis", {"> said this"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MarkdownBlocks::blocks(row.text), row.blocks);
    }
    EXPECT_EQ(MarkdownBlocks::heading("##  two")->level, 2);
    // One space separates the marks from the text and any further one belongs to the text. The
    // three below fail for want of a space, for having nothing after the mark, and for more than
    // six marks.
    EXPECT_EQ(MarkdownBlocks::heading("##  two")->text, " two");
    EXPECT_FALSE(MarkdownBlocks::heading("#tag"));
    EXPECT_FALSE(MarkdownBlocks::heading("#"));
    EXPECT_FALSE(MarkdownBlocks::heading("####### seven"));
}

} // namespace
