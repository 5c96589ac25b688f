/*
 * Runs the editing commands and patterns of MarkdownEditing on short literal lines and compares
 * the text that comes back. Most tests are tables of input and expected output walked by one loop,
 * so a new case is a new row. Commands take a list of lines and return a new list, while the
 * patterns are matched first and their match is read or handed on. Only the repeating to-do test
 * touches shared state, the fixed time in Clock.
 */
#include "markdown/MarkdownEditing.h"
#include "platform/Clock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct LineCase
{
    // Printed when a row fails, since the loop has only one expectation line for all rows.
    const char *name;
    std::function<QStringList(const QStringList &)> command;
    QStringList input;
    QStringList expected;
};

} // namespace

TEST(MarkdownEditing, LineCommands)
{
    using E = MarkdownEditing;
    // Binds the level, so that the two-argument heading command fits the one-argument signature
    // the table stores.
    const auto h = [](int level) {
        return [level](const QStringList &l) {
            return E::heading(level, l);
        };
    };
    // Headings toggle line by line: at level 3, "### A" loses its mark while "B" gains one. List
    // and quote commands judge the selection as a whole: bullets on "a", "- b" only add, and
    // remove once each line with text has a bullet. Numbering skips empty lines, so "a", "", "- b"
    // become 1, nothing, 2, yet a selection of only empty lines is numbered.
    const QList<LineCase> cases = {
        {"h2 adds", h(2), {"Title"}, {"## Title"}},
        {"h2 toggles off", h(2), {"## Title"}, {"Title"}},
        {"h2 replaces h1", h(2), {"# Title"}, {"## Title"}},
        {"body text", h(0), {"### Title"}, {"Title"}},
        {"h1 on a tag", h(1), {"#tag"}, {"tag"}},
        {"h1 keeps leading blanks", h(1), {"  Title"}, {"#   Title"}},
        {"h3 mixed", h(3), {"### A", "B"}, {"A", "### B"}},
        {"todo adds", E::todo, {"a", "- b", "1. c", "- [x] d"}, {"- [ ] a", "- [ ] b", "- [ ] c", "- [x] d"}},
        {"todo removes", E::todo, {"- [ ] a", "  * [x] b"}, {"a", "  b"}},
        {"todo empty line", E::todo, {"a", "", "b"}, {"- [ ] a", "- [ ] ", "- [ ] b"}},
        {"tick", E::toggleDone, {"- [x] a", "- [ ] b", "c"}, {"- [x] a", "- [x] b", "c"}},
        {"untick", E::toggleDone, {"- [x] a", "* [X] b"}, {"- [ ] a", "* [ ] b"}},
        {"bullets add", E::bullets, {"a", "- b"}, {"- a", "- b"}},
        {"bullets remove", E::bullets, {"- a", "", "* b"}, {"a", "", "b"}},
        {"todo is no bullet", E::bullets, {"- [ ] a"}, {"- - [ ] a"}},
        {"bullets empty", E::bullets, {""}, {"- "}},
        {"quote add", E::quote, {"> a", "b"}, {"> a", "> b"}},
        {"quote remove", E::quote, {"> a", ">b"}, {"a", "b"}},
        {"quote indented", E::quote, {"  a"}, {"  > a"}},
        {"numbered", E::numbered, {"a", "", "- b", "- [ ] c", "3. d"}, {"1. a", "", "2. b", "3. c", "4. d"}},
        {"numbered off", E::numbered, {"1. a", "", "7. b"}, {"a", "", "b"}},
        {"numbered empty", E::numbered, {"", ""}, {"1. ", "2. "}},
        {"indent", E::indent, {"a", ""}, {"\ta", ""}},
        {"no lines", E::todo, {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.command(c.input), c.expected) << c.name;
}

TEST(MarkdownEditing, Outdent)
{
    // One step takes a single tab or up to four spaces: six spaces leave two, and three leave
    // none. A space before a tab goes alone, and the tab stays.
    const QList<std::pair<QString, QString>> cases
        = {{"   x", "x"}, {"      x", "  x"}, {"\t\tx", "\tx"}, {" \tx", "\tx"}, {"x", "x"}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(MarkdownEditing::outdent(in), out) << in.toStdString();
}

TEST(MarkdownEditing, ReturnContinuesLists)
{
    // A value of nullopt means the item has no text, so the list is not continued. The number
    // 9223372036854775807 is the largest signed 64-bit value and must still count up by one;
    // twenty nines exceed even unsigned 64 bits and restart at 1.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"- [x] done", "\n- [ ] "},
        {"  * item", "\n  * "},
        {"9. nine", "\n10. "},
        {"9223372036854775807. big", "\n9223372036854775808. "},
        {"99999999999999999999. huge", "\n1. "},
        {"> quoted", "\n> "},
        {"- ", std::nullopt},
        {"-    ", std::nullopt},
        {"- [ ]  ", std::nullopt},
        {"- \t ", std::nullopt},
        // Blanks are spaces and tabs: other white space is the item's text.
        {"- \u00a0", "\n- "},
        {"- [ ] \u3000", "\n- [ ] "},
    };
    for (const auto &[line, expected] : cases) {
        const auto m = MarkdownEditing::listPrefix().match(line);
        // Stops here without a match, because the next line cuts the item's text at the end of the
        // captured prefix.
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(MarkdownEditing::continuation(line, m, line.mid(m.capturedEnd(0))), expected) << line.toStdString();
    }
}

TEST(MarkdownEditing, BracketsAndLinks)
{
    // Accepted brackets keep their indent but are rewritten with a dash, even after a star. A
    // ticked box, two blanks inside, or text in front gives nullopt.
    const QList<std::pair<QString, std::optional<QString>>> brackets
        = {{"[]", "- [ ] "},
           {"[ ]", "- [ ] "},
           {"- []", "- [ ] "},
           {"* [ ]", "- [ ] "},
           {"  [ ]", "  - [ ] "},
           {"[x]", std::nullopt},
           {"[  ]", std::nullopt},
           {"a []", std::nullopt},
           // "$" stands before one last line end of any kind, as ICU reads it.
           {"[ ]\r", "- [ ] "},
           {"[]\n", "- [ ] "},
           {"[ ]\r\n", "- [ ] "},
           {"[ ]\u2028", "- [ ] "},
           {"[ ]\r\r", std::nullopt},
           {"[ ]\u00a0", std::nullopt}};
    for (const auto &[line, expected] : brackets)
        EXPECT_EQ(MarkdownEditing::todoFromBrackets(line), expected) << line.toStdString();

    EXPECT_TRUE(MarkdownEditing::looksLikeURL("file:///notes/a.md"));
    EXPECT_TRUE(MarkdownEditing::looksLikeURL("mailto:someone"));
    EXPECT_TRUE(MarkdownEditing::looksLikeURL("https://example.org/x"));
    EXPECT_FALSE(MarkdownEditing::looksLikeURL("ftp:a"));
    EXPECT_FALSE(MarkdownEditing::looksLikeURL("file:///a b"));
    EXPECT_FALSE(MarkdownEditing::looksLikeURL("https://a\nb"));
}

TEST(MarkdownEditing, TaskBoxFindsTheBox)
{
    const auto m = MarkdownEditing::taskBox().match("  -  [X] done");
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.captured(1), "[X]");
    EXPECT_FALSE(MarkdownEditing::taskBox().match("a - [ ] b").hasMatch());
}

TEST(MarkdownEditing, TickingARepeatingToDoRollsItForward)
{
    // The next date is expected relative to this moment, so the clock is fixed before the command
    // runs. Repeating daily from 15 December gives 16 December, and the box stays open.
    Clock::setFixedNow(QDateTime(QDate(2026, 12, 15), QTime(10, 0), Clock::timeZone()));
    const QStringList ticked = MarkdownEditing::toggleDone(
        {"- [ ] Water plants @when(2026-12-15) @every(day)", "- [ ] Plain", "- [x] Done"});
    // Reset before the expectation, so the fixed time can't reach later tests even if the
    // comparison fails.
    Clock::reset();
    EXPECT_EQ(ticked, (QStringList{"- [ ] Water plants @when(2026-12-16) @every(day)", "- [x] Plain", "- [x] Done"}));
}
