#include <QJsonDocument>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/NoteTask.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

// A to-do keeps its rare values (a text that differs from its key, the snoozed date, the rule, the
// assignee, the agent state and note) apart from the record: every reader must still see what the
// line says, and a change to one copy must never reach another.
namespace {

class NoteTaskRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::setTimeZone(QTimeZone("Europe/Berlin"));
        Clock::setFixedNow(Calendar::dateTime(QDate(2025, 3, 5), QTime(10, 0)));
    }
    void TearDown() override { Clock::reset(); }

    static QString timeOf(const std::optional<QDateTime> &date)
    {
        return date ? NoteTask::formatTime(*date) : QString();
    }
};

using AgentState = NoteTask::AgentState;

struct TaskRow
{
    const char *raw;
    const char *key;
    const char *text;
    const char *when, *remind, *due, *snoozed;
    const char *rule;
    std::optional<QString> assignee;
    std::optional<AgentState> state;
    std::optional<QString> note;
};

// What each line reads as, field by field ("" for an absent date or rule).
const TaskRow taskRows[] = {
    {"Buy milk", "Buy milk", "Buy milk", "", "", "", "", "", {}, {}, {}},
    {"Buy **oat** milk", "Buy **oat** milk", "Buy oat milk", "", "", "", "", "", {}, {}, {}},
    {"``", "``", "", "", "", "", "", "", {}, {}, {}},
    {"", "", "", "", "", "", "", "", {}, {}, {}},
    {"@today", "", "", "", "", "", "", "", {}, {}, {}},
    {"water plants @snoozed(2025-03-04 09:30)",
     "water plants",
     "water plants",
     "",
     "",
     "",
     "2025-03-04 09:30",
     "",
     {},
     {},
     {}},
    {"pay rent @every(month)", "pay rent", "pay rent", "", "", "", "", "month", {}, {}, {}},
    {"@sam review draft", "@sam review draft", "@sam review draft", "", "", "", "", "", "sam", {}, {}},
    {"deploy @working", "deploy", "deploy", "", "", "", "", "", {}, AgentState::working, {}},
    {"deploy @blocked(waiting for review)",
     "deploy",
     "deploy",
     "",
     "",
     "",
     "",
     "",
     {},
     AgentState::blocked,
     "waiting for review"},
    {"deploy @failed( )", "deploy", "deploy", "", "", "", "", "", {}, AgentState::failed, {}},
    {"@blocked(a key) @working", "", "", "", "", "", "", "", {}, AgentState::working, "a key"},
    {"@ana **ship** it @today @when(2025-03-07) @remind(2025-03-06 09:15) @due(2025-03-10) @every(week) "
     "@snoozed(2025-03-04 09:30) @failed(disk full)",
     "@ana **ship** it", "@ana ship it", "2025-03-07 00:00", "2025-03-06 09:15", "2025-03-10 00:00", "2025-03-04 09:30",
     "week", "ana", AgentState::failed, "disk full"},
};

} // namespace

TEST_F(NoteTaskRecordTest, EveryFieldReadsAsTheLineSays)
{
    for (const TaskRow &r : taskRows) {
        SCOPED_TRACE(r.raw);
        const NoteTask t(2, QString::fromUtf8(r.raw), true, 3);
        EXPECT_EQ(t.line, 2);
        EXPECT_EQ(t.indent, 3);
        EXPECT_TRUE(t.done);
        EXPECT_EQ(t.key(), QString::fromUtf8(r.key));
        EXPECT_EQ(t.text(), QString::fromUtf8(r.text));
        EXPECT_EQ(timeOf(t.when), r.when);
        EXPECT_EQ(timeOf(t.remind), r.remind);
        EXPECT_EQ(timeOf(t.due), r.due);
        EXPECT_EQ(timeOf(t.snoozedFrom()), r.snoozed);
        EXPECT_EQ(t.recurrence() ? t.recurrence()->text() : QString(), r.rule);
        EXPECT_EQ(t.assignee(), r.assignee);
        EXPECT_EQ(t.agentState(), r.state);
        EXPECT_EQ(t.agentNote(), r.note);

        // The record survives its encoding whole, and reads back equal with an equal hash.
        const auto back = NoteTask::fromJson(QJsonDocument::fromJson(QJsonDocument(t.toJson()).toJson()).object());
        ASSERT_TRUE(back.ok()) << back.error().toStdString();
        EXPECT_EQ(back.value(), t);
        EXPECT_EQ(qHash(back.value()), qHash(t));
        EXPECT_EQ(back->toJson(), t.toJson());
        EXPECT_EQ(back->text(), t.text());
        EXPECT_EQ(back->agentNote(), t.agentNote());
    }
}

// Each field is its own: changing one of a copy leaves the original and the copy's other fields
// as they were, also where equal to-dos read on one thread share their rare values (the second
// line, whose text is its key) and where a value is set back to nothing.
TEST_F(NoteTaskRecordTest, ChangingACopyLeavesTheOriginal)
{
    for (const QString &text : {QStringLiteral("@ana **ship** it"), QStringLiteral("@ana ship it")}) {
        SCOPED_TRACE(text.toStdString());
        const QString raw = text + " @every(week) @snoozed(2025-03-04 09:30) @failed(disk full)";
        const NoteTask original(0, raw, false, 0);
        const NoteTask twin(0, raw, false, 0);
        NoteTask copy = original;
        copy.setText(QStringLiteral("shipped"));
        copy.setAgentNote(QStringLiteral("fixed"));
        copy.setAgentState(AgentState::working);
        copy.setAssignee(std::nullopt);
        copy.setRecurrence(std::nullopt);
        copy.setSnoozedFrom(std::nullopt);
        for (const NoteTask *t : {&original, &twin}) {
            EXPECT_EQ(t->text(), "@ana ship it");
            EXPECT_EQ(t->agentNote(), "disk full");
            EXPECT_EQ(t->agentState(), AgentState::failed);
            EXPECT_EQ(t->assignee(), "ana");
            EXPECT_EQ(t->recurrence(), Recurrence(Recurrence::Unit::week, 1));
            EXPECT_EQ(timeOf(t->snoozedFrom()), "2025-03-04 09:30");
        }
        EXPECT_EQ(copy.key(), original.key());
        EXPECT_EQ(copy.text(), "shipped");
        EXPECT_EQ(copy.agentNote(), "fixed");
        EXPECT_EQ(copy.agentState(), AgentState::working);
        EXPECT_FALSE(copy.assignee() || copy.recurrence() || copy.snoozedFrom());
        EXPECT_NE(copy, original);
        EXPECT_EQ(twin, original);
        EXPECT_EQ(qHash(twin), qHash(original));

        // Set back, the copy equals the original again.
        copy.setText(original.text());
        copy.setAgentNote(original.agentNote());
        copy.setAgentState(original.agentState());
        copy.setAssignee(original.assignee());
        copy.setRecurrence(original.recurrence());
        copy.setSnoozedFrom(original.snoozedFrom());
        EXPECT_EQ(copy, original);
        EXPECT_EQ(qHash(copy), qHash(original));
        EXPECT_EQ(copy.toJson(), original.toJson());
    }

    // The same moment given in another zone is set, not taken for the date already held.
    const QDateTime berlin = Calendar::dateTime(QDate(2025, 3, 4), QTime(9, 30));
    NoteTask snoozed(0, QStringLiteral("water plants @snoozed(2025-03-04 09:30)"), false, 0);
    snoozed.setSnoozedFrom(berlin.toUTC());
    EXPECT_EQ(snoozed.snoozedFrom()->timeSpec(), Qt::UTC);
    EXPECT_EQ(*snoozed.snoozedFrom(), berlin);

    // A text keeps its words when the key changes, whether it was the key or set equal to it.
    NoteTask plain(0, QStringLiteral("Buy milk"), false, 0);
    plain.setKey(QStringLiteral("Buy bread"));
    EXPECT_EQ(plain.text(), "Buy milk");
    plain.setText(QStringLiteral("Buy bread"));
    plain.setKey(QStringLiteral("Buy rice"));
    EXPECT_EQ(plain.text(), "Buy bread");
    EXPECT_EQ(plain.key(), "Buy rice");
    plain.setKeyAndText(QStringLiteral("Buy **tea**"), QStringLiteral("Buy tea"));
    EXPECT_EQ(plain.text(), "Buy tea");
    EXPECT_EQ(plain.key(), "Buy **tea**");
    plain.setKeyAndText(QStringLiteral("Buy tea"), QStringLiteral("Buy tea"));
    EXPECT_EQ(plain, NoteTask(0, QStringLiteral("Buy tea"), false, 0));
}
