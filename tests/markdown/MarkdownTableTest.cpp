/*
 * Exercises table parsing and layout from single lines up to measured columns. Rows are split into
 * cells, delimiter lines are recognised, and `find` joins both to locate tables in a text, leaving
 * out the ranges passed to it. The layout tests take a table from `find`, add rows by hand where
 * they need cells of a known width, and call `layout`, which fills in the column widths, styled
 * cells and row heights of that same object.
 */
#include "markdown/MarkdownTable.h"

#include "TestSupport.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

TEST(MarkdownTable, Cells)
{
    // One bar at each end is dropped, so "|a|b||" loses only its last bar and keeps an empty third
    // cell. An escaped bar becomes a plain one and never closes the row, a bar within backticks
    // does not split, and a lone backslash at the end goes.
    const QList<std::pair<QString, QStringList>> cases = {
        {"| a | b |", {"a", "b"}},
        {"a|b", {"a", "b"}},
        {"|a|b||", {"a", "b", ""}},
        {"", {""}},
        {"|", {""}},
        {"| x \\| y |", {"x | y"}},
        {"| `a|b` | c |", {"`a|b`", "c"}},
        {"a\\*b", {"a\\*b"}},
        {"| a \\|", {"a |"}},
        {"a \\", {"a"}},
    };
    for (const auto &[line, cells] : cases)
        EXPECT_EQ(MarkdownTable::cells(line), cells) << line.toStdString();
}

TEST(MarkdownTable, Delimiters)
{
    for (const char *yes : {"|---|:--:|", "---:", "---", " | :-- | --: | "})
        EXPECT_TRUE(MarkdownTable::isDelimiter(yes)) << yes;
    // Single hyphens are refused here, while the Find test accepts cells of two.
    for (const char *no : {"| - | - |", "| a | b |", "", "--- x"})
        EXPECT_FALSE(MarkdownTable::isDelimiter(no)) << no;

    const auto tables = MarkdownTable::find("a|b|c|d\n:---|---:|:---:|---\n1|2|3|4", {});
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].alignments,
              (QList<Qt::Alignment>{Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft}));
}

TEST(MarkdownTable, Find)
{
    // One-column table; a mismatched column count is no table.
    EXPECT_EQ(MarkdownTable::find("| a |\n---", {}).size(), 1);
    EXPECT_TRUE(MarkdownTable::find("a | b\n---", {}).isEmpty());
    // Both lines count one column, so it is the missing bar in the header that rules this out.
    EXPECT_TRUE(MarkdownTable::find("no pipes\n---", {}).isEmpty());

    const QString text = "x\n| h | i |\n|---|---|\n| 1 | 2 |\n| 3 |\n\n| a | b |\n| -- | -- |\n| c | d |\n";
    const auto tables = MarkdownTable::find(text, {});
    ASSERT_EQ(tables.size(), 2);
    const MarkdownTable &t = tables[0];
    EXPECT_EQ(text.mid(t.range.location, t.range.length), "| h | i |\n|---|---|\n| 1 | 2 |\n| 3 |");
    EXPECT_EQ(text.mid(t.delimiter.location, t.delimiter.length), "|---|---|");
    // The header counts as a row and the delimiter does not: one header and two body rows. The
    // short row keeps its single cell, as padding is left to `layout`.
    ASSERT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.rows[2].cells, QStringList{"3"});
    EXPECT_EQ(t.columnCount(), 2);
    EXPECT_TRUE(t.columnWidths.isEmpty());
    EXPECT_FALSE(t.rendered);
    EXPECT_EQ(text.mid(tables[1].range.location, tables[1].range.length), "| a | b |\n| -- | -- |\n| c | d |");

    // A table may start on the line right after the one that ended the previous table.
    const auto adjacent = MarkdownTable::find("| a |\n---\nplain\n| b |\n---", {});
    EXPECT_EQ(adjacent.size(), 2);
}

TEST(MarkdownTable, SkippedRanges)
{
    const QString fenced = "```\n| a | b |\n|---|---|\n```\n";
    EXPECT_TRUE(MarkdownTable::find(fenced, {{0, fenced.size()}}).isEmpty());

    const QString text = "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |";
    const qsizetype third = text.indexOf("| 3");
    // The skipped range covers only the first three characters of the fourth line, yet touching a
    // line is enough to end the table before it.
    const auto tables = MarkdownTable::find(text, {{third, 3}});
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].rows.size(), 2);
}

namespace {

struct Fonts
{
    QFont body{"DejaVu Sans", 12};
    QFont bold = [] {
        QFont f("DejaVu Sans", 12);
        f.setBold(true);
        return f;
    }();
    QFont mono{"DejaVu Sans Mono", 10};
};

} // namespace

TEST(MarkdownTable, InlineStyling)
{
    Fonts f;
    const QTextOption option;
    // Offsets given to `formatAt` below count in the text left once the markers are gone: in "a x
    // b" the bold letter is at 2.
    auto styled = [&](const QString &text) {
        return MarkdownTable::inlineStyled(text, f.body, f.bold, f.mono, Qt::black, Qt::blue, option);
    };

    const auto strong = styled("a **x** b");
    EXPECT_EQ(strong.text, "a x b");
    EXPECT_TRUE(strong.formatAt(2).font().bold());
    EXPECT_FALSE(strong.formatAt(0).font().bold());

    // Emphasis inside backticks is still applied in a cell, whereas the tokenizer drops a span
    // whose delimiter lies in code.
    const auto codeThenBold = styled("`**x**`");
    EXPECT_EQ(codeThenBold.text, "x");
    EXPECT_TRUE(codeThenBold.formatAt(0).font().bold());

    const auto code = styled("`a|b`");
    EXPECT_EQ(code.text, "a|b");
    EXPECT_EQ(code.formatAt(0).font().family(), f.mono.family());

    const auto struck = styled("~~gone~~ _it_");
    EXPECT_EQ(struck.text, "gone it");
    EXPECT_TRUE(struck.formatAt(0).fontStrikeOut());
    EXPECT_TRUE(struck.formatAt(5).font().italic());

    const auto link = styled("[label](notaurl with spaces)");
    EXPECT_EQ(link.text, "label");
    EXPECT_EQ(link.formatAt(0).foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(link.formatAt(0).anchorHref(), "notaurl%20with%20spaces");

    // With no target the label keeps the link colour but carries no anchor.
    const auto empty = styled("[label]()");
    EXPECT_EQ(empty.text, "label");
    EXPECT_EQ(empty.formatAt(0).foreground().color(), QColor(Qt::blue));
    EXPECT_FALSE(empty.formatAt(0).isAnchor());
}

TEST(MarkdownTable, LayoutFitsColumns)
{
    Fonts f;
    // Natural widths are the measured text plus both paddings; build cells of known widths.
    const QFontMetricsF metrics(f.body);
    // Gives the longest run of "m" whose natural width, 20 of it padding, stays within `width`;
    // the result falls short by less than one more letter.
    auto cellOf = [&](qreal width) {
        QString s;
        while (std::ceil(metrics.horizontalAdvance(s + "m")) + 20 <= width)
            s += "m";
        return s;
    };
    MarkdownTable t = MarkdownTable::find("a|b|c\n---|---|---", {}).first();
    t.rows.append({{0, 0}, {cellOf(100), cellOf(300), cellOf(500)}, {}, 0});
    // An equal share is 200. The first column needs at most 100 and keeps its natural width; the
    // other two want more than what remains, so they split it evenly, at about 250 each.
    t.layout(600, f.body, f.bold, f.mono, Qt::black, Qt::blue);
    ASSERT_EQ(t.columnWidths.size(), 3);
    EXPECT_LE(t.columnWidths[0], 100);
    EXPECT_GT(t.columnWidths[0], 80);
    EXPECT_DOUBLE_EQ(t.columnWidths[1], (600 - t.columnWidths[0]) / 2);
    EXPECT_DOUBLE_EQ(t.columnWidths[2], t.columnWidths[1]);
    for (const auto &row : t.rows)
        EXPECT_EQ(row.attributed.size(), 3);
    // The wrapped row grows taller than a one-line row.
    EXPECT_GT(t.rows[1].height, t.rows[0].height);

    // A third of 100 is below the minimum of 60, so the columns total 180 and overrun the width
    // given. A width of 0 ends the same way.
    t.layout(100, f.body, f.bold, f.mono, Qt::black, Qt::blue);
    EXPECT_EQ(t.columnWidths, (QList<qreal>{60, 60, 60}));
    t.layout(0, f.body, f.bold, f.mono, Qt::black, Qt::blue);
    EXPECT_EQ(t.columnWidths, (QList<qreal>{60, 60, 60}));

    MarkdownTable wide = MarkdownTable::find("| a |\n---", {}).first();
    // 800 letters need far more than 2000, which caps a column even when the page has room.
    wide.rows.append({{0, 0}, {QString(800, 'm')}, {}, 0});
    wide.layout(100000, f.body, f.bold, f.mono, Qt::black, Qt::blue);
    EXPECT_EQ(wide.columnWidths, QList<qreal>{2000});
}

TEST(MarkdownTable, LayoutCellsAndRows)
{
    Fonts f;
    // Body rows follow the header's two columns: the third cell of the first is dropped, and "| x
    // |" gains an empty one.
    MarkdownTable t = MarkdownTable::find("| h | i |\n|---|---|\n| 1 | 2 | 3 |\n| x |\n|  |  |", {}).first();
    t.layout(640, f.body, f.bold, f.mono, Qt::black, Qt::blue);
    ASSERT_EQ(t.rows.size(), 4);
    EXPECT_TRUE(t.rows[0].attributed[0].formatAt(0).font().bold());
    EXPECT_FALSE(t.rows[1].attributed[0].formatAt(0).font().bold());
    EXPECT_EQ(t.rows[1].attributed.size(), 2);
    EXPECT_EQ(t.rows[1].attributed[1].text, "2");
    EXPECT_EQ(t.rows[2].attributed[1].text, "");
    const QFontMetricsF m(f.body);
    // A row of empty cells is still one body line high, plus 12 of padding.
    EXPECT_DOUBLE_EQ(t.rows[3].height, std::ceil(m.ascent() + m.descent() + m.leading()) + 12);
    for (qreal w : t.columnWidths)
        EXPECT_GE(w, 60);
}
