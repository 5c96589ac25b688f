// Task lists written by todoman and python3-icalendar, read and imported into real libraries.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "reminderimport/ReminderImport.h"
#include "reminderimport/ReminderImportSummary.h"
#include "reminderimport/ReminderMarkdown.h"
#include "reminderimport/RemindersReader.h"
#include "store/NoteStore.h"

namespace {

const QTimeZone berlin("Europe/Berlin");

// Runs the writer script with a home of its own, writing times in Berlin's zone.
void writeTasks(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", VellTest::homeRoot());
    env.insert("TZ", "Europe/Berlin");
    p.setProcessEnvironment(env);
    p.start("/usr/bin/python3", QStringList{QStringLiteral(VELL_TEST_DATA "/write_tasks.py")} + args);
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

const ImportedList *listTitled(const QList<ImportedList> &lists, const QString &title)
{
    for (const ImportedList &l : lists)
        if (l.title == title)
            return &l;
    return nullptr;
}

const ImportedReminder *taskTitled(const QList<ImportedReminder> &reminders, const QString &title)
{
    for (const ImportedReminder &r : reminders)
        if (r.title == title)
            return &r;
    return nullptr;
}

QStringList titles(const QList<ImportedReminder> &reminders)
{
    QStringList out;
    for (const ImportedReminder &r : reminders)
        out << r.title;
    return out;
}

// Tasks made within one second share their creation time and keep no fixed order among themselves.
QStringList sortedTitles(const QList<ImportedReminder> &reminders)
{
    QStringList out = titles(reminders);
    out.sort();
    return out;
}

QStringList listTitles(const QList<ImportedList> &lists)
{
    QStringList out;
    for (const ImportedList &l : lists)
        out << l.title;
    return out;
}

QString readText(const QString &path)
{
    return QString::fromUtf8(VellTest::readFile(path));
}

class TaskLists : public ::testing::Test
{
protected:
    QString base = VellTest::homeRoot() + "/" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QString vdir = base + "/calendars";
    QString library = base + "/Library";
    std::unique_ptr<NoteStore> store;

    NoteStore &folderLibrary()
    {
        QDir().mkpath(library);
        store = std::make_unique<NoteStore>(base + "/iso");
        store->openFolder(library);
        EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        return *store;
    }
};

} // namespace

// A vdir as todoman keeps it: lists, an account folder, due dates and starts, priorities,
// descriptions, categories, repeats, subtasks and a completed task.
TEST_F(TaskLists, ReadsATodomanFolder)
{
    writeTasks({"vdir", vdir});
    const RemindersReader::Reading full = RemindersReader::read(vdir, std::nullopt, true);
    ASSERT_FALSE(full.failure);
    EXPECT_EQ(full.problemsOf(full.lists), QStringList());
    EXPECT_EQ(listTitles(full.lists), QStringList({"Errands & Chores", "Groceries", "Work"}));
    EXPECT_EQ(listTitled(full.lists, "Groceries")->group, "Household");
    EXPECT_EQ(listTitled(full.lists, "Work")->group, std::nullopt);

    const ImportedList &work = *listTitled(full.lists, "Work");
    ASSERT_EQ(work.sections.size(), 1);
    const QList<ImportedReminder> &top = work.sections[0].reminders;
    // Open tasks only; subtasks nest.
    EXPECT_EQ(sortedTitles(top), QStringList({"Call Bob", "Plan trip", "Review budget", "Standup", "Write report"}));
    EXPECT_EQ(sortedTitles(taskTitled(top, "Plan trip")->children), QStringList({"Book hotel", "Book train"}));
    EXPECT_EQ(work.openCount(), 7);

    const ImportedReminder &report = *taskTitled(top, "Write report");
    EXPECT_EQ(report.day->date(), QDate(2025, 3, 7));
    EXPECT_FALSE(report.time);
    EXPECT_GT(report.priority, 0);
    EXPECT_TRUE(report.notes->contains("- [ ] not a subtask"));
    EXPECT_EQ(*taskTitled(top, "Call Bob")->time, QDateTime(QDate(2025, 3, 8), QTime(18, 30), berlin));
    // Without a due date the start counts.
    EXPECT_EQ(*taskTitled(top, "Plan trip")->time, QDateTime(QDate(2025, 4, 1), QTime(9, 0), berlin));

    const ImportedReminder &standup = *taskTitled(top, "Standup");
    EXPECT_EQ(standup.recurrence->text(), "weekday");
    EXPECT_FALSE(standup.recurrenceSimplified);
    EXPECT_EQ(standup.tags, QStringList({"meetings", "team work"}));
    const ImportedReminder &budget = *taskTitled(top, "Review budget");
    EXPECT_EQ(budget.recurrence->text(), "month");
    EXPECT_TRUE(budget.recurrenceSimplified);
    EXPECT_EQ(budget.repeatText, "FREQ=MONTHLY;BYDAY=-1FR");

    // Without the full import: flat, no categories, no group.
    const RemindersReader::Reading flat = RemindersReader::read(vdir, std::nullopt, false);
    const ImportedList &flatWork = *listTitled(flat.lists, "Work");
    EXPECT_EQ(flatWork.sections[0].reminders.size(), 7);
    EXPECT_TRUE(taskTitled(flatWork.sections[0].reminders, "Standup")->tags.isEmpty());
    EXPECT_EQ(listTitled(flat.lists, "Groceries")->group, std::nullopt);

    // Completed tasks of the period follow the open ones.
    const RemindersReader::Reading withDone
        = RemindersReader::read(vdir, QDateTime::currentDateTime().addDays(-30), false);
    const QList<ImportedReminder> &all = listTitled(withDone.lists, "Work")->sections[0].reminders;
    EXPECT_EQ(all.last().title, "Pay rent");
    EXPECT_TRUE(all.last().done);
}

// The import writes one note per list in "Reminders[/group]"; a second import adds only what is
// new and leaves the rest as the user left it.
TEST_F(TaskLists, ImportsIntoAFolderLibraryAndAgainOnlyWhatIsNew)
{
    writeTasks({"vdir", vdir});
    NoteStore &s = folderLibrary();
    const QList<ImportedList> lists = RemindersReader::read(vdir, std::nullopt, true).lists;
    const ReminderImportResult first = ReminderImport::importReminders(s, lists, ReminderImport::remindersFolder);
    EXPECT_EQ(first, (ReminderImportResult{3, 0, 9, 0, "Reminders"}));

    const QString work = readText(library + "/Reminders/Work.md");
    EXPECT_TRUE(work.startsWith("# Work\n\n"));
    EXPECT_TRUE(work.contains("\n- [ ] Write report @when(2025-03-07)\n"));
    EXPECT_TRUE(work.contains("\t- \\[ ] not a subtask\n"));
    EXPECT_TRUE(work.contains("- [ ] Plan trip @remind(") && work.contains("\n\t- [ ] Book hotel @when(2025-04-02)\n"));
    EXPECT_TRUE(work.contains("- [ ] Standup #meetings #team_work @remind(") && work.contains("@every(weekday)"));
    EXPECT_TRUE(
        work.contains("- [ ] Review budget @when(2025-03-28) @every(month)\n\tRepeat rule: FREQ=MONTHLY;BYDAY=-1FR\n"));
    EXPECT_TRUE(QFileInfo::exists(library + "/Reminders/Household/Groceries.md"));
    EXPECT_TRUE(QFileInfo::exists(library + "/Reminders/Errands & Chores.md"));

    // The user ticks a to-do; then a task is added in todoman and the lists imported again.
    QString edited = work;
    edited.replace("- [ ] Call Bob", "- [x] Call Bob");
    VellTest::writeFile(library + "/Reminders/Work.md", edited.toUtf8());
    s.rescan(true);
    writeTasks({"more", vdir});
    const QList<ImportedList> again = RemindersReader::read(vdir, std::nullopt, true).lists;
    const ReminderImportResult second = ReminderImport::importReminders(s, again, ReminderImport::remindersFolder);
    EXPECT_EQ(second, (ReminderImportResult{0, 1, 1, 9, "Reminders"}));
    ASSERT_TRUE(VellTest::waitFor([&] { return readText(library + "/Reminders/Work.md").contains("Send invoice"); }));
    const QString merged = readText(library + "/Reminders/Work.md");
    EXPECT_TRUE(merged.contains("- [x] Call Bob"));
    EXPECT_EQ(merged.count("Write report"), 1);

    const ReminderImportResult third = ReminderImport::importReminders(s, again, ReminderImport::remindersFolder);
    EXPECT_EQ(third, (ReminderImportResult{0, 0, 0, 10, "Reminders"}));
}

// A list named with "/" has a file named with "-" and a heading as typed; importing it again finds
// that note rather than copying every task into a second one.
TEST_F(TaskLists, AListWithASlashIsFoundAgain)
{
    NoteStore &s = folderLibrary();
    ImportedList list("x", "A/B", std::nullopt, {ImportedSection(std::nullopt, {ImportedReminder("1", "One")})});
    EXPECT_EQ(ReminderImport::importReminders(s, {list}, "Reminders").notesCreated, 1);
    EXPECT_TRUE(QFileInfo::exists(library + "/Reminders/A-B.md"));
    EXPECT_EQ(readText(library + "/Reminders/A-B.md"), "# A/B\n\n- [ ] One\n");
    EXPECT_EQ(ReminderImport::importReminders(s, {list}, "Reminders"), (ReminderImportResult{0, 0, 0, 1, "Reminders"}));

    // A file of the list's name already there: the note takes the next free name.
    VellTest::writeFile(library + "/Reminders/Home/Groceries.md", "# Shopping\n");
    s.rescan(true);
    ImportedList groceries("g", "Groceries", QString("Home"),
                           {ImportedSection(std::nullopt, {ImportedReminder("m", "Milk")})});
    EXPECT_EQ(ReminderImport::importReminders(s, {groceries}, "Reminders").notesCreated, 1);
    EXPECT_EQ(readText(library + "/Reminders/Home/Groceries 2.md"), "# Groceries\n\n- [ ] Milk\n");
    EXPECT_EQ(readText(library + "/Reminders/Home/Groceries.md"), "# Shopping\n");
}

TEST_F(TaskLists, BuiltInLibraryKeepsListsAtTheTop)
{
    QDir().mkpath(base + "/builtin");
    store = std::make_unique<NoteStore>(base + "/builtin");
    store->loadBuiltIn();
    ImportedList list("g", "Groceries", QString("Home"),
                      {ImportedSection(std::nullopt, {ImportedReminder("m", "Milk")})});
    ImportedList empty("e", "Empty", std::nullopt, {ImportedSection(std::nullopt, {})});
    EXPECT_EQ(ReminderImport::importReminders(*store, {list, empty, list}, "Reminders"),
              (ReminderImportResult{1, 0, 1, 1, "Reminders"}));
    int found = 0;
    for (const Note &n : store->notes())
        if (n.title() == "Groceries") {
            ++found;
            EXPECT_EQ(n.folderPath(), "");
            EXPECT_EQ(n.loadText(false), "# Groceries\n\n- [ ] Milk\n");
        }
    EXPECT_EQ(found, 1);
}

// An .ics file by python3-icalendar: several calendars, alarms, zones, repeats and a parent link.
TEST_F(TaskLists, ReadsAnIcsFileWithAlarms)
{
    const QString file = base + "/tasks.ics";
    QDir().mkpath(base);
    writeTasks({"ics", file});
    const RemindersReader::Reading r = RemindersReader::read(file, QDateTime::currentDateTime().addDays(-30), true);
    ASSERT_FALSE(r.failure);
    EXPECT_EQ(listTitles(r.lists), QStringList({"Home", "Office", "tasks"}));
    const QList<ImportedReminder> &home = listTitled(r.lists, "Home")->sections[0].reminders;

    // An all-day task with an alert the evening before becomes a reminder at the alert.
    const ImportedReminder &plants = *taskTitled(home, "Water plants");
    EXPECT_EQ(*plants.time, QDateTime(QDate(2025, 3, 8), QTime(18, 0)));
    EXPECT_FALSE(plants.day);
    EXPECT_EQ(plants.recurrence->text(), "3 days");
    EXPECT_EQ(titles(plants.children), QStringList({"Paint the fence"}));

    // Due in New York's zone; the alert at the due time is the reminder, the one an hour before extra.
    const ImportedReminder &dentist = *taskTitled(home, "Dentist");
    EXPECT_EQ(*dentist.time, QDateTime(QDate(2025, 3, 12), QTime(14, 0), QTimeZone::utc()));
    EXPECT_EQ(dentist.extraAlerts, 1);
    EXPECT_EQ(dentist.tags, QStringList({"health"}));

    // A relative alert without a due date counts from the start.
    const ImportedReminder &bins = *taskTitled(home, "Put out the bins");
    EXPECT_EQ(bins.time->time(), QTime(19, 0));
    EXPECT_EQ(bins.extraAlerts, 1);
    EXPECT_EQ(bins.recurrence->text(), "tue");
    EXPECT_TRUE(bins.recurrenceSimplified); // it ends after 10 times

    // A zone named only by its abbreviation is no zone the system knows: read as local time, and told.
    EXPECT_EQ(*taskTitled(home, "Call the office")->time, QDateTime(QDate(2025, 3, 13), QTime(16, 0)));
    // The place alert is one libical can't read: the task stays, the summary says so.
    EXPECT_TRUE(taskTitled(home, "Take the keys"));
    EXPECT_EQ(home.last().title, "Old chore");
    EXPECT_EQ(r.problemsOf(r.lists),
              QStringList({"“tasks.ics”: 1 time in an unknown time zone (“EDT”), read as local time.",
                           "“tasks.ics”: 1 date or value that can’t be read, left out of its task."}));
}

// Hostile files are left out with a line each, never a crash; the good ones are still read.
TEST_F(TaskLists, HostileFilesAreLeftOutAndTold)
{
    const QString list = vdir + "/Mixed";
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n";
    const QByteArray tail = "END:VCALENDAR\r\n";
    const auto todo = [](const QByteArray &uid, const QByteArray &body) {
        return "BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\n" + body + "END:VTODO\r\n";
    };
    VellTest::writeFile(list + "/good.ics", head + todo("good", "DUE;VALUE=DATE:20250307\r\n") + tail);
    VellTest::writeFile(list + "/dates.ics", head + todo("dates", "DUE:20251399T256199\r\nDTSTART:garbage\r\n") + tail);
    VellTest::writeFile(list + "/zone.ics", head + todo("zone", "DUE;TZID=Mars/Olympus:20250307T100000\r\n") + tail);
    VellTest::writeFile(list + "/utf8.ics", head + todo("utf8", "DESCRIPTION:caf\xC3(\xFF\r\n") + tail);
    QByteArray deep = head;
    for (int i = 0; i < 100000; ++i)
        deep += "BEGIN:VTODO\r\n";
    VellTest::writeFile(list + "/deep.ics", deep);
    QByteArray big = head;
    const QByteArray filler = todo("filler", "DESCRIPTION:" + QByteArray(1000, 'x') + "\r\n");
    while (big.size() < 50 * 1024 * 1024)
        big += filler;
    VellTest::writeFile(list + "/big.ics", big + tail);
    // A loop of parents: each task is read once.
    VellTest::writeFile(list + "/loop.ics",
                        head + todo("a", "RELATED-TO:b\r\n") + todo("b", "RELATED-TO:a\r\n") + tail);

    // A chain of parents far longer than anyone nests subtasks.
    QByteArray chain = head;
    constexpr int links = 30000;
    for (int i = 0; i < links; ++i)
        chain += todo("t" + QByteArray::number(i), i ? "RELATED-TO:t" + QByteArray::number(i - 1) + "\r\n" : "");
    VellTest::writeFile(vdir + "/Chain/chain.ics", chain + tail);

    const RemindersReader::Reading r = RemindersReader::read(vdir, std::nullopt, true);
    ASSERT_FALSE(r.failure);
    ASSERT_EQ(r.lists.size(), 2);
    ASSERT_EQ(r.lists[0].title, "Chain");
    EXPECT_EQ(r.lists[0].openCount(), links);
    const QString written = ReminderMarkdown::note(r.lists[0]);
    EXPECT_EQ(written.count("- [ ] "), links);
    EXPECT_TRUE(written.contains("\n" + QString(RemindersReader::maxSubtaskDepth, '\t') + "- [ ] t29999\n"));
    EXPECT_FALSE(written.contains(QString(RemindersReader::maxSubtaskDepth + 1, '\t') + "- [ ] "));

    const QList<ImportedReminder> all = r.lists[1].all();
    EXPECT_EQ(sortedTitles(all), QStringList({"a", "b", "dates", "good", "zone"}));
    EXPECT_FALSE(taskTitled(all, "dates")->time || taskTitled(all, "dates")->day);
    const QString told = r.problemsOf(r.lists).join("\n");
    for (const char *expected : {"“Mixed/big.ics”: larger than 16 MB", "“Mixed/deep.ics”: nested too deeply",
                                 "“Mixed/utf8.ics”: not UTF-8 text", "“Mixed/dates.ics”: ",
                                 "“Mixed/zone.ics”: 1 time in an unknown time zone (“Mars/Olympus”)"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(told.contains(QString::fromUtf8(expected))) << told.toStdString();
    }

    // A single file that is refused is the source's failure, with its reason.
    const RemindersReader::Reading refused = RemindersReader::read(list + "/big.ics", std::nullopt, false);
    EXPECT_TRUE(refused.failure && refused.failure->contains("larger than 16 MB"));
    EXPECT_TRUE(RemindersReader::read(base + "/nothing-here", std::nullopt, false).failure);
}

// What the note can hold of an export's alarms, titles and repeats: a place alarm is a line under
// its to-do, never a time; an empty title is no value lost; a repeat the markers can't hold is the
// nearest they can, marked and kept beside it in the rule's own words (as libical writes them).
TEST_F(TaskLists, PlacesTitlesAndRepeatsAsTheNoteHoldsThem)
{
    const QByteArray placeAlarm
        = "BEGIN:VALARM\r\nUID:A1\r\nTRIGGER;VALUE=DATE-TIME:19760401T005545Z\r\nACTION:DISPLAY\r\nDESCRIPTION:"
          "Reminder\r\n"
          "X-APPLE-PROXIMITY:DEPART\r\n"
          "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-APPLE-RADIUS=70;X-TITLE=\"Home, sweet\":geo:52.5,13.4\r\n"
          "END:VALARM\r\n";
    const QByteArray arriveAlarm = "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:19760401T005545Z\r\nACTION:DISPLAY\r\n"
                                   "X-APPLE-PROXIMITY:ARRIVE\r\nEND:VALARM\r\n";
    struct Row
    {
        const char *uid;
        QByteArray body;
        const char *line; // the task's line as written
        bool simplified;
        const char *kept; // the rule kept beside it, if any
    };
    const Row rows[] = {
        {"keys", "SUMMARY:Take the keys\r\n" + placeAlarm, "- [ ] Take the keys", false, nullptr},
        {"door", "SUMMARY:Lock the door\r\nDUE:20250307T090000\r\n" + arriveAlarm,
         "- [ ] Lock the door @remind(2025-03-07 09:00)", false, nullptr},
        {"blank", "SUMMARY:\r\n", "- [ ] Untitled", false, nullptr},
        {"pills", "SUMMARY:Pills\r\nDUE:20250307T080000\r\nRRULE:FREQ=HOURLY;INTERVAL=2\r\n",
         "- [ ] Pills @remind(2025-03-07 08:00) @every(day)", true, "FREQ=HOURLY;INTERVAL=2"},
        {"plants", "SUMMARY:Plants\r\nDUE:20250307T080000\r\nRRULE:FREQ=HOURLY;INTERVAL=48\r\n",
         "- [ ] Plants @remind(2025-03-07 08:00) @every(2 days)", false, nullptr},
        {"leap", "SUMMARY:Leap\r\nDUE;VALUE=DATE:20250228\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\r\n",
         "- [ ] Leap @when(2025-02-28) @every(year)", true, "FREQ=YEARLY;BYMONTHDAY=30;BYMONTH=2"},
        {"rent", "SUMMARY:Rent\r\nDUE;VALUE=DATE:20250315\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15\r\n",
         "- [ ] Rent @when(2025-03-15) @every(month)", false, nullptr},
        {"bills", "SUMMARY:Bills\r\nDUE;VALUE=DATE:20250303\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15\r\n",
         "- [ ] Bills @when(2025-03-03) @every(month)", true, "FREQ=MONTHLY;BYMONTHDAY=15"},
        {"run", "SUMMARY:Run\r\nDUE:20250304T070000\r\nRRULE:FREQ=WEEKLY;BYDAY=TU\r\nEXDATE:20250311T070000\r\n",
         "- [ ] Run @remind(2025-03-04 07:00) @every(tue)", true, "FREQ=WEEKLY;BYDAY=TU and EXDATE:20250311T070000"},
        {"wake", "SUMMARY:Wake\r\nDUE:20250304T090000\r\nRRULE:FREQ=DAILY;BYHOUR=9\r\n",
         "- [ ] Wake @remind(2025-03-04 09:00) @every(day)", false, nullptr},
        {"nap", "SUMMARY:Nap\r\nDUE:20250304T100000\r\nRRULE:FREQ=DAILY;BYHOUR=14\r\n",
         "- [ ] Nap @remind(2025-03-04 10:00) @every(day)", true, "FREQ=DAILY;BYHOUR=14"},
    };
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nX-WR-CALNAME:Export\r\n";
    qint64 created = 20250101;
    for (const Row &row : rows)
        ics += "BEGIN:VTODO\r\nUID:" + QByteArray(row.uid) + "\r\nCREATED:" + QByteArray::number(created++)
            + "T090000Z\r\n" + row.body + "END:VTODO\r\n";
    ics += "END:VCALENDAR\r\n";
    const QString file = base + "/export.ics";
    VellTest::writeFile(file, ics);

    const RemindersReader::Reading r = RemindersReader::read(file, std::nullopt, false);
    ASSERT_FALSE(r.failure);
    ASSERT_EQ(r.lists.size(), 1);
    EXPECT_EQ(r.problemsOf(r.lists), QStringList()) << "an empty title loses nothing";
    const QList<ImportedReminder> &tasks = r.lists[0].sections[0].reminders;
    ASSERT_EQ(tasks.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.uid);
        const QStringList lines = ReminderMarkdown::lines(tasks[i], 0);
        EXPECT_EQ(lines.first(), QString::fromUtf8(row.line));
        EXPECT_EQ(tasks[i].recurrenceSimplified, row.simplified);
        const QString kept = QStringLiteral("\tRepeat rule: ") + QString::fromUtf8(row.kept ? row.kept : "");
        EXPECT_EQ(lines.contains(kept), row.kept != nullptr) << lines.join("\n").toStdString();
    }
    EXPECT_EQ(tasks[0].location, "Leaving: Home, sweet");
    EXPECT_FALSE(tasks[0].time || tasks[0].day);
    EXPECT_EQ(ReminderMarkdown::lines(tasks[0], 0).value(1), "\t📍 Leaving: Home, sweet");
    EXPECT_EQ(tasks[1].location, "Arriving: a place");
    EXPECT_EQ(tasks[1].extraAlerts, 0);
    EXPECT_EQ(tasks[2].title, "");

    // The sheet's notes count both places and every repeat read approximately.
    const ReminderImportSummary summary(r.lists);
    EXPECT_EQ(summary.locations, 2);
    EXPECT_EQ(summary.simplifiedRepeats, 5);
    EXPECT_EQ(summary.extraAlerts, 0);
}
