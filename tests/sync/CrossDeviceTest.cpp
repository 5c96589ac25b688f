// Two computers on one sync server: agents' questions relayed between one person's devices, and
// the notices of what another person changed in a shared folder, on a private notification server.
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "../reminders/NotificationServer.h"
#include "PostgresServer.h"
#include "SyncSupport.h"
#include "TestSupport.h"
#include "agents/api/AgentAPI.h"
#include "agents/api/AgentRelay.h"
#include "agents/base/AgentSessions.h"
#include "agents/base/AgentStore.h"
#include "agents/log/AgentActivity.h"
#include "agents/log/AgentLog.h"
#include "agents/log/AgentLogDatabase.h"
#include "agents/log/NoteActivity.h"
#include "notices/ActivityNotifier.h"
#include "notices/AgentActivityModel.h"
#include "platform/Clock.h"
#include "platform/VolatileDefaults.h"
#include "reminders/TaskReveal.h"
#include "store/NoteStore.h"
#include "sync/NoteActivityRecorder.h"
#include "sync/SyncController.h"
#include "sync/SyncedAgentSettings.h"

namespace {

using namespace std::chrono_literals;

// One computer: its own sync database, settings and connection to the notification server.
struct Computer
{
    // Declared first, so it is built before the controller that takes it and destroyed after it.
    VolatileDefaults defaults;
    std::unique_ptr<SyncController> sync;
    std::unique_ptr<NotificationCenter> center;

    // The account decides who sits at the computer: two built with one account are devices of one
    // person, two accounts are two people. Sync stays off here, so a test can attach its relay
    // before the first pass runs.
    Computer(const PostgresTest::Database &db, const QString &account, NotificationServer &server)
    {
        sync = std::make_unique<SyncController>(SyncTest::freshPath(), defaults);
        // The address and the holder of the keys are captured by value, so the factory can be
        // called at any later time without referring back to `db`. The holder in the closure keeps
        // the raw pointer given to each transport valid as long as the factory itself lives.
        sync->setTransportFactory([address = db.address(account), keys = db.keys()](std::shared_ptr<LocalStore> s) {
            return std::make_shared<PostgresTransport>(s, address, keys.get());
        });
        center = std::make_unique<NotificationCenter>(server.connect());
        // The reminder scheduler registers the question's reply field on the application's own.
        center->setCategories({AgentRelay::notificationCategory()});
    }
    // This body runs before any member is destroyed, so a pass still under way ends while the
    // controller, the settings and the notification center all exist.
    ~Computer() { sync->waitForSync(); }

    // Runs two complete passes and blocks until each is over, so what the first one leaves to be
    // sent or taken up gets a second chance. Order matters to callers: settle the computer that
    // made the change first, then the one that should see it, or the reader looks before anything
    // has been sent.
    void settle()
    {
        for (int i = 0; i < 2; ++i) {
            sync->syncNow(QStringLiteral("manual"));
            sync->waitForSync();
        }
    }
};

// Keeps the notifications whose summary matches exactly, in the server's order. Several computers
// may be connected to one server, so the size of the result tells how many of them showed
// something: 1 with two computers connected means that one stayed silent.
QList<NotificationServer::Call> shownWith(NotificationServer &server, const QString &summary)
{
    QList<NotificationServer::Call> out;
    for (const auto &call : server.notifications()) {
        if (call.summary == summary)
            out.append(call);
    }
    return out;
}

// Each test gets its own database server and notification server, as googletest builds a new
// fixture object for every test. Relays, note stores and computers are locals of the test body,
// while the current relay, the agents' store, the sessions and the log are process-wide and have
// to be set up or cleared around it.
class CrossDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body but still run TearDown, so a
        // machine without a working server fails at this point and not in some later wait.
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(server.ok());
        // The log is process-wide, so a database under a new random name keeps the entries of one
        // test out of the next.
        AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(
            VellTest::homeRoot() + "/changes-" + QUuid::createUuid().toString(QUuid::Id128) + ".sqlite"));
    }
    void TearDown() override
    {
        // The relay and the note store registered by a test are locals of its body and already
        // destroyed when this runs. Clearing the pointers keeps the next test from starting with
        // them.
        AgentRelay::setCurrent(nullptr);
        AgentStore::set(nullptr);
        AgentSessions::resetForTesting();
    }

    PostgresTest::Database db;
    // The text lists what the server says it can do. With "inline-reply" in it, a question is
    // shown with a reply field; the next relay test builds a second server without it to get the
    // "Open" button.
    NotificationServer server{QStringLiteral("body actions inline-reply")};
};

// Follows one question around the full circle: the agent blocks a to-do on `here`, the relay there
// stores the question, sync carries it to `away`, the reply typed there is stored as an answer,
// sync carries that back, and `here` writes it into the note.
TEST_F(CrossDeviceTest, AnAgentsQuestionIsAnsweredFromTheOtherDeviceOnce)
{
    const QString root = VellTest::homeRoot() + "/Library-" + QUuid::createUuid().toString(QUuid::Id128);
    // The first to-do already has an indented line and is followed by another to-do, so the place
    // where the answer is inserted can be checked from both sides.
    VellTest::writeFile(root + "/Plan.md", "# Plan\n- [ ] @claude deploy\n\t- staging first\n- [ ] @claude tidy up\n");
    NoteStore notes(VellTest::homeRoot() + "/iso");
    notes.openFolder(root);
    // Opening a folder returns before its notes are loaded, and the agent calls below look the
    // note up by its title.
    ASSERT_TRUE(VellTest::waitFor([&] { return !notes.isLoading(); }));
    AgentStore::set(&notes);

    Computer here(db, QStringLiteral("alice"), server);
    Computer away(db, QStringLiteral("alice"), server);
    // Only this relay is given a note store; the one on `away` gets null. The answer can therefore
    // reach the note only by travelling back through sync.
    AgentRelay asking(SyncedAgentSettings::relaySettings(*here.sync), here.defaults, *here.center,
                      [&notes] { return &notes; });
    AgentRelay answering(SyncedAgentSettings::relaySettings(*away.sync), away.defaults, *away.center,
                         [] { return nullptr; });
    // The agent calls name no relay, so the current one decides where their questions go. Here
    // that is the relay of the asking device.
    AgentRelay::setCurrent(&asking);
    here.sync->setAgentRelay(&asking);
    away.sync->setAgentRelay(&answering);
    // Nothing else links the notification center to the relay in this test. With the relay as the
    // context object, Qt drops the connection when the relay is destroyed, which happens before
    // its computer goes.
    QObject::connect(away.center.get(), &NotificationCenter::responded, &answering,
                     [&answering](const NotificationResponse &r) { answering.respond(r); });
    here.sync->setEnabled(true);
    away.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return here.sync->lastSynced() && away.sync->lastSynced(); }, 30s));

    const auto agent = [](const QJsonObject &params) {
        return AgentAPI::handle({{"method", "set_todo_state"}, {"params", params}, {"agent", "claude"}}, 1);
    };
    AgentAPI::handle({{"method", "hello"}, {"params", QJsonObject()}, {"agent", "claude"}}, 1);
    const QJsonObject blocked
        = agent({{"note", "Plan"}, {"todo", "deploy"}, {"state", "blocked"}, {"message", "Which server?"}});
    ASSERT_FALSE(blocked.contains("error")) << blocked.value("error").toString().toStdString();
    // The question is stored as soon as the agent call returns, before any sync pass has run.
    EXPECT_EQ(asking.loadQuestions().size(), 1);

    here.settle();
    away.settle();
    ASSERT_TRUE(VellTest::waitFor([&] { return !shownWith(server, "claude needs you").isEmpty(); }, 10s));
    const auto question = shownWith(server, "claude needs you");
    ASSERT_EQ(question.size(), 1) << "the asking device shows no notification of its own question";
    EXPECT_EQ(question[0].body, "@claude deploy \u00b7 Plan\nWhich server?");
    EXPECT_TRUE(question[0].actions.contains("inline-reply"));

    // Blanks are no answer; the reply is.
    answering.answer(AgentRelay::questionID(notes.notes().first().id(), "deploy"), "  \n ", Clock::now().addSecs(6));
    EXPECT_TRUE(answering.loadAnswers().isEmpty());
    // The blanks at both ends and the line break are deliberate. The stored answer keeps them as
    // typed, and only the text written to the note is flattened: " the new one\nplease " becomes
    // "the new one please".
    server.reply(question[0].id, " the new one\nplease ");
    ASSERT_TRUE(VellTest::waitFor([&] { return !answering.loadAnswers().isEmpty(); }));
    EXPECT_EQ(answering.loadAnswers().first().text, " the new one\nplease ");

    // The direction is reversed now: `away` holds the answer and has to send it before `here` can
    // fetch it.
    away.settle();
    here.settle();
    const QUuid plan = notes.notes().first().id();
    ASSERT_TRUE(VellTest::waitFor(
        [&] { return notes.note(plan)->loadText(false).value_or("").contains("\t- the new one please\n"); }, 10s))
        << notes.note(plan)->loadText(false).value_or("").toStdString();
    // The answer is one tab deeper than its to-do, comes after "staging first" and stands before
    // the next to-do, so it belongs to "deploy" and not to "tidy up".
    EXPECT_TRUE(notes.note(plan)->loadText(false).value_or("").contains(
        "\t- staging first\n\t- the new one please\n- [ ] @claude tidy up\n"))
        << "under the to-do, after what is already indented there";
    EXPECT_TRUE(asking.loadQuestions().isEmpty()) << "the asking device drops an answered question";
    // Once: another look at the maps, with the answer still in them, writes nothing more.
    asking.settingsChanged();
    // Counting is needed here, since a second copy of the line would still satisfy a plain check
    // that the text is contained.
    EXPECT_EQ(notes.note(plan)->loadText(false).value_or("").count("the new one"), 1);

    // A question taken back disappears on the other device too.
    ASSERT_FALSE(agent({{"note", "Plan"}, {"todo", "tidy up"}, {"state", "blocked"}, {"message", "Keep logs?"}})
                     .contains("error"));
    here.settle();
    away.settle();
    // The question must be seen on `away` first; otherwise the later check that nothing is shown
    // there would pass without anything having been withdrawn.
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            const QList<NotificationRequest> shown = away.center->deliveredNotifications();
            return std::any_of(shown.cbegin(), shown.cend(),
                               [](const NotificationRequest &r) { return r.body.endsWith("Keep logs?"); });
        },
        10s));
    // Setting the state to "none" takes the question back. It leaves the asking relay at once,
    // while the other device learns of it only through the next passes.
    ASSERT_FALSE(agent({{"note", "Plan"}, {"todo", "tidy up"}, {"state", "none"}}).contains("error"));
    EXPECT_TRUE(asking.loadQuestions().isEmpty());
    here.settle();
    away.settle();
    // The whole list must be empty, so this also covers the notification of the first question,
    // which was answered and not withdrawn.
    EXPECT_TRUE(VellTest::waitFor([&] { return away.center->deliveredNotifications().isEmpty(); }, 10s));
}

// Three devices of one person: a question asked on one shows on both others; where the desktop's
// notification server has no reply field, "Open" asks the window for one, and that answer is
// written into the note once; then the question is withdrawn everywhere, also from the device
// that never answered, and a late reply from there changes nothing.
TEST_F(CrossDeviceTest, AQuestionOpenedWithoutAReplyFieldIsAnsweredInTheWindowAndWithdrawnEverywhere)
{
    // Only `away` connects to this server; `here` and `third` share the fixture's. It is declared
    // before the computers, so it outlives their connections.
    NotificationServer plain{QStringLiteral("body actions")};
    ASSERT_TRUE(plain.ok());
    const QString root = VellTest::homeRoot() + "/Library-" + QUuid::createUuid().toString(QUuid::Id128);
    VellTest::writeFile(root + "/Plan.md", "# Plan\n- [ ] @claude deploy\n");
    NoteStore notes(VellTest::homeRoot() + "/iso");
    notes.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !notes.isLoading(); }));
    AgentStore::set(&notes);

    Computer here(db, QStringLiteral("alice"), server);
    Computer away(db, QStringLiteral("alice"), plain);
    Computer third(db, QStringLiteral("alice"), server);
    AgentRelay asking(SyncedAgentSettings::relaySettings(*here.sync), here.defaults, *here.center,
                      [&notes] { return &notes; });
    AgentRelay answering(SyncedAgentSettings::relaySettings(*away.sync), away.defaults, *away.center,
                         [] { return nullptr; });
    AgentRelay watching(SyncedAgentSettings::relaySettings(*third.sync), third.defaults, *third.center,
                        [] { return nullptr; });
    AgentRelay::setCurrent(&asking);
    here.sync->setAgentRelay(&asking);
    away.sync->setAgentRelay(&answering);
    third.sync->setAgentRelay(&watching);
    QObject::connect(away.center.get(), &NotificationCenter::responded, &answering,
                     [&answering](const NotificationResponse &r) { answering.respond(r); });
    QObject::connect(third.center.get(), &NotificationCenter::responded, &watching,
                     [&watching](const NotificationResponse &r) { watching.respond(r); });
    QList<std::pair<AgentRelay *, AgentRelay::Question>> wanted;
    // One notifier serves all relays in the process, so the signal says which relay wants the
    // answer. The question is copied into the list and can be used after the handler returns.
    QObject::connect(&AgentRelay::notifier(), &AgentRelayNotifier::answerWanted, &answering,
                     [&wanted](AgentRelay *relay, const AgentRelay::Question &q) {
                         wanted.append({relay, q});
                     });
    for (Computer *c : {&here, &away, &third})
        c->sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor(
        [&] { return here.sync->lastSynced() && away.sync->lastSynced() && third.sync->lastSynced(); }, 30s));
    // `here` comes first to send its question and again last to fetch what the others answered.
    // What it does in that last turn, such as withdrawing an answered question, reaches the other
    // two only with another call of `settleAll`.
    const auto settleAll = [&] {
        for (Computer *c : {&here, &away, &third, &here})
            c->settle();
    };

    AgentAPI::handle({{"method", "hello"}, {"params", QJsonObject()}, {"agent", "claude"}}, 1);
    ASSERT_FALSE(
        AgentAPI::handle(
            {{"method", "set_todo_state"},
             {"params",
              QJsonObject{{"note", "Plan"}, {"todo", "deploy"}, {"state", "blocked"}, {"message", "Which server?"}}},
             {"agent", "claude"}},
            1)
            .contains("error"));
    settleAll();
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            return !shownWith(plain, "claude needs you").isEmpty() && !shownWith(server, "claude needs you").isEmpty();
        },
        10s));
    const auto onPlain = shownWith(plain, "claude needs you");
    ASSERT_EQ(onPlain.size(), 1);
    EXPECT_FALSE(onPlain[0].actions.contains("inline-reply")) << "this server can't take a reply";
    EXPECT_TRUE(onPlain[0].actions.contains("Open"));
    // `here` and `third` both use this server, so a count of 2 would mean that the asking device
    // had notified itself.
    ASSERT_EQ(shownWith(server, "claude needs you").size(), 1) << "the other device shows it; the asking one doesn't";

    // "Open" asks the window for the answer; the window's field answers through that relay.
    plain.invoke(onPlain[0].id, "Open");
    ASSERT_TRUE(VellTest::waitFor([&] { return !wanted.isEmpty(); }));
    ASSERT_EQ(wanted.size(), 1);
    // All three relays report through the same notifier. The click came in at the center of
    // `away`, so its relay has to be the one named.
    EXPECT_EQ(wanted[0].first, &answering);
    EXPECT_EQ(wanted[0].second.question, "Which server?");
    EXPECT_EQ(wanted[0].second.task, "@claude deploy");
    // The answer goes to the relay and question id delivered by the signal, which is all that a
    // window listening to it would have.
    wanted[0].first->answer(wanted[0].second.id, "the new one", Clock::now().addSecs(6));
    settleAll();
    const QUuid plan = notes.notes().first().id();
    ASSERT_TRUE(VellTest::waitFor(
        [&] { return notes.note(plan)->loadText(false).value_or("").contains("\t- the new one\n"); }, 10s));
    EXPECT_TRUE(asking.loadQuestions().isEmpty());
    // Withdrawn everywhere: the device that never answered drops its notification too.
    settleAll();
    // `third` had its turn in the previous round before `here` took up the answer, so its
    // notification can go only after the second round.
    EXPECT_TRUE(VellTest::waitFor([&] { return third.center->deliveredNotifications().isEmpty(); }, 10s));
    EXPECT_TRUE(away.center->deliveredNotifications().isEmpty());

    // A late answer from there, once the question is gone, is never written.
    watching.answer(wanted[0].second.id, "another one", Clock::now().addSecs(6));
    // The first round brings the late answer to `here`, and the second leaves time for anything it
    // might set off, so a wrong write would be in the note by the time it is read.
    settleAll();
    settleAll();
    EXPECT_EQ(notes.note(plan)->loadText(false).value_or("").count("the new one"), 1);
    EXPECT_FALSE(notes.note(plan)->loadText(false).value_or("").contains("another one"));
    // With a reply field on the server, "Open" only brings the application forward.
    EXPECT_EQ(wanted.size(), 1);
}

// Alice shares a folder, bob accepts it and edits the note in it four times. Only alice's computer
// gets an `ActivityNotifier`, so each notice titled "Plan" on the common server is hers.
TEST_F(CrossDeviceTest, ChangesByThePersonSharingAFolderAreRecordedAndAnnounced)
{
    Computer alice(db, QStringLiteral("alice"), server);
    Computer bob(db, QStringLiteral("bob"), server);
    alice.sync->setEnabled(true);
    bob.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return alice.sync->lastSynced() && bob.sync->lastSynced(); }, 30s));
    // The test picks the id of alice's note, so her side can be checked against a known value;
    // bob's copy is looked up in his own store later.
    const QUuid noteID = QUuid::createUuid();
    ASSERT_TRUE(alice.sync->store()->createNote(QStringLiteral("# Plan\n- [ ] tickets\n- [ ] hotel\n"),
                                                QStringLiteral("Trip/Plan.md"), noteID,
                                                QDateTime::currentDateTimeUtc()));
    std::optional<PostgresShare> share;
    std::optional<QString> failure;
    // All the asynchronous calls below report through this one flag. It must be set back to false
    // before each of them, or the wait that follows ends at once on the previous answer.
    bool answered = false;
    const auto done = [&](std::optional<PostgresShare> s, std::optional<QString> e) {
        share = s;
        failure = e;
        answered = true;
    };
    alice.sync->prepareShare(QStringLiteral("Trip"), done);
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_TRUE(share) << failure.value_or(QString()).toStdString();
    // The callback does not have to come after the controller lists the folder as shared. Waiting
    // for the listing makes it valid to dereference `sharedFolder` in the invitation.
    ASSERT_TRUE(VellTest::waitFor([&] { return alice.sync->sharedFolder(QStringLiteral("Trip")).has_value(); }));
    answered = false;
    alice.sync->invite(*alice.sync->sharedFolder(QStringLiteral("Trip")), QStringLiteral("bob"), true, done);
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    // Sends what alice has before bob asks for his invitations and fetches the folder.
    alice.settle();
    QList<PostgresInvitation> offered;
    answered = false;
    bob.sync->invitations([&](QList<PostgresInvitation> list, auto) {
        offered = list;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_EQ(offered.size(), 1);
    answered = false;
    // The callback only marks the end of the call; that the share was taken up shows in the note
    // count checked after settling.
    bob.sync->acceptShare(offered[0], [&](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    bob.settle();
    ASSERT_EQ(bob.sync->store()->noteCount().value(), 1);

    // What alice's computer shows of bob's changes: her notices, on the notification server.
    bool inFront = false;
    // The notifier asks about the application being in front through a lambda that reads `inFront`
    // by reference, so the test can change the answer while the notifier is running. Title and
    // text of a note come from alice's own store.
    ActivityNotifier notices(alice.defaults, *alice.center,
                             {[] { return nullptr; }, [&inFront] { return inFront; },
                              [&alice](const QUuid &id) -> std::optional<std::pair<QString, QString>> {
                                  const auto row = alice.sync->store()->note(id);
                                  // Two different misses end here: the lookup itself failed, or it
                                  // worked and found no note with that id.
                                  if (!row || !row.value())
                                      return std::nullopt;
                                  return std::pair{row.value()->title, row.value()->body};
                              }},
                             4000);
    notices.start();
    // Attached before bob's first edit, so the count starts at zero and sharing the folder adds
    // nothing to it.
    QSignalSpy recorded(&NoteActivity::shared(), &NoteActivity::recorded);

    // Bob ticks a to-do in his copy.
    const QUuid bobsCopy = bob.sync->store()->allNotes().value().first().id;
    ASSERT_TRUE(bob.sync->store()->updateBody(bobsCopy, QStringLiteral("# Plan\n- [x] tickets\n- [ ] hotel\n"),
                                              QDateTime::currentDateTimeUtc(), 0));
    bob.settle();
    alice.settle();
    // The same edit is read back from both stores. Bob's lists it as his own, under "You"; alice's
    // lists it as somebody else's, with a name.
    const QList<NoteChange> mine = NoteActivityRecorder::changes(bobsCopy, std::nullopt, *bob.sync->store());
    ASSERT_EQ(mine.size(), 1) << "bob's own change, as his computer sent it";
    EXPECT_EQ(mine[0].author, "You");
    EXPECT_TRUE(mine[0].mine);
    const QList<NoteChange> theirs = NoteActivityRecorder::changes(noteID, std::nullopt, *alice.sync->store());
    ASSERT_EQ(theirs.size(), 1);
    EXPECT_FALSE(theirs[0].mine);
    EXPECT_NE(theirs[0].author, "You");
    EXPECT_NE(theirs[0].author, "Someone") << "the server names who changed it";
    // Only the line that went from "[ ]" to "[x]" counts: "tickets" is reported as completed,
    // while "hotel", unchanged, is not.
    EXPECT_EQ(theirs[0].completed, "tickets");
    EXPECT_EQ(theirs[0].relPath, "Trip/Plan.md");

    // Not a shopping list, and the folder was never set: no notice.
    ASSERT_TRUE(VellTest::waitFor([&] { return !recorded.isEmpty(); }));
    // A missing notice can't be waited for. The wait above makes sure a change was recorded, and
    // this gives a wrongly raised notice time to appear.
    VellTest::spin(500ms);
    EXPECT_TRUE(shownWith(server, "Plan").isEmpty());

    // Every change: two in a row give one notice, with the later one.
    notices.setLevel(ActivityNotifier::Level::all, theirs[0].zone);
    // The zone is taken from the change as alice's store recorded it, so the level is set under
    // the same text that her incoming changes carry.
    EXPECT_EQ(notices.levelForZone(theirs[0].zone), ActivityNotifier::Level::all);
    ASSERT_TRUE(bob.sync->store()->updateBody(bobsCopy, QStringLiteral("# Plan\n- [x] tickets\n- [x] hotel\n"),
                                              QDateTime::currentDateTimeUtc(), 0));
    bob.settle();
    alice.settle();
    ASSERT_TRUE(bob.sync->store()->updateBody(bobsCopy,
                                              QStringLiteral("# Plan\n- [x] tickets\n- [x] hotel\n- [ ] taxi\n"),
                                              QDateTime::currentDateTimeUtc(), 0));
    bob.settle();
    alice.settle();
    ASSERT_TRUE(VellTest::waitFor([&] { return !shownWith(server, "Plan").isEmpty(); }, 10s));
    // The first notice ends the wait above; the extra time lets a second one arrive, which would
    // break the count of one.
    VellTest::spin(300ms);
    const auto shown = shownWith(server, "Plan");
    ASSERT_EQ(shown.size(), 1);
    // The text sums up more than the last edit. "taxi" was added by the latest one and "hotel"
    // ticked by the one before, but "tickets" was ticked earlier still, when no notice was given.
    // Additions come before ticks.
    EXPECT_EQ(shown[0].body, theirs[0].author + " added taxi, ticked off tickets and hotel");

    // A click opens the note.
    QSignalSpy reveal(&TaskReveal::shared(), &TaskReveal::vellRevealTask);
    // The notification carries the note's id as text under "activityNote", so the click can be
    // handled without remembering which notice belongs to which note.
    QObject::connect(alice.center.get(), &NotificationCenter::responded, &notices, [&](const NotificationResponse &r) {
        const QUuid id = QUuid::fromString(r.request.userInfo.value("activityNote").toString());
        notices.open(id, {}, Clock::now().addMSecs(300));
    });
    // "default" is the action key that the desktop notification specification uses for a click on
    // the notification itself.
    server.invoke(shown[0].id, "default");
    ASSERT_TRUE(VellTest::waitFor([&] { return !reveal.isEmpty(); }));
    // The id must be the one alice's note was created with, since the click happens on her
    // computer.
    EXPECT_EQ(reveal.at(0).at(0).value<QUuid>(), noteID);

    // In front, or off: nothing more.
    inFront = true;
    notices.setLevel(ActivityNotifier::Level::off, theirs[0].zone);
    ASSERT_TRUE(
        bob.sync->store()->updateBody(bobsCopy, QStringLiteral("# Plan\n"), QDateTime::currentDateTimeUtc(), 0));
    bob.settle();
    alice.settle();
    // Bob's four edits have to be recorded before the notices are counted; without this wait the
    // count could be taken before the last change arrived. The one notice found then is the
    // earlier one.
    ASSERT_TRUE(VellTest::waitFor([&] { return recorded.size() >= 4; }, 10s));
    EXPECT_EQ(shownWith(server, "Plan").size(), 1);
}

// What the agents on one of alice's computers do reaches the agents' to-do listing on her other
// one: the session at a to-do and what an agent did to another, through the sync server.
TEST_F(CrossDeviceTest, OneDevicesAgentsAreListedOnTheOther)
{
    const QString base = VellTest::homeRoot() + "/Agents-" + QUuid::createUuid().toString(QUuid::Id128);
    // Three to-dos for three cases: one an agent is working on, one it ticks off, and one nobody
    // touches, which must stay without any mark.
    const QByteArray plan = "# Plan\n- [ ] deploy to staging\n- [ ] tidy up\n- [ ] write notes\n";
    VellTest::writeFile(base + "/here/Plan.md", plan);
    VellTest::writeFile(base + "/away/Plan.md", plan);
    NoteStore hereNotes(base + "/here-iso");
    NoteStore awayNotes(base + "/away-iso");
    hereNotes.openFolder(base + "/here");
    awayNotes.openFolder(base + "/away");
    ASSERT_TRUE(VellTest::waitFor([&] { return !hereNotes.isLoading() && !awayNotes.isLoading(); }));
    // The agent calls act on whichever store is set here. Switching it to `awayNotes` later lets
    // one process play both computers.
    AgentStore::set(&hereNotes);

    Computer here(db, QStringLiteral("alice"), server);
    Computer away(db, QStringLiteral("alice"), server);
    here.sync->setEnabled(true);
    away.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return here.sync->lastSynced() && away.sync->lastSynced(); }, 30s));
    AgentActivityPublisher publisher(0);
    publisher.setServing([] { return true; });
    // The publisher hands its snapshot over as JSON, and the sink stores it as a synced setting of
    // `here`; from there it travels like any other setting.
    publisher.setSink([&here](const QString &json) { return SyncedAgentSettings::publishActivity(*here.sync, json); });
    publisher.start();
    // The model reads from the store of `away`, so whatever it finds has come through the sync
    // server.
    AgentActivityModel model([&away] { return away.sync->store(); });
    model.start();
    ASSERT_TRUE(model.isStarted());
    EXPECT_FALSE(model.activity()) << "nothing published yet";

    const auto agent = [](const QString &method, const QJsonObject &params) {
        return AgentAPI::handle({{"method", method}, {"params", params}, {"agent", "claude"}}, 1);
    };
    agent("hello", {});
    ASSERT_FALSE(
        agent("set_todo_state", {{"note", "Plan"}, {"todo", "deploy"}, {"state", "working"}}).contains("error"));
    ASSERT_FALSE(agent("complete_todo", {{"note", "Plan"}, {"todo", "tidy up"}}).contains("error"));
    // The snapshot is written some time after the agent calls return. Waiting for "tidy up", the
    // later of the two actions, keeps the sync from carrying a snapshot that knows only about
    // "deploy".
    ASSERT_TRUE(VellTest::waitFor([&] {
        const auto row = here.sync->store()->setting(AgentActivityPublisher::settingKey);
        return row && row.value() && row.value()->contains("tidy up");
    }));
    here.settle();
    away.settle();
    // Both lists must be filled, as the checks below take the first session and look for the
    // change made to "tidy up".
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            return model.activity() && !model.activity()->sessions.isEmpty() && !model.activity()->changes.isEmpty();
        },
        10s));
    // The model also passes on what it read as the process-wide remote activity.
    EXPECT_EQ(AgentActivity::remote(), model.activity());

    // The other computer's listing: its own note of that title, which no session here claims.
    AgentStore::set(&awayNotes);
    const QJsonArray todos = agent("todos", {{"every", true}, {"done", true}}).value("result").toArray();
    // Indexed by text, so the checks don't depend on the order in which the to-dos are listed.
    QHash<QString, QJsonObject> byText;
    for (const QJsonValue &t : todos)
        byText.insert(t.toObject().value("text").toString(), t.toObject());
    const QString session = model.activity()->sessions.first().name;
    const QJsonObject deploy = byText.value("deploy to staging");
    EXPECT_EQ(deploy.value("session").toString(), session);
    EXPECT_EQ(deploy.value("sessionAgent").toString(), "claude");
    EXPECT_EQ(deploy.value("agents").toArray().first().toObject().value("what").toString(), "is working on this");
    const QJsonArray tidy = byText.value("tidy up").value("agents").toArray();
    ASSERT_EQ(tidy.size(), 1) << QJsonDocument(byText.value("tidy up")).toJson().toStdString();
    EXPECT_EQ(tidy.first().toObject().value("what").toString(), "ticked this off");
    EXPECT_EQ(tidy.first().toObject().value("agent").toString(), "claude");
    EXPECT_FALSE(byText.value("write notes").contains("agents"));
    EXPECT_FALSE(byText.value("write notes").contains("session"));

    // A row that is no snapshot clears what was read: nothing stale is listed.
    ASSERT_TRUE(here.sync->store()->setSetting(AgentActivityPublisher::settingKey, "{}", Clock::now()));
    here.settle();
    away.settle();
    ASSERT_TRUE(VellTest::waitFor([&] { return !model.activity(); }, 10s));
    EXPECT_FALSE(AgentActivity::remote());
    // Done while the note stores still exist: they are destroyed when this body ends, and TearDown
    // clears the pointer only after that.
    AgentStore::set(nullptr);
}

} // namespace
