/*
 * Builds a table of scripted sync scenarios and plays them against whatever world the caller
 * supplies. The small builder functions pack their arguments into the general fields of a Step,
 * and Runner::run unpacks them again by kind, so a builder and its case must agree on which field
 * holds what. Devices come into being when a step first names them, and then keep their store,
 * engine and folder until the scenario ends. The clock stands still within a step and moves on one
 * second between steps, which decides both which change is the later one and what the copies of
 * refused notes are called.
 */
#include "EngineScenarios.h"

#include <QDirIterator>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>
#include <map>

#include "TestSupport.h"
#include "notes/TextMerge.h"
#include "platform/Clock.h"
#include "sync/LocalStore.h"
#include "sync/SharedFolder.h"
#include "sync/SyncEngine.h"
#include "sync/SyncZone.h"

namespace EngineScenarios {

// The path goes into text and the body into text2; the create case passes them to the store the
// other way round, body first.
Step create(const QString &device, const QString &note, const QString &path, const QString &body)
{
    return Step{Step::Kind::create, device, note, path, body};
}

Step edit(const QString &device, const QString &note, const QString &body)
{
    // The body is in text here, not in text2 as for a new note, because an edit has no path to
    // carry.
    return Step{Step::Kind::edit, device, note, body};
}

Step move(const QString &device, const QString &note, const QString &path)
{
    return Step{Step::Kind::move, device, note, path};
}

Step trash(const QString &device, const QString &note)
{
    return Step{Step::Kind::trash, device, note};
}

Step remove(const QString &device, const QString &note)
{
    return Step{Step::Kind::remove, device, note};
}

Step pin(const QString &device, const QString &note, bool pinned)
{
    Step s{Step::Kind::pin, device, note};
    s.flag = pinned;
    return s;
}

Step favorite(const QString &device, const QString &note, bool favorite)
{
    Step s{Step::Kind::favorite, device, note};
    s.flag = favorite;
    return s;
}

Step setting(const QString &device, const QString &key, const QString &value)
{
    // The empty braces skip the note handle, so that key and value land in text and text2.
    return Step{Step::Kind::setting, device, {}, key, value};
}

Step attach(const QString &device, const QString &path, const QByteArray &bytes)
{
    Step s{Step::Kind::attach, device, {}, path};
    s.bytes = bytes;
    return s;
}

Step detach(const QString &device, const QString &path)
{
    return Step{Step::Kind::detach, device, {}, path};
}

Step shareFolder(const QString &device, const QString &mount, const QString &zoneName)
{
    // The mount is in text and the zone name in text2, while invite, uninvite and join keep the
    // zone name in text.
    return Step{Step::Kind::shareFolder, device, {}, mount, zoneName};
}

Step invite(const QString &zoneName, const QString &title, const QString &owner, const QString &member, bool canWrite)
{
    // The device field holds the member's bare name, such as "bob", and the note field holds the
    // owner's. Runner::run reads them as persons for this kind and for uninvite.
    Step s{Step::Kind::invite, member, owner, zoneName, title};
    s.flag = canWrite;
    return s;
}

Step uninvite(const QString &zoneName, const QString &owner, const QString &member)
{
    return Step{Step::Kind::uninvite, member, owner, zoneName};
}

Step join(const QString &device, const QString &zoneName, const QString &owner, const QString &title)
{
    // The note field carries the owner here too, as a person's name and not as a handle.
    return Step{Step::Kind::join, device, owner, zoneName, title};
}

Step sync(const QString &device, PassExpect expect)
{
    Step s{Step::Kind::sync, device};
    s.pass = std::move(expect);
    return s;
}

Step expectLibrary(const QString &device, QList<Shown> notes)
{
    Step s{Step::Kind::expectLibrary, device};
    s.library = std::move(notes);
    return s;
}

Step expectMeta(const QString &device, const QString &note, bool pinned, bool favorite)
{
    // The flag is the pin and flag2 the favourite; the check always covers both.
    Step s{Step::Kind::expectMeta, device, note};
    s.flag = pinned;
    s.flag2 = favorite;
    return s;
}

Step expectSetting(const QString &device, const QString &key, const QString &value)
{
    return Step{Step::Kind::expectSetting, device, {}, key, value};
}

Step expectFiles(const QString &device, QMap<QString, QByteArray> files)
{
    Step s{Step::Kind::expectFiles, device};
    s.files = std::move(files);
    return s;
}

Step expectFolders(const QString &device, QStringList folders)
{
    Step s{Step::Kind::expectFolders, device};
    s.lines = std::move(folders);
    return s;
}

namespace {

// Every step is one second after the one before, from here: the copies of refused notes carry
// the minute in their names.
const QDateTime kStart = QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);
// Step i runs at 14:07:00 plus i seconds, and a scenario must have fewer steps than this. The
// longest allowed one has 59 and ends at 14:07:58, still inside the minute that refusedCopy spells
// out.
constexpr int kMaxSteps = 60;

// A version 5 UUID is computed from its input alone, so "plan" gives the same ID on each device
// and in each run. That lets a step on bob's device edit a note that was created on alice's.
QUuid noteID(const QString &handle)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("{3f0c1a52-6d1e-4a8b-9c3e-5a4f0e9b7d21}"));
    return QUuid::createUuidV5(space, handle);
}

// The text of a failure is part of the name, so an unexpected one can be read straight from the
// mismatch that pass() reports.
QString phaseName(const SyncStatus::Phase &phase)
{
    switch (phase.kind) {
    case SyncStatus::Phase::Kind::failed: return QStringLiteral("failed(") + phase.message + u')';
    case SyncStatus::Phase::Kind::idle: return QStringLiteral("idle");
    case SyncStatus::Phase::Kind::fetching: return QStringLiteral("fetching");
    case SyncStatus::Phase::Kind::sending: return QStringLiteral("sending");
    }
    return QString();
}

// The steps and the engine work on the same store: a step changes it as the user would, and the
// next pass finds the change there.
struct Device
{
    QString person;
    QString name;
    QString root;
    std::shared_ptr<LocalStore> store;
    std::unique_ptr<SyncEngine> engine;
};

// Keeps a reference to the world, not ownership, so the world has to outlive the runner.
class Runner
{
public:
    Runner(World &world, const Options &options) : m_world(world), m_options(options) { }

    void run(const Step &step)
    {
        // Sharing is the server's business: no device of the member takes part.
        if (step.kind == Step::Kind::invite)
            return m_world.share(step.text, step.text2, step.note, step.device, step.flag);
        // This check and the one before it must come ahead of device(), which would take the bare
        // name "bob" for a new device and make a store and an engine for it.
        if (step.kind == Step::Kind::uninvite)
            return m_world.unshare(step.text, step.note, step.device);
        Device &d = device(step.device);
        LocalStore &store = *d.store;
        const QDateTime now = Clock::now();
        // Computed for each kind of step, also for those without a note; their cases just don't
        // use it.
        const QUuid id = noteID(step.note);
        // A refused store call is reported but isn't fatal, so the scenario goes on and the later
        // checks show what came of it.
        const auto ok = [](const Result<void> &r) {
            EXPECT_TRUE(r.ok()) << r.error().toStdString();
        };
        switch (step.kind) {
        case Step::Kind::create: {
            auto made = store.createNote(step.text2, step.text, id, now);
            EXPECT_TRUE(made.ok()) << made.error().toStdString();
            return;
        }
        case Step::Kind::edit: return ok(store.updateBody(id, step.text, now, 0));
        case Step::Kind::move: return ok(store.move(id, step.text, now));
        // A trashed note stays in the library, where expectLibrary shows it with a mark, while a
        // removed one is gone from it.
        case Step::Kind::trash: return ok(store.setTrashed(id, true, now));
        case Step::Kind::remove: return ok(store.deleteNote(id));
        case Step::Kind::pin: return ok(store.setPinned(id, step.flag, now));
        case Step::Kind::favorite: return ok(store.setFavorite(id, step.flag, now));
        case Step::Kind::setting: return ok(store.setSetting(step.text, step.text2, now));
        case Step::Kind::attach:
            // The file has to be on disk before the scan, which is what queues it for the next
            // pass.
            VellTest::writeFile(d.root + u'/' + step.text, step.bytes);
            SyncEngine::queueImageFiles(d.root, store, std::nullopt);
            return;
        // Only the file goes; nothing is queued here. In the scenario that uses this step, an
        // attach on the same device follows and scans the folder before the pass.
        case Step::Kind::detach: EXPECT_TRUE(QFile::remove(d.root + u'/' + step.text)); return;
        case Step::Kind::shareFolder: {
            // The zone is the device's own, hence the current owner. The title is the last part of
            // the mount, so a mount of "Archive/Trips" would be titled "Trips".
            SharedFolder folder(SyncZone::make(step.text2, SyncZone::currentOwner), step.text,
                                step.text.section(u'/', -1), true);
            return ok(store.saveSharedFolder(folder));
        }
        // Both kinds have returned before the switch; they are listed so that it names every kind.
        case Step::Kind::invite:
        case Step::Kind::uninvite: return;
        case Step::Kind::join: {
            // The zone belongs to someone else, so it's named with the owner's account as this
            // world knows it, not with the current owner. The step gives only a title, and the
            // store picks the mount: the table expects "Shared/Trips" for "Trips".
            auto joined = store.addSharedFolder(SyncZone::make(step.text, m_world.accountName(step.note)), step.text2);
            EXPECT_TRUE(joined.ok()) << joined.error().toStdString();
            return;
        }
        case Step::Kind::sync: return pass(d, step.pass);
        case Step::Kind::expectLibrary: return expectLibrary(d, step.library);
        case Step::Kind::expectMeta: {
            const auto meta = store.meta(id);
            // Fatal, because value() below needs a result. It leaves only this function; the loop
            // in EngineScenarios::run then ends the scenario.
            ASSERT_TRUE(meta.ok()) << meta.error().toStdString();
            // A note without metadata counts as neither pinned nor favourite, so expecting false
            // for both also fits a note that has been deleted.
            EXPECT_EQ(meta.value() ? meta.value()->pinned : false, step.flag) << "pinned";
            EXPECT_EQ(meta.value() ? meta.value()->favorite : false, step.flag2) << "favourite";
            return;
        }
        case Step::Kind::expectSetting:
            // A setting that is missing and one that can't be read both become an empty optional,
            // which differs from any expected text, even an empty one.
            EXPECT_EQ(store.setting(step.text).valueOr(std::nullopt), std::optional<QString>(step.text2));
            return;
        case Step::Kind::expectFiles: return expectFiles(d, step.files);
        case Step::Kind::expectFolders: {
            // Compared as a list, so the expected folders must be given in the order in which the
            // store returns them.
            QStringList shown;
            for (const SharedFolder &f : store.sharedFolders().valueOr({}))
                shown << QStringLiteral("%1 (%2, %3)")
                             .arg(f.mount, f.isOwner ? QStringLiteral("owner") : QStringLiteral("member"),
                                  f.permission);
            EXPECT_EQ(shown, step.lines);
            return;
        }
        }
    }

private:
    // Returns the device of that name, making it on first use. A device first named late in a
    // scenario therefore starts empty, which is how the table tests a newly added one.
    Device &device(const QString &name)
    {
        // A reference into the map, so filling the slot below also registers the device.
        auto &slot = m_devices[name];
        if (!slot) {
            slot = std::make_unique<Device>();
            // "alice@laptop" splits into the person "alice", whose account the transport uses, and
            // the device name "laptop", which the engine gets.
            slot->person = name.section(u'@', 0, 0);
            slot->name = name.section(u'@', 1);
            // The random part gives each device a folder that no earlier scenario or run has
            // written to; expectFiles relies on this, since it compares everything in the folder.
            slot->root = VellTest::homeRoot() + QStringLiteral("/engine-") + QUuid::createUuid().toString(QUuid::Id128)
                + u'/' + name;
            EXPECT_TRUE(QDir().mkpath(slot->root));
            auto store = LocalStore::inMemory();
            EXPECT_TRUE(store.ok()) << store.error().toStdString();
            slot->store = store.valueOr(nullptr);
            // Transport and engine get the same batch size. The device name also shows up in the
            // library: the copy of a note refused on "bob@home" has "home" in its title.
            slot->engine = std::make_unique<SyncEngine>(
                slot->store, m_world.transport(slot->person, slot->name, m_options.maxBatchSize, m_options.pageSize),
                slot->name, m_options.maxBatchSize, slot->root);
        }
        return *slot;
    }

    // Runs one pass and checks its phases, its final status and its log. A pass that returns an
    // error is fatal to the scenario, so no scenario here can expect a failing pass.
    void pass(Device &d, const PassExpect &expect)
    {
        QStringList phases;
        // Successive reports of the same phase are stored once, as a pass may report its status
        // several times within one. The comparison below leaves out the first entry, the phase
        // before the pass, so a good pass reads for example "idle, fetching, sending, idle". The
        // observer is declared after the list it writes to, and so is destroyed before it.
        const auto following = d.engine->observeStatus([&phases](const SyncStatus &status) {
            const QString phase = phaseName(status.phase);
            if (phases.isEmpty() || phases.last() != phase)
                phases << phase;
        });
        // The merge lines are read from standard output. The capture has to end before the
        // assertion below, whose early return would otherwise leave it running for the next pass.
        testing::internal::CaptureStdout();
        const std::optional<SyncError> failed = d.engine->sync();
        const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
        // Captured output would be missing from the test's own, so it's printed again.
        std::fputs(log.toUtf8().constData(), stdout);
        ASSERT_FALSE(failed.has_value()) << failed->description().toStdString();

        // The status went through the pass's phases and reads as a successful pass.
        EXPECT_EQ(phases.mid(1), (QStringList{"fetching", "sending", "idle"}));
        const SyncStatus status = d.engine->status();
        // The clock is fixed during a step, so the time of success can be compared exactly.
        EXPECT_EQ(status.lastSuccess, std::optional<QDateTime>(Clock::now()));
        // A count that can't be read becomes -1, which no real number of pending changes equals.
        EXPECT_EQ(status.pending, d.store->pendingChangeCount().valueOr(-1));
        if (expect.pending) {
            EXPECT_EQ(status.pending, *expect.pending) << "pending";
        }
        if (expect.conflicts) {
            EXPECT_EQ(status.conflicts, *expect.conflicts) << "conflicts";
        }
        // Unlike pending and conflicts, the merge lines are always compared: a sync step that
        // names none requires that the pass logged none. The 11 characters cut off are "[VellSync]
        // " with its space, so what is kept begins with "merge: ".
        QStringList merges;
        for (const QString &line : log.split(u'\n'))
            if (line.startsWith(QLatin1String("[VellSync] merge: ")))
                merges << line.mid(11);
        EXPECT_EQ(merges, expect.mergeLines);
    }

    void expectLibrary(Device &d, const QList<Shown> &want)
    {
        const auto notes = d.store->allNotes();
        ASSERT_TRUE(notes.ok()) << notes.error().toStdString();
        // Both sides become maps from path to body, so the order of the notes doesn't matter.
        // Being trashed is written into the text: "# Old\n" in the trash compares as "(trashed) #
        // Old\n", and a wrong flag shows up like a wrong body.
        std::map<QString, QString> have;
        for (const StoredNote &n : notes.value())
            have[n.relPath] = (n.isTrashed ? QStringLiteral("(trashed) ") : QString()) + n.body;
        std::map<QString, QString> wanted;
        for (const Shown &s : want)
            wanted[s.path] = (s.trashed ? QStringLiteral("(trashed) ") : QString()) + s.body;
        EXPECT_EQ(have, wanted);
    }

    void expectFiles(Device &d, const QMap<QString, QByteArray> &want)
    {
        QMap<QString, QByteArray> have;
        // Hidden files count as well, so anything a pass leaves behind in the folder fails the
        // check.
        QDirIterator it(d.root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Cuts off the root and the slash after it, leaving a path such as "assets/p.png".
            have.insert(path.mid(d.root.size() + 1), VellTest::readFile(path));
        }
        EXPECT_EQ(have, want);
    }

    World &m_world;
    Options m_options;
    // Held by pointer, so a Device stays at its address for the whole scenario.
    std::map<QString, std::unique_ptr<Device>> m_devices;
};

// ---- The table ----

const QString kLaptop = QStringLiteral("alice@laptop");
const QString kDesk = QStringLiteral("alice@desk");
const QString kBob = QStringLiteral("bob@home");

// The two edits below change different lines with an untouched one between them, so they can be
// merged without a conflict.
const QString kPlan = QStringLiteral("# Plan\n\nline one\n\nline three\n");
const QString kPlanLaptop = QStringLiteral("# Plan\n\nline ONE\n\nline three\n");
const QString kPlanDesk = QStringLiteral("# Plan\n\nline one\n\nline THREE\n");
// Here both edits replace the same word, "noon", which forces an overlap.
const QString kMeet = QStringLiteral("# Meet\n\nMeet at noon.\n");
const QString kMeetLaptop = QStringLiteral("# Meet\n\nMeet at one.\n");
const QString kMeetDesk = QStringLiteral("# Meet\n\nMeet at two.\n");

// Two devices that both changed things, then pass in the given order: both end alike.
Scenario eitherOrder(const char *name, const QString &first, const QString &second)
{
    // The expected text comes from the merge function itself, so the scenario checks that the
    // devices agree on its result, not how it words it. The arguments are the same for both
    // orders: who passes first must not show in the text.
    const QString merged = TextMerge::reconcile(kPlan, kPlanLaptop, kPlanDesk).text;
    // The first device passes twice, since its first pass comes before the second device has sent
    // anything. The theme is set to "dark" at 14:07:07 and to "light" at 14:07:10, so "light" must
    // win even when the laptop sends its "dark" last. No merge lines are given, so merging the two
    // plans must not be logged as an overlap.
    return {name,
            {},
            {create(kLaptop, "plan", "Trips/plan.md", kPlan),
             create(kLaptop, "list", "list.md", "# List\n\n- [ ] milk\n"), setting(kLaptop, "theme", "system"),
             sync(kLaptop), sync(kDesk),
             // Each changes a line of its own, a flag of its own and the same setting.
             edit(kLaptop, "plan", kPlanLaptop), pin(kLaptop, "list", true), setting(kLaptop, "theme", "dark"),
             edit(kDesk, "plan", kPlanDesk), favorite(kDesk, "list", true),
             setting(kDesk, "theme", "light"), // the later change
             setting(kDesk, "font", "serif"), sync(first), sync(second), sync(first, {.pending = 0}),
             expectLibrary(kLaptop, {{"Trips/plan.md", merged}, {"list.md", "# List\n\n- [ ] milk\n"}}),
             expectLibrary(kDesk, {{"Trips/plan.md", merged}, {"list.md", "# List\n\n- [ ] milk\n"}}),
             expectMeta(kLaptop, "list", true, true), expectMeta(kDesk, "list", true, true),
             expectSetting(kLaptop, "theme", "light"), expectSetting(kDesk, "theme", "light"),
             expectSetting(kLaptop, "font", "serif")}};
}

QString refusedCopy(const QString &title, const QString &device)
{
    // The name is made by the store's own function, so the expectation follows its rules for
    // turning a title into a path. For "Plan" and "home" the title is "Plan (not saved to shared
    // folder, home 5 Mar 14:07)". Date and time repeat kStart by hand, so the two must be changed
    // together.
    return LocalStore::relPath(title + " (not saved to shared folder, " + device + " 5 Mar 14:07)", QString(), "md");
}

} // namespace

// The table is built on the first call and uses the constants above, so it mustn't be called from
// a static initialiser in another file, which could run before they are set. The names become part
// of test names: they have to be unique and made of letters and digits.
const QList<Scenario> &all()
{
    // Steps depend on the ones before them, so a new step must go where its state is right. In the
    // overlapping edits, the laptop passes first and the desk does the merging; the expected text
    // therefore takes the desk's version before the laptop's.
    static const QList<Scenario> scenarios = {
        {"ANewDeviceReceivesEverything",
         {},
         {create(kLaptop, "plan", "Trips/plan.md", kPlan), create(kLaptop, "old", "old.md", "# Old\n"),
          trash(kLaptop, "old"), pin(kLaptop, "plan", true), favorite(kLaptop, "old", true),
          setting(kLaptop, "theme", "dark"), setting(kLaptop, "view:5E4C", "{\"kind\":\"board\"}"),
          attach(kLaptop, "Trips/assets/map.png", "map bytes"), sync(kLaptop, {.conflicts = 0, .pending = 0}),
          sync(kDesk, {.conflicts = 0, .pending = 0}),
          expectLibrary(kDesk, {{"Trips/plan.md", kPlan}, {"old.md", "# Old\n", true}}),
          expectMeta(kDesk, "plan", true, false), expectMeta(kDesk, "old", false, true),
          expectSetting(kDesk, "theme", "dark"), expectSetting(kDesk, "view:5E4C", "{\"kind\":\"board\"}"),
          expectFiles(kDesk, {{"Trips/assets/map.png", "map bytes"}}),
          // Nothing new: a pass sends nothing and changes nothing.
          sync(kDesk, {.pending = 0}), sync(kLaptop, {.pending = 0}),
          expectLibrary(kLaptop, {{"Trips/plan.md", kPlan}, {"old.md", "# Old\n", true}})}},

        eitherOrder("BothDevicesChangeAndConvergeLaptopFirst", kLaptop, kDesk),
        eitherOrder("BothDevicesChangeAndConvergeDeskFirst", kDesk, kLaptop),

        {"DeletionsMovesAndPicturesReachTheOtherDevice",
         {},
         {create(kLaptop, "a", "a.md", "# A\n"), create(kLaptop, "b", "b.md", "# B\n"),
          attach(kLaptop, "assets/one.png", "one"), attach(kLaptop, "assets/two.png", "two"), sync(kLaptop),
          sync(kDesk), remove(kDesk, "a"), move(kDesk, "b", "Later/b.md"), detach(kDesk, "assets/one.png"),
          attach(kDesk, "assets/two.png", "two, retouched"), sync(kDesk, {.pending = 0}), sync(kLaptop, {.pending = 0}),
          expectLibrary(kLaptop, {{"Later/b.md", "# B\n"}}),
          // The picture deleted on the other device went to the Trash here.
          expectFiles(kLaptop, {{"assets/two.png", "two, retouched"}}),
          expectFiles(kDesk, {{"assets/two.png", "two, retouched"}})}},

        {"OverlappingEditsAreBothKeptWithOneLogLine",
         {},
         {create(kLaptop, "meet", "meet.md", kMeet), sync(kLaptop), sync(kDesk), edit(kLaptop, "meet", kMeetLaptop),
          edit(kDesk, "meet", kMeetDesk), sync(kLaptop),
          sync(kDesk, {.mergeLines = {"merge: Meet: both sides changed the same words; both kept"}}),
          sync(kLaptop, {.pending = 0}),
          expectLibrary(kLaptop, {{"meet.md", TextMerge::reconcile(kMeet, kMeetDesk, kMeetLaptop).text}}),
          expectLibrary(kDesk, {{"meet.md", TextMerge::reconcile(kMeet, kMeetDesk, kMeetLaptop).text}})}},

        {"ARemoteDeletionKeepsUnsentEdits",
         {},
         {create(kLaptop, "plan", "plan.md", kPlan), pin(kLaptop, "plan", true), sync(kLaptop), sync(kDesk),
          edit(kDesk, "plan", kPlanDesk), remove(kLaptop, "plan"), sync(kLaptop, {.pending = 0}),
          // Its own pin, fetched back after the deletion, doesn't bring the pin back.
          expectMeta(kLaptop, "plan", false, false), sync(kDesk, {.pending = 0}),
          expectMeta(kDesk, "plan", false, false), expectLibrary(kDesk, {{"plan.md", kPlanDesk}}),
          // It comes back where it was deleted, with the edit; the pin went with the deletion.
          sync(kLaptop, {.pending = 0}), expectLibrary(kLaptop, {{"plan.md", kPlanDesk}}),
          expectMeta(kLaptop, "plan", false, false)}},

        {"ASecondPersonJoinsASharedFolder",
         {},
         {create(kLaptop, "plan", "Trips/plan.md", "# Plan\n\n- [ ] tickets\n"),
          create(kLaptop, "own", "own.md", "# Own\n"), attach(kLaptop, "Trips/assets/map.png", "map"),
          shareFolder(kLaptop, "Trips", "Trip"), sync(kLaptop, {.pending = 0}),
          invite("Trip", "Trips", "alice", "bob", true), join(kBob, "Trip", "alice", "Trips"),
          sync(kBob, {.pending = 0}), expectFolders(kBob, {"Shared/Trips (member, readWrite)"}),
          expectLibrary(kBob, {{"Shared/Trips/plan.md", "# Plan\n\n- [ ] tickets\n"}}),
          expectFiles(kBob, {{"Shared/Trips/assets/map.png", "map"}}),
          edit(kBob, "plan", "# Plan\n\n- [x] tickets\n- [ ] hotel\n"),
          create(kBob, "bobs", "Shared/Trips/bob.md", "# Bob's\n"), sync(kBob, {.pending = 0}),
          sync(kLaptop, {.pending = 0}),
          expectLibrary(kLaptop,
                        {{"Trips/plan.md", "# Plan\n\n- [x] tickets\n- [ ] hotel\n"},
                         {"Trips/bob.md", "# Bob's\n"},
                         {"own.md", "# Own\n"}}),
          // The owner's other device learns the folder from the owner's own entry of it.
          sync(kDesk, {.pending = 0}), expectFolders(kDesk, {"Trips (owner, readWrite)"}),
          expectLibrary(kDesk,
                        {{"Trips/plan.md", "# Plan\n\n- [x] tickets\n- [ ] hotel\n"},
                         {"Trips/bob.md", "# Bob's\n"},
                         {"own.md", "# Own\n"}}),
          expectFiles(kDesk, {{"Trips/assets/map.png", "map"}})}},

        {"AReadOnlyMembersEditIsRefusedAndKeptAsACopy",
         {},
         {create(kLaptop, "plan", "Trips/plan.md", "# Plan\n\nAlice's text.\n"), shareFolder(kLaptop, "Trips", "Trip"),
          sync(kLaptop), invite("Trip", "Trips", "alice", "bob", false), join(kBob, "Trip", "alice", "Trips"),
          sync(kBob), expectFolders(kBob, {"Shared/Trips (member, readOnly)"}),
          edit(kBob, "plan", "# Plan\n\nBob's text.\n"), sync(kBob, {.conflicts = 1, .pending = 0}),
          expectLibrary(kBob,
                        {{"Shared/Trips/plan.md", "# Plan\n\nAlice's text.\n"},
                         {refusedCopy("Plan", "home"), "# Plan\n\nBob's text.\n"}}),
          sync(kLaptop, {.pending = 0}), expectLibrary(kLaptop, {{"Trips/plan.md", "# Plan\n\nAlice's text.\n"}})}},

        {"NotesMoveIntoAndOutOfASharedFolder",
         {},
         {create(kLaptop, "a", "Notes/a.md", "# A\n"), create(kLaptop, "b", "Trips/b.md", "# B\n"),
          pin(kLaptop, "b", true), shareFolder(kLaptop, "Trips", "Trip"), sync(kLaptop),
          invite("Trip", "Trips", "alice", "bob", true), join(kBob, "Trip", "alice", "Trips"), sync(kBob), sync(kDesk),
          expectLibrary(kBob, {{"Shared/Trips/b.md", "# B\n"}}), move(kLaptop, "a", "Trips/a.md"),
          move(kLaptop, "b", "Notes/b.md"), sync(kLaptop, {.pending = 0}), sync(kDesk, {.pending = 0}),
          sync(kBob, {.pending = 0}), expectLibrary(kLaptop, {{"Trips/a.md", "# A\n"}, {"Notes/b.md", "# B\n"}}),
          expectLibrary(kDesk, {{"Trips/a.md", "# A\n"}, {"Notes/b.md", "# B\n"}}), expectMeta(kDesk, "b", true, false),
          expectLibrary(kBob, {{"Shared/Trips/a.md", "# A\n"}}),
          // A move on the other device and back again: nothing is lost on the way.
          move(kDesk, "a", "Notes/a.md"), sync(kDesk, {.pending = 0}), sync(kBob, {.pending = 0}),
          sync(kLaptop, {.pending = 0}), expectLibrary(kLaptop, {{"Notes/a.md", "# A\n"}, {"Notes/b.md", "# B\n"}}),
          expectLibrary(kBob, {})}},

        {"AMovedSharedFolderMovesOnTheOwnersOtherDeviceOnly",
         {},
         {create(kLaptop, "plan", "Trips/plan.md", "# Plan\n"),
          create(kLaptop, "day", "Trips/Days/one.md", "# Day one\n"), shareFolder(kLaptop, "Trips", "Trip"),
          sync(kLaptop), invite("Trip", "Trips", "alice", "bob", true), join(kBob, "Trip", "alice", "Trips"),
          sync(kBob), sync(kDesk), expectFolders(kDesk, {"Trips (owner, readWrite)"}),
          // The owner moves the whole folder, note by note as the library does.
          move(kLaptop, "plan", "Archive/Trips/plan.md"), move(kLaptop, "day", "Archive/Trips/Days/one.md"),
          sync(kLaptop, {.pending = 0}), expectFolders(kLaptop, {"Archive/Trips (owner, readWrite)"}),
          sync(kDesk, {.pending = 0}), expectFolders(kDesk, {"Archive/Trips (owner, readWrite)"}),
          expectLibrary(kDesk, {{"Archive/Trips/plan.md", "# Plan\n"}, {"Archive/Trips/Days/one.md", "# Day one\n"}}),
          // Where the owner keeps it is the owner's business: the member's folder stays put.
          sync(kBob, {.pending = 0}), expectFolders(kBob, {"Shared/Trips (member, readWrite)"}),
          expectLibrary(kBob, {{"Shared/Trips/plan.md", "# Plan\n"}, {"Shared/Trips/Days/one.md", "# Day one\n"}})}},

        {"AMemberWhoLosesAFolderKeepsWhatWasntSent",
         {},
         {create(kLaptop, "plan", "Trips/plan.md", "# Plan\n"), shareFolder(kLaptop, "Trips", "Trip"), sync(kLaptop),
          invite("Trip", "Trips", "alice", "bob", true), join(kBob, "Trip", "alice", "Trips"), sync(kBob),
          edit(kBob, "plan", "# Plan\n\nBob's unsent idea.\n"), uninvite("Trip", "alice", "bob"),
          sync(kBob, {.pending = 0}), expectFolders(kBob, {}),
          expectLibrary(kBob, {{refusedCopy("Plan", "home"), "# Plan\n\nBob's unsent idea.\n"}}),
          sync(kLaptop, {.pending = 0}), expectLibrary(kLaptop, {{"Trips/plan.md", "# Plan\n"}})}},

        {"SmallBatchesAndPagesCarryALibrary",
         {3, 2},
         {create(kLaptop, "1", "1.md", "# 1\n"), create(kLaptop, "2", "2.md", "# 2\n"),
          create(kLaptop, "3", "3.md", "# 3\n"), create(kLaptop, "4", "4.md", "# 4\n"),
          create(kLaptop, "5", "5.md", "# 5\n"), pin(kLaptop, "1", true), setting(kLaptop, "theme", "dark"),
          attach(kLaptop, "assets/p.png", "p"), sync(kLaptop, {.pending = 0}), sync(kDesk, {.pending = 0}),
          expectLibrary(
              kDesk, {{"1.md", "# 1\n"}, {"2.md", "# 2\n"}, {"3.md", "# 3\n"}, {"4.md", "# 4\n"}, {"5.md", "# 5\n"}}),
          expectMeta(kDesk, "1", true, false), expectSetting(kDesk, "theme", "dark"),
          expectFiles(kDesk, {{"assets/p.png", "p"}})}},
    };
    // The last scenario sets batches of 3 and pages of 2 in place of 250 and 100. Its five notes
    // alone exceed both, so the passes have to go through several batches and pages.
    return scenarios;
}

void run(const Scenario &scenario, const WorldFactory &makeWorld)
{
    ASSERT_LT(scenario.steps.size(), kMaxSteps) << "the copies' names would change minute";
    // The copies' names hold a local time, which reads 14:07 only if the zone is that of kStart.
    Clock::setTimeZone(QTimeZone::utc());
    // Declared before the runner, and so destroyed after it, with the engines and their transports
    // already gone.
    const std::unique_ptr<World> world = makeWorld();
    Runner runner(*world, scenario.options);
    for (qsizetype i = 0; i < scenario.steps.size(); ++i) {
        // Counts from 1, so a failure under "step 3" belongs to the third entry of the scenario's
        // list.
        SCOPED_TRACE(QStringLiteral("step %1").arg(i + 1).toStdString());
        // Set before the step runs, so that its changes are stamped one second later than those of
        // the step before.
        Clock::setFixedNow(kStart.addSecs(i));
        runner.run(scenario.steps[i]);
        // A fatal assertion in the runner only returns from the function it's in, so the loop has
        // to stop the scenario itself. After other failures it goes on, and one run can report
        // several.
        if (testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace EngineScenarios
