// The editor's commands without a widget: a text with its selection in, the text and selection the
// edit leaves out. In the cases "‸" is the caret and "‹…›" a selection.
#include "markdown/MarkdownCommands.h"

#include "TestSupport.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Each marker is one UTF-16 unit, so taking one out moves what follows by exactly one position. No
// case may use these characters as ordinary text.
const QChar caret(0x2038), open(0x2039), close(0x203A);

// The selection counts positions in the text once the markers are gone, which is what the commands
// expect.
struct Marked
{
    QString text;
    TextRange selection;
};

Marked parse(const QString &marked)
{
    // A text without a marker keeps this {0, 0}, a caret at the very start.
    Marked m{marked, {0, 0}};
    if (const qsizetype at = m.text.indexOf(caret); at >= 0) {
        m.text.remove(at, 1);
        m.selection = {at, 0};
    } else if (const qsizetype from = m.text.indexOf(open); from >= 0) {
        m.text.remove(from, 1);
        // The opening mark is already out, so this index is a position in the clean text. In
        // "a\n‹b\nc›" the marks give from = 2 and to = 5, hence the selection {2, 3}. An opening
        // mark needs its closing one.
        const qsizetype to = m.text.indexOf(close);
        m.text.remove(to, 1);
        m.selection = {from, to - from};
    }
    return m;
}

QString print(const QString &text, TextRange selection)
{
    QString s = text;
    if (selection.length == 0) {
        s.insert(selection.location, caret);
    } else {
        // The closing mark goes in first: inserting the opening one before it would shift the end
        // by one and put the closing mark a character too early.
        s.insert(selection.end(), close);
        s.insert(selection.location, open);
    }
    return s;
}

using Command = std::function<std::optional<TextEdit>(QStringView, TextRange)>;

// What the command leaves, or "none" when it does not apply.
QString run(const Command &command, const QString &marked)
{
    const Marked m = parse(marked);
    const auto edit = command(m.text, m.selection);
    if (!edit)
        return QStringLiteral("none");
    // The edit's selection counts in the text after the edit, so it is printed over the edited
    // text, not over the given one.
    return print(edit->appliedTo(m.text), edit->selection);
}

struct Row
{
    const char *name;
    QString given;
    QString expected;
};

// The expectations are not fatal, so one failing row still lets the later ones run, and the trace
// names the row that failed.
void check(const Command &command, const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(command, row.given), row.expected);
    }
}

// Adapts a command that returns a plain edit and so cannot decline. The callable is captured by
// copy, which lets a temporary lambda be passed in. Commands that return an optional go to check()
// directly.
template<class F>
Command always(F f)
{
    return [f](QStringView text, TextRange sel) {
        return std::optional<TextEdit>(f(text, sel));
    };
}

} // namespace

TEST(MarkdownCommands, LineCommandsSelectWhatTheyRewrote)
{
    const Command todo = always([](QStringView text, TextRange sel) {
        return MarkdownCommands::transformLines(text, sel, [](const QStringList &lines) {
            QStringList out;
            for (const QString &line : lines)
                out.append(QStringLiteral("- [ ] ") + line);
            return out;
        });
    });
    // In the last row the selection is {0, 2}: its end, 2, is the start of "b", and that line is
    // rewritten too. moveLines treats the same selection differently and leaves such a line out.
    check(todo,
          {
              {"a caret on one line goes to its end", "a\nb‸c\nd", "a\n- [ ] bc‸\nd"},
              {"a selection over lines selects them all", "a\n‹b\nc›", "a\n‹- [ ] b\n- [ ] c›"},
              {"a selection ending at a line start takes that line", "‹a\n›b", "‹- [ ] a\n- [ ] b›"},
          });
    const Command unchanged = always([](QStringView text, TextRange sel) {
        return MarkdownCommands::transformLines(text, sel, [](const QStringList &lines) { return lines; });
    });
    const Marked m = parse("a\nb‸c");
    EXPECT_TRUE(unchanged(m.text, m.selection)->movesOnly()) << "nothing to rewrite is no edit";
    // "#tag" has no space after the mark, so it is not a heading and keeps its "#". The heading's
    // caret ends up at the line's end even though it stood inside the word.
    check(always(&MarkdownCommands::bodyText),
          {
              {"heading marks go", "## Ti‸tle", "Title‸"},
              {"a tag stays", "#tag‸", "#tag‸"},
          });
}

TEST(MarkdownCommands, TickingTellsWhetherItTicked)
{
    // Starts as the opposite of what the first call must report, so a call that never wrote it
    // would be noticed. The second call likewise finds true and must leave false.
    bool ticks = false;
    // One open and one done item: a mixed selection is ticked throughout, the done item staying
    // done instead of being flipped.
    const Marked m = parse("‹- [ ] a\n- [x] b›");
    const TextEdit edit = MarkdownCommands::toggleDone(m.text, m.selection, &ticks);
    EXPECT_TRUE(ticks);
    EXPECT_EQ(edit.appliedTo(m.text), "- [x] a\n- [x] b");
    const Marked done = parse("- [x] a‸");
    EXPECT_EQ(MarkdownCommands::toggleDone(done.text, done.selection, &ticks).appliedTo(done.text), "- [ ] a");
    EXPECT_FALSE(ticks);
}

TEST(MarkdownCommands, IndentOutdentAndWrap)
{
    // The empty middle line gets no tab, and the selection grows to take in the tab put before its
    // first line.
    check(always(&MarkdownCommands::indent),
          {
              {"caret: the line moves, the caret along", "- a‸", "\t- a‸"},
              {"selection: every non-empty line", "‹a\n\nb›", "‹\ta\n\n\tb›"},
          });
    // At most one level goes per call: six spaces lose four and keep two, while a line with only
    // two loses both. A caret within the removed spaces stops at the line's start, here from 2 to
    // 0.
    check(&MarkdownCommands::outdent,
          {
              {"a tab", "\t\t- a‸", "\t- a‸"},
              {"up to four spaces", "      x‸", "  x‸"},
              {"the caret stays on the line", "  ‸x", "‸x"},
              {"nothing to take", "x‸", "none"},
              {"selected lines", "‹\ta\n  b›", "‹a\nb›"},
          });
    // Only the pointer is captured, so the marker must outlive the command, as a string literal
    // does.
    const auto wrap = [](const char *marker) {
        return always([marker](QStringView text, TextRange sel) {
            return MarkdownCommands::toggleWrap(text, sel, QString::fromLatin1(marker));
        });
    };
    // Markers are looked for just outside the selection, on both sides. The selection stays on the
    // word itself, so the first two rows undo each other, and a marker on one side alone is left
    // in place with a new pair inside it.
    check(wrap("**"),
          {
              {"wraps", "one ‹word›", "one **‹word›**"},
              {"unwraps", "one **‹word›**", "one ‹word›"},
              {"a caret gets an empty pair", "a‸", "a**‸**"},
              {"a marker only on one side wraps again", "**‹word›", "****‹word›**"},
          });
}

TEST(MarkdownCommands, ReturnTabAndBackspaceFollowTheList)
{
    // The break and the new prefix go in at the caret, so the text after it becomes the next item.
    // A caret at 1 in "- a" is still inside the two-character prefix, and there the command
    // declines.
    check(&MarkdownCommands::newline,
          {
              {"a to-do continues open", "- [x] done‸", "- [x] done\n- [ ] ‸"},
              {"the bullet and indentation stay", "  * item‸", "  * item\n  * ‸"},
              {"the number grows", "9. nine‸", "9. nine\n10. ‸"},
              {"a quote continues", "> quoted‸", "> quoted\n> ‸"},
              {"the rest of the line follows", "- a‸b", "- a\n- ‸b"},
              {"an empty item ends the list", "a\n-  ‸", "a\n‸"},
              {"no list", "text‸", "none"},
              {"a caret inside the prefix", "-‸ a", "none"},
              {"a selection", "- ‹a›", "none"},
          });
    check(&MarkdownCommands::tab,
          {
              {"a list item nests", "- a‸", "\t- a‸"},
              {"a quote does not", "> a‸", "none"},
              {"plain text does not", "a‸", "none"},
              {"selected lines indent", "‹a\nb›", "‹\ta\n\tb›"},
          });
    // Applies only with the caret right behind the prefix. An indented item first loses one level
    // and keeps its bullet; the prefix itself goes only at the margin.
    check(&MarkdownCommands::deleteBackward,
          {
              {"a prefix at the margin goes", "- [ ] ‸a", "‸a"},
              {"an indented prefix outdents", "\t- ‸a", "- ‸a"},
              {"inside the text", "- a‸", "none"},
              {"at the line start", "a\n‸- b", "none"},
          });
}

TEST(MarkdownCommands, TypingPastingAndClicking)
{
    // The typed character is passed beside the text, so each given text is the one before the key
    // lands and the edit has to account for the character too.
    const auto typing = [](QChar c) {
        return Command([c](QStringView text, TextRange sel) { return MarkdownCommands::typed(text, sel, c); });
    };
    check(typing(u' '),
          {
              {"brackets become a box", "  []‸", "  - [ ] ‸"},
              {"only what is before the caret counts", "[]‸milk", "- [ ] ‸milk"},
              {"text before the brackets", "a []‸", "none"},
              {"a selection", "‹[]›", "none"},
          });
    check(typing(u'['),
          {
              {"a pair wraps the selection", "see ‹Alpha›", "see [‹Alpha›]"},
              {"no selection, no pair", "see ‸", "none"},
          });
    check(typing(u'a'), {{"not a pair character", "‹x›", "none"}});
    const auto pasting = [](const QString &pasted) {
        return Command(
            [pasted](QStringView text, TextRange sel) { return MarkdownCommands::paste(text, sel, pasted); });
    };
    // The pasted text has a space before the address and a line break after it; neither may end up
    // in the link.
    check(pasting(" https://e.org\n"),
          {
              {"an address over a selection links it", "‹site›", "[site](https://e.org)‸"},
              {"no selection", "a‸", "none"},
          });
    check(pasting("plain words"), {{"no address", "‹site›", "none"}});

    // The box of the second line is clicked with the caret after it on the same line.
    const Marked m = parse("x\n- [ ] a‸");
    // The box is at 4 and the caret at 9. Ticking swaps one character for another, so the length
    // holds and the caret passed in stays at 9.
    const auto edit = MarkdownCommands::toggleBox(m.text, m.text.indexOf('['), m.selection);
    ASSERT_TRUE(edit);
    EXPECT_EQ(print(edit->appliedTo(m.text), edit->selection), "x\n- [x] a‸");
    EXPECT_FALSE(MarkdownCommands::toggleBox(m.text, 0, m.selection)) << "no box on that line";
}

TEST(MarkdownCommands, Insertions)
{
    const auto link = [](std::optional<QString> address) {
        return always(
            [address](QStringView text, TextRange sel) { return MarkdownCommands::insertLink(text, sel, address); });
    };
    // The caret goes to the first part still to be filled in: the address when the selection
    // supplies the label, otherwise the empty label.
    check(link(std::nullopt),
          {
              {"the address is typed next", "‹site›", "[site](‸)"},
              {"an empty label", "a‸", "a[‸]()"},
          });
    check(link(QStringLiteral("https://e.org")), {{"the clipboard's address", "‹site›", "[site](https://e.org)‸"}});
    check(always(&MarkdownCommands::insertCodeBlock),
          {
              {"at a line start", "‸", "```\n‸\n```"},
              {"after text, on a new line", "text‸", "text\n```\n‸\n```"},
              {"around selected lines", "‹a\nb›", "‹```\na\nb\n```›"},
          });
    // The rule goes below the whole line, so a caret inside a word does not split it.
    check(always(&MarkdownCommands::insertRule),
          {
              {"below the line", "te‸xt", "text\n---\n‸"},
              {"on an empty line", "‸", "---\n‸"},
          });
    const Marked m = parse("on ‹x›");
    EXPECT_EQ(MarkdownCommands::replaceSelection(m.selection, "2026-12-15").appliedTo(m.text), "on 2026-12-15");
}

TEST(MarkdownCommands, MovingLines)
{
    const auto move = [](bool up) {
        return Command([up](QStringView text, TextRange sel) { return MarkdownCommands::moveLines(text, sel, up); });
    };
    check(move(true),
          {
              {"up, the caret along", "a\nb‸", "b‸\na"},
              {"up, a selection of two lines", "a\n‹b\nc›\nd", "‹b\nc›\na\nd"},
              {"the first line stays", "a‸\nb", "none"},
          });
    // The selection {0, 2} ends where "b" starts, and "b" is not moved along but is the line that
    // "a" trades places with. The selection then covers {2, 2}.
    check(move(false),
          {
              {"down", "‸a\nb", "b\n‸a"},
              {"a selection ending at a line start leaves that line", "‹a\n›b\nc", "b\n‹a\n›c"},
              {"the last line stays", "a\nb‸", "none"},
          });
}

TEST(MarkdownCommands, TablesCellsAndTab)
{
    const QString text = "| a | b |\n|---|---|\n| 1 |  |";
    MarkdownTable table;
    table.range = {0, text.size()};
    table.rows = {{{0, 9}, {"a", "b"}, {}, 0}, {{20, 8}, {"1", ""}, {}, 0}};
    table.alignments = {Qt::AlignLeft, Qt::AlignLeft};
    EXPECT_EQ(MarkdownCommands::pipes(text, {0, 9}), (QList<qsizetype>{0, 4, 8}));
    // Cells are given in positions of the whole text without their padding. The empty cell lies
    // between the pipes at 24 and 27 and is a zero-length range at 26, after one space.
    EXPECT_EQ(MarkdownCommands::cells(text, {20, 8}), (QList<TextRange>{{22, 1}, {26, 0}}));
    // The table's ranges are fixed, so each case must hold exactly the text above once its caret
    // mark is removed.
    const auto tab = [&](bool forward) {
        return Command([&, forward](QStringView t, TextRange sel) {
            return MarkdownCommands::moveToCell(t, table, sel, forward);
        });
    };
    check(
        tab(true),
        {
            {"to the end of the next cell", "| ‸a | b |\n|---|---|\n| 1 |  |", "| a | b‸ |\n|---|---|\n| 1 |  |"},
            {"the last cell adds a row", "| a | b |\n|---|---|\n| 1 | ‸ |", "| a | b |\n|---|---|\n| 1 |  |\n| ‸ |  |"},
        });
    check(tab(false), {{"nothing before the first cell", "| ‸a | b |\n|---|---|\n| 1 |  |", "none"}});
}

// The commands that read only the selected lines give the same edit when handed only those lines.
TEST(MarkdownCommands, SelectedLinesAreAllTheyRead)
{
    // moveLines is not listed, since it needs the neighbouring line, which lies outside the
    // selected ones.
    const std::vector<std::pair<const char *, Command>> commands = {
        {"newline", &MarkdownCommands::newline},
        {"tab", &MarkdownCommands::tab},
        {"deleteBackward", &MarkdownCommands::deleteBackward},
        {"outdent", &MarkdownCommands::outdent},
        {"indent", always(&MarkdownCommands::indent)},
        {"bodyText", always(&MarkdownCommands::bodyText)},
        {"insertRule", always(&MarkdownCommands::insertRule)},
        {"insertCodeBlock", always(&MarkdownCommands::insertCodeBlock)},
        {"toggleDone", always([](QStringView t, TextRange s) { return MarkdownCommands::toggleDone(t, s); })},
        {"wrap", always([](QStringView t, TextRange s) { return MarkdownCommands::toggleWrap(t, s, u"**"); })},
        {"space",
         [](QStringView t, TextRange s) {
             return MarkdownCommands::typed(t, s, u' ');
         }},
        {"pair",
         [](QStringView t, TextRange s) {
             return MarkdownCommands::typed(t, s, u'(');
         }},
    };
    const QStringList pieces
        = {"- ", "- [ ] ", "- [x] ", "1. ", "> ", "\t", "  ", "## ", "#tag", "**", "[]", "a", "b c", "\n", "\n"};
    // A fixed seed repeats the same texts on every run, so a failing round can be reproduced.
    QRandomGenerator rng(17);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int i = rng.bounded(1, 12); i > 0; --i)
            text += pieces[rng.bounded(int(pieces.size()))];
        const qsizetype a = rng.bounded(int(text.size()) + 1);
        // One round in three draws a second end for the selection; the others use a plain caret.
        // The bound is exclusive, hence the + 1 that lets the text's end be drawn.
        const qsizetype b = rng.bounded(3) == 0 ? rng.bounded(int(text.size()) + 1) : a;
        const TextRange selection{qMin(a, b), qAbs(a - b)};
        const TextRange lines = MarkdownCommands::selectedLines(text, selection);
        const QStringView window = QStringView(text).mid(lines.location, lines.length);
        for (const auto &[name, command] : commands) {
            const auto whole = command(text, selection);
            // The selection is rebased to the window and the edit shifted back: with lines
            // starting at 5, a caret at 7 is passed as 2 and the result moved by 5. If both calls
            // decline, they count as equal.
            auto part = command(window, {selection.location - lines.location, selection.length});
            if (part)
                part = part->shifted(lines.location);
            ASSERT_EQ(whole, part) << name << " on " << print(text, selection).toStdString();
        }
    }
}
