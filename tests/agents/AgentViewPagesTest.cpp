// Agent view pages made into content over a real library, the excerpt a note block shows, and
// the user's gestures on views (moves, ticks, adds, asks) carried out on the notes.
#include <QUndoStack>

#include "AgentSupport.h"
#include "agents/boards/AgentViews.h"
#include "agents/records/AgentEvents.h"

using namespace std::chrono_literals;

namespace {

using Card = PluginUI::Board::Card;

ViewSpec::Block block(const QString &type)
{
    ViewSpec::Block b;
    b.type = type;
    return b;
}

// By default includeDone stays unset instead of being set to false, so the query leaves ticked
// to-dos out.
ViewSpec::TodoQuery inNote(const QString &note, bool includeDone = false)
{
    ViewSpec::TodoQuery q;
    q.note = note;
    if (includeDone)
        q.includeDone = true;
    return q;
}

// The page is handed straight to AgentViews and never saved, so it skips the checks that
// create_view makes and may hold broken blocks. The id "p" is looked for again in the test of
// asks.
ViewSpec page(QList<ViewSpec::Block> blocks)
{
    ViewSpec v;
    v.id = "p";
    v.title = "Page";
    v.kind = "page";
    v.groupBy = "state";
    v.blocks = std::move(blocks);
    return v;
}

// With only a label an item has no figure to show and no message to send, and the tests use both
// cases.
ViewSpec::Item item(const QString &label)
{
    ViewSpec::Item i;
    i.label = label;
    return i;
}

// A part of the wrong kind is recorded as a failure and an empty T is returned, so the test
// carries on without reading a missing value. The reference points into the content, which must
// outlive it.
template<class T>
const T &as(const PageContent::Part &part)
{
    static const T none{};
    const T *p = std::get_if<T>(&part);
    EXPECT_TRUE(p) << "part of kind " << part.index();
    return p ? *p : none;
}

// The tests call AgentViews directly, as the user's gestures would, and then read the notes back
// to see what was written. Gestures return nothing on success and a sentence for the user
// otherwise.
class AgentViewPagesTest : public AgentLibraryTest
{
protected:
    // The base version isn't called, so the library holds only the notes written here. Counts,
    // line numbers and headings in the tests depend on these exact texts.
    void writeLibrary() override
    {
        QString many = "# Many\n";
        for (int i = 0; i < 120; ++i)
            many += QStringLiteral("- [ ] task %1\n").arg(i);
        write("Many.md", many);
        // Two of five are ticked, which gives an open count of 3 and a progress of 2/5.
        write("Five.md", "# Five\n- [x] one\n- [x] two\n- [ ] three\n- [ ] four\n- [ ] five\n");
        // Costs lies one level below Plan, so the Plan section takes it in and ends only at Later.
        write("Launch.md",
              "# Launch\n## Plan\n\n- [ ] book venue\n### Costs\n- [ ] check costs\n## Later\n- [ ] wait\n");
        write("Board.md",
              "# Board\n## Doing\n- [ ] open one @working\n- [x] ticked one @failed(no)\n"
              "- [ ] blocked one @blocked(why?)\n## Done\n");
        write("Other.md", "# Other\n- [ ] elsewhere\n");
        // A note whose file is a link out of the library: listed, never written.
        const QString outside = VellTest::homeRoot() + "/outside-" + QUuid::createUuid().toString(QUuid::Id128) + ".md";
        // The random name keeps the target from clashing with a file left by another run.
        VellTest::writeFile(outside, "# Linked\n- [ ] out there\n");
        QFile::link(outside, root + "/Linked.md");
    }

    // Builds the card a board would hand back for a to-do. Nothing checks that the to-do exists,
    // so a made-up title gives a stale card.
    Card card(const QString &path, const QString &todo)
    {
        Card c;
        c.note = byPath(path).id().toString(QUuid::WithoutBraces).toUpper();
        // The note's id in capitals without braces, a bar, then the to-do's text without its
        // markers, such as "open one" for "open one @working".
        c.id = *c.note + u'|' + todo;
        c.title = todo;
        return c;
    }
};

TEST_F(AgentViewPagesTest, BlocksBecomePartsAndProblemsStayInTheirPlace)
{
    EXPECT_TRUE(AgentViews::content(page({})).parts.isEmpty());

    ViewSpec::Block metrics = block("metrics");
    metrics.title = "Figures";
    ViewSpec::Item counted = item("Open");
    counted.value = "9";
    counted.count = inNote("Five");
    // Capitalised on purpose: tones are matched exactly, so this one falls back to accent while
    // "green" below becomes success.
    counted.tone = "Green";
    ViewSpec::Item progress = item("Done");
    progress.progress = inNote("Five");
    progress.tone = "green";
    metrics.items = QList<ViewSpec::Item>{counted, progress, item("Fixed")};

    ViewSpec::Block many = block("todos");
    many.source = inNote("Many");
    ViewSpec::Block few = block("todos");
    few.source = inNote("Five");
    // Above the three open to-dos in Five, so nothing is cut off and "more" must be 0.
    few.limit = 20;
    few.display = "summary";
    ViewSpec::Block missing = block("todos");
    missing.source = inNote("Nowhere");
    ViewSpec::Block diagram = block("diagram");
    diagram.direction = "down";
    ViewSpec::Node a;
    a.id = "a";
    a.label = "A";
    diagram.nodes = QList<ViewSpec::Node>{a};

    // Eight blocks give eight parts in the same order. A block that can't be shown leaves a
    // problem in its own place, so those after it keep their index.
    const PageContent content = AgentViews::content(
        page({block("markdown"), metrics, many, few, block("todos"), missing, diagram, block("chart")}));
    ASSERT_EQ(content.parts.size(), 8);
    EXPECT_EQ(as<PageContent::Markdown>(content.parts[0]).text, "");

    const auto &m = as<PageContent::Metrics>(content.parts[1]);
    EXPECT_EQ(m.title, "Figures");
    ASSERT_EQ(m.metrics.size(), 3);
    EXPECT_EQ(m.metrics[0].value, "3"); // the count wins over the value; open to-dos only
    EXPECT_EQ(m.metrics[0].tone, DS::Tone::accent);
    EXPECT_FALSE(m.metrics[0].progress);
    EXPECT_EQ(m.metrics[1].value, "2/5"); // ticked to-dos count although the query leaves them out
    ASSERT_TRUE(m.metrics[1].progress);
    EXPECT_EQ(m.metrics[1].progress->done, 2);
    EXPECT_EQ(m.metrics[1].progress->total, 5);
    EXPECT_EQ(m.metrics[1].tone, DS::Tone::success);
    EXPECT_EQ(m.metrics[2].value, "\u2014");
    // The id is the metric's place in its block, counted from 0.
    EXPECT_EQ(m.metrics[2].id, 2);

    const auto &list = as<PageContent::Todos>(content.parts[2]);
    EXPECT_EQ(list.display, "list");
    // Without a limit of its own the block shows 50 cards, and the other 70 of the 120 are only
    // counted.
    EXPECT_EQ(list.board.cards.size(), 50);
    EXPECT_EQ(list.more, 70);
    // None of these to-dos carries a marker or a tick, yet all four columns are there: they come
    // from the grouping, not from the cards.
    EXPECT_EQ(list.board.columns.size(), 4);
    const auto &summary = as<PageContent::Todos>(content.parts[3]);
    EXPECT_EQ(summary.display, "summary");
    EXPECT_EQ(summary.more, 0);

    EXPECT_EQ(as<PageContent::Problem>(content.parts[4]).sentence, "No to-dos to show.");
    // The page passes on the sentence that board() gives for the same query. The check after it
    // rules out that both are merely empty.
    EXPECT_EQ(as<PageContent::Problem>(content.parts[5]).sentence,
              AgentViews::board(inNote("Nowhere"), "state").error());
    EXPECT_FALSE(as<PageContent::Problem>(content.parts[5]).sentence.isEmpty());
    EXPECT_TRUE(as<PageContent::Diagram>(content.parts[6]).layout.down());
    EXPECT_EQ(as<PageContent::Problem>(content.parts[7]).sentence, "Tobu doesn\u2019t know \u201Cchart\u201D blocks.");
}

TEST_F(AgentViewPagesTest, NoteBlocksShowTheirSectionOrTheTop)
{
    ViewSpec::Block plan = block("note");
    plan.note = "Launch";
    // The heading is found despite the spaces and capitals, but the part's title keeps the text as
    // it was given.
    plan.section = " PLAN ";
    ViewSpec::Block top = block("note");
    top.note = "Launch";
    ViewSpec::Block gone = block("note");
    gone.note = "Gone";
    const PageContent content = AgentViews::content(page({plan, top, gone, block("note")}));
    const auto &section = as<PageContent::Note>(content.parts[0]);
    // The heading and the blank line under it are left out, while the deeper heading Costs stays
    // in.
    EXPECT_EQ(section.text, "- [ ] book venue\n### Costs\n- [ ] check costs");
    // Counted from 0 in the whole note: the title is 0, Plan is 1, the blank line is 2 and the
    // first to-do is 3.
    EXPECT_EQ(section.line, 3);
    EXPECT_EQ(section.title, " PLAN ");
    EXPECT_EQ(section.id, byPath("Launch").id());
    // Without a section the part takes the note's own title and starts at the top.
    EXPECT_EQ(as<PageContent::Note>(content.parts[1]).title, "Launch");
    EXPECT_EQ(as<PageContent::Note>(content.parts[1]).line, 0);
    EXPECT_EQ(as<PageContent::Problem>(content.parts[2]).sentence, "No note \u201CGone\u201D.");
    EXPECT_EQ(as<PageContent::Problem>(content.parts[3]).sentence, "No note \u201C\u201D.");
}

// excerpt() works on plain text alone, so these cases need no library.
TEST(AgentViewExcerptTest, FrontMatterSectionsAndLength)
{
    struct Row
    {
        const char *name;
        QString text;
        std::optional<QString> section;
        QString excerpt;
        // Where the excerpt's first line stands in the full text, counted from 0, with skipped
        // front matter and blank lines included.
        int line;
    };
    QString long200;
    for (int i = 0; i < 200; ++i)
        long200 += QStringLiteral("line %1\n").arg(i);
    QStringList first60;
    for (int i = 0; i < 60; ++i)
        first60.append(QStringLiteral("line %1").arg(i));
    const Row rows[] = {
        {"front matter skipped", "---\na: 1\n---\n\nBody", std::nullopt, "Body", 4},
        {"unclosed front matter", "---\nBody", std::nullopt, "---\nBody", 0},
        {"unknown section shows the top", "---\nx\n---\nTop\n# H\nin", QString("nope"), "Top\n# H\nin", 3},
        {"section ends at the same level", "# A\none\n# B\ntwo", QString("a"), "one", 1},
        {"blank section name ignored", "Top", QString(" \t"), "Top", 0},
        {"sixty lines", "\n\n" + long200, std::nullopt, first60.join(u'\n'), 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const AgentViews::Excerpt e = AgentViews::excerpt(row.text, row.section);
        EXPECT_EQ(e.text, row.excerpt);
        EXPECT_EQ(e.line, row.line);
    }
}

// A state column is written into the note as a tick and a marker. The rows share one note but each
// moves a different to-do, so their order doesn't matter; the checks after the loop do build on
// "open one" being ticked by then.
TEST_F(AgentViewPagesTest, StateMovesTickUntickAndMark)
{
    struct Row
    {
        const char *name;
        const char *todo;
        const char *column;
        const char *line; // the to-do's line afterwards
    };
    const Row rows[] = {
        {"ticked to todo unticks and clears", "ticked one", "todo", "- [ ] ticked one"},
        {"open to in progress marks working", "blocked one", "in_progress", "- [ ] blocked one @working"},
        {"open to done ticks and clears", "open one", "done", "- [x] open one"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AgentViews::move(card("Board", row.todo), row.column, "state"), std::nullopt);
        // Compares whole lines, so a marker left at the end of the to-do would fail the row.
        EXPECT_TRUE(text("Board").split(u'\n').contains(QString(row.line))) << text("Board").toStdString();
    }
    // Needs-you unticks like "todo"; a ticked card dropped on done changes nothing.
    EXPECT_EQ(AgentViews::move(card("Board", "open one"), "needs_you", "state"), std::nullopt);
    // The line break right after the text shows that no marker was added.
    EXPECT_TRUE(text("Board").contains("- [ ] open one\n"));
    // Ticks the to-do again, so that the next move drops an already ticked card on done.
    AgentViews::move(card("Board", "open one"), "done", "state");
    const QString before = text("Board");
    EXPECT_EQ(AgentViews::move(card("Board", "open one"), "done", "state"), std::nullopt);
    EXPECT_EQ(text("Board"), before);
    // Other groupings do nothing.
    EXPECT_EQ(AgentViews::move(card("Board", "open one"), "todo", "assignee"), std::nullopt);
    EXPECT_EQ(text("Board"), before);
}

TEST_F(AgentViewPagesTest, SectionMovesAndStaleCards)
{
    EXPECT_EQ(AgentViews::move(card("Launch", "book venue"), "Later", "section"), std::nullopt);
    // The to-do must end up last under Later; a missing final line break is accepted too.
    EXPECT_TRUE(text("Launch").endsWith("- [ ] wait\n- [ ] book venue\n")
                || text("Launch").endsWith("- [ ] book venue"))
        << text("Launch").toStdString();
    // Taken after the first move, since it is the refused one below that must leave the note
    // alone.
    const QString launch = text("Launch");
    EXPECT_EQ(AgentViews::move(card("Launch", "check costs"), "Venue", "section"),
              "\u201CVenue\u201D isn\u2019t a heading in that to-do\u2019s note.");
    EXPECT_EQ(text("Launch"), launch);

    const QString stale = "That to-do changed; the view will catch up.";
    // No to-do has this title, as if it had been reworded after the view was drawn. Moves and
    // ticks both give the same answer.
    EXPECT_EQ(AgentViews::move(card("Launch", "renamed"), "Later", "section"), stale);
    EXPECT_EQ(AgentViews::toggle(card("Launch", "renamed")), stale);

    Card lost = card("Other", "elsewhere");
    // Only the note field changes and the card's id still holds the real note, so it is the note
    // field that decides.
    lost.note = QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(AgentViews::toggle(lost), "That note isn\u2019t here any more.");
    // Text that isn't an id at all gets the same sentence as the id of a missing note.
    lost.note = "not an id";
    EXPECT_EQ(AgentViews::move(lost, "done", "state"), "That note isn\u2019t here any more.");
}

TEST_F(AgentViewPagesTest, TogglesClearMarkersOnlyWhenTicking)
{
    EXPECT_EQ(AgentViews::toggle(card("Board", "open one")), std::nullopt);
    EXPECT_TRUE(text("Board").contains("- [x] open one\n"));
    EXPECT_EQ(AgentViews::toggle(card("Board", "ticked one")), std::nullopt);
    EXPECT_TRUE(text("Board").contains("- [ ] ticked one @failed(no)\n"));
}

TEST_F(AgentViewPagesTest, AddsAppendOneOpenToDo)
{
    const QString other = text("Other");
    // Blank text counts as nothing to do, not as an error, and the note stays as it is.
    EXPECT_EQ(AgentViews::add(" \n \t", "Other", std::nullopt), std::nullopt);
    EXPECT_EQ(text("Other"), other);
    // A to-do is a single line, so the line break becomes a space and the space at the end goes.
    EXPECT_EQ(AgentViews::add("first\nsecond ", "Other", std::nullopt), std::nullopt);
    EXPECT_TRUE(text("Other").contains("- [ ] first second")) << text("Other").toStdString();
    // The new line goes at the end of the Costs section, right after its last to-do and ahead of
    // Later.
    EXPECT_EQ(AgentViews::add("costs too", "Launch", QString("Costs")), std::nullopt);
    EXPECT_TRUE(text("Launch").contains("- [ ] check costs\n- [ ] costs too\n")) << text("Launch").toStdString();
    const auto missing = AgentViews::add("x", "Launch", QString("Nope"));
    // The user sees the same sentence that AgentEdits gives for a heading that isn't there.
    EXPECT_EQ(missing, AgentEdits::append("- [ ] x", QString("Nope"), text("Launch")).error());
    EXPECT_TRUE(missing);
    EXPECT_EQ(AgentViews::add("x", "Gone", std::nullopt), "No note \u201CGone\u201D.");
}

TEST_F(AgentViewPagesTest, GesturesAreNamedStepsThatUndoAndRedo)
{
    QUndoStack undo;
    struct Row
    {
        const char *name;
        const char *note;
        // A call to be made later, so the card is looked up when its row runs and not when the
        // table is built.
        std::function<std::optional<QString>()> act;
        QString step;
    };
    const Row rows[] = {
        {"a move on a state board", "Board",
         [&] { return AgentViews::move(card("Board", "blocked one"), "in_progress", "state", &undo); },
         AgentViews::moveStep},
        {"a move to another section", "Launch",
         [&] { return AgentViews::move(card("Launch", "book venue"), "Later", "section", &undo); },
         AgentViews::moveStep},
        {"a tick", "Board", [&] { return AgentViews::toggle(card("Board", "open one"), &undo); }, AgentViews::tickStep},
        {"an untick", "Board", [&] { return AgentViews::toggle(card("Board", "ticked one"), &undo); },
         AgentViews::untickStep},
        {"an add", "Launch", [&] { return AgentViews::add("call the caterer", "Launch", QString("Costs"), &undo); },
         AgentViews::addStep},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Only the stack is emptied between rows. The notes keep what each row's redo put back, so
        // later rows start from text already changed.
        undo.clear();
        const QString before = text(row.note);
        EXPECT_EQ(row.act(), std::nullopt);
        const QString after = text(row.note);
        EXPECT_NE(after, before);
        // Has to stop the test if it fails, as the undo and redo below need exactly this one step.
        ASSERT_EQ(undo.count(), 1);
        EXPECT_EQ(undo.undoText(), row.step);
        undo.undo();
        EXPECT_EQ(text(row.note), before);
        undo.redo();
        EXPECT_EQ(text(row.note), after);
    }

    // Undone after an agent wrote to the note meanwhile: the agent's line stays.
    undo.clear();
    EXPECT_EQ(AgentViews::toggle(card("Other", "elsewhere"), &undo), std::nullopt);
    // Stands in for an agent: the tick is already in the text, and one more line is added behind
    // it.
    ASSERT_TRUE(store->updateText(byPath("Other").id(), text("Other") + "- [ ] from an agent\n", true));
    undo.undo();
    // Undo takes back only the tick. Putting the whole earlier text back would have lost the
    // agent's line.
    EXPECT_EQ(text("Other"), "# Other\n- [ ] elsewhere\n- [ ] from an agent\n");

    // A gesture that changes nothing is no step (nor is one whose note can't be written, below).
    undo.clear();
    // "open one" is still ticked from the tick row above, whose redo was the last thing done to
    // it, so this move finds nothing to change.
    EXPECT_EQ(AgentViews::move(card("Board", "open one"), "done", "state", &undo), std::nullopt);
    EXPECT_EQ(AgentViews::add("  ", "Other", std::nullopt, &undo), std::nullopt);
    EXPECT_EQ(undo.count(), 0);
}

// A note the library can't change (its file links outside the library): each gesture on it
// answers why, for the view's banner, and the store shows nothing of its own then: one message
// for one failure. The store's own alert stays for its other callers (the editor, the to-do pane).
TEST_F(AgentViewPagesTest, ARefusedWriteIsToldByTheViewAlone)
{
    QStringList presented;
    // Collects whatever the store would show the user, so that silence can be checked as well as a
    // message.
    store->setErrorPresenter([&](const QString &message) { presented << message; });
    QUndoStack undo;
    const QString why = "\u201CLinked\u201D can't be changed. \u201CLinked.md\u201D is a link to a file outside the "
                        "library: it can be read here but not changed.";
    const QString before = text("Linked");
    // The second round shows that a refusal is answered in full each time and isn't swallowed as a
    // repeat.
    for (const char *round : {"the first time", "again"}) {
        SCOPED_TRACE(round);
        EXPECT_EQ(AgentViews::move(card("Linked", "out there"), "in_progress", "state", &undo), why);
        EXPECT_EQ(AgentViews::toggle(card("Linked", "out there"), &undo), why);
        EXPECT_EQ(AgentViews::add("more", "Linked", std::nullopt, &undo), why);
    }
    // Gives a message that is shown with a delay the time to arrive; checking at once could pass
    // too early.
    VellTest::spin(50ms);
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(text("Linked"), before);
    EXPECT_EQ(undo.count(), 0);

    const QUuid linked = byPath("Linked").id();
    // These writes go to the store directly, as the editor's do, so here the store has to speak up
    // itself. Both fail, but the list below holds the sentence once.
    EXPECT_FALSE(store->updateText(linked, before + "- [ ] typed\n", true));
    EXPECT_FALSE(store->updateText(linked, before + "- [ ] typed again\n", true));
    VellTest::spin(50ms);
    EXPECT_EQ(presented, QStringList{why});
}

TEST_F(AgentViewPagesTest, AsksReachTheFeedAndReferencesOpenNotes)
{
    // The feed is shared by the whole process, so events from earlier tests would upset the count
    // and the indexes below.
    AgentEvents::resetForTesting();
    ViewSpec view = page({});
    view.createdBy = ViewSpec::Maker{"claude", std::nullopt};
    ViewSpec::Item ship = item("Ship it");
    ship.message = "please ship";
    AgentViews::ask(view, ship);
    // Without a maker there is nobody to assign the request to, so the second event has no
    // assignee.
    view.createdBy.reset();
    AgentViews::ask(view, item("Plain"));
    const QList<AgentEvents::Event> &events = AgentEvents::events();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].type, "view_action");
    EXPECT_EQ(events[0].todo, "please ship");
    EXPECT_EQ(events[0].assignee, "claude");
    EXPECT_EQ(events[0].view, "p");
    // The item had no message, so its label is sent instead.
    EXPECT_EQ(events[1].todo, "Plain");
    EXPECT_FALSE(events[1].assignee);

    EXPECT_EQ(AgentViews::noteToOpen("Launch"), byPath("Launch").id());
    EXPECT_EQ(AgentViews::noteToOpen("Gone"), std::nullopt);
}

} // namespace
