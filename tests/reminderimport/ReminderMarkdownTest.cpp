// Imported lists as note text, merging into an earlier import's note, and the summary's sentences.
#include <QTimeZone>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "reminderimport/ReminderImportSummary.h"
#include "reminderimport/ReminderMarkdown.h"

namespace {

// No zone is given, so the value is in the system's local time and the expected texts hold in
// whatever zone the tests run. Without an hour it is midnight, as used for the day field.
QDateTime local(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// The first argument is the title in lower case, so two reminders made with the same title share
// it too.
ImportedReminder reminder(const QString &title)
{
    return ImportedReminder(title.toLower(), title);
}

// Used by both the note test and the merge test, so a change here alters the expected text of
// both. It has an untitled section with two tasks and a titled one whose only task has a subtask:
// four reminders, three of them at the top level.
ImportedList groceries()
{
    ImportedReminder milk = reminder("Milk");
    milk.tags = {"dairy"};
    milk.day = local(2025, 3, 7);
    ImportedReminder bread = reminder("Bread");
    bread.done = true;
    bread.flagged = true;
    ImportedReminder cake = reminder("Cake");
    // Set as time and not as day, which makes the difference between @remind with an hour and the
    // @when of Milk.
    cake.time = local(2025, 3, 8, 18, 30);
    cake.recurrence = Recurrence(Recurrence::Unit::week, 1);
    cake.children = {reminder("Candles")};
    return ImportedList("g", "Groceries", std::nullopt,
                        {ImportedSection(std::nullopt, {milk, bread}), ImportedSection(QString("Party"), {cake})});
}

} // namespace

// The untitled section stands right under the title without a heading of its own. The flag has no
// marker and becomes the tag #flagged; the subtask is indented by one tab.
TEST(ReminderMarkdown, ListBecomesANote)
{
    EXPECT_EQ(ReminderMarkdown::note(groceries()),
              "# Groceries\n\n- [ ] Milk #dairy @when(2025-03-07)\n- [x] Bread #flagged\n\n## Party\n\n"
              "- [ ] Cake @remind(2025-03-08 18:30) @every(week)\n\t- [ ] Candles\n");
}

TEST(ReminderMarkdown, TaskLines)
{
    struct Row
    {
        const char *name;
        ImportedReminder reminder;
        QStringList lines;
    };
    ImportedReminder rent = reminder("Pay rent");
    rent.done = true;
    // Time and repeat are set only to show that they are left out once the task is done; the tag
    // stays.
    rent.time = local(2025, 3, 1, 9);
    rent.recurrence = Recurrence(Recurrence::Unit::month, 1);
    rent.tags = {"work"};
    ImportedReminder call("c", "  Call\nmom  ");
    ImportedReminder linked = reminder("Read");
    linked.notes = "see https://example.org/a";
    // The same address as in the notes, so it must not be written a second time on a line of its
    // own.
    linked.url = QUrl("https://example.org/a");
    ImportedReminder notes = reminder("Plan");
    // Boxes in notes get a backslash, or they would read as to-dos of the note. The blank line in
    // the middle stays wholly empty, without the tab that the other lines get.
    notes.notes = "one\n\nthree\n- [ ] not a task\n  * [x] nor this";
    notes.url = QUrl("https://example.org/b");
    notes.children = {reminder("Sub")};
    notes.children[0].children = {reminder("Subsub")};
    // Notes sit one tab deeper than their task: Subsub has two tabs, so "deep" has three.
    notes.children[0].children[0].notes = "deep";
    ImportedReminder simplified = reminder("Budget");
    simplified.day = local(2025, 3, 28);
    simplified.recurrence = Recurrence(Recurrence::Unit::month, 1);
    // This flag goes with the "Repeat rule:" line. The marker says only "month", while the rule
    // means the last Friday of the month, so the rule's own words are kept below the task.
    simplified.recurrenceSimplified = true;
    simplified.repeatText = "FREQ=MONTHLY;BYDAY=-1FR";
    simplified.location = "Leaving: Home";
    ImportedReminder tagged = reminder("Tagged");
    // Outer blanks and leading "#" signs are taken off, and a blank within a tag becomes "_", the
    // no-break space included, as a tag would otherwise end there.
    tagged.tags = {" ##Home Office ", "#", "no\u00A0break"};
    const Row rows[] = {
        {"a done task carries no markers", rent, {"- [x] Pay rent #work"}},
        {"line breaks in a title become blanks", call, {"- [ ] Call mom"}},
        {"an empty title", ImportedReminder("e", ""), {"- [ ] Untitled"}},
        {"a link already in the notes", linked, {"- [ ] Read", "\tsee https://example.org/a"}},
        {"notes, escaped boxes, link, then subtasks",
         notes,
         {"- [ ] Plan", "\tone", "", "\tthree", "\t- \\[ ] not a task", "\t  * \\[x] nor this",
          "\thttps://example.org/b", "\t- [ ] Sub", "\t\t- [ ] Subsub", "\t\t\tdeep"}},
        {"a rule the marker can't hold is kept as written",
         simplified,
         {"- [ ] Budget @when(2025-03-28) @every(month)", "\t📍 Leaving: Home",
          "\tRepeat rule: FREQ=MONTHLY;BYDAY=-1FR"}},
        {"tags cleaned", tagged, {"- [ ] Tagged #Home_Office # #no_break"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReminderMarkdown::lines(row.reminder, 0), row.lines);
    }
}

// Merging ignores the same differences, so a task that the user has tagged or dated since isn't
// added again.
TEST(ReminderMarkdown, TitleKeysIgnoreCaseTagsAndMarkers)
{
    EXPECT_EQ(ReminderMarkdown::titleKey("Buy MILK #dairy @when(2025-03-07)"), "buy milk");
    EXPECT_EQ(ReminderMarkdown::titleKey("buy milk"), "buy milk");
}

TEST(ReminderMarkdown, MergeAddsOnlyNewTasksWhereTheyBelong)
{
    const ImportedList list = groceries();
    // Every top-level task known (box state, case and markers don't matter): nothing to do, even
    // though a known task has a new subtask.
    EXPECT_FALSE(ReminderMarkdown::merge(list,
                                         "# Groceries\n\n- [x] MILK #dairy @when(2025-01-01)\n- [ ] "
                                         "bread\n\n## Party\n\n- [ ] cake\n")
                     .has_value());

    // A new task of the untitled section goes after the section's last line, before the blank lines
    // that part it from the next heading; a section missing from the note is appended.
    const auto merged = ReminderMarkdown::merge(list, "# Groceries\n\n- [ ] milk\n\n\n## Other\n\n- [ ] x\n\n");
    // An empty result stands for "nothing to add", so the value has to be checked before its text
    // and count are read.
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->added, 3); // Bread, Cake and its Candles
    // Blank lines already in the note are kept: both before "## Other" remain, and the one at the
    // end serves to part the new "## Party" from the text above, so none is added.
    EXPECT_EQ(merged->text,
              "# Groceries\n\n- [ ] milk\n- [x] Bread #flagged\n\n\n## Other\n\n- [ ] x\n\n## Party\n\n"
              "- [ ] Cake @remind(2025-03-08 18:30) @every(week)\n\t- [ ] Candles\n");

    // A heading alone: the new lines follow it after one empty line.
    ImportedList one("o", "Groceries", std::nullopt, {ImportedSection(std::nullopt, {reminder("Eggs")})});
    EXPECT_EQ(ReminderMarkdown::merge(one, "# Groceries\n")->text, "# Groceries\n\n- [ ] Eggs\n");
    // An escaped box in a task's notes is no to-do of the note, so it hides no task of that name.
    ImportedList notATask("n", "L", std::nullopt, {ImportedSection(std::nullopt, {reminder("not a task")})});
    EXPECT_TRUE(ReminderMarkdown::merge(notATask, "# L\n\n- [ ] Plan\n\t- \\[ ] not a task\n"));
}

// A list imported again into the note its first import wrote adds nothing, whatever its titles
// were before the line made them fit: line breaks, blanks, nothing at all.
TEST(ReminderMarkdown, AListImportedAgainIntoItsOwnNoteAddsNothing)
{
    for (const char *title : {"Milk", "Milk\rV", "two\nlines", "", "  \t ", " padded ", "\r\n"}) {
        SCOPED_TRACE(title);
        const ImportedList list("l", "L", std::nullopt,
                                {ImportedSection(std::nullopt, {ImportedReminder("1", title)})});
        // The note holds the cleaned title, the list the raw one: "" is written as "Untitled", for
        // example. Both must therefore be brought to the same form before they are compared.
        EXPECT_FALSE(ReminderMarkdown::merge(list, ReminderMarkdown::note(list)).has_value());
    }
}

TEST(ReminderImportSummary, CountsAndSentences)
{
    // P has the children A and B, and A has the child C. Only A is done, which leaves P, B and C
    // open: a subtask counts by its own state, not by that of its parent.
    ImportedReminder parent = reminder("P");
    parent.children = {reminder("A"), reminder("B")};
    parent.children[0].children = {reminder("C")};
    parent.children[0].done = true;
    parent.tags = {"t"};
    parent.priority = 5;
    parent.recurrenceSimplified = true;
    parent.extraAlerts = 1;
    const QList<ImportedList> lists = {
        ImportedList("1", "One", QString("Home"), {ImportedSection(QString("S"), {parent})}),
        ImportedList("2", "Two", QString("Home"), {ImportedSection(std::nullopt, {})}),
        ImportedList("3", "Three", QString("Work"), {}),
        ImportedList("4", "Four", std::nullopt, {}),
    };
    const ReminderImportSummary s(lists);
    // all() takes in subtasks at every depth, hence 4; descendants() leaves out the task it is
    // called on, hence 3.
    EXPECT_EQ(lists[0].all().size(), 4);
    EXPECT_EQ(parent.descendants().size(), 3);
    EXPECT_EQ(s.lists, 4);
    // Home is named by two lists but counted once, and the list without a group adds none.
    // Likewise only the section with a title counts, not the untitled one of "Two".
    EXPECT_EQ(s.groups, 2);
    EXPECT_EQ(s.sections, 1);
    EXPECT_EQ(s.open, 3);
    EXPECT_EQ(s.done, 1);
    EXPECT_EQ(s.subtasks, 3);
    EXPECT_EQ(s.tagged, 1);
    EXPECT_EQ(s.priorities, 1);
    EXPECT_EQ(s.simplifiedRepeats, 1);

    const QStringList notes = s.notes(true);
    EXPECT_EQ(notes.size(), 5);
    // The sentences have the typographic apostrophe, and contains() on a list compares whole
    // entries, so a plain one here would not match.
    EXPECT_TRUE(notes.contains("1 with a priority: the priority isn’t kept."));
    EXPECT_TRUE(notes.contains("1 extra alert (beyond the first on a task) aren’t kept."));
    EXPECT_TRUE(notes[2].startsWith("1 repeats in a way that’s simplified") || notes[3].startsWith("1 repeats"));

    // Counts are set directly, without any lists, to reach the plural forms: "2 repeat" against "1
    // repeats" above. The sentences are joined so that their order doesn't matter.
    ReminderImportSummary more;
    more.simplifiedRepeats = 2;
    more.extraAlerts = 3;
    EXPECT_TRUE(more.notes(true).join("|").contains("2 repeat in a way"));
    EXPECT_TRUE(more.notes(true).join("|").contains("3 extra alerts (beyond"));
    // Even a summary with nothing in it has general notes, and passing false brings one more than
    // passing true.
    EXPECT_EQ(ReminderImportSummary().notes(true).size(), 2);
    EXPECT_EQ(ReminderImportSummary().notes(false).size(), 3);
}
