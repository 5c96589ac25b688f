/*
 * Runs the highlighter over short notes and checks what it leaves behind: character and paragraph
 * formats in the styled text, a list of decorations, and the tables, images and diagrams it found.
 * The fixture joins these, with each run starting from fresh text but the same highlighter. Many
 * tests run one text twice, with the cursor's paragraph elsewhere and then inside, because that
 * decides whether markup is hidden or shown. Image and diagram sizes come from callbacks that may
 * answer that a size is not known yet.
 */
#include "markdown/MarkdownHighlighter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Stands for no cursor in the text, so no paragraph counts as active.
constexpr TextRange nowhere{Ranges::notFound, 0};

struct Fixture
{
    // Declared before the highlighter, whose initialiser reads it; members are set up in the order
    // they are declared. The size of 16 is the base of the expected font sizes and margins below.
    EditorStyle style{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, true};
    MarkdownHighlighter h{style};
    StyledText s;
    QList<Decoration> decorations;

    explicit Fixture(bool hideMarkup = true)
    {
        style.hideMarkup = hideMarkup;
        // The highlighter was built before this body changed the flag, so it is given the style
        // again.
        h.style = style;
    }

    // Replaces the text and the decorations, so formats of an earlier run can't leak into the
    // next. Settings on the highlighter, such as note titles and callbacks, stay.
    void run(const QString &text, TextRange active = nowhere)
    {
        s = StyledText(text);
        decorations = h.highlight(s, active);
    }
    // The paragraph of the first occurrence of `needle`, as the editor passes it for a caret there.
    static TextRange paragraphOf(const QString &t, const QString &needle)
    {
        const qsizetype at = t.indexOf(needle);
        if (at < 0)
            return nowhere;
        qsizetype a = at, b = at;
        while (a > 0 && t[a - 1] != '\n')
            --a;
        while (b < t.size() && t[b] != '\n')
            ++b;
        // The range includes the paragraph's line break when there is one. For "## Notes" in
        // "intro\n## Notes\nmore", a is 6 and b is 14, giving {6, 9}. For "more" b is already the
        // text's end, 19, so the limit keeps the range at {15, 4}.
        return {a, qMin<qsizetype>(b + 1, t.size()) - a};
    }
    QTextCharFormat at(qsizetype position) const { return s.at(position).format; }
    // Looks at the first character of the first occurrence, so a needle must be in the text and
    // long enough to pick the right place.
    QTextCharFormat at(const QString &needle) const { return at(s.text().indexOf(needle)); }
    bool hidden(qsizetype position) const
    {
        // Hidden characters stay in the text, which keeps positions valid; they are only made tiny
        // and fully transparent. List dashes and quote marks are checked for transparency alone
        // further down.
        const auto f = at(position);
        return f.fontPointSize() < 1 && f.foreground().color().alpha() == 0;
    }
    bool muted(qsizetype position) const { return at(position).foreground().color() == style.theme.muted(); }
    QList<Decoration> of(Decoration::Kind kind) const
    {
        QList<Decoration> out;
        for (const auto &d : decorations)
            if (d.kind == kind)
                out.append(d);
        return out;
    }
};

} // namespace

TEST(MarkdownHighlighter, EmptyText)
{
    Fixture f;
    f.run("");
    EXPECT_TRUE(f.decorations.isEmpty());
    EXPECT_TRUE(f.h.tables().isEmpty());
    EXPECT_TRUE(f.h.images().isEmpty());
    EXPECT_TRUE(f.h.diagrams().isEmpty());
    EXPECT_TRUE(f.h.imagesAreCurrent());
    // With no diagram in the text nothing is being waited for, so any source counts as current.
    EXPECT_TRUE(f.h.diagramSizeIsCurrent("anything"));
}

TEST(MarkdownHighlighter, HeadingsHideMarksAwayFromTheCursor)
{
    Fixture f;
    const QString text = "intro\n## Notes\nmore";
    f.run(text);
    const qsizetype h = text.indexOf("##");
    EXPECT_TRUE(f.hidden(h));
    // The blank after the marks goes with them, or the title would start with a gap.
    EXPECT_TRUE(f.hidden(h + 2));
    const auto notes = f.at("Notes");
    // A level 2 heading is 1.3 times the base size, here 20.8.
    EXPECT_DOUBLE_EQ(notes.fontPointSize(), f.style.size * 1.3);
    EXPECT_GE(notes.fontWeight(), QFont::Bold);
    ASSERT_EQ(f.of(Decoration::Kind::heading).size(), 1);
    // Starts at the marks and covers all 8 characters of "## Notes", without the line break.
    EXPECT_EQ(f.of(Decoration::Kind::heading)[0], Decoration::heading({h, 8}, 2));
    EXPECT_DOUBLE_EQ(f.s.at(h).paragraph.topMargin(), f.style.size * 0.9);

    // The cursor is now in the heading: its marks come back in the muted colour and the decoration
    // goes away.
    f.run(text, Fixture::paragraphOf(text, "## Notes"));
    EXPECT_FALSE(f.hidden(h));
    EXPECT_TRUE(f.muted(h));
    EXPECT_TRUE(f.of(Decoration::Kind::heading).isEmpty());

    // With hiding switched off, marks show even without a cursor, and again no heading decoration
    // is made.
    Fixture shown(false);
    shown.run(text);
    EXPECT_TRUE(shown.muted(h));
    EXPECT_TRUE(shown.of(Decoration::Kind::heading).isEmpty());
}

TEST(MarkdownHighlighter, NotHeadings)
{
    Fixture f;
    f.run("####### x\n#tag\n```\n# Title\n```");
    EXPECT_TRUE(f.of(Decoration::Kind::heading).isEmpty());
    ASSERT_EQ(f.of(Decoration::Kind::pill).size(), 1);
    // The first line has 9 characters and a line break, so "#tag" starts at 10. Seven hashes and a
    // hash inside a fence give neither heading nor pill.
    EXPECT_EQ(f.of(Decoration::Kind::pill)[0].range, (TextRange{10, 4}));
    EXPECT_EQ(f.at("# Title").fontFamilies(), f.at("```").fontFamilies());
    EXPECT_EQ(f.of(Decoration::Kind::codeBlock).size(), 1);
}

TEST(MarkdownHighlighter, ToDosAndBullets)
{
    Fixture f;
    const QString text = "- [x] done\n- [ ]\n- item";
    // The active range is the first line, 10 characters and its break. The second line starts at
    // 11, which puts its box at 13.
    f.run(text, {0, 11});
    const auto boxes = f.of(Decoration::Kind::checkbox);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], Decoration::checkbox({2, 3}, true));
    EXPECT_EQ(boxes[1], Decoration::checkbox({13, 3}, false));
    // The list marker is hidden even on the cursor's line; the box always is.
    EXPECT_TRUE(f.hidden(0));
    EXPECT_TRUE(f.hidden(2));
    // The box's characters are shrunk to almost nothing, so spacing on the middle one gives the
    // drawn box its width in the line.
    EXPECT_GT(f.at(3).fontLetterSpacing(), 0);
    EXPECT_TRUE(f.at("done").fontStrikeOut());
    // Position 16 is the line break after the open box, which shows that the strike-out of the
    // done item doesn't run on.
    EXPECT_FALSE(f.at(16).fontStrikeOut());

    const qsizetype dash = text.lastIndexOf("- item");
    EXPECT_EQ(f.at(dash).foreground().color().alpha(), 0);
    EXPECT_EQ(f.of(Decoration::Kind::bullet).size(), 1);
    EXPECT_GT(f.s.at(dash).paragraph.leftMargin(), 0);

    Fixture shown(false);
    shown.run(text);
    EXPECT_TRUE(shown.muted(0));
    // Switching hiding off brings back the marker of a to-do, but not the box or a bullet's dash,
    // since those are replaced by drawn ones.
    EXPECT_TRUE(shown.hidden(2));
    EXPECT_EQ(shown.at(dash).foreground().color().alpha(), 0);
}

TEST(MarkdownHighlighter, InlineSpans)
{
    Fixture f;
    const QString text = "**a `b` c** and `**a**` ==hi== ~~x~~";
    f.run(text);
    EXPECT_GE(f.at("a `").fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.hidden(0));
    // The search for "**a**" lands inside the code span, as the opening "**a" is followed by a
    // blank. Code font without bold there means that stars in code are not read as markup.
    EXPECT_EQ(f.at("b`").fontFamilies(), f.at("**a**").fontFamilies());
    EXPECT_NE(f.at("b`").fontFamilies(), f.at("a `").fontFamilies());
    EXPECT_LT(f.at("**a**").fontWeight(), QFont::Bold);
    EXPECT_EQ(f.of(Decoration::Kind::inlineCode).size(), 2);
    ASSERT_EQ(f.of(Decoration::Kind::mark).size(), 1);
    // Only the two letters are covered, not the equals signs around them.
    EXPECT_EQ(f.of(Decoration::Kind::mark)[0].range, (TextRange{text.indexOf("hi"), 2}));
    EXPECT_TRUE(f.at("x~").fontStrikeOut());
}

TEST(MarkdownHighlighter, Links)
{
    Fixture f;
    // Titles are given in lower case, and "[[Some Note]]" still finds its note.
    f.h.noteTitles = {"some note"};
    const QString text = "[[Some Note]] [[Missing]] [[a|b]] [[#tag]] [site](https://example.org) https://x.org/a.";
    f.run(text);
    const auto found = f.at("Some Note");
    EXPECT_EQ(found.foreground().color(), f.style.theme.accent());
    EXPECT_EQ(found.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_TRUE(found.anchorHref().startsWith("vell-note:"));
    const auto missing = f.at("Missing");
    EXPECT_TRUE(f.muted(text.indexOf("Missing")));
    EXPECT_EQ(missing.underlineStyle(), QTextCharFormat::DotLine);
    // In "[[a|b]]" the part before the bar is the target and is hidden; only the label after it
    // shows.
    EXPECT_TRUE(f.hidden(text.indexOf("[[a|") + 2));
    EXPECT_FALSE(f.hidden(text.indexOf("b]]")));
    EXPECT_TRUE(f.of(Decoration::Kind::pill).isEmpty());
    EXPECT_EQ(f.at("site").anchorHref(), "https://example.org");
    EXPECT_TRUE(f.hidden(text.indexOf("](https")));
    EXPECT_EQ(f.at("x.org").anchorHref(), "https://x.org/a");
    // The sentence's full stop is the last character and must stay outside the address.
    EXPECT_NE(f.at(text.size() - 1).anchorHref(), "https://x.org/a");
}

TEST(MarkdownHighlighter, MarkersAndAgents)
{
    Fixture f;
    const QString text = "- [ ] @ana review @today #work\nnote @blocked(waiting on review) and @working";
    f.run(text);
    const auto marks = f.of(Decoration::Kind::mark);
    ASSERT_EQ(marks.size(), 1);
    // The mark takes in the reason in parentheses, not just the word before it.
    EXPECT_EQ(text.mid(marks[0].range.location, marks[0].range.length), "@blocked(waiting on review)");
    EXPECT_TRUE(f.muted(text.indexOf("@today")));
    EXPECT_DOUBLE_EQ(f.at("@today").fontPointSize(), f.style.size * 0.8);
    EXPECT_EQ(f.at("@working").foreground().color(), f.style.theme.accent());
    // Pass order: the box, then the assignee's pill, then the tag's.
    QList<Decoration::Kind> kinds;
    // Passes run over the whole text, not line by line: the mark from the second line comes before
    // the tag's pill from the first.
    for (const auto &d : f.decorations)
        kinds.append(d.kind);
    EXPECT_EQ(kinds,
              (QList<Decoration::Kind>{Decoration::Kind::checkbox, Decoration::Kind::pill, Decoration::Kind::mark,
                                       Decoration::Kind::pill}));
}

TEST(MarkdownHighlighter, RulesAndQuotes)
{
    Fixture f;
    const QString text = "para\n---\n> said";
    f.run(text);
    ASSERT_EQ(f.of(Decoration::Kind::rule).size(), 1);
    // Dashes right below text are a rule, not the underline of a heading.
    EXPECT_EQ(f.of(Decoration::Kind::rule)[0].range, (TextRange{5, 3}));
    EXPECT_TRUE(f.of(Decoration::Kind::heading).isEmpty());
    EXPECT_EQ(f.at(">").foreground().color().alpha(), 0);
    EXPECT_TRUE(f.at("said").fontItalic());
    EXPECT_EQ(f.of(Decoration::Kind::quote).size(), 1);
}

TEST(MarkdownHighlighter, Tables)
{
    Fixture f;
    const QString text = "x\n| h | i #t |\n|---|---|\n| a \\| b | c |\ny";
    // With the cursor in a row, the table is still found but its source stays visible, with muted
    // bars and a pill for the tag in the header.
    f.run(text, Fixture::paragraphOf(text, "| a"));
    ASSERT_EQ(f.h.tables().size(), 1);
    EXPECT_FALSE(f.h.tables()[0].rendered);
    EXPECT_TRUE(f.muted(text.indexOf("| h")));
    // An escaped bar belongs to the cell's text, so it isn't muted as a border.
    EXPECT_FALSE(f.muted(text.indexOf("\\|") + 1));
    EXPECT_GE(f.at("h |").fontWeight(), QFont::Bold);
    EXPECT_EQ(f.of(Decoration::Kind::pill).size(), 1);

    // Same text with the cursor below the table: now it is drawn, its source hidden, and the pill
    // must go because its text can't be seen.
    f.run(text, Fixture::paragraphOf(text, "y"));
    const MarkdownTable &t = f.h.tables()[0];
    EXPECT_TRUE(t.rendered);
    EXPECT_EQ(t.columnWidths.size(), 2);
    EXPECT_TRUE(f.hidden(text.indexOf("| h")));
    EXPECT_TRUE(f.of(Decoration::Kind::pill).isEmpty());
    const auto header = f.s.at(t.rows[0].range.location).paragraph;
    EXPECT_EQ(header.lineHeightType(), int(QTextBlockFormat::FixedHeight));
    // The hidden source line is given exactly the height of the drawn row, so that the lines below
    // start where the table ends. The delimiter line has no row of its own and shrinks to 0.01.
    EXPECT_DOUBLE_EQ(header.lineHeight(), t.rows[0].height);
    EXPECT_DOUBLE_EQ(header.topMargin(), f.style.size * 0.5);
    EXPECT_DOUBLE_EQ(f.s.at(t.delimiter.location).paragraph.lineHeight(), 0.01);
    EXPECT_DOUBLE_EQ(f.s.at(t.rows.last().range.location).paragraph.bottomMargin(), f.style.size * 0.7);
}

TEST(MarkdownHighlighter, Images)
{
    Fixture f;
    const QString text = "![wide](https://e.org/w.png)\n![tall](https://e.org/t.png)\n![#tag](https://e.org/x.png)\n"
                         "![rel](assets/a.png)\n";
    // Without a size callback, images stay text and nothing is waiting.
    f.run(text);
    EXPECT_TRUE(f.h.images().isEmpty());
    EXPECT_TRUE(f.h.imagesAreCurrent());

    QList<QUrl> asked;
    // Each requested address is recorded. Returning nullopt says that the size isn't known yet.
    f.h.imageSize = [&](const QUrl &url) -> std::optional<QSizeF> {
        asked.append(url);
        if (url.path().endsWith("w.png"))
            return QSizeF(2000, 1000);
        if (url.path().endsWith("t.png"))
            return QSizeF(300, 1200);
        if (url.path().endsWith("x.png"))
            return QSizeF(10, 10);
        return std::nullopt;
    };
    f.run(text);
    ASSERT_EQ(f.h.images().size(), 3);
    // Sizes are scaled down in proportion to fit 640 by 560. The wide one is limited by width,
    // 2000 by 1000 to 640 by 320, and the tall one by height, 300 by 1200 to 140 by 560.
    EXPECT_EQ(f.h.images()[0].size, QSizeF(640, 320));
    EXPECT_EQ(f.h.images()[1].size, QSizeF(140, 560));
    EXPECT_FALSE(f.h.images()[0].revealed);
    EXPECT_TRUE(f.of(Decoration::Kind::pill).isEmpty());
    // The relative image has no note file to resolve against: no URL, not waiting.
    EXPECT_EQ(asked.size(), 3);
    EXPECT_TRUE(f.h.imagesAreCurrent());
    EXPECT_DOUBLE_EQ(f.s.at(0).paragraph.lineHeight(), 320);

    // The relative path can now be resolved beside the note file. It is asked for, gets no size,
    // and so the images are no longer current.
    f.h.noteFile = "/notes/Trip.md";
    f.run(text, Fixture::paragraphOf(text, "![tall]"));
    EXPECT_EQ(asked.last(), QUrl::fromLocalFile("/notes/assets/a.png"));
    EXPECT_FALSE(f.h.imagesAreCurrent());
    const auto tall = f.h.images()[1];
    EXPECT_TRUE(tall.revealed);
    EXPECT_TRUE(f.muted(tall.range.location));
    // A revealed image keeps its source line and is drawn below it, so the paragraph reserves a
    // gap, the height and the space after: 6.4 + 560 + 11.2 = 577.6.
    EXPECT_DOUBLE_EQ(f.s.at(tall.range.location).paragraph.bottomMargin(),
                     f.style.size * 0.4 + 560 + f.style.size * 0.7);
}

TEST(MarkdownHighlighter, Diagrams)
{
    Fixture f;
    const QString text = "a\n```mermaid\ngraph TD\nA-->B\n```\nb\n```mermaid\nopen";
    f.run(text);
    EXPECT_TRUE(f.h.diagrams().isEmpty());
    EXPECT_EQ(f.of(Decoration::Kind::codeBlock).size(), 2);
    EXPECT_TRUE(f.h.diagramSizeIsCurrent(""));

    QStringList sources;
    // Gives a size for the closed block only; the open one stays unanswered.
    f.h.diagramSize = [&](const QString &source) -> std::optional<QSizeF> {
        sources.append(source);
        if (source == "open")
            return std::nullopt;
        return QSizeF(1200, 300);
    };
    f.run(text);
    // The fence lines are not part of the source. A closed block keeps the line break of its last
    // line, while the text's end cuts the open one off without any.
    EXPECT_EQ(sources, (QStringList{"graph TD\nA-->B\n", "open"}));
    ASSERT_EQ(f.h.diagrams().size(), 1);
    // Scaled by 0.51 in both directions, from 1200 by 300 to 612 by 153.
    EXPECT_EQ(f.h.diagrams()[0].size, QSizeF(612, 153));
    EXPECT_FALSE(f.h.diagramSizeIsCurrent("x"));
    // The block without a size is still shown as code.
    EXPECT_EQ(f.of(Decoration::Kind::codeBlock).size(), 1);
    const qsizetype fence = text.indexOf("```mermaid");
    // The opening fence line holds the whole drawing, 153 and 28 of padding, 181 in all, and the
    // source lines below it collapse.
    EXPECT_DOUBLE_EQ(f.s.at(fence).paragraph.lineHeight(), 153 + 28);
    EXPECT_DOUBLE_EQ(f.s.at(text.indexOf("graph")).paragraph.lineHeight(), 0.01);

    // A cursor on any line of the source opens the whole block for editing, so both blocks are
    // code again.
    f.run(text, Fixture::paragraphOf(text, "graph"));
    EXPECT_TRUE(f.h.diagrams().isEmpty());
    EXPECT_EQ(f.of(Decoration::Kind::codeBlock).size(), 2);
}
