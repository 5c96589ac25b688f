/*
 * Sends answers to reminders through ReminderScheduler::perform and checks what comes out: the
 * note's text on disk, the syncRequested signal, the done callback, and the reveals and window
 * activations. An answer names its to-do by note id and key, plus a rank where several lines share
 * the key. Two tests let the fixture open a folder of notes before they answer; the last builds
 * store, centre and scheduler itself, so that the answer comes before the notes are loaded.
 */
#include <QSignalSpy>

#include "SchedulerFixture.h"
#include "reminders/TaskReveal.h"

using ReminderActionsTest = SchedulerFixture;

TEST_F(ReminderActionsTest, EachAnswerRewritesTheLineAndSavesAtOnce)
{
    // The expected line is compared together with its heading as a whole file, so a change
    // anywhere else in the note fails the case too.
    struct Case
    {
        const char *name;
        ReminderAction action;
        const char *line;
        const char *expected;
    };
    // With the clock at 10:07:30, snooze15 gives 10:22, snooze10 gives 10:17 and snooze60 gives
    // 11:07, whatever time the marker held before. Only a line with @every carries @snoozed,
    // because the series must go on from its own time: 08:00 stays the origin however often it is
    // put off.
    const Case cases[] = {
        {"in 15 minutes counts from now", ReminderAction::snooze15, "- [ ] Call @remind(2026-12-15 10:00)",
         "- [ ] Call @remind(2026-12-15 10:22)"},
        {"tomorrow morning", ReminderAction::tomorrow, "- [ ] Call @remind(2026-12-15 17:45)",
         "- [ ] Call @remind(2026-12-16 09:00)"},
        {"a repeating to-do keeps the time before its snooze", ReminderAction::snooze10,
         "- [ ] Stretch @remind(2026-12-15 08:00) @every(day)",
         "- [ ] Stretch @remind(2026-12-15 10:17) @snoozed(2026-12-15 08:00) @every(day)"},
        {"snoozing again keeps the first origin", ReminderAction::snooze60,
         "- [ ] Stretch @remind(2026-12-15 10:17) @snoozed(2026-12-15 08:00) @every(day)",
         "- [ ] Stretch @remind(2026-12-15 11:07) @snoozed(2026-12-15 08:00) @every(day)"},
        {"a one-off loses its snooze marker", ReminderAction::snooze10,
         "- [ ] Odd @remind(2026-12-15 10:00) @snoozed(2026-12-15 08:00)", "- [ ] Odd @remind(2026-12-15 10:17)"},
        {"complete ticks", ReminderAction::complete, "- [ ] Call @remind(2026-12-15 10:00)",
         "- [x] Call @remind(2026-12-15 10:00)"},
        {"complete rolls a repeating to-do forward", ReminderAction::complete,
         "- [ ] Stretch @remind(2026-12-15 08:00) @every(day)", "- [ ] Stretch @remind(2026-12-16 08:00) @every(day)"},
    };
    QMap<QString, QString> files;
    // One note per case, so that no answer can change the line another case starts from.
    for (int i = 0; i < int(std::size(cases)); ++i)
        files.insert(QStringLiteral("N%1.md").arg(i), QStringLiteral("# N%1\n%2\n").arg(i).arg(cases[i].line));
    ASSERT_TRUE(open(files, false));
    // The odd thirty seconds show that they are dropped, not rounded: 10:07:30 plus 15 minutes is
    // written as 10:22.
    Clock::setFixedNow(at(10, 7, 30));
    QSignalSpy syncs(scheduler.get(), &ReminderScheduler::syncRequested);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("N%1").arg(i);
        const NoteTask task = store->note(idOf(name))->tasks().first();
        bool done = false;
        scheduler->perform(c.action, idOf(name), task.key(), [&] { done = true; });
        // No event loop runs between the call and these checks: with the notes loaded, perform has
        // called back and written the file by the time it returns.
        EXPECT_TRUE(done);
        EXPECT_EQ(onDisk(name + ".md"), QStringLiteral("# %1\n%2\n").arg(name, QString::fromUtf8(c.expected)));
        // Must stop the test when it fails, since takeLast needs an element.
        ASSERT_FALSE(syncs.isEmpty());
        EXPECT_EQ(syncs.takeLast().first().toString(), "reminder " + ReminderActions::rawValue(c.action));
    }
}

TEST_F(ReminderActionsTest, OpenRevealsTheLineAndWhatIsGoneIsLeftAlone)
{
    ASSERT_TRUE(open({{"Agents.md",
                       "# Agents\nintro\n- [ ] @claude Deploy @blocked(Which file?)\n- [x] Done one\n"
                       "- [ ] Same\n- [x] Same\n- [ ] Same @remind(2026-12-15 09:00)\n"}},
                     false));
    const QUuid id = idOf("Agents");
    QSignalSpy reveals(&TaskReveal::shared(), &TaskReveal::vellRevealTask);
    QSignalSpy syncs(scheduler.get(), &ReminderScheduler::syncRequested);
    const QString before = onDisk("Agents.md");

    // An agent waits on this to-do: "Complete" opens it instead of ticking it.
    scheduler->perform(ReminderAction::complete, id, store->note(id)->tasks()[0].key());
    ASSERT_EQ(reveals.size(), 1);
    EXPECT_EQ(reveals[0][0].value<QUuid>(), id);
    EXPECT_EQ(reveals[0][1].toInt(), 2);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(onDisk("Agents.md"), before);

    // Already ticked, or the note gone: nothing written; open still brings the window forward.
    scheduler->perform(ReminderAction::complete, id, "Done one");
    scheduler->perform(ReminderAction::open, QUuid::createUuid(), "Done one");
    // The completed to-do was ticked already and the random id belongs to no note, so of the two
    // calls only "open" adds an activation, and neither adds a reveal.
    EXPECT_EQ(onDisk("Agents.md"), before);
    EXPECT_EQ(reveals.size(), 1);
    EXPECT_EQ(activations, 2);
    // Drops the signals of the earlier answers, so that the check below speaks for "open" alone.
    syncs.clear();
    scheduler->perform(ReminderAction::open, id, "Same");
    EXPECT_TRUE(syncs.isEmpty());
    EXPECT_EQ(reveals.last()[1].toInt(), 4);

    // Among identical lines the rank in the reminder's id picks the one that rang.
    scheduler->perform(ReminderAction::snooze10, id, "Same", {}, 2);
    EXPECT_TRUE(onDisk("Agents.md").contains("- [ ] Same\n- [x] Same\n- [ ] Same @remind("));
    // The old time as a whole: ten minutes from a quarter to nine would end in "09:00" too.
    EXPECT_FALSE(onDisk("Agents.md").contains("2026-12-15 09:00"));
}

TEST_F(ReminderActionsTest, AnAnswerArrivingBeforeTheNotesWaitsForThem)
{
    // A click on a notification can start the application: the library isn't read yet.
    const QString folder = VellTest::homeRoot() + "/builtin";
    // The library file has to exist before loadBuiltIn is called further down; until then the
    // store knows nothing of this note.
    VellTest::writeFile(folder + "/notes.json", R"json([{"id": "0F6E8F1C-1B7A-4C55-9A0E-3F1C2B9D8E7A",
        "text": "# Home\n- [ ] Call @remind(2026-12-15 10:00)", "created": "2026-12-01T09:30:00Z",
        "modified": "2026-12-01T09:30:00Z"}])json");
    // Built in this order because the scheduler is handed references to the store and the centre.
    // A connection name that was never opened gives a disconnected bus, so no notification server
    // is needed.
    center = std::make_unique<NotificationCenter>(QDBusConnection(QStringLiteral("no-bus")));
    store = std::make_unique<NoteStore>(folder);
    scheduler = std::make_unique<ReminderScheduler>(*store, *center, defaults);
    const QUuid id = QUuid::fromString(QStringLiteral("0F6E8F1C-1B7A-4C55-9A0E-3F1C2B9D8E7A"));
    bool done = false;
    scheduler->perform(ReminderAction::complete, id, "Call", [&] { done = true; });
    // Gives the event loop time to run, to show that the answer is held back and not reported as
    // done for want of its note.
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    store->loadBuiltIn();
    // Started after loading, so it measures only how long the waiting answer takes to notice the
    // notes. A time near the deadline would mean that it ran out instead.
    QElapsedTimer loaded;
    loaded.start();
    ASSERT_TRUE(VellTest::waitFor([&] { return done; }));
    EXPECT_LT(loaded.elapsed(), 4000); // well before the 8 s deadline
    EXPECT_TRUE(store->note(id)->text().contains("- [x] Call"));
    EXPECT_TRUE(VellTest::readFile(folder + "/notes.json").contains("- [x] Call"));
}
