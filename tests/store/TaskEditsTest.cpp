/*
 * Tests the edits that change a note's text in place: renaming, adding and removing tags, and
 * ticking, marking, appending, moving and indenting to-dos. TaskEditsTest runs them through a
 * NoteStore: add writes a file and enters its note, the edit names the note by id, and text reads
 * the result back by that id. The NoteTextEditsTest cases call the text functions alone, strings
 * in and out, with no store. To-dos are addressed by line, counted from 0 over the whole text.
 */
#include "StoreSupport.h"
#include "notes/LockManager.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "store/CompletionFeedback.h"
#include "store/NoteTextEdits.h"

namespace {
class TaskEditsTest : public ::testing::Test
{
protected:
    QString folder = VellTest::homeRoot() + "/edits";
    std::unique_ptr<NoteStore> store;

    void SetUp() override
    {
        QDir().mkpath(folder);
        store = std::make_unique<NoteStore>(folder);
    }
    void TearDown() override
    {
        // The player and the clock are set through static calls and outlast a test. A player left
        // in place would still refer to the counter of a test that has ended.
        CompletionFeedback::setSoundPlayer(nullptr);
        Clock::reset();
    }
    QUuid add(const QString &name, const QString &text)
    {
        return NoteStoreTestAccess::addCreated(*store, folder + "/" + name, text).id();
    }
    // The id must be one the store has: the optional is dereferenced unchecked.
    QString text(const QUuid &id) { return store->note(id)->text(); }
};
} // namespace

TEST_F(TaskEditsTest, RenameRewritesTheWholeTagFamilyOnly)
{
    const QUuid a = add("a.md", "Plan #project and #project/alpha\n#project/alpha/x #projects `#project`");
    const QUuid b = add("b.md", "nothing here");
    // The typed name is tidied first: "#Work//" becomes "work". Tags below the old one follow it,
    // while #projects, a longer word, and the tag in backticks stay.
    ASSERT_TRUE(store->renameTag("project", "#Work//").ok());
    EXPECT_EQ(text(a), "Plan #work and #work/alpha\n#work/alpha/x #projects `#project`");
    EXPECT_EQ(text(b), "nothing here");
    // A name with a space is written with a closing "#", which for a tag below it comes after the
    // whole path: "#big plans/alpha#".
    ASSERT_TRUE(store->renameTag("work", "big plans").ok());
    EXPECT_TRUE(text(a).startsWith("Plan #big plans# and #big plans/alpha#"));
}

TEST_F(TaskEditsTest, TagNamesThatWouldReadBackAsAnotherTagAreRefused)
{
    const QUuid a = add("a.md", "Notes");
    for (const char *bad : {"a#b", "x y#z"}) {
        const Result<void> r = store->addTag(QString(bad), QList<QUuid>{a});
        EXPECT_FALSE(r.ok()) << bad;
        EXPECT_TRUE(r.error().contains(QString(bad))) << r.error().toStdString();
    }
    // The new name is checked even though no note here has the old tag.
    EXPECT_FALSE(store->renameTag("x", "a#b").ok());
    EXPECT_EQ(text(a), "Notes");
    // Blanks and "#" around a typed name are not part of it; nothing left adds nothing.
    for (const char *empty : {"", " ", "#", " ## "}) {
        EXPECT_TRUE(store->addTag(QString(empty), QList<QUuid>{a}).ok());
        EXPECT_EQ(text(a), "Notes") << empty;
    }
    // The tag goes straight below the text, without the blank line that appendingTag puts after
    // "Title" further down. Adding it a second time changes nothing.
    ASSERT_TRUE(store->addTag(" #idea", QList<QUuid>{a}).ok());
    EXPECT_EQ(text(a), "Notes\n#idea");
    ASSERT_TRUE(store->addTag("idea", QList<QUuid>{a}).ok());
    EXPECT_EQ(text(a), "Notes\n#idea");
}

TEST_F(TaskEditsTest, DeleteAndRemoveStripTheFamilyKeepingWordsAndCode)
{
    const QUuid a = add("a.md", "one #a two #a/b three");
    const QUuid b = add("b.md", "code `#a` only");
    const QUuid c = add("c.md", "keep #a here");
    // removeTag edits just the notes it is given, so c keeps its tag until deleteTag goes through
    // the store. The blanks on both sides of a removed tag stay, hence the double spaces.
    store->removeTag("a", {a});
    EXPECT_EQ(text(a), "one  two  three");
    EXPECT_EQ(text(c), "keep #a here");
    store->deleteTag("a");
    EXPECT_EQ(text(b), "code `#a` only");
    EXPECT_EQ(text(c), "keep  here");
}

TEST_F(TaskEditsTest, TagEditsNeverTouchASealedText)
{
    const QByteArray key(32, 'k');
    const QString sealed = LockManager::seal("Secret #a\nbody", "Secret", key).value();
    const QUuid locked = add("locked.md", sealed);
    ASSERT_TRUE(store->note(locked)->isLocked());
    store->deleteTag("a");
    // A locked note is passed over without an error by both forms of addTag, list and set, while
    // appendTask answers false, as it does for an unknown id.
    ASSERT_TRUE(store->addTag("b", QList<QUuid>{locked}).ok());
    ASSERT_TRUE(store->addTag("c", QSet<QUuid>{locked}).ok());
    EXPECT_FALSE(store->appendTask("call Ann", locked));
    EXPECT_EQ(text(locked), sealed);
    EXPECT_FALSE(store->appendTask("call Ann", QUuid::createUuid()));
}

TEST_F(TaskEditsTest, TickUntickAndRollARepeatingToDo)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    // A fixed day makes the repeat below predictable: the 15th plus one day is the 16th.
    Clock::setFixedNow(Calendar::dateTime(QDate(2026, 12, 15), QTime(10, 0)));
    int sounds = 0;
    CompletionFeedback::setSoundPlayer([&] { ++sounds; });
    const QUuid a = add("a.md", "- [ ] buy milk\n* [X] done\n- [ ] Stretch @every(day)\nplain");
    store->toggleTask(a, 0, true);
    store->toggleTask(a, 1, true);
    store->toggleTask(a, 3, true); // not a to-do
    EXPECT_EQ(text(a), "- [x] buy milk\n* [ ] done\n- [ ] Stretch @every(day)\nplain");
    EXPECT_EQ(sounds, 1);
    // A repeating to-do isn't left ticked: it stays open, gets the next date as @when and still
    // plays the sound.
    store->toggleTask(a, 2, true);
    EXPECT_EQ(text(a).split('\n')[2], "- [ ] Stretch @when(2026-12-16) @every(day)");
    EXPECT_EQ(sounds, 2);
}

TEST_F(TaskEditsTest, MarkAndAppend)
{
    const QUuid a = add("a.md", "- [ ] two\n  - [ ] child\n- [ ] one");
    const QString before = text(a);
    store->setTaskMarkers(a, 3, TaskMarkers::When::today(), TaskMarkers::Stamp::keep(), TaskMarkers::Stamp::keep(),
                          TaskMarkers::Repeat::keep(), TaskMarkers::Stamp::keep());
    EXPECT_EQ(text(a), before);
    store->setTaskMarkers(a, 0, TaskMarkers::When::today(), TaskMarkers::Stamp::keep(), TaskMarkers::Stamp::keep(),
                          TaskMarkers::Repeat::keep(), TaskMarkers::Stamp::keep());
    EXPECT_EQ(text(a).split('\n')[0], "- [ ] two @today");

    const QUuid empty = add("e.md", "");
    // The blanks and the tab around the typed text are dropped, and an empty note gets no line
    // break before its first to-do.
    EXPECT_TRUE(store->appendTask("  call Ann \t", empty));
    EXPECT_EQ(text(empty), "- [ ] call Ann");
    const QUuid notes = add("n.md", "Notes");
    store->appendTask("call Ann", notes);
    EXPECT_EQ(text(notes), "Notes\n- [ ] call Ann");
}

TEST_F(TaskEditsTest, MoveAndShiftGoThroughTheLineMover)
{
    const QUuid a = add("a.md", "- [ ] one\n- [ ] two\n  - [ ] child");
    // The child moves along with "two", and the answer, 0, is the line where "two" now stands.
    EXPECT_EQ(store->moveTask(a, 1, 0, TaskMove::Position::before), 0);
    EXPECT_EQ(text(a), "- [ ] two\n  - [ ] child\n- [ ] one");
    EXPECT_FALSE(store->moveTask(a, 0, 1, TaskMove::Position::after)); // into its own block
    EXPECT_FALSE(store->moveTask(a, 7, 0, TaskMove::Position::after));
    EXPECT_EQ(text(a), "- [ ] two\n  - [ ] child\n- [ ] one");
    EXPECT_TRUE(store->shiftTask(a, 2, 1));
    EXPECT_TRUE(text(a).split('\n')[2].startsWith(' '));
    EXPECT_FALSE(store->shiftTask(a, 0, -1)); // nothing to outdent
}

TEST(NoteTextEditsTest, ToggleTasks)
{
    const struct
    {
        QString text;
        int line;
        std::optional<std::pair<QString, bool>> result;
    } cases[] = {
        {"title\n  * [ ] buy milk", 1, std::make_pair(QString("title\n  * [x] buy milk"), true)},
        {"- [X] done\nnext", 0, std::make_pair(QString("- [ ] done\nnext"), false)},
        {"+ [x] a\n", 0, std::make_pair(QString("+ [ ] a\n"), false)},
        {"# heading", 0, std::nullopt},
        {"- [ ] a\n- [ ] b", 2, std::nullopt},
        {"- [ ] a", -1, std::nullopt},
        {"-[ ] not a task", 0, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteTextEdits::toggledTask(c.text, c.line), c.result) << c.text.toStdString();
}

TEST(NoteTextEditsTest, AppendTags)
{
    // A line of tags only takes the new tag even with text below it, and loses its outer blanks.
    EXPECT_EQ(NoteTextEdits::appendingTag("work", "Title\nbody\n #home #errands \nmore"),
              "Title\nbody\n#home #errands #work\nmore");
    // Without such a line the tag gets one of its own after a single blank line, however many
    // blank lines ended the text.
    EXPECT_EQ(NoteTextEdits::appendingTag("work", "Title\nbody\n\n\n"), "Title\nbody\n\n#work\n");
    EXPECT_EQ(NoteTextEdits::appendingTag("big project", "Title"), "Title\n\n#big project#\n");
    // A tag that is the start of another on the line still leaves a line of tags only.
    EXPECT_EQ(NoteTextEdits::appendingTag("x", "Title\n#a #ab"), "Title\n#a #ab #x");
    // Headings and lines with more than tags are never tag lines.
    EXPECT_EQ(NoteTextEdits::appendingTag("x", "# Head\n## Sub\n#tag and words"),
              "# Head\n## Sub\n#tag and words\n\n#x\n");
}
