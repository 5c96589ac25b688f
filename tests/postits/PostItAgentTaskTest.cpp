/*
 * Checks how to-dos addressed to an agent with @name are found in a note, answered in its text and
 * written through a store. The first two tests work on a note in memory; the last one asks through
 * a store, keeps the key it gets back and answers the same to-do by it. A status pairs a state
 * with an optional session name, and both are compared together.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/Note.h"
#include "postits/PostItAgentTask.h"
#include "store/NoteStore.h"

namespace {

Note noteOf(const QString &text)
{
    return Note(QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
}

using Status = PostItAgentTask::Status;

} // namespace

TEST(PostItAgentTask, ReadsStatusTextAndNotes)
{
    // Two of the three @builder lines count, as the nested one sits under a plain parent. The
    // blank line doesn't end the first to-do's notes, the unindented "after" does, and the notes
    // lose their list markers.
    const Note note = noteOf("# Work\n"
                             "- [ ] @builder fix the build\n"
                             "\t- [ ] first step\n"
                             "\n"
                             "\t2) second step\n"
                             "after\n"
                             "- [x] @builder ship it\n"
                             "- [ ] plain to-do\n"
                             "- [ ] parent\n"
                             "\t- [ ] @builder nested\n");
    const QList<PostItAgentTask> tasks = PostItAgentTask::all(note);
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].status, (Status{Status::waiting, std::nullopt}));
    EXPECT_EQ(tasks[0].text, "fix the build");
    EXPECT_EQ(tasks[0].agent, "builder");
    EXPECT_EQ(tasks[0].notes, (QStringList{"first step", "second step"}));
    EXPECT_EQ(tasks[1].status, (Status{Status::done, std::nullopt}));

    // A claim makes an unmarked to-do worked on, by its session's name when the session lives.
    const auto claimed = [](std::optional<QString> name) {
        // The outer optional says there is a claim, the inner one names its session, so
        // claimed(std::nullopt) is still a claim.
        return [name](const QString &) {
            return std::optional<std::optional<QString>>(name);
        };
    };
    EXPECT_EQ(PostItAgentTask::all(note, claimed(QStringLiteral("Claude")))[0].status,
              (Status{Status::working, QStringLiteral("Claude")}));
    EXPECT_EQ(PostItAgentTask::all(note, claimed(std::nullopt))[0].status, (Status{Status::working, std::nullopt}));
}

TEST(PostItAgentTask, InsertsAnswersUnderTheToDo)
{
    const QString text = "- [ ] @builder look @remind(2026-01-02 09:00)\n\tnote\nnext";
    const Note note = noteOf(text);
    ASSERT_FALSE(note.tasks().isEmpty());
    const NoteTask task = note.tasks().first();
    // The blank line is dropped, " two " is trimmed, both lines go below the existing note, and
    // the reminder leaves the to-do.
    EXPECT_EQ(PostItAgentTask::insertingAnswer("one\n\n two ", task, text),
              "- [ ] @builder look\n\tnote\n\tone\n\ttwo\nnext");
    // With nothing to insert the text stays whole, reminder included.
    EXPECT_EQ(PostItAgentTask::insertingAnswer(" \n ", task, text), text);
    NoteTask beyond = task;
    beyond.line = 40;
    EXPECT_EQ(PostItAgentTask::insertingLines({"x"}, beyond, text), text);
}

TEST(PostItAgentTask, AsksAndAnswersThroughTheStore)
{
    NoteStore store(VellTest::homeRoot() + "/iso");
    const Note plan = store.create("Plan", QString());
    // The line feed becomes a space, which keeps the to-do on one line.
    const auto key = PostItAgentTask::askAgent(store, "@builder", "look at\nthis", plan.id());
    ASSERT_TRUE(key);
    EXPECT_EQ(store.note(plan.id())->loadText(false), "Plan\n- [ ] @builder look at this\n");
    EXPECT_FALSE(PostItAgentTask::askAgent(store, "builder", " \n ", plan.id()));

    // A note of blank lines alone is replaced, so the to-do comes first.
    const Note blank = store.create("\n\n", QString());
    PostItAgentTask::askAgent(store, "builder", "go", blank.id());
    EXPECT_EQ(store.note(blank.id())->loadText(false), "- [ ] @builder go\n");

    PostItAgentTask::answerAgent(store, "yes\nplease", *key, plan.id());
    EXPECT_EQ(store.note(plan.id())->loadText(false), "Plan\n- [ ] @builder look at this\n\t- yes please\n");
    EXPECT_FALSE(PostItAgentTask::writeAgentAnswer(store, "x", "no such key", plan.id()));
    // The key still finds its to-do with an answer already under it.
    EXPECT_TRUE(PostItAgentTask::writeAgentAnswer(store, "done", *key, plan.id()));
}
