/*
 * Feeds fixed strings and line lists to the AgentEdits functions and compares the text, line or
 * error message that comes back, word for word. Nothing is opened or stored, so a case consists
 * only of its inputs and its expected answer. Most tests walk a table of cases. The later ones
 * check the line diff that yields hunks together with the function that carries an edit over to a
 * text that has changed since, first on small inputs and then on very large ones.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "TestSupport.h"
#include "agents/base/AgentEdits.h"

namespace {

// Line, text and done state are what the lookup cases vary; the last constructor argument stays 0
// throughout.
NoteTask todo(int line, const QString &text, bool done = false)
{
    return NoteTask(line, text, done, 0);
}

} // namespace

TEST(AgentEdits, VersionIsTheDigestPrefix)
{
    EXPECT_EQ(AgentEdits::version(QString()), "e3b0c44298fc"); // SHA-256 of no bytes
    EXPECT_EQ(AgentEdits::version("é"), AgentEdits::version(QString::fromUtf8("\xc3\xa9")));
    EXPECT_NE(AgentEdits::version("note"), AgentEdits::version("notf"));
    EXPECT_EQ(AgentEdits::version("note").size(), 12);
}

// A reference is tried as a line number first and as text after that. Text ignores case and outer
// blanks, and open to-dos are searched before done ones. Among those, an equal text beats a
// prefix, and words inside the text count too. More than one match is a failure that lists the
// lines.
TEST(AgentEdits, NamesTheTodo)
{
    const QList<NoteTask> tasks = {todo(3, "Write docs", true), todo(4, "Buy milk"),        todo(5, "Write report"),
                                   todo(6, "write", true),      todo(9, "Buy milk powder"), todo(12, "Buy bread")};
    struct Case
    {
        QString reference;
        std::variant<int, QString> expected; // a line, or the failure
    };
    // A number too big for an integer falls back to being text, so its error speaks of matching
    // and not of a line.
    const QList<Case> cases = {
        {"3", 3}, // a line number names a done to-do too
        {"+3", 3},
        {" 3", QString("no to-do matching \" 3\"")}, // a blank makes it text
        {"7", QString("no to-do on line 7")},
        {"99999999999999999999", QString("no to-do matching \"99999999999999999999\"")},
        {"buy milk", 4}, // the exact test decides before the prefix test
        {"  BUY BREAD\t", 12},
        {"buy", QString("3 to-dos match \"buy\" (lines 4, 9, 12); pass a line number")},
        {"write", 5}, // open to-dos first, though a done one is equal
        {"docs", 3}, // only a done one matches
        {"milk", QString("2 to-dos match \"milk\" (lines 4, 9); pass a line number")},
        {"tea", QString("no to-do matching \"tea\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference.toStdString());
        const Result<NoteTask> found = AgentEdits::task(c.reference, tasks);
        if (std::holds_alternative<int>(c.expected)) {
            // Stops the test on a failed lookup, before the result is dereferenced on the next
            // line.
            ASSERT_TRUE(found.ok()) << found.error().toStdString();
            EXPECT_EQ(found->line, std::get<int>(c.expected));
        } else {
            EXPECT_EQ(found.error(), std::get<QString>(c.expected));
        }
    }
}

TEST(AgentEdits, SectionsSkipFencesAndFalseHeadings)
{
    const QString text = "intro\n# One\n~~~\n# not a heading\n```\n#Tight\n####### seven\n## Plan ##\n  # indented";
    const QList<AgentEdits::Section> expected = {{1, 1, "One"}, {7, 2, "Plan ##"}};
    EXPECT_EQ(AgentEdits::sections(text), expected);
}

TEST(AgentEdits, Appends)
{
    struct Case
    {
        const char *name;
        QString body;
        // No value and an empty string both mean the end of the note. Anything else names a
        // heading, with or without its # marks.
        std::optional<QString> under;
        QString text;
        QString expected;
    };
    // Text added at the end of the note is closed with a line feed. Text added under a heading
    // goes after the section's last line that isn't blank, and gains no line feed when the section
    // ends the note. A heading with nothing below it gets a blank line first.
    const QList<Case> cases = {
        {"empty note", "", std::nullopt, "new", "new\n"},
        {"trailing blanks dropped", "a\n\n  \n", std::nullopt, "\n\nnew\n", "a\nnew\n"},
        {"empty heading is the end", "a", QString(), "new", "a\nnew\n"},
        {"end of a section", "# A\nx\n\n# B\ny", "a", "new", "# A\nx\nnew\n\n# B\ny"},
        {"heading spelled loosely", "## Plan\nx\n## Next", "## plan ", "new", "## Plan\nx\nnew\n\n## Next"},
        {"empty section between headings", "# A\n# B", "A", "new", "# A\n\nnew\n\n# B"},
        {"heading on the last line", "x\n# A", "A", "new\nmore", "x\n# A\n\nnew\nmore"},
        {"deeper headings stay inside", "# A\n## Sub\ns\n# B", "A", "new", "# A\n## Sub\ns\nnew\n\n# B"},
        {"fenced heading is no heading", "```\n# A\n```\n# A\nx", "A", "new", "```\n# A\n```\n# A\nx\nnew"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString> out = AgentEdits::append(c.text, c.under, c.body);
        ASSERT_TRUE(out.ok()) << out.error().toStdString();
        EXPECT_EQ(out.value(), c.expected);
    }
    EXPECT_EQ(AgentEdits::append("x", QString("Nope"), "```\n# Nope\n```").error(), "no heading \"Nope\" in the note");
}

// The arguments are the old passage, the new one and the note. Matching respects case, and an
// empty new passage deletes the old one.
TEST(AgentEdits, ReplacesExactlyOnePassage)
{
    EXPECT_EQ(AgentEdits::replace("b", "B", "abc").value(), "aBc");
    EXPECT_EQ(AgentEdits::replace("b", "", "abc").value(), "ac");
    EXPECT_EQ(AgentEdits::replace("", "x", "abc").error(), "nothing to replace");
    EXPECT_EQ(AgentEdits::replace("B", "x", "abc").error(), "the text to replace isn't in the note");
    EXPECT_EQ(AgentEdits::replace("aa", "x", "aaaa").error(),
              "the text to replace is in the note 2 times; include more of what's around it");
    EXPECT_EQ(AgentEdits::replace("aa", "x", "aaa").value(), "xa"); // occurrences don't overlap
}

TEST(AgentEdits, MovesATodoWithItsChildren)
{
    const QString body = "# Now\n  - [ ] a\n      - [ ] a1\n    \tnote\n\n  - [ ] b\n# Later\nz";
    EXPECT_EQ(AgentEdits::move(1, "Later", body).value_or("none"),
              "# Now\n\n  - [ ] b\n# Later\nz\n- [ ] a\n    - [ ] a1\n  \tnote");
    EXPECT_FALSE(AgentEdits::move(1, "Nowhere", body));
    EXPECT_FALSE(AgentEdits::move(42, "Later", body));
    EXPECT_EQ(AgentEdits::move(0, "", "a\nb").value_or("none"), "b\na\n");
}

TEST(AgentEdits, Reapplies)
{
    struct Case
    {
        const char *name;
        QString before, after, current;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"unchanged edit", "a\nb", "a\nb", "x\ny", QString("x\ny")},
        {"insert after the same anchor", "# Plan\nx", "# Plan\nx\nnew", "top\nmore\n# Plan\nx",
         QString("top\nmore\n# Plan\nx\nnew")},
        {"removed lines changed since", "a\nb\nc", "a\nc", "a\nB\nc", std::nullopt},
        {"nearest occurrence, earlier on a tie", "p\nx\nq\nr\nx\ns", "p\nx\nq\nr\nX\ns", "x\nq\nr\nx\ns\nt\nx",
         QString("x\nq\nr\nX\ns\nt\nx")},
        {"insert at the top", "a", "new\na", "b\na", QString("new\nb\na")},
        {"overlapping edits", "x\ny\nx", "X\ny\nX", "x", std::nullopt}, // both hunks land on one line
        {"canonically equal lines match", QString::fromUtf8("caf\xc3\xa9\nx"), QString::fromUtf8("caf\xc3\xa9\ny"),
         QString::fromUtf8("cafe\xcc\x81\nx"), QString::fromUtf8("cafe\xcc\x81\ny")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentEdits::reapply(c.before, c.after, c.current), c.expected);
    }
}

// The checkpointed table must walk exactly like the whole one.
TEST(AgentEdits, CheckpointedDiffGivesTheSameHunks)
{
    // A fixed seed makes each run draw the same 300 pairs, so a failure can be repeated.
    QRandomGenerator random(29);
    for (int round = 0; round < 300; ++round) {
        const auto lines = [&random](int count) {
            QStringList out;
            // Only four letters, so lines repeat often and many diffs are equally short. That is
            // where two ways of walking the table could choose differently. A count of 0 gives an
            // empty side.
            for (int i = 0; i < count; ++i)
                out.append(QString(QChar(u'a' + random.bounded(4))));
            return out;
        };
        const QStringList a = lines(random.bounded(40)), b = lines(random.bounded(40));
        SCOPED_TRACE((a.join("") + " -> " + b.join("")).toStdString());
        const auto whole = AgentEdits::hunks(a, b);
        ASSERT_TRUE(whole);
        EXPECT_EQ(AgentEdits::hunks(a, b, 1), whole);
        EXPECT_EQ(AgentEdits::hunks(a, b, 60), whole);
    }
}

TEST(AgentEdits, LargeDiffsStayBounded)
{
    // 3,000 changed lines each way: 9 million cells, past the whole table.
    QStringList before, after;
    for (int i = 0; i < 3000; ++i) {
        before.append(QString::number(i));
        after.append(QString::number(i % 7 == 0 ? i : -i));
    }
    const auto hunks = AgentEdits::hunks(before, after);
    ASSERT_TRUE(hunks);
    EXPECT_EQ(hunks->first(), (AgentEdits::Hunk{1, 7, 1, 7}));
    EXPECT_EQ(AgentEdits::reapply(before.join('\n'), after.join('\n'), before.join('\n')), after.join('\n'));

    // Beyond what even the checkpoints may hold, the diff gives up and callers see a conflict.
    QStringList huge, other;
    for (int i = 0; i < 110'000; ++i) {
        huge.append(QString::number(i));
        other.append(QString::number(-i - 1));
    }
    EXPECT_FALSE(AgentEdits::hunks(huge, other));
}
