/*
 * Plays reminders through to a mock notification server on a private bus and sends the user's
 * answers back. The clock is set first, then the scheduler started; a due to-do reaches the server
 * through the notification center, and an invoked action returns as a bus signal that ends in the
 * note file, a reveal, a responder or nothing at all. Where nothing should happen, the tests keep
 * the event loop spinning for a while before they look, since an unwanted effect would arrive
 * late.
 */
#include <QSignalSpy>

#include "SchedulerFixture.h"
#include "reminders/TaskReveal.h"

using NotificationResponseTest = SchedulerFixture;

TEST_F(NotificationResponseTest, ADueToDoBecomesANotificationWhoseCompleteTicksTheLineOnDisk)
{
    ASSERT_TRUE(open({{"Home.md", "# Home\n- [ ] Water plants @remind(2026-12-15 09:00)\n- [ ] Later\n"}}, true));
    SKIP_WITHOUT_SERVER(server);
    // Starts two seconds early, so that the reminder comes due while the test is waiting and not
    // before the scheduler runs.
    runClockFrom(at(8, 59, 58));
    scheduler->start();
    ASSERT_TRUE(VellTest::waitFor([&] { return server->notifications().size() == 1; }));
    const NotificationServer::Call shown = server->notifications().first();
    EXPECT_GE(Clock::now(), at(9));
    EXPECT_EQ(shown.summary, "Water plants");
    EXPECT_EQ(shown.body, "Home");
    // The list alternates key and label. The key, such as "snooze15", is what comes back when a
    // button is pressed, and "default" stands for a click on the notification itself.
    EXPECT_EQ(shown.actions,
              QStringList({"default", "Open", "complete", "Complete", "snooze15", "In 15 Minutes", "snooze60",
                           "In 1 Hour", "tomorrow", "Tomorrow Morning"}));
    // Urgency 2 is the critical level of the desktop notification standard.
    EXPECT_EQ(shown.hints.value("urgency").toInt(), 2);
    EXPECT_TRUE(shown.hints.value("sound-file").toString().endsWith("/Alarm-chime.wav"));
    // Leaves time for a second, duplicate notification to show up.
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(server->notifications().size(), 1);

    server->invoke(shown.id, "complete");
    ASSERT_TRUE(VellTest::waitFor([&] { return onDisk("Home.md").contains("- [x] Water plants"); }));
    // Comparing the whole file shows that only the box changed: the reminder tag and the other
    // to-do stay as they were.
    EXPECT_EQ(onDisk("Home.md"), "# Home\n- [x] Water plants @remind(2026-12-15 09:00)\n- [ ] Later\n");
}

TEST_F(NotificationResponseTest, OnlyTheServerAnswersAndOnlyForNotificationsWeShowed)
{
    ASSERT_TRUE(open({{"Home.md", "# Home\nintro\n- [ ] Water plants @remind(2026-12-15 09:00)\n"}}, true));
    SKIP_WITHOUT_SERVER(server);
    runClockFrom(at(8, 59, 59));
    QSignalSpy reveals(&TaskReveal::shared(), &TaskReveal::vellRevealTask);
    QSignalSpy responses(center.get(), &NotificationCenter::responded);
    scheduler->start();
    ASSERT_TRUE(VellTest::waitFor([&] { return server->notifications().size() == 1; }));
    const uint ours = server->notifications().first().id;

    // Any client may send the server's signals: a stranger "completing" our notification,
    QDBusConnection stranger = server->bus().connect();
    // Path, interface and member match the real signal, and so do the id and action; only the
    // sender differs.
    QDBusMessage fake = QDBusMessage::createSignal("/org/freedesktop/Notifications", NotificationCenter::serviceName,
                                                   "ActionInvoked");
    fake << ours << QString("complete");
    ASSERT_TRUE(stranger.send(fake));
    // the server answering for a notification someone else showed, and an action never offered.
    const uint theirs = server->notifyAsStranger(stranger);
    // A failed call would also give 0, and the next step would then prove nothing.
    ASSERT_NE(theirs, 0u);
    server->invoke(theirs, "complete");
    // Right sender and right id, but only snooze15 and snooze60 were offered.
    server->invoke(ours, "snooze10");
    VellTest::spin(std::chrono::milliseconds(400));
    EXPECT_EQ(responses.count(), 0);
    EXPECT_TRUE(onDisk("Home.md").contains("- [ ] Water plants"));

    // A click on our notification opens the to-do at its line.
    server->invoke(ours, "default");
    ASSERT_TRUE(VellTest::waitFor([&] { return reveals.count() == 1; }));
    EXPECT_EQ(reveals[0][0].value<QUuid>(), idOf("Home"));
    EXPECT_EQ(reveals[0][1].toInt(), 2);
    EXPECT_EQ(activations, 1);
}

TEST_F(NotificationResponseTest, ANotificationThePanelAlreadyRangIsNotShownAgain)
{
    ASSERT_TRUE(open({{"Home.md", "# Home\n- [ ] Water plants @remind(2026-12-15 09:00)\n"}}, true));
    SKIP_WITHOUT_SERVER(server);
    runClockFrom(at(8, 59, 58));
    QList<DueReminder> taken;
    scheduler->setPresenter([&](const QList<DueReminder> &due) {
        taken += due;
        // Returning true tells the scheduler that the panel has taken these reminders.
        return true;
    });
    scheduler->start();
    ASSERT_TRUE(VellTest::waitFor([&] { return !taken.isEmpty(); }));
    // A plan made just before the minute puts the request back; at its minute it stays hidden.
    NotificationRequest again;
    // Same identifier and date as the reminder the presenter took, so the center is asked for one
    // that has already rung.
    again.identifier = taken.first().id;
    again.title = taken.first().text;
    again.category = ReminderScheduler::taskCategory;
    again.fireDate = taken.first().date;
    center->add(again);
    // Wait until the request has left the queue; otherwise an empty server could just mean that it
    // was still pending.
    ASSERT_TRUE(VellTest::waitFor([&] { return center->pendingRequests().isEmpty(); }));
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(server->notifications().isEmpty());
    EXPECT_EQ(taken.size(), 1);
}

TEST_F(NotificationResponseTest, OtherOwnersGetTheirAnswersAndStrangersOnlyComplete)
{
    // The to-do has no reminder, so the three notifications shown by hand are the only ones to
    // expect.
    ASSERT_TRUE(open({{"Home.md", "# Home\n- [ ] Water plants\n"}}, true));
    SKIP_WITHOUT_SERVER(server);
    runClockFrom(at(10));
    QStringList routed;
    scheduler->setResponder(ReminderScheduler::Route::activityNote,
                            [&](const NotificationResponse &r) { routed << r.request.identifier; });
    scheduler->start();
    const auto show = [&](const QString &identifier, const QVariantMap &info) {
        NotificationRequest r;
        r.identifier = identifier;
        r.title = identifier;
        r.category = "other";
        r.userInfo = info;
        center->add(r);
    };
    // The activityNote entry decides the route, so the junk in "note" does not keep the responder
    // from getting its answer.
    show("changed", {{"activityNote", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"note", "junk"}});
    show("bad note", {{"note", "not a uuid"}, {"key", "Water plants"}});
    // The id is written in upper case; QUuid reads either case.
    show("question", {{"agentQuestion", "q-1"}, {"note", idOf("Home").toString(QUuid::WithoutBraces).toUpper()}});
    ASSERT_TRUE(VellTest::waitFor([&] { return server->notifications().size() == 3; }));
    QSignalSpy reveals(&TaskReveal::shared(), &TaskReveal::vellRevealTask);
    for (const NotificationServer::Call &c : server->notifications())
        server->invoke(c.id, "default");
    // Three clicks should give one routed answer and one activation. The extra wait afterwards
    // would catch a late second one or a reveal.
    ASSERT_TRUE(VellTest::waitFor([&] { return routed.size() == 1 && activations == 1; }));
    VellTest::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(routed, QStringList{"changed"});
    // The question has no owner yet: it only brings the window forward; the bad note does nothing.
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(reveals.isEmpty());
}
