/*
 * Checks how change records become summaries and coloured marks over a note's text, and how the
 * time a note was last seen limits those marks. The plain tests build changes by hand and pass
 * them straight to `NoteChange` and `NoteActivity`. The fixture tests go the whole way: an agent
 * call or a claim, then a tracker that turns it into marks. They share the "activitySeen" setting
 * and the fixed clock, so tests clear the setting before relying on it, and the clock is set
 * before the calls whose times matter.
 */
#include "AgentSupport.h"

#include <QSignalSpy>

#include "agents/base/AgentSessions.h"
#include "agents/log/NoteActivity.h"
#include "notes/NoteChange.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

namespace {

// `seconds` is an offset from one fixed moment, so larger values are newer and cutoffs can be
// written as `base.addSecs(n)`. Only added lines are filled in; a test sets the other kinds
// itself. By default the change comes from another person in a shared zone; pass
// `NoteChange::agentZone` to get an agent's change.
NoteChange change(const QString &author, int seconds, const QString &added, const QString &zone = "Share-1",
                  bool mine = false)
{
    NoteChange c;
    c.author = author;
    c.zone = zone;
    c.at = QDateTime::fromSecsSinceEpoch(1'750'000'000 + seconds, Qt::UTC);
    c.added = added;
    c.mine = mine;
    return c;
}

class NoteActivityTest : public AgentLibraryTest
{
protected:
    void writeLibrary() override
    {
        write("Plan.md", "# Plan\n\n- [ ] top task\n");
        write("Suggest/Draft.md", "# Draft\nfirst\n- [ ] keep\n");
    }
    void SetUp() override
    {
        // Markers outlive a single test in the settings, and one left behind could count changes
        // as already seen.
        Defaults::standard().remove("activitySeen");
        AgentLibraryTest::SetUp();
    }
    // The mark's offsets only fit the text it was computed from, so pass that same string.
    QString lineAt(const QString &text, const ActivityMark &m) { return text.mid(m.location, m.length); }
};

} // namespace

TEST(NoteChange, SummaryAndLines)
{
    const struct
    {
        const char *name;
        NoteChange change;
        QString summary;
    } cases[] = {
        {"nothing", change("Ann", 0, ""), ""},
        {"one", change("Ann", 0, "Milk"), "added Milk"},
        {"two", change("Ann", 0, "Milk\nEggs"), "added Milk and Eggs"},
        {"four", change("Ann", 0, "a\nb\nc\nd"), "added 4 to-dos"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.change.summary(), c.summary);
        EXPECT_EQ(c.change.isEmpty(), c.summary.isEmpty());
    }
    NoteChange mixed = change("Ann", 0, "Milk\nEggs");
    mixed.completed = "Bread";
    mixed.edited = "x";
    mixed.removed = "1\n2\n3\n4\n5";
    // The parts come in a fixed order whatever order they were set in: added, ticked off, edited,
    // removed. Two added lines are named, while the five removed ones are only counted.
    EXPECT_EQ(mixed.summary(), "added Milk and Eggs, ticked off Bread, edited a line, removed 5 lines");
    // No added text gives an empty list, not a list with one empty line.
    EXPECT_TRUE(change("Ann", 0, "").addedLines().isEmpty());

    AgentChange agent;
    agent.id = 4;
    agent.agent = "claude";
    agent.before = "- [ ] a\n- [ ] b\nold\n";
    agent.after = "- [x] a\n- [x] b\nnew\n- [ ] c\n";
    // The lists are worked out by comparing the two texts: a and b went from "[ ]" to "[x]" and so
    // count as completed, and c is new. The checkbox is left out of the stored lines.
    const NoteChange shown = agent.asNoteChange();
    EXPECT_EQ(shown.completed, "a\nb");
    EXPECT_EQ(shown.added, "c");
    EXPECT_TRUE(shown.isAgent());
    EXPECT_EQ(shown.author, "claude");
    EXPECT_EQ(shown.id, 4);
    EXPECT_FALSE(shown.mine);
}

TEST(NoteActivity, MarksTheLinesOthersWroteSince)
{
    // Mixes "\n", "\r\n" and U+2028 as line ends. A mark must stop before each of them, or the
    // expected strings below would carry a stray "\r". The second line also shows that a change
    // recorded as "Eggs" finds its line despite the checkbox and the "@today".
    const QString text = "# Plan\n- [ ] Milk\r\n- [x] Eggs @today\n\n- [ ] Milk\nBread\u2028tail";
    NoteChange ticked = change("Ann", 10, "");
    ticked.completed = "Eggs";
    NoteChange edited = change("Bob", 20, "");
    edited.edited = "Eggs";
    // Ordered by time, newest first: 20, 15, 12, 10 and 5 seconds after the base.
    const QList<NoteChange> newestFirst
        = {edited, change("You", 15, "Bread", "Share-1", true), change("claude", 12, "tail", NoteChange::agentZone),
           ticked, change("Ann", 5, "Milk\nBread")};
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

    const QList<ActivityMark> all = NoteActivity::marks(text, newestFirst, std::nullopt);
    QStringList seen;
    for (const ActivityMark &m : all)
        seen << text.mid(m.location, m.length) + "|" + m.author + "|" + QString::number(m.colorIndex);
    // Both Milk lines; Eggs in its newest author's colour; Bread last changed by the user: no mark;
    // a branded agent in its brand's colour.
    EXPECT_EQ(seen,
              QStringList({"- [ ] Milk|Ann|" + QString::number(NoteActivity::colorIndex("Ann")),
                           "- [x] Eggs @today|Bob|" + QString::number(NoteActivity::colorIndex("Bob")),
                           "- [ ] Milk|Ann|" + QString::number(NoteActivity::colorIndex("Ann")), "tail|claude|6"}));

    // A change exactly at `since` is not recent.
    const QList<ActivityMark> later = NoteActivity::marks(text, newestFirst, base.addSecs(12));
    // With the cutoff at 12, "tail" at exactly 12, the tick at 10 and the Milk change at 5 all
    // fall out. Bread at 15 is the user's own, which leaves only Bob's edit at 20.
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(text.mid(later[0].location, later[0].length), "- [x] Eggs @today");
    EXPECT_TRUE(NoteActivity::marks(text, newestFirst, base.addSecs(20)).isEmpty());
    EXPECT_TRUE(NoteActivity::marks("", newestFirst, std::nullopt).isEmpty());

    // An agent without a brand, and a person named like one.
    EXPECT_EQ(NoteActivity::colorIndex(change("helper", 0, "", NoteChange::agentZone)),
              NoteActivity::colorIndex("helper"));
    // The zone decides, not the name: in a shared zone "Claude" is coloured like any person's
    // name, while the agent zone gives the brand's colour.
    EXPECT_EQ(NoteActivity::colorIndex(change("Claude", 0, "")), NoteActivity::colorIndex("Claude"));
    EXPECT_EQ(NoteActivity::colorIndex(change("codex", 0, "", NoteChange::agentZone)), 7);
}

TEST(NoteActivity, SeenMarkersKeepTheNewest)
{
    Defaults::standard().remove("activitySeen");
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    EXPECT_FALSE(NoteActivity::lastSeen("a"));
    // Key i gets the time base + i seconds, so higher numbers are newer. Filling up to the limit
    // exactly must not drop anything yet.
    for (int i = 0; i < NoteActivity::seenLimit; ++i)
        NoteActivity::markSeen(QString::number(i), base.addSecs(i));
    EXPECT_EQ(Defaults::standard().object("activitySeen")->size(), NoteActivity::seenLimit);
    // One more entry goes over the limit and cuts the list down to `seenKept`. Age decides, not
    // the order of writing: five seconds before the base is older than key 0, so the entry just
    // written is itself dropped.
    NoteActivity::markSeen("last", base.addSecs(-5));
    const QJsonObject kept = *Defaults::standard().object("activitySeen");
    EXPECT_EQ(kept.size(), NoteActivity::seenKept);
    EXPECT_FALSE(kept.contains("last")); // 400 others are newer
    EXPECT_TRUE(kept.contains("499"));
    EXPECT_EQ(NoteActivity::lastSeen("499"), base.addSecs(499));
    Defaults::standard().remove("activitySeen");
}

TEST_F(NoteActivityTest, AgentChangesShowAndTheTrackerMarksThemUntilSeen)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Change times are compared with seen times, so the clock is held still and moved only by
    // hand.
    Clock::setFixedNow(now);
    const Note plan = byPath("Plan");
    EXPECT_FALSE(NoteActivity::hasChanges(plan));
    EXPECT_EQ(NoteActivity::syncedPath(plan), std::nullopt);
    // This note has no synced path, and its key is its id without braces.
    EXPECT_EQ(NoteActivity::seenKey(plan), plan.id().toString(QUuid::WithoutBraces));

    call("append", {{"note", "Plan"}, {"text", "- [ ] from the agent"}}, {{"agent", "claude"}});
    call("replace", {{"note", "Suggest/Draft"}, {"old", "first"}, {"new", "second"}}, {{"agent", "codex"}});
    EXPECT_TRUE(NoteActivity::hasChanges(plan));
    const Note draft = byPath("Suggest/Draft");
    // The suggestion is still recorded for the note, it just isn't among the visible changes.
    ASSERT_EQ(NoteActivity::allChanges(draft).size(), 1);
    EXPECT_TRUE(NoteActivity::visibleChanges(draft).isEmpty()); // a suggestion is not in the note

    // A note never seen: the agent's line is marked; the note is seen from now on.
    auto tracker = NoteActivityTracker::make(plan.id());
    ASSERT_TRUE(tracker);
    const QString planText = text("Plan");
    const QList<ActivityMark> marks = tracker->marks(planText);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(lineAt(planText, marks[0]), "- [ ] from the agent");
    EXPECT_EQ(marks[0].colorIndex, 6);
    EXPECT_TRUE(NoteActivity::lastSeen(NoteActivity::seenKey(plan)));

    // A change arriving while the note is open is marked too, and announced.
    QSignalSpy changed(tracker.get(), &NoteActivityTracker::changed);
    now = now.addSecs(400); // past the log's merge window
    Clock::setFixedNow(now);
    call("append", {{"note", "Plan"}, {"text", "- [ ] second"}}, {{"agent", "claude"}});
    EXPECT_GE(changed.size(), 1);
    // The first line is still marked although the note already has a seen marker. An open tracker
    // keeps the starting point it had when it was made, so marks don't vanish while the note is
    // being read.
    EXPECT_EQ(tracker->marks(text("Plan")).size(), 2);

    // Shown again later: what was seen is no longer marked.
    tracker.reset();
    Clock::setFixedNow(now.addSecs(10));
    auto again = NoteActivityTracker::make(plan.id());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->marks(text("Plan")).isEmpty());

    // Undone: its lines are not marked for a first look either.
    again.reset(); // an open note would be seen again at every change
    Defaults::standard().remove("activitySeen");
    const QList<AgentChange> rows = AgentLog::changes(plan);
    // Two rows only because the appends lie 400 seconds apart; merged into one, the undo below
    // would have no separate second append to take back.
    ASSERT_EQ(rows.size(), 2);
    // The first row is the newest change, so this takes back "second" and leaves the first append
    // in place.
    EXPECT_EQ(AgentLog::undo(*rows[0].id), AgentLog::Outcome::done);
    auto fresh = NoteActivityTracker::make(plan.id());
    const QList<ActivityMark> left = fresh->marks(text("Plan"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(lineAt(text("Plan"), left[0]), "- [ ] from the agent");
    // The fixed time is global and would otherwise carry over into later tests.
    Clock::reset();

    // An id that belongs to no note gives no tracker, so callers have to check the result.
    EXPECT_FALSE(NoteActivityTracker::make(QUuid::createUuid()));
}

TEST_F(NoteActivityTest, AClaimedLineIsMarkedWhereTheNoteHasItAsAnnounced)
{
    // Introduces connection 9 under the name "Tidy". The claim below uses the same number, and
    // that is how the mark gets its author "tidy" rather than "Claude Code".
    AgentAPI::handle({{"method", "hello"}, {"params", QJsonObject{{"name", "Tidy"}}}, {"agent", "Claude Code"}}, 9);
    const Note plan = byPath("Plan");
    ASSERT_TRUE(AgentSessions::claim(plan, plan.tasks().first(), 9, false));
    auto tracker = NoteActivityTracker::make(plan.id());
    ASSERT_TRUE(tracker);
    // No agent has changed the note here; a claim alone is enough for the tracker to have
    // something to mark.
    EXPECT_TRUE(tracker->mayMark());
    const QString before = text("Plan");
    QList<ActivityMark> marks = tracker->marks(before);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(lineAt(before, marks[0]), "- [ ] top task");
    EXPECT_EQ(marks[0].author, "tidy");

    // A line typed above the claimed one: the mark moves with the note once the store announces it.
    QSignalSpy changed(tracker.get(), &NoteActivityTracker::changed);
    const QString after = "# Plan\n\nnew line\n- [ ] top task\n";
    ASSERT_TRUE(store->updateText(plan.id(), after, true));
    // Waits for the announcement instead of checking at once, because the mark's new position is
    // only expected after it.
    ASSERT_TRUE(VellTest::waitFor([&] { return changed.size() > 0; }));
    marks = tracker->marks(after);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(lineAt(after, marks[0]), "- [ ] top task");

    // The claim let go: nothing to mark, and the editor isn't handed the text.
    AgentSessions::unclaim(plan.id(), plan.tasks().first().key());
    EXPECT_FALSE(tracker->mayMark());
    EXPECT_TRUE(tracker->marks(after).isEmpty());
}
