// The agent state label of a to-do row: what it says for each state, with and without the
// session that claims the to-do, and that a done to-do or one without a state shows nothing.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/NoteTask.h"
#include "todopane/AgentStateLabel.h"

namespace {
// The line comes without its checkbox, so whether the to-do is done is passed separately.
NoteTask task(const QString &line, bool done = false)
{
    return NoteTask(0, line, done, 0);
}
} // namespace

TEST(AgentStateLabel, TextSymbolAndColourByState)
{
    const WindowTheme theme = WindowTheme::current();
    const AgentStateLabel::Session refactor{"claude", "Refactor"};
    struct Case
    {
        QString line;
        std::optional<AgentStateLabel::Session> session;
        QString text, symbol;
        // Without accent the label has the muted colour of the list, which here is the failed
        // state.
        bool accent, avatar;
    };
    // A session changes each state differently. Working: its title replaces the word and the
    // avatar replaces the symbol. Blocked: its title goes before "needs you", and the symbol
    // stays. Failed: the text is the reason alone, with no title. An empty @blocked() or a bare
    // @failed drops the colon along with the reason.
    const Case cases[] = {
        {"Fix the parser @working", std::nullopt, "Working", "ellipsis.circle", true, false},
        {"Fix the parser @working", refactor, "Refactor", "", true, true},
        {"Ship it @blocked(Which file?)", refactor, "Refactor needs you: Which file?", "exclamationmark.bubble", true,
         false},
        {"Ship it @blocked(Which file?)", std::nullopt, "Needs you: Which file?", "exclamationmark.bubble", true,
         false},
        {"Ship it @blocked()", std::nullopt, "Needs you", "exclamationmark.bubble", true, false},
        {"Port it @failed(no access)", refactor, "Failed: no access", "xmark.octagon", false, false},
        {"Port it @failed", std::nullopt, "Failed", "xmark.octagon", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const AgentStateLabel label(task(c.line), theme, c.session);
        ASSERT_FALSE(label.isEmpty());
        EXPECT_EQ(label.text(), c.text);
        EXPECT_EQ(label.symbol(), c.symbol);
        EXPECT_EQ(label.showsAvatar(), c.avatar);
        EXPECT_EQ(label.color(), c.accent ? theme.accent : theme.listMuted);
    }
    // Blocked is the one that asks: semibold, and it and failed take up to two lines.
    EXPECT_EQ(AgentStateLabel(task("a @blocked(q)"), theme).font().weight(), QFont::DemiBold);
    EXPECT_EQ(AgentStateLabel(task("a @failed(q)"), theme).maxLines(), 2);
    EXPECT_EQ(AgentStateLabel(task("a @working"), theme).maxLines(), 1);
    // With a session the row shows "Refactor" in place of "Working", so the tooltip brings back
    // the state and names the agent.
    EXPECT_EQ(AgentStateLabel(task("a @working"), theme, refactor).toolTip(), "Working: claude’s session Refactor");
    EXPECT_TRUE(AgentStateLabel(task("a @working"), theme).toolTip().isEmpty());
}

TEST(AgentStateLabel, NothingWithoutAStateOrWhenDone)
{
    const WindowTheme theme = WindowTheme::current();
    EXPECT_TRUE(AgentStateLabel(task("plain"), theme).isEmpty());
    // Done outweighs both the blocked marker and the session given.
    EXPECT_TRUE(
        AgentStateLabel(task("done @blocked(why)", true), theme, AgentStateLabel::Session{"codex", "A"}).isEmpty());
    // Parentheses are fine after @blocked and @failed, but after @working they leave the to-do
    // without a state.
    EXPECT_TRUE(AgentStateLabel(task("a @working(x)"), theme).isEmpty()); // not a bare marker
    // An empty label gives no lines at all, not one blank line.
    EXPECT_TRUE(AgentStateLabel(task("plain"), theme).lines(200).isEmpty());
}

TEST(AgentStateLabel, LongQuestionWrapsToTwoLinesAtMost)
{
    const WindowTheme theme = WindowTheme::current();
    // The phrase has 35 characters, so eight of them make 280, far more than two lines of 220
    // pixels can hold.
    const AgentStateLabel label(task("a @blocked(" + QString("which of the branches should I use ").repeated(8) + ")"),
                                theme);
    const QStringList lines = label.lines(220);
    ASSERT_EQ(lines.size(), 2);
    // The cut is marked: the second line ends in the ellipsis character, U+2026.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
}
