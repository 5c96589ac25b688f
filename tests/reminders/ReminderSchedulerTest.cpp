/*
 * Runs the scheduler against real notes, a notification centre and a clock that moves on from a
 * chosen moment. start() applies a plan and queues its reminders as notifications; later edits
 * lead to a new plan after a pause. Shortly before a reminder is due, the presenter is offered it:
 * if it accepts, the notification is withdrawn, and if it declines, the notification rings. The
 * clock and the presenter are set before start(), which plans and arms the alarm from them. The
 * waits are in real time, so the tests begin a few seconds before the moment they need.
 */
#include <QSignalSpy>

#include "SchedulerFixture.h"
#include "reminders/ReminderPlan.h"
#include "theme/Prefs.h"

namespace {
const QString kNotes = "# Home\n"
                       "- [ ] Water plants @remind(2026-12-15 09:00)\n"
                       "- [ ] Call mum @remind(2026-12-15 18:30)\n"
                       "Some text\n";
} // namespace

using ReminderSchedulerTest = SchedulerFixture;

TEST_F(ReminderSchedulerTest, EditsReplanOnceASecondLaterAndOnlyAChangedPlanTouchesTheNotifications)
{
    ASSERT_TRUE(open({{"Home.md", kNotes}}, false));
    runClockFrom(at(8));
    // Another feature's notification waits in the same centre.
    NotificationRequest timer{"cooking-timer", "Pasta", "", "timer", {}, {}, false, false, at(9, 30)};
    center->add(timer);
    QSignalSpy applied(scheduler.get(), &ReminderScheduler::planApplied);
    scheduler->start();
    // Checked without running the event loop: the first plan is applied inside start(), without
    // the pause that follows an edit.
    ASSERT_EQ(applied.count(), 1);
    // The two reminders of the note and the foreign timer.
    EXPECT_EQ(pendingIds().size(), 3);

    // Typing that changes no reminder: one plan a second after the last key, nothing touched.
    for (int i = 0; i < 5; ++i) {
        edit("Home", [&](QString t) { return t + QString::number(i); });
        VellTest::spin(std::chrono::milliseconds(100));
    }
    VellTest::spin(std::chrono::milliseconds(700));
    // By now 1.2 seconds have passed since the first edit but only 0.8 since the last.
    EXPECT_EQ(applied.count(), 1);

    // Moving one reminder by a minute replaces the plan with the new date.
    edit("Home", [](QString t) { return t.replace("09:00", "09:01"); });
    // This wait is meant to run out: the new plan must not come within 800 ms of the edit. The
    // next one lets it arrive.
    EXPECT_FALSE(VellTest::waitFor([&] { return applied.count() == 2; }, std::chrono::milliseconds(800)));
    ASSERT_TRUE(VellTest::waitFor([&] { return applied.count() == 2; }));
    const auto pending = center->pendingRequests();
    const auto water = std::find_if(pending.cbegin(), pending.cend(),
                                    [](const NotificationRequest &r) { return r.title == "Water plants"; });
    // Must stop the test if nothing was found, as the end iterator can't be read.
    ASSERT_NE(water, pending.cend());
    EXPECT_EQ(water->fireDate, at(9, 1));
    EXPECT_EQ(water->category, "task");
    EXPECT_TRUE(water->timeSensitive);
    // The key is the to-do's words without the marker, so it is the same after the time has moved.
    EXPECT_EQ(water->userInfo.value("key").toString(), "Water plants");
    EXPECT_TRUE(pendingIds().contains("cooking-timer"));

    // Another alarm sound adds every request again with it, though the plan is the same.
    defaults.setString(Prefs::alarmSound, "nebula");
    // No note has changed here; the setting alone has to bring about the third plan.
    ASSERT_TRUE(VellTest::waitFor([&] { return applied.count() == 3; }));
    EXPECT_TRUE(center->pendingRequests().last().soundFile.endsWith("Alarm-nebula.wav"))
        << center->pendingRequests().last().soundFile.toStdString();

    // No reminders left: ours go, the timer stays.
    edit("Home", [](QString t) { return t.remove(QRegularExpression(" @remind\\([^)]*\\)")); });
    // Only the markers are removed. The to-dos stay open, so the plan is empty for want of times,
    // not of lines.
    ASSERT_TRUE(VellTest::waitFor([&] { return applied.count() == 4; }));
    // The signal is sent for an empty plan too, with 0 as its argument.
    EXPECT_EQ(applied.last().first().toInt(), 0);
    EXPECT_EQ(pendingIds(), QStringList{"cooking-timer"});
}

TEST_F(ReminderSchedulerTest, ThePanelTakesWhatIsDueJustBeforeItsTimeAndTheNotificationIsWithdrawn)
{
    ASSERT_TRUE(open({{"Home.md",
                       "# Home\n- [ ] Water plants @remind(2026-12-15 09:00)\n"
                       "- [ ] Feed cat @remind(2026-12-15 09:00)\n- [ ] Later @remind(2026-12-15 10:00)\n"}},
                     false));
    runClockFrom(at(8, 59, 57));
    QList<QList<DueReminder>> calls;
    QList<QDateTime> callTimes;
    scheduler->setPresenter([&](const QList<DueReminder> &due) {
        calls.append(due);
        callTimes.append(Clock::now());
        // True means that the panel has taken the reminders, so their notifications must not ring
        // as well.
        return true;
    });
    scheduler->start();
    ASSERT_TRUE(scheduler->alarmArmed());
    ASSERT_TRUE(VellTest::waitFor([&] { return !calls.isEmpty(); }));
    // One call with both reminders of that second, in plan order, about a second early.
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls[0].size(), 2);
    EXPECT_EQ(calls[0][0].text, "Water plants");
    EXPECT_EQ(calls[0][1].text, "Feed cat");
    // Aimed at one second before the time, with 200 ms of slack for the timer. The upper bound
    // matters most: at 09:00 the notification would already be due.
    EXPECT_GE(callTimes[0], at(8, 59, 58).addMSecs(800));
    EXPECT_LT(callTimes[0], at(9));
    EXPECT_EQ(pendingIds().size(), 1); // only "Later" still waits as a notification
    EXPECT_TRUE(scheduler->presented().contains(ReminderScheduler::occurrenceKey(calls[0][0])));
    // Runs on past 09:00, where a reminder that wasn't remembered as presented would be offered a
    // second time.
    VellTest::spin(std::chrono::milliseconds(1500));
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(ReminderSchedulerTest, WhenThePanelDeclinesTheNotificationRingsInstead)
{
    ASSERT_TRUE(open({{"Home.md", "# Home\n- [ ] Water plants @remind(2026-12-15 09:00)\n"}}, true));
    SKIP_WITHOUT_SERVER(server);
    runClockFrom(at(8, 59, 58));
    int offers = 0;
    scheduler->setPresenter([&](const QList<DueReminder> &) {
        ++offers;
        // A refusal must leave the notification queued, and the reminder must not be recorded as
        // presented.
        return false;
    });
    scheduler->start();
    ASSERT_TRUE(VellTest::waitFor([&] { return server->notifications().size() == 1; }));
    // A lower bound only: the panel may be asked again before the notification rings.
    EXPECT_GE(offers, 1);
    EXPECT_TRUE(scheduler->presented().isEmpty());
    EXPECT_EQ(server->notifications().first().summary, "Water plants");
}

TEST_F(ReminderSchedulerTest, AfterASleepEverythingThatFellDueRingsAtOnce)
{
    ASSERT_TRUE(open({{"Home.md",
                       "# Home\n- [ ] One @remind(2026-12-15 07:00)\n- [ ] Two @remind(2026-12-15 07:30)\n"
                       "- [ ] Three @remind(2026-12-15 08:00)\n- [ ] Four @remind(2026-12-15 12:00)\n"}},
                     false));
    runClockFrom(at(6));
    QList<QList<DueReminder>> calls;
    scheduler->setPresenter([&](const QList<DueReminder> &due) {
        calls.append(due);
        return true;
    });
    scheduler->start();
    // The machine sleeps; the timer, counting only time awake, has not fired.
    runClockFrom(at(9));
    scheduler->wake();
    // Checked straight after wake(), without an event loop. The three missed reminders come in a
    // single call, oldest first, and "Four" is still ahead.
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls[0].size(), 3);
    EXPECT_EQ(calls[0][2].text, "Three");
    // The alarm is armed again for the reminder at 12:00.
    EXPECT_TRUE(scheduler->alarmArmed());
}

TEST_F(ReminderSchedulerTest, ATickedToDoLosesItsShownNotification)
{
    ASSERT_TRUE(open({{"Home.md", kNotes}}, true));
    SKIP_WITHOUT_SERVER(server);
    runClockFrom(at(8, 59, 58));
    scheduler->start();
    // No presenter is set here, so the reminder goes out as a notification at 09:00, two seconds
    // from the start.
    ASSERT_TRUE(VellTest::waitFor([&] { return center->deliveredNotifications().size() == 1; }));
    EXPECT_TRUE(scheduler->isCurrent(center->deliveredNotifications().first().identifier, at(9)));
    edit("Home", [](QString t) { return t.replace("- [ ] Water", "- [x] Water"); });
    ASSERT_TRUE(VellTest::waitFor([&] { return server->closeCount() == 1; }));
    EXPECT_TRUE(center->deliveredNotifications().isEmpty());
    // Ticking leaves the words and so the key unchanged, which lets the same id be built again; it
    // is no longer current because the to-do is done.
    EXPECT_FALSE(scheduler->isCurrent(ReminderPlan::id(idOf("Home"), "Water plants", 0), at(9)));
}
