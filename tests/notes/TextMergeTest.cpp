/*
 * Checks three-way merging of texts and the summary of what changed between two texts. merge()
 * works on whole lines and gives no value on a conflict, whereas reconcile() goes on to merge by
 * words and, where even that clashes, keeps both sides and sets overlapped. LineChanges pairs old
 * and new lines and sorts the differences into five lists of line keys, that is, the text without
 * its markers.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/LineChanges.h"
#include "notes/TextMerge.h"

TEST(TextMerge, MergesOrReportsAConflict)
{
    struct Case
    {
        const char *name;
        QString base, local, remote;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"all equal", "a\n", "a\n", "a\n", QString("a\n")},
        {"local only", "a\nb\n", "a\nB\n", "a\nb\n", QString("a\nB\n")},
        {"remote only", "a\nb\n", "a\nb\n", "a\nB\n", QString("a\nB\n")},
        {"same change on both sides", "a\nb\n", "a\nX\n", "a\nX\n", QString("a\nX\n")},
        {"apart", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", QString("A\nb\nc\nd\nE\n")},
        {"adjacent lines clash", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nC\n", std::nullopt},
        {"both append", "a\nb\n", "a\nb\nlocal\n", "a\nb\nremote\n", std::nullopt},
        {"from nothing", "", "hello\n", "world\n", std::nullopt},
        {"no final line break", "x\ny\nz", "X\ny\nz", "x\ny\nz\nmore", QString("X\ny\nz\nmore")},
        {"crlf lines", "a\r\nb\r\nc\r\nd\r\n", "A\r\nb\r\nc\r\nd\r\n", "a\r\nb\r\nc\r\nD\r\n",
         QString("A\r\nb\r\nc\r\nD\r\n")},
        {"canonically equal sides", "x\n", QString::fromUtf8("caf\xc3\xa9\n"), QString::fromUtf8("cafe\xcc\x81\n"),
         QString::fromUtf8("caf\xc3\xa9\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextMerge::merge(c.base, c.local, c.remote), c.expected);
    }
    // Lines keep their endings, and only a line feed ends one, so the lone return in "b\rc"
    // doesn't split it.
    EXPECT_EQ(TextMerge::lines("a\r\nb\rc\nd"), QStringList({"a\r\n", "b\rc\n", "d"}));
    EXPECT_TRUE(TextMerge::lines("").isEmpty());
}

TEST(TextMerge, ReconcileAlwaysGivesATextKeepingBothSidesOfAClash)
{
    struct Case
    {
        const char *name;
        QString base, local, remote, expected;
        bool overlapped;
    };
    // Additions at the same place are both kept, local first, with a line shared by both written
    // once and a missing break supplied. A real clash puts the remote lines first: 2 against 3
    // gives "x = 3" and then "x = 2". In the last case only the clashing local line "a X" is
    // added; "c", which the remote side replaced, doesn't come back.
    const QList<Case> cases = {
        {"clean merge", "a\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nD\n", "A\nb\nc\nD\n", false},
        {"both append", "a\nb\n", "a\nb\nlocal", "a\nb\nremote\n", "a\nb\nlocal\nremote\n", false},
        {"both append the same line too", "a\n", "a\nx\nl\n", "a\nx\nr\n", "a\nx\nl\nr\n", false},
        {"other words of one line", "the quick fox\n", "the slow fox\n", "the quick fox jumps\n",
         "the slow fox jumps\n", false},
        {"the same word", "x = 1\n", "x = 2\n", "x = 3", "x = 3\nx = 2\n", true},
        {"regions of other sizes merge by words", "one two\nthree\n", "one 2\nthree\n", "one two\n3\nfour\n",
         "one 2\n3\nfour\n", false},
        {"regions of other sizes that clash", "a b\nc\n", "a X\nc\n", "a Y\nd\ne\n", "a Y\nd\ne\na X\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TextMerge::Reconciled r = TextMerge::reconcile(c.base, c.local, c.remote);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.overlapped, c.overlapped);
    }
}

TEST(LineChanges, ClassifiesTodoAndOtherLines)
{
    struct Case
    {
        const char *name;
        QString oldText, newText;
        LineChanges expected;
    };
    // Takes the lists in the order added, completed, reopened, edited, removed; the cases below
    // rely on that position alone.
    const auto changes
        = [](QStringList added, QStringList completed, QStringList reopened, QStringList edited, QStringList removed) {
              LineChanges c;
              c.added = added;
              c.completed = completed;
              c.reopened = reopened;
              c.edited = edited;
              c.removed = removed;
              return c;
          };
    // A repeating to-do whose due date moves on counts as completed although its box is empty in
    // both texts. A new to-do made of markers only isn't listed as added, but once paired with its
    // old line it is reported under an empty key. Of the two old "A" lines the lower, ticked one
    // is paired with the new line, so "A" is both reopened and removed.
    const QList<Case> cases = {
        {"blank lines and returns only", "- [ ] Milk\n\n", "- [ ] Milk\r\n  \n", {}},
        {"ticked", "- [ ] Milk", "* [X] Milk", changes({}, {"Milk"}, {}, {}, {})},
        {"unticked", "+ [x] Milk", "- [ ] Milk", changes({}, {}, {"Milk"}, {}, {})},
        {"marker changed", "- [ ] Pay @due(2025-01-01)", "- [ ] Pay @due(2025-02-01)",
         changes({}, {}, {}, {"Pay"}, {})},
        {"repeating rolled on", "- [ ] Water @every(week) @due(2025-01-01)",
         "- [ ] Water @every(week) @due(2025-01-08)", changes({}, {"Water"}, {}, {}, {})},
        {"added and removed", "- [ ] Old\ntext", "text\n- [ ] New\n- [ ] @today",
         changes({"New"}, {}, {}, {}, {"Old"})},
        {"heading level", "# Plan", "## Plan", changes({}, {}, {}, {"Plan"}, {})},
        {"keys lose bold marks", "1) **a** _b_", "1. __a__ _b_ x", changes({}, {}, {}, {"a _b_ x"}, {})},
        {"markers-only to-dos pair", "- [ ] @today", "- [x] @today", changes({}, {""}, {}, {}, {})},
        {"lower duplicate first", "- [ ] A\n- [x] A\nz", "z\n- [ ] A", changes({}, {}, {"A"}, {}, {"A"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineChanges(c.oldText, c.newText), c.expected);
    }
    EXPECT_EQ(LineChanges::key("> quote"), QString("quote"));
    // Nothing remains once the box and the markers are taken away, so there is no key.
    EXPECT_FALSE(LineChanges::key("- [ ] @today @due(2025-01-01)"));
}
