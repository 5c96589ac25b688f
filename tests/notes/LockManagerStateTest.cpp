/*
 * Takes LockManager through whole sequences of locking, unlocking, saving and relocking, with the
 * outside world replaced by the fixture. Authentication answers at once with a chosen outcome,
 * keys live in memory, and prompts, alerts, beeps and writes are recorded for the checks. Fetching
 * the key may end after the call returns, so tests call settle before they look at results. The
 * manager holds opened text under the note's id, and what it wants stored comes out through the
 * write callback, from which stored builds the note for the next step.
 */
#include <QDBusConnection>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/LockManager.h"
#include "notes/Note.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/DeviceAuth.h"
#include "platform/MemoryKeyStore.h"
#include "platform/Platform.h"
#include "platform/SessionWatcher.h"

namespace {

// One call of the manager's write callback. touch tells a change of form from a change of content:
// locking and removing a lock pass false, saving an edit passes true.
struct Write
{
    QUuid id;
    QString text;
    bool touch;
};

class LockManagerStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The outcome is read when a prompt arrives, not when this is installed, so a test can
        // change it between two calls. Completion runs inside the request, which lets a test check
        // an answer without waiting.
        DeviceAuth::setAuthenticator([this](const QString &reason, DeviceAuth::Completion done) {
            reasons << reason;
            done(outcome);
        });
        Platform::setAlertPresenter(
            [this](const QString &message, const QString &informative) { alerts << message + " | " + informative; });
        Platform::setBeeper([this] { ++beeps; });
        // The setting lives outside the fixture, so a value left behind would change the default
        // that the relock test expects. It is cleared here and again in TearDown.
        Defaults::standard().remove("relockMinutes");
    }

    void TearDown() override
    {
        // The installed functions capture this fixture, so they must be gone before it is
        // destroyed; a later call would reach a dead object.
        DeviceAuth::reset();
        Platform::setAlertPresenter({});
        Platform::setBeeper({});
        Defaults::standard().remove("relockMinutes");
    }

    // The manager gets the key store that keys points to now, so a test that wants another store
    // must replace it before this call. The callback and the watcher pointer refer to the fixture,
    // which outlives a manager held in a test's local variable.
    std::unique_ptr<LockManager> makeManager()
    {
        return std::make_unique<LockManager>(
            keys,
            [this](const QUuid &id, const QString &text, bool touch) {
                writes.push_back({id, text, touch});
            },
            &watcher);
    }

    static Note note(const QString &text, QUuid id = QUuid::createUuid()) { return Note(id, text, Clock::now()); }

    // The key is fetched in the background (the keyring may take its time): until it came.
    static void settle(const LockManager &manager)
    {
        // A fetch that doesn't end is recorded as a failure here, but the test goes on, so later
        // checks may fail as a result of it.
        EXPECT_TRUE(VellTest::waitFor([&] { return !manager.isFetchingKey(); }));
    }

    // The note as the store holds it after the last write.
    Note stored(const Note &n) const { return note(writes.back().text, n.id()); }

    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    // These names belong to no open connection, so events of the real desktop can't relock notes
    // during a test. The relock test emits away itself.
    SessionWatcher watcher{QDBusConnection("no-system-bus"), QDBusConnection("no-session-bus")};
    DeviceAuth::Outcome outcome = DeviceAuth::Outcome::Succeeded;
    QStringList reasons;
    QStringList alerts;
    int beeps = 0;
    // Kept in order of arrival, so back() is the state of the store. stored relies on that and
    // needs at least one write.
    std::vector<Write> writes;
};

const QString kPlain = "# Plans\nThe surprise party is on Friday.";

} // namespace

TEST_F(LockManagerStateTest, LockKeepsTheNoteReadableUntilLockAllThenUnlockReadsTheKeyAgain)
{
    auto manager = makeManager();
    const Note plain = note(kPlain);
    manager->lock(plain);
    settle(*manager);
    // Comparing the whole list also proves there was a single prompt. The title in it comes from
    // the first line without its heading mark.
    EXPECT_EQ(reasons, QStringList{"lock “Plans”"});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(LockManager::isLocked(writes[0].text));
    EXPECT_FALSE(writes[0].touch);
    EXPECT_EQ(LockManager::lockedTitle(writes[0].text), "Plans");
    EXPECT_TRUE(manager->isUnlocked(plain.id()));
    EXPECT_EQ(manager->unlocked().value(plain.id()), kPlain);
    // First lock on a fresh system: the key is made and kept as the synchronizable item.
    ASSERT_TRUE(keys->item(LockManager::keyService, LockManager::keyAccount, true));
    EXPECT_EQ(keys->item(LockManager::keyService, LockManager::keyAccount, true)->label, "Tobu locked notes");
    EXPECT_TRUE(manager->keySyncsWithICloud());

    const Note locked = stored(plain);
    manager->lock(locked); // already locked: nothing
    settle(*manager);
    manager->unlock(locked); // already unlocked: no prompt
    settle(*manager);
    EXPECT_EQ(reasons.size(), 1);

    manager->lockAll();
    EXPECT_TRUE(manager->unlocked().isEmpty());
    // Counting reads shows whether the key was fetched again. Only growth is checked, since one
    // fetch may look in more than one place.
    const int readsBefore = keys->reads;
    manager->unlock(locked);
    settle(*manager);
    EXPECT_EQ(reasons.last(), "unlock “Plans”");
    EXPECT_GT(keys->reads, readsBefore);
    EXPECT_EQ(manager->unlocked().value(plain.id()), kPlain);
    EXPECT_EQ(writes.size(), 1u); // unlocking writes nothing
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(LockManagerStateTest, FailedOrUnavailableAuthenticationChangesNothing)
{
    auto manager = makeManager();
    const Note plain = note(kPlain);
    // A failed authentication stays silent, while one that can't take place beeps. In both cases
    // the text must stay as it was.
    outcome = DeviceAuth::Outcome::Failed;
    manager->lock(plain);
    settle(*manager);
    EXPECT_EQ(beeps, 0);
    outcome = DeviceAuth::Outcome::Unavailable;
    manager->lock(plain);
    settle(*manager);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(manager->unlocked().isEmpty());
    // No key was added, so authentication has to come before the key is made; a refused prompt
    // must not leave a new key behind.
    EXPECT_EQ(keys->adds, 0);

    bool answer = true;
    manager->authenticate("lock “Plans”", [&](bool ok) { answer = ok; });
    EXPECT_FALSE(answer);
    EXPECT_EQ(beeps, 2);
}

TEST_F(LockManagerStateTest, WhereTheKeyComesFrom)
{
    // Each block below has its own manager, because a manager that already holds a key wouldn't
    // show where the next one comes from.
    const QByteArray legacyKey(32, 'L');
    {
        // Only a local item can be stored: the key syncs with nothing.
        keys->synchronizableAvailable = false;
        auto manager = makeManager();
        manager->lock(note(kPlain));
        settle(*manager);
        EXPECT_TRUE(keys->item(LockManager::keyService, LockManager::keyAccount, false));
        EXPECT_FALSE(manager->keySyncsWithICloud());
    }
    {
        // Nothing can be stored: the lock fails and the text stays plain.
        keys = std::make_shared<MemoryKeyStore>();
        keys->refuseAdds = true;
        auto manager = makeManager();
        // The block before this one locked a note, and its write would make the check for no
        // writes fail.
        writes.clear();
        manager->lock(note(kPlain));
        settle(*manager);
        EXPECT_TRUE(writes.empty());
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].startsWith("Couldn’t lock this note | "));
        EXPECT_TRUE(manager->unlocked().isEmpty());
        alerts.clear();
    }
    {
        // The earlier product's key is copied over and opens its notes; its own item stays.
        keys = std::make_shared<MemoryKeyStore>();
        keys->synchronizableAvailable = false;
        keys->put(LockManager::legacyKeyService, LockManager::keyAccount, false, legacyKey);
        // Sealing with the old key and then swapping the marker gives a note in the earlier form.
        // The title and the Base64 text hold no marker, so the replacement touches only the box
        // line.
        QString old = *LockManager::seal("Old secret", "Old", legacyKey);
        old.replace(LockManager::marker(), LockManager::legacyMarker());
        auto manager = makeManager();
        const Note n = note(old);
        manager->unlock(n);
        settle(*manager);
        EXPECT_EQ(manager->unlocked().value(n.id()), "Old secret");
        EXPECT_EQ(keys->read(LockManager::keyService, LockManager::keyAccount, false), legacyKey);
        EXPECT_EQ(keys->read(LockManager::legacyKeyService, LockManager::keyAccount, false), legacyKey);
        EXPECT_FALSE(manager->keySyncsWithICloud());
        EXPECT_TRUE(alerts.isEmpty());
    }
}

// Opening or removing a lock never makes a key: only locking may.
TEST_F(LockManagerStateTest, WithoutAKeyOpeningFailsAndCreatesNone)
{
    // The note is sealed with a key that the store doesn't hold, as if it came from another
    // computer.
    const QString lockedElsewhere = *LockManager::seal(kPlain, "Plans", QByteArray(32, 'E'));
    auto manager = makeManager();
    const Note n = note(lockedElsewhere);

    manager->unlock(n);
    settle(*manager);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("Couldn’t unlock this note | "));
    manager->removeLock(n);
    settle(*manager);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[1].startsWith("Couldn’t remove the lock | "));
    // A key made here couldn't open the note anyway, and it would take the place where the right
    // key belongs. Both the synchronizable and the local item must therefore be absent.
    EXPECT_EQ(keys->adds, 0);
    EXPECT_FALSE(keys->item(LockManager::keyService, LockManager::keyAccount, true));
    EXPECT_FALSE(keys->item(LockManager::keyService, LockManager::keyAccount, false));
    EXPECT_TRUE(manager->unlocked().isEmpty());
    EXPECT_TRUE(writes.empty());

    // Once the other computer's key is in the keyring, the note opens.
    keys->put(LockManager::keyService, LockManager::keyAccount, false, QByteArray(32, 'E'));
    // The same manager is asked again, so a search that found no key must not be remembered as
    // final.
    manager->unlock(n);
    settle(*manager);
    EXPECT_EQ(manager->unlocked().value(n.id()), kPlain);
}

// A keyring that doesn't run, or doesn't answer, may hold the key: nothing is made in its place,
// and the user hears what the keyring needs.
TEST_F(LockManagerStateTest, AKeyringOutOfReachMakesNoKeyAndSaysWhatItNeeds)
{
    const QString locked = *LockManager::seal(kPlain, "Plans", QByteArray(32, 'K'));
    for (const KeyStore::Answer answer : {KeyStore::Answer::noKeyring, KeyStore::Answer::noAnswer}) {
        keys = std::make_shared<MemoryKeyStore>();
        // The store must be out of reach before the manager first asks for the key; a key already
        // held would need no keyring.
        keys->becomeUnreachable(answer);
        alerts.clear();
        auto manager = makeManager();
        manager->lock(note(kPlain));
        settle(*manager);
        const QString problem = KeyStore::problem(answer, "read the key for locked notes");
        // The presenter joins message and explanation with " | ". Comparing the whole list proves
        // that one failure gives one alert.
        EXPECT_EQ(alerts, QStringList{"Couldn’t lock this note | " + problem});
        EXPECT_EQ(keys->adds, 0);
        EXPECT_TRUE(writes.empty());
        manager->unlock(note(locked));
        settle(*manager);
        ASSERT_EQ(alerts.size(), 2);
        EXPECT_EQ(alerts[1], "Couldn’t unlock this note | " + problem);
        EXPECT_TRUE(manager->unlocked().isEmpty());
    }
    // The loop takes its expected text from the same function, so only this check pins the actual
    // wording.
    EXPECT_EQ(KeyStore::problem(KeyStore::Answer::noKeyring, "read the key for locked notes"),
              "No keyring is running, so Tobu can’t read the key for locked notes: start your desktop’s keyring, or "
              "install one such as GNOME Keyring or KeePassXC.");
}

TEST_F(LockManagerStateTest, RemovingALockWritesThePlainTextBack)
{
    auto manager = makeManager();
    const Note plain = note(kPlain);
    manager->lock(plain);
    settle(*manager);
    const Note locked = stored(plain);

    // Unlocked: the held text is written without opening the box (here damaged on purpose).
    const Note damaged
        = note(locked.loadText(false)->replace(LockManager::marker(), LockManager::marker() + "!!"), plain.id());
    // The damaged note has the id of the plain one, and the held text is found by that id. Opening
    // its box would fail, since "!!" is not Base64, so a correct result proves that the box was
    // not used.
    manager->removeLock(damaged);
    settle(*manager);
    EXPECT_EQ(reasons.last(), "remove the lock from “Plans”");
    EXPECT_EQ(writes.back().text, kPlain);
    EXPECT_FALSE(writes.back().touch);
    EXPECT_FALSE(manager->isUnlocked(plain.id()));

    // Locked and not unlocked: the box is opened.
    manager->lock(plain);
    settle(*manager);
    // Forgets the held text, so the next removal has no other source than the box.
    manager->lockAll();
    manager->removeLock(stored(plain));
    settle(*manager);
    EXPECT_EQ(writes.back().text, kPlain);
    EXPECT_TRUE(alerts.isEmpty());

    manager->removeLock(note(kPlain)); // not locked: nothing
    settle(*manager);
    EXPECT_EQ(writes.back().text, kPlain);
}

TEST_F(LockManagerStateTest, SavingAnEditReSealsItUnderTheNewTitle)
{
    auto manager = makeManager();
    const Note plain = note(kPlain);
    // Saving needs an unlocked note. For an id that isn't held the call is ignored, so plain text
    // can't reach the store this way.
    manager->save(plain.id(), "not unlocked"); // nothing
    EXPECT_TRUE(writes.empty());

    manager->lock(plain);
    settle(*manager);
    manager->save(plain.id(), kPlain); // unchanged: nothing
    EXPECT_EQ(writes.size(), 1u);

    const QString edited = "# Party plans\nThe surprise party is on Saturday.";
    // No settle is needed: the key is still held from locking, and the write has arrived when save
    // returns.
    manager->save(plain.id(), edited);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(writes[1].touch);
    EXPECT_EQ(LockManager::lockedTitle(writes[1].text), "Party plans");
    EXPECT_EQ(manager->unlocked().value(plain.id()), edited);
    EXPECT_EQ(*manager->open(writes[1].text), edited);
}

TEST_F(LockManagerStateTest, RelocksAfterInactivityAndAtOnceWhenAway)
{
    auto manager = makeManager();
    EXPECT_EQ(manager->relockAfter(), 300);
    // The setting is in minutes and the result in seconds: 2 gives 120, and without a setting it
    // is 300. The text "2" below doesn't count as a number, so the default applies again.
    Defaults::standard().setDouble("relockMinutes", 2);
    EXPECT_EQ(manager->relockAfter(), 120);
    Defaults::standard().setString("relockMinutes", "2");
    EXPECT_EQ(manager->relockAfter(), 300);

    emit Platform::shared().didResignActive(); // nothing unlocked: nothing scheduled
    EXPECT_FALSE(manager->relockPending());

    const Note plain = note(kPlain);
    manager->lock(plain);
    settle(*manager);
    emit Platform::shared().didResignActive();
    // Losing focus only starts the countdown. Coming back before it ends cancels it and leaves the
    // note open.
    EXPECT_TRUE(manager->relockPending());
    emit Platform::shared().didBecomeActive();
    EXPECT_FALSE(manager->relockPending());
    EXPECT_TRUE(manager->isUnlocked(plain.id()));

    Defaults::standard().setDouble("relockMinutes", 0.001); // 60 ms
    emit Platform::shared().didResignActive();
    EXPECT_TRUE(VellTest::waitFor([&] { return manager->unlocked().isEmpty(); }));

    manager->unlock(stored(plain));
    settle(*manager);
    // Without this the check after away would also pass for a note that had never been unlocked.
    ASSERT_TRUE(manager->isUnlocked(plain.id()));
    const int readsBefore = keys->reads;
    // The text must be gone when the signal returns, so the next check doesn't wait as the one for
    // inactivity does.
    emit watcher.away(); // sleep, session lock or screen saver
    EXPECT_TRUE(manager->unlocked().isEmpty());
    manager->unlock(stored(plain));
    settle(*manager);
    EXPECT_GT(keys->reads, readsBefore); // the key was forgotten too
}
