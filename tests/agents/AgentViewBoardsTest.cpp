// Boards from to-do queries over a real library: the columns and cards of each grouping, the
// filters, the order and the cap, checked against the "todos" answer an agent gets.
#include <QRandomGenerator>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

#include "AgentSupport.h"
#include "agents/base/AgentSessions.h"
#include "agents/boards/AgentViews.h"
#include "platform/Clock.h"

namespace {

using Board = PluginUI::Board;

// Sets access and modification time alike, in whole seconds. It must run after the file is
// written, since writing stamps the file anew. A failed ASSERT_EQ leaves only this helper; the
// calling test goes on.
void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    const timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Sets only folder and note. The other filters stay unset, so a test that needs a tag, assignee,
// text or done choice assigns the field itself.
ViewSpec::TodoQuery query(std::optional<QString> folder = std::nullopt, std::optional<QString> note = std::nullopt)
{
    ViewSpec::TodoQuery q;
    q.folder = std::move(folder);
    q.note = std::move(note);
    return q;
}

// Keeps the board's own order, so comparing the list with an expected one checks the order of the
// columns as well as their ids.
QStringList columnIDs(const Board &board)
{
    QStringList out;
    for (const Board::Column &c : board.columns)
        out.append(c.id);
    return out;
}

QStringList columnTitles(const Board &board)
{
    QStringList out;
    for (const Board::Column &c : board.columns)
        out.append(c.title);
    return out;
}

// Each card as "column: title".
QStringList cards(const Board &board)
{
    QStringList out;
    for (const Board::Card &c : board.cards)
        out.append(c.column + ": " + c.title);
    return out;
}

// The first card with this title wins. The result refers into the board, so the board must outlive
// it; callers keep the board in a local. With no match the test is marked failed and a static
// empty card keeps the reference valid.
const Board::Card &card(const Board &board, const QString &title)
{
    for (const Board::Card &c : board.cards)
        if (c.title == title)
            return c;
    ADD_FAILURE() << "no card " << title.toStdString();
    static const Board::Card none;
    return none;
}

class AgentViewBoardsTest : public AgentLibraryTest
{
protected:
    static constexpr qint64 t0 = 1'790'000'000;

    void writeLibrary() override
    {
        const std::pair<const char *, const char *> files[] = {
            {"Launch/Plan.md",
             "# Plan\n- [ ] @claude write the plan #launch @today @due(2026-12-01)\n"
             "## Venue\n- [ ] book venue @blocked(which date?)\n- [x] call caterer @every(week)\n"
             "## Later\n- [ ] @Zed order shirts\n"},
            {"Launch/Sub/Budget.md",
             "# Budget\n- [ ] @adam check numbers @working\n- [ ] untagged task @failed(no access)\n"},
            {"Inbox.md", "# Inbox\n- [ ] loose end\n"},
            {"Home/Plan.md", "# Plan\n- [ ] water plants\n"},
            {"Work/review.md", "# Q3/Q4 review\n- [ ] @adam read slides\n"},
            {"Loose.md", "- [ ] no heading above\n"},
        };
        // Newest first in the order above.
        qint64 at = t0 + 100;
        // The time drops by 10 before it is used, so Launch/Plan.md gets t0 + 90 and Loose.md t0 +
        // 40. Distinct times keep the order of notes from depending on how fast the files are
        // written.
        for (const auto &[path, text] : files) {
            write(path, text);
            setModified(root + "/" + path, at -= 10);
        }
    }
    // Sessions are reset on both sides of a test, so a claim made in one cannot show up as a
    // session column in the next.
    void SetUp() override
    {
        AgentSessions::resetForTesting();
        AgentLibraryTest::SetUp();
    }
    // Also undoes the time zone a test may have set through Clock.
    void TearDown() override
    {
        AgentSessions::resetForTesting();
        Clock::reset();
        AgentLibraryTest::TearDown();
    }

    // Unwraps a result that should succeed: an error fails the test with its message and yields an
    // empty board. Tests that expect an error call AgentViews::board directly.
    Board board(const QString &groupBy, const ViewSpec::TodoQuery &q = query())
    {
        const Result<Board> made = AgentViews::board(q, groupBy);
        EXPECT_TRUE(made) << made.error().toStdString();
        return made.valueOr(Board());
    }

    // The card ids as the "todos" answer gives them: the to-dos every mode lists, open ones first,
    // the most recently changed notes first, 300 at most.
    QStringList referenceIDs(const ViewSpec::TodoQuery &q, const QString &groupBy)
    {
        // An explicit includeDone wins; otherwise only the exact word "state" asks for done
        // to-dos. Of the filters only folder is passed on below, so a query with a note, tag,
        // assignee or text has no matching reference here.
        QJsonObject params{{"every", true}, {"done", q.includeDone.value_or(groupBy == "state")}};
        if (q.folder)
            params.insert("folder", *q.folder);
        QList<QJsonObject> todos;
        for (const QJsonValue &v : result("todos", params).toArray())
            todos.append(v.toObject());
        // The sort has to be stable: to-dos of one note share both keys and must stay in the order
        // the answer gave them.
        std::stable_sort(todos.begin(), todos.end(), [](const QJsonObject &a, const QJsonObject &b) {
            const bool ad = a.value("done").toBool(), bd = b.value("done").toBool();
            if (ad != bd)
                return !ad;
            // Compares the times as text, not as instants, which matters when local time runs
            // through the same hour twice.
            return a.value("noteModified").toString() > b.value("noteModified").toString();
        });
        QStringList ids;
        // The cut comes before the session check, so a to-do without a session still uses up one
        // of the places.
        for (const QJsonObject &t : todos.mid(0, AgentViews::maxCards)) {
            if (groupBy == "session" && !t.contains("session"))
                continue;
            ids.append(t.value("noteID").toString() + "|" + t.value("text").toString());
        }
        return ids;
    }
    static QStringList ids(const Board &board)
    {
        QStringList out;
        for (const Board::Card &c : board.cards)
            out.append(c.id);
        return out;
    }
};

} // namespace

TEST_F(AgentViewBoardsTest, EachGroupingHasItsColumnsAndCards)
{
    // A session at work on the Inbox's to-do.
    AgentAPI::handle({{"method", "hello"}, {"params", QJsonObject{{"name", "Launch work"}}}, {"agent", "Claude Code"}},
                     7);
    // The claim uses the same number, 7, as the hello above, which ties the to-do to the session
    // named "Launch work".
    const Note inbox = byPath("Inbox");
    ASSERT_TRUE(AgentSessions::claim(inbox, inbox.tasks().first(), 7, false));

    const Board state = board("state");
    EXPECT_EQ(columnIDs(state), (QStringList{"todo", "in_progress", "needs_you", "done"}));
    EXPECT_EQ(columnTitles(state), (QStringList{"Todo", "Working", "Needs You", "Done"}));
    EXPECT_EQ(state.columns[2].accepts, false);
    EXPECT_FALSE(state.columns[0].accepts.has_value());
    EXPECT_EQ(cards(state),
              (QStringList{"todo: write the plan #launch", "needs_you: book venue", "todo: order shirts",
                           "in_progress: check numbers", "todo: untagged task", "todo: loose end", "todo: water plants",
                           "todo: read slides", "todo: no heading above", "done: call caterer"}));

    // Names are folded to lower case, so @Zed lands in "zed". The session's claim does not move
    // "loose end" out of the unassigned column.
    const Board assignee = board("assignee");
    EXPECT_EQ(columnIDs(assignee), (QStringList{"adam", "claude", "zed", "~"}));
    EXPECT_EQ(columnTitles(assignee), (QStringList{"@adam", "@claude", "@zed", "Unassigned"}));
    EXPECT_EQ(card(assignee, "order shirts").column, "zed");
    EXPECT_EQ(card(assignee, "loose end").column, "~");
    EXPECT_EQ(assignee.cards.size(), 9) << "open ones only";

    const Board session = board("session");
    // An ASSERT, because the lines below index the first column and card.
    ASSERT_EQ(session.columns.size(), 1);
    EXPECT_EQ(session.columns[0].id, "launch-work");
    EXPECT_EQ(session.columns[0].agent, "Claude Code");
    EXPECT_EQ(cards(session), QStringList{"launch-work: loose end"});
    EXPECT_EQ(session.cards[0].assignee, "Claude Code");
    EXPECT_EQ(session.cards[0].agents->first().what, "is working on this");

    // These columns follow the order in which the cards first reach their headings, not the
    // alphabet: Venue stands before Later. The to-do above any heading gets the empty id.
    const Board section = board("section");
    EXPECT_EQ(columnIDs(section), (QStringList{"Plan", "Venue", "Later", "Budget", "Inbox", "Q3/Q4 review", ""}));
    EXPECT_EQ(section.columns.last().title, "No section");
    EXPECT_EQ(section.columns.last().accepts, false);
    EXPECT_EQ(section.columns.first().accepts, true);
    EXPECT_EQ(card(section, "water plants").column, "Plan") << "one column per heading, across notes";

    // Here the columns are sorted by name, and the Plan notes of Launch and Home share one.
    const Board note = board("note");
    EXPECT_EQ(columnIDs(note), (QStringList{"Budget", "Inbox", "Loose", "Plan", "Q4 review"}));
    EXPECT_EQ(card(note, "read slides").column, "Q4 review") << "a title's last part names it";
    EXPECT_EQ(card(note, "read slides").subtitle, "Q4 review");

    const Board folder = board("folder");
    // The slash in the title "Q3/Q4 review" acts as a folder level: the note in Work is filed
    // under "Work/Q3" and keeps "Q4 review" as its name.
    EXPECT_EQ(columnIDs(folder), (QStringList{"", "Home", "Launch", "Launch/Sub", "Work/Q3"}));
    EXPECT_EQ(columnTitles(folder), (QStringList{"Top", "Home", "Launch", "Sub", "Q3"}));
    EXPECT_EQ(card(folder, "loose end").column, "");

    // Each grouping's cards are the "todos" answer's, in its order.
    for (const char *grouping : {"state", "assignee", "session", "section", "note", "folder", "anything"}) {
        SCOPED_TRACE(grouping);
        EXPECT_EQ(ids(board(grouping)), referenceIDs(query(), grouping));
    }
    EXPECT_EQ(columnIDs(board("anything")), columnIDs(state)) << "any other word groups by state";
    EXPECT_EQ(board("anything").cards.size(), 9) << "but only a state board shows done ones unasked";
}

TEST_F(AgentViewBoardsTest, CardsCarryWhatTheirToDoSays)
{
    // Held in a local because the card references below point into it.
    const Board state = board("state");
    const Board::Card &plan = card(state, "write the plan #launch");
    // Card ids use upper case, while QUuid::toString gives lower case, hence the conversion.
    const QString planID = byPath("Launch/Plan").id().toString(QUuid::WithoutBraces).toUpper();
    // The id keeps @claude and #launch but drops @today and @due; the title drops @claude as well.
    EXPECT_EQ(plan.id, planID + "|@claude write the plan #launch");
    EXPECT_EQ(plan.note, planID);
    EXPECT_EQ(plan.line, 1);
    EXPECT_EQ(plan.tags, QStringList{"launch"});
    EXPECT_EQ(plan.assignee, "claude");
    EXPECT_EQ(plan.meta, (QStringList{"Today", "due 2026-12-01"}));
    EXPECT_EQ(plan.subtitle, "Plan");
    EXPECT_EQ(plan.done, false);
    EXPECT_EQ(card(state, "book venue").subtitle, "which date?") << "a blocked to-do shows its question";
    EXPECT_EQ(card(state, "untagged task").subtitle, "Budget") << "a failed one its note";
    EXPECT_EQ(card(state, "call caterer").meta, QStringList{QStringLiteral("\u21BB week")});
    // Without tags or assignee the fields are unset, not empty.
    EXPECT_FALSE(card(state, "loose end").tags.has_value());
    EXPECT_FALSE(card(state, "loose end").assignee.has_value());
}

TEST_F(AgentViewBoardsTest, QueriesNarrowAndFailAsTheAgentAPIDoes)
{
    // Groups by note unless told otherwise, so done to-dos are left out by default. Titles come in
    // card order, not column by column.
    const auto titles = [&](const ViewSpec::TodoQuery &q, const QString &groupBy = "note") {
        QStringList out;
        for (const Board::Card &c : board(groupBy, q).cards)
            out.append(c.title);
        return out;
    };
    // A folder takes in its subfolders: the last two titles come from Launch/Sub.
    EXPECT_EQ(titles(query("Launch")),
              (QStringList{"write the plan #launch", "book venue", "order shirts", "check numbers", "untagged task"}));
    EXPECT_EQ(titles(query(std::nullopt, "Inbox")), QStringList{"loose end"});
    ViewSpec::TodoQuery tag;
    // The leading #, the capital and the trailing space are all ignored in matching.
    tag.tag = "#Launch ";
    EXPECT_EQ(titles(tag), QStringList{"write the plan #launch"});
    tag.tag = "# ";
    EXPECT_EQ(titles(tag).size(), 9) << "a tag of nothing filters nothing";
    ViewSpec::TodoQuery who;
    who.assignee = "@ADAM";
    EXPECT_EQ(titles(who), (QStringList{"check numbers", "read slides"}));
    ViewSpec::TodoQuery words;
    // Case is ignored, and only the to-do's text counts: "book venue" sits in a note called Plan
    // yet does not match.
    words.text = "PLAN";
    EXPECT_EQ(titles(words), (QStringList{"write the plan #launch", "water plants"})) << "a plain part of the text";
    words.text = "the plan ";
    EXPECT_EQ(titles(words), QStringList{"write the plan #launch"}) << "not trimmed";
    ViewSpec::TodoQuery done = query("Launch");
    done.includeDone = true;
    EXPECT_EQ(titles(done).last(), "call caterer");
    // False differs from unset: it overrides the state board's habit of showing done to-dos,
    // leaving five of the six in Launch.
    done.includeDone = false;
    EXPECT_EQ(board("state", done).cards.size(), 5) << "a state board without done ones";

    // An agent at work on a to-do counts as its assignee; the application's names match Vell.
    AgentAPI::handle({{"method", "hello"}, {"params", QJsonObject{{"name", "x"}}}, {"agent", "claude-code"}}, 8);
    const Note home = byPath("Home/Plan");
    ASSERT_TRUE(AgentSessions::claim(home, home.tasks().first(), 8, false));
    // Finds one to-do by its @claude mark and the other through the session of the agent
    // "claude-code" that claimed it.
    who.assignee = "claude";
    EXPECT_EQ(titles(who), (QStringList{"write the plan #launch", "water plants"}));
    who.assignee = "Tobu";
    EXPECT_TRUE(titles(who).isEmpty());

    EXPECT_EQ(AgentViews::board(query("../up"), "state").error(),
              error("todos", {{"every", true}, {"folder", "../up"}}));
    EXPECT_EQ(AgentViews::board(query("../up"), "state").error(), "no folder \"../up\"");
    EXPECT_EQ(AgentViews::board(query(std::nullopt, "Missing"), "state").error(), "no note \"Missing\"");
    ViewSpec pageView;
    pageView.kind = "page";
    EXPECT_EQ(AgentViews::board(pageView).error(), QStringLiteral("A page isn\u2019t a board."));
    // The helper fails on an error, so this also checks that the query succeeds with an empty
    // board instead of naming the folder in an error.
    EXPECT_TRUE(board("state", query("Private")).cards.isEmpty()) << "a hidden folder's to-dos stay hidden";
}

namespace {

// Beside the library, notes changed around the night the clocks go back in Berlin, and a note of
// 301 to-dos changed before all others.
class AgentViewBoardOrderTest : public AgentViewBoardsTest
{
protected:
    static constexpr int clockNotes = 40;
    // At 01:00 UTC Berlin goes from 03:00 summer time back to 02:00 winter time, so local times
    // from 02:00 to 03:00 occur twice.
    const qint64 fallBack = QDateTime::fromString("2026-10-25T01:00:00Z", Qt::ISODate).toSecsSinceEpoch();

    void writeLibrary() override
    {
        AgentViewBoardsTest::writeLibrary();
        // A fixed seed gives the same change times on every run.
        QRandomGenerator random(59);
        for (int i = 0; i < clockNotes; ++i) {
            const QString path = QStringLiteral("Clock/n%1.md").arg(i);
            write(path, QStringLiteral("# n%1\n- [ ] at %1\n").arg(i));
            // Picks one of 12 quarter-hour steps, from 5400 seconds before the change to 4500
            // after it, or 01:30 summer time to 03:15 winter time. With 40 notes on 12 steps some
            // must share a time, which tests how ties are ordered.
            setModified(root + "/" + path, fallBack - 5400 + qint64(random.bounded(3 * 4)) * 900);
        }
        // 02:45 summer time comes after 02:15 winter time as text, before it as an instant.
        write("Clock/early.md", "# early\n- [ ] early\n");
        setModified(root + "/Clock/early.md", fallBack - 900);
        write("Clock/late.md", "# late\n- [ ] late\n");
        setModified(root + "/Clock/late.md", fallBack + 900);
        QString many = "# Many\n";
        for (int i = 0; i < 301; ++i)
            many += QStringLiteral("- [ ] item %1\n").arg(i);
        write("Many.md", many);
        // Older than the rest of the library, whose oldest note is at t0 + 40, so the cap falls
        // inside this note.
        setModified(root + "/Many.md", t0 - 1000);
    }
};

} // namespace

TEST_F(AgentViewBoardOrderTest, KeepsTheNewestThreeHundredInTheTextOrderOfTheirNotesChanges)
{
    // Must be set before the boards are built, as the order under test depends on local times;
    // TearDown resets it.
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    const Board clock = board("state", query("Clock"));
    EXPECT_EQ(ids(clock), referenceIDs(query("Clock"), "state"));
    QStringList titles;
    for (const Board::Card &c : clock.cards)
        titles.append(c.title);
    // "early" changed half an hour before "late", so ordering by instant would put "late" first.
    // As text 02:45 is the greater, so "early" leads.
    EXPECT_LT(titles.indexOf("early"), titles.indexOf("late"));

    const Board all = board("state");
    // Before the big note come 42 clock to-dos and 9 open ones from the library, 51 in all. That
    // leaves 249 places, items 0 to 248, so the last card is item 248 and the done "call caterer"
    // is cut.
    EXPECT_EQ(all.cards.size(), AgentViews::maxCards);
    EXPECT_EQ(ids(all), referenceIDs(query(), "state"));
    // The clock notes and the library's open to-dos come first, then the big note's, cut at 300.
    EXPECT_EQ(all.cards.last().title, QStringLiteral("item %1").arg(AgentViews::maxCards - (clockNotes + 2) - 9 - 1));
}
