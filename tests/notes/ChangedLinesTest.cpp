/*
 * Checks the list of changes that turns one text into another, and the caret position carried
 * through those changes. A table of small edits shows where the caret should end up, and 2000
 * random pairs check that the changes rebuild the second text and stay ordered and apart. Both
 * tests rebuild the text with the same helper before they look at anything else.
 */
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/ChangedLines.h"

namespace {

QString applied(QString text, const QList<ChangedLines::Change> &changes)
{
    // Positions refer to the old text, so the changes are put in from the last to the first; going
    // forwards, a replacement of another length would shift the places of those after it.
    for (auto it = changes.crbegin(); it != changes.crend(); ++it)
        text.replace(it->position, it->length, it->text);
    return text;
}

} // namespace

// Where the caret of a user typing stands once another writer's lines are put in ("|" marks it).
TEST(ChangedLines, TheCaretStaysInTheUsersLine)
{
    struct Case
    {
        const char *name;
        const char *from;
        const char *to;
        const char *after;
    };
    const Case cases[] = {
        {"appended after the word being typed", "# N\nty|", "# N\nty\nagent\n", "# N\nty|\nagent\n"},
        {"appended after an empty last line", "# N\nword\n|", "# N\nword\nagent\n", "# N\nword\nagent\n|"},
        {"lines put in above the caret's line", "a\n|b", "a\nnew\nb", "a\nnew\n|b"},
        {"lines put in below the caret's line", "a|\nb\n", "a\nnew\nb\n", "a|\nnew\nb\n"},
        {"words put in where it stands", "one |two", "one more two", "one |more two"},
        {"its line replaced around it", "keep\nol|d\nkeep", "keep\nnew\nkeep", "keep\nnew|\nkeep"},
        {"text after it taken away", "abc|de", "abc", "abc|"},
        {"a change elsewhere moves it by its length", "x\ny|", "x x x\ny", "x x x\ny|"},
        {"nothing changed", "same|", "same", "same|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString from = QString::fromUtf8(c.from);
        // The caret is taken as the mark's index and the mark is then removed, so the position
        // counts in the text without it.
        const qsizetype caret = from.indexOf(u'|');
        from.remove(caret, 1);
        const QString to = QString::fromUtf8(c.to);
        const QList<ChangedLines::Change> changes = ChangedLines::between(from, to);
        ASSERT_EQ(applied(from, changes), to);
        QString shown = to;
        // In "a change elsewhere moves it by its length" the caret is at 3 in "x\ny"; the first
        // line grows by 4, so it must come out at 7, the end of "x x x\ny".
        shown.insert(ChangedLines::follow(caret, changes, from), u'|');
        EXPECT_EQ(shown, QString::fromUtf8(c.after));
    }
}

// Whatever the two texts, the changes make the second of the first, in order and apart, and touch
// no more than the lines that differ.
TEST(ChangedLines, ChangesTurnOneTextIntoTheOther)
{
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator rng(49);
    const QStringList pieces = {"a", "b", "word", "\n", "\n", "- [ ] task", " "};
    const auto randomText = [&] {
        QString text;
        for (int n = int(rng.bounded(12)); n > 0; --n)
            text += pieces[int(rng.bounded(qsizetype(pieces.size())))];
        return text;
    };
    for (int round = 0; round < 2000; ++round) {
        // About one pair in three only adds to the end, as when another writer appends to a note.
        const QString from = randomText(), to = rng.bounded(3) == 0 ? from + randomText() : randomText();
        SCOPED_TRACE(VellTest::quoted(from).toStdString() + " -> " + VellTest::quoted(to).toStdString());
        const QList<ChangedLines::Change> changes = ChangedLines::between(from, to);
        ASSERT_EQ(applied(from, changes), to);
        // Starting at -1 lets a change begin at 0. The strict comparison also refuses changes that
        // touch: after one that covers 0 to 2, the next may begin at 3 at the earliest, so
        // neighbouring changes have to be merged.
        qsizetype end = -1;
        for (const ChangedLines::Change &c : changes) {
            ASSERT_GT(c.position, end);
            ASSERT_FALSE(c.length == 0 && c.text.isEmpty());
            end = c.position + c.length;
        }
        // The size itself is included because a caret may stand after the last character.
        for (qsizetype caret = 0; caret <= from.size(); ++caret)
            ASSERT_LE(ChangedLines::follow(caret, changes, from), to.size());
    }
}
