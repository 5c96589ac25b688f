#include <gtest/gtest.h>

#include "CoachSupport.h"
#include "TestSupport.h"
#include "coach/Coach.h"
#include "coach/LessonCatalogue.h"
#include "platform/Defaults.h"
#include "platform/VolatileDefaults.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"

namespace {

const QDateTime epoch = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
const QStringList desktopOrder
    = {"tick", "make", "date", "todos", "bar", "back", "link", "cheatsheet", "tag", "pin", "folder"};

class CoachTest : public ::testing::Test
{
protected:
    NoteStore store{VellTest::homeRoot() + "/iso"};
    VolatileDefaults defaults;
    VirtualTimers *timers = nullptr;
    std::unique_ptr<Coach> coach;
    int sounds = 0;

    void SetUp() override
    {
        CompletionFeedback::setSoundPlayer([this] { ++sounds; });
        coach = make(defaults);
    }
    void TearDown() override
    {
        coach.reset();
        CompletionFeedback::setSoundPlayer({});
        Clock::reset();
    }

    std::unique_ptr<Coach> make(Defaults &settings)
    {
        auto t = std::make_unique<VirtualTimers>(epoch.addSecs(timers ? qint64(timers->now()) : 0));
        timers = t.get();
        auto c = std::make_unique<Coach>(settings, std::move(t));
        c->setStore(&store);
        c->setInApplication(true);
        return c;
    }
    QString current() const { return coach->current() ? coach->current()->id : QStringLiteral("-"); }
    // The event that completes a lesson of the catalogue.
    static QString eventOf(const QString &id)
    {
        for (const Coach::Lesson &l : LessonCatalogue::lessons())
            if (l.id == id)
                return *l.doneWhen.begin();
        return {};
    }
    void addNote(const QString &text) { store.create(text, QString()); }
};

} // namespace

// A new user is offered the desktop's lessons in catalogue order, each celebrated when done,
// and every chapter ends with a level-up; continuing skips the rest.
TEST_F(CoachTest, OffersTheLessonsInOrderCelebratesAndLevelsUp)
{
    EXPECT_TRUE(coach->enabled());
    // Replaying, so the folder lesson is offered in the built-in library too.
    defaults.setBool(Coach::replayingKey, true);
    coach->start();
    timers->advance(2.4);
    EXPECT_EQ(current(), "-");
    timers->advance(0.1);
    QStringList offered;
    QList<Coach::Chapter> levelUps;
    for (int i = 0; i < desktopOrder.size(); ++i) {
        ASSERT_TRUE(coach->current()) << "after " << offered.join(',').toStdString();
        offered << current();
        coach->event(eventOf(current()));
        EXPECT_EQ(coach->completed()->id, offered.last());
        EXPECT_EQ(sounds, i + 1);
        timers->advance(1.1);
        EXPECT_FALSE(coach->current());
        EXPECT_FALSE(coach->completed());
        if (coach->levelUp()) {
            levelUps << *coach->levelUp();
            coach->continueNow();
            EXPECT_FALSE(coach->levelUp());
            EXPECT_FALSE(coach->restUntil());
            timers->advance(0.8);
        } else {
            timers->advance(2.4);
            EXPECT_FALSE(coach->current()) << "the next lesson comes 2.5 s after a celebration";
            timers->advance(0.1);
        }
    }
    EXPECT_EQ(offered, desktopOrder);
    EXPECT_EQ(levelUps,
              (QList<Coach::Chapter>{Coach::Chapter::basics, Coach::Chapter::flow, Coach::Chapter::organize}));
    EXPECT_EQ(coach->total(), (Coach::Progress{11, 11}));
    EXPECT_FALSE(coach->nextChapter());

    // Off, the sound stays quiet; the lesson is celebrated all the same.
    Defaults::standard().setBool(QStringLiteral("completionSound"), false);
    coach->replay("pin");
    coach->event("cmd:pin");
    EXPECT_TRUE(coach->completed());
    EXPECT_EQ(sounds, 11);
    Defaults::standard().remove(QStringLiteral("completionSound"));
}

TEST_F(CoachTest, AFinishedChapterRestsThreeHoursUnlessTheNextIsBegun)
{
    defaults.setStringList(Coach::doneKey, {"tick", "make", "date"});
    coach = make(defaults);
    coach->start();
    timers->advance(2.5);
    ASSERT_EQ(current(), "todos");
    coach->event("section:todo");
    timers->advance(1.1);
    EXPECT_EQ(coach->levelUp(), Coach::Chapter::basics);
    ASSERT_TRUE(coach->restUntil());
    EXPECT_EQ(*coach->restUntil(), Clock::now().addSecs(3 * 3600));
    EXPECT_FALSE(coach->isWaiting()) << "the next lesson waits for an occasion";
    timers->advance(11.9);
    EXPECT_TRUE(coach->levelUp());
    timers->advance(0.1);
    EXPECT_FALSE(coach->levelUp());

    // During the rest an event brings a check that finds nothing to begin...
    coach->event("somethingElse");
    timers->advance(1.2);
    EXPECT_EQ(current(), "-");
    // ...and the ten-minute re-checks find nothing until the rest is over.
    timers->advance(3 * 3600 - 60);
    EXPECT_EQ(current(), "-");
    timers->advance(660);
    EXPECT_EQ(current(), "bar");

    // A chapter already begun goes on during a rest.
    coach->restart();
    defaults.setStringList(Coach::doneKey, {"tick", "make", "date", "todos", "back"});
    coach = make(defaults);
    coach->setRestUntil(Clock::now().addSecs(3600));
    coach->scheduleNext(0.5);
    timers->advance(0.5);
    EXPECT_EQ(current(), "bar");

    // An expired rest no longer counts; the last chapter finished brings no rest and no lesson.
    defaults.setString(Coach::restUntilKey, Clock::now().addSecs(-1).toString(Qt::ISODateWithMs));
    EXPECT_FALSE(coach->restUntil());
    for (const char *id : {"bar", "link", "cheatsheet", "tag", "pin"})
        coach->event(eventOf(id));
    coach->replay("folder");
    coach->event("cmd:newFolder");
    timers->advance(1.1);
    EXPECT_EQ(coach->levelUp(), Coach::Chapter::organize);
    EXPECT_FALSE(coach->restUntil());
    coach->dismissLevelUp();
    coach->event("anything");
    timers->advance(5);
    EXPECT_EQ(current(), "-");
}

// Events complete whatever lesson they belong to; only the one on offer is celebrated.
TEST_F(CoachTest, EventsCompleteSilentlyUnlessTheLessonIsOffered)
{
    coach->scheduleNext(0.1);
    timers->advance(0.1);
    ASSERT_EQ(current(), "tick");
    coach->event("cmd:pin");
    EXPECT_EQ(current(), "tick");
    EXPECT_FALSE(coach->completed());
    EXPECT_TRUE(coach->done().contains("pin"));
    EXPECT_EQ(defaults.stringList(Coach::doneKey), QStringList{"pin"});
    EXPECT_EQ(sounds, 0);

    // An event while idle asks for a check 1.2 s later, even when it completes nothing.
    coach->skip();
    EXPECT_TRUE(coach->done().contains("tick"));
    coach = make(defaults);
    coach->event("nothing");
    EXPECT_TRUE(coach->isWaiting());
    timers->advance(1.2);
    EXPECT_EQ(current(), "make");

    // A lesson waiting for an event it must follow holds back its chapter and every later one.
    Coach::Lesson first{"first", Coach::Chapter::basics, "First", "", {}, {},
                        {"a"},   Coach::Platforms::mac,  "ready", {}};
    Coach::Lesson later{"later", Coach::Chapter::flow, "Later", "", {}, {}, {"b"}, Coach::Platforms::both, {}, {}};
    Coach::Lesson phone{"phone", Coach::Chapter::basics, "Phone", "", {}, {}, {"c"}, Coach::Platforms::phone, {}, {}};
    coach->setLessons({phone, first, later});
    coach->restart();
    timers->advance(0.5);
    EXPECT_EQ(current(), "-");
    EXPECT_EQ(coach->total(), (Coach::Progress{0, 2}));
    coach->event("ready");
    timers->advance(1.2);
    EXPECT_EQ(current(), "first");
    coach->event("c"); // the phone's lessons are never this application's
    EXPECT_FALSE(coach->done().contains("phone"));
}

// Lessons the notes already show are completed silently, unless the onboarding is replayed.
TEST_F(CoachTest, KnownSkillsAreSkippedExceptWhileReplaying)
{
    for (int i = 0; i < 8; ++i)
        addNote(QStringLiteral("# N%1\n- [ ] a @due(2026-03-0%2)").arg(i).arg(i % 3 + 1));
    coach->scheduleNext(0.5);
    timers->advance(0.5);
    EXPECT_EQ(current(), "todos") << "tick, make and date are known from the notes";
    EXPECT_EQ(coach->progress(Coach::Chapter::basics), (Coach::Progress{3, 4}));
    EXPECT_FALSE(coach->levelUp());
    EXPECT_EQ(sounds, 0);

    coach->restartOnboarding();
    EXPECT_TRUE(defaults.boolValue(Coach::replayingKey));
    timers->advance(1.2);
    EXPECT_EQ(current(), "tick");
    // The flag clears itself once every lesson is done again.
    for (const QString &id : desktopOrder)
        coach->event(eventOf(id));
    EXPECT_FALSE(defaults.boolValue(Coach::replayingKey));
}

TEST_F(CoachTest, SkipReplayRestartAndTheSwitch)
{
    coach->skip(); // nothing on offer: nothing happens
    EXPECT_TRUE(coach->done().isEmpty());
    coach->scheduleNext(0.1);
    timers->advance(0.1);
    coach->skip();
    EXPECT_TRUE(coach->done().contains("tick"));
    timers->advance(19.9);
    EXPECT_EQ(current(), "-");
    timers->advance(0.1);
    EXPECT_EQ(current(), "make");

    // Replaying replaces the lesson on offer at once and takes its id out of the done ones.
    coach->replay("tick");
    EXPECT_EQ(current(), "tick");
    EXPECT_FALSE(coach->done().contains("tick"));
    coach->replay("search"); // a phone lesson: not ours
    coach->replay("nope");
    EXPECT_EQ(current(), "tick");

    // Off hides the lesson at once; on offers one half a second later.
    coach->setEnabled(false);
    EXPECT_FALSE(defaults.boolValue(Coach::enabledKey, true));
    EXPECT_EQ(current(), "-");
    coach->event("todoCompleted"); // taken while off
    EXPECT_TRUE(coach->done().contains("tick"));
    timers->advance(5);
    EXPECT_EQ(current(), "-");
    coach->setEnabled(true);
    timers->advance(0.5);
    EXPECT_EQ(current(), "make");

    // Restarting during a level-up clears progress; the first lesson waits for the level-up to go.
    coach->event("cmd:newFolder");
    coach->event("cmd:pin");
    coach->event("tagAdded");
    coach->replay("pin");
    coach->event("cmd:pin");
    timers->advance(1.1);
    ASSERT_EQ(coach->levelUp(), Coach::Chapter::organize);
    coach->restartOnboarding();
    EXPECT_TRUE(coach->done().isEmpty());
    EXPECT_EQ(defaults.value(Coach::nudgesKey).toObject(), QJsonObject());
    timers->advance(1.2);
    EXPECT_EQ(current(), "-");
    timers->advance(11);
    EXPECT_FALSE(coach->levelUp());
    coach->event("x");
    timers->advance(1.2);
    EXPECT_EQ(current(), "tick");
}

// What the coach learned is in the settings file and comes back with the next start; values of the
// wrong kind read as their defaults.
TEST_F(CoachTest, ProgressSurvivesARestart)
{
    const QString file = VellTest::homeRoot() + "/coach-settings.json";
    {
        Defaults settings(file);
        coach = make(settings);
        coach->event("todoCompleted");
        coach->used("new", true, std::nullopt);
        coach->used("pin", false, Coach::Shortcut{"Pin", {"Ctrl", "Shift", "P"}});
        coach->setEnabled(false);
        coach->setRestUntil(Clock::now().addSecs(60));
        coach.reset();
    }
    Defaults settings(file);
    coach = make(settings);
    EXPECT_EQ(coach->done(), (QSet<QString>{"tick", "pin"}));
    EXPECT_FALSE(coach->enabled());
    EXPECT_TRUE(coach->restUntil());
    EXPECT_EQ(settings.value(Coach::shortcutUsesKey).toObject(), (QJsonObject{{"new", 1}}));
    EXPECT_EQ(settings.value(Coach::nudgesKey).toObject(), (QJsonObject{{"pin", 1}}));

    struct Row
    {
        const char *name;
        QString key;
        QJsonValue value;
    };
    const Row rows[] = {
        {"done not a list", Coach::doneKey, 5},
        {"enabled not a truth value", Coach::enabledKey, "no"},
        {"counts not all numbers", Coach::shortcutUsesKey, QJsonObject{{"pin", 1}, {"new", "x"}}},
        {"rest not a date", Coach::restUntilKey, "soon"},
    };
    VolatileDefaults odd;
    for (const Row &row : rows)
        odd.setValue(row.key, row.value);
    coach = make(odd);
    EXPECT_TRUE(coach->done().isEmpty());
    EXPECT_TRUE(coach->enabled());
    EXPECT_FALSE(coach->restUntil());
    // The pin's count was dropped with the rest: its first key use doesn't stop a nudge yet.
    coach->used("pin", true, std::nullopt);
    coach->used("pin", false, Coach::Shortcut{"Pin", {"Ctrl", "Shift", "P"}});
    EXPECT_TRUE(coach->nudge());
}

TEST_F(CoachTest, NudgesAreRareAndStopOnceTheKeysAreKnown)
{
    const Coach::Shortcut pin{"Pin", {"Ctrl", "Shift", "P"}};
    const Coach::Shortcut archive{"Archive", {"Ctrl", "Alt", "A"}};
    timers->advance(100);

    coach->used("pin", false, pin);
    ASSERT_TRUE(coach->nudge());
    EXPECT_EQ(coach->nudge()->title, "Pin");
    EXPECT_EQ(coach->nudge()->keys, pin.keys);
    timers->advance(3.4);
    EXPECT_TRUE(coach->nudge());
    timers->advance(0.1);
    EXPECT_FALSE(coach->nudge());

    // Too soon after the last one: 30 s, and exactly 45 s.
    timers->advance(26.5);
    coach->used("archive", false, archive);
    EXPECT_FALSE(coach->nudge());
    timers->advance(15);
    coach->used("archive", false, archive);
    EXPECT_FALSE(coach->nudge()) << "exactly 45 s is too soon";
    timers->advance(1);
    coach->used("archive", false, archive);
    EXPECT_TRUE(coach->nudge());

    // Three nudges per command at most.
    for (int i = 0; i < 3; ++i) {
        timers->advance(46);
        coach->used("pin", false, pin);
        EXPECT_EQ(coach->nudge().has_value(), i < 2) << i;
    }

    // Keys used once still get a nudge; twice, never again. Uses by keys count while off.
    coach->setEnabled(false);
    coach->used("new", true, std::nullopt);
    timers->advance(46);
    coach->used("new", false, Coach::Shortcut{"New Note", {"Ctrl", "N"}});
    EXPECT_FALSE(coach->nudge()) << "off: no nudge";
    coach->setEnabled(true);
    timers->advance(46);
    coach->used("new", false, Coach::Shortcut{"New Note", {"Ctrl", "N"}});
    EXPECT_TRUE(coach->nudge());
    coach->used("new", true, std::nullopt);
    timers->advance(46);
    coach->used("new", false, Coach::Shortcut{"New Note", {"Ctrl", "N"}});
    EXPECT_FALSE(coach->nudge());

    // No shortcut, or no keys: the use is recorded and nothing shows.
    timers->advance(46);
    coach->used("clearScope", false, std::nullopt);
    coach->used("clearScope", false, Coach::Shortcut{"Clear", {}});
    EXPECT_FALSE(coach->nudge());
    EXPECT_TRUE(coach->done().contains("pin") && coach->done().contains("back") == false);

    // Turning the coach off and on within the 3.5 s leaves no nudge, and the old timer does nothing.
    timers->advance(46);
    coach->used("print", false, Coach::Shortcut{"Print", {"Ctrl", "P"}});
    ASSERT_TRUE(coach->nudge());
    coach->setEnabled(false);
    coach->setEnabled(true);
    EXPECT_FALSE(coach->nudge());
    timers->advance(4);
    EXPECT_FALSE(coach->nudge());
}

// A lesson replayed while another is being celebrated stays on offer when the celebration ends.
TEST_F(CoachTest, AReplayDuringACelebrationKeepsTheReplayedCard)
{
    coach->replay("pin");
    coach->event(eventOf("pin"));
    ASSERT_EQ(coach->completed()->id, "pin");
    timers->advance(0.5);
    coach->replay("tick");
    timers->advance(1);
    EXPECT_EQ(current(), "tick");
    EXPECT_FALSE(coach->completed());
}

// A command that completes the lesson on offer is celebrated first; a nudge may still follow.
TEST_F(CoachTest, ACommandCelebratesBeforeItsNudge)
{
    coach->replay("pin");
    coach->used("pin", false, Coach::Shortcut{"Pin", {"Ctrl", "Shift", "P"}});
    EXPECT_EQ(coach->completed()->id, "pin");
    EXPECT_TRUE(coach->nudge());
}

// Counted lessons complete from the notes once the user does the thing after it was offered.
TEST_F(CoachTest, NoteCountersCompleteLessonsAfterTheyAreOffered)
{
    for (int i = 0; i < 5; ++i)
        addNote(QStringLiteral("# T%1\n- [ ] t").arg(i));
    defaults.setStringList(Coach::doneKey, {"tick"});
    coach = make(defaults);
    coach->start();
    timers->advance(2.5);
    ASSERT_EQ(current(), "make");
    const Note note = store.create("# Edits\n", QString());
    timers->advance(1);

    // Ten edits within half a second: one count, 600 ms after the last.
    QString text = "# Edits\n";
    for (int i = 0; i < 10; ++i) {
        text += "more\n";
        store.updateText(note.id(), text, true);
        timers->advance(0.05);
    }
    timers->advance(0.5);
    EXPECT_FALSE(coach->completed());
    // One removed and one added leaves the count where it was.
    store.updateText(store.notes().first().id(), "# T0\nplain", true);
    store.updateText(note.id(), text + "- [ ] new", true);
    timers->advance(0.6);
    EXPECT_FALSE(coach->completed());
    store.updateText(note.id(), text + "- [ ] new\n- [ ] another", true);
    timers->advance(0.5);
    EXPECT_FALSE(coach->completed());
    timers->advance(0.1);
    ASSERT_TRUE(coach->completed());
    EXPECT_EQ(coach->completed()->id, "make");
}

TEST_F(CoachTest, TheCatalogueCountsLiveNotes)
{
    EXPECT_EQ(coach->myLessons().size(), 11);
    QStringList ids;
    for (const Coach::Lesson &l : coach->myLessons())
        ids << l.id;
    EXPECT_EQ(ids, desktopOrder);
    EXPECT_EQ(LessonCatalogue::lessons().size(), 16);
    // Keys and texts are written the way this desktop writes keys.
    for (const Coach::Lesson &l : LessonCatalogue::lessons()) {
        for (const QString &mac : {QString::fromUtf8("⌘"), QString::fromUtf8("⇧"), QString::fromUtf8("↩"),
                                   QString::fromUtf8("⌥"), QStringLiteral("{")}) {
            EXPECT_FALSE(l.body.contains(mac) || l.keys.contains(mac)) << l.id.toStdString();
        }
    }

    // An empty library: nothing counts, and the built-in library has no folders to teach.
    const auto known = [&](const QString &id) {
        for (const Coach::Lesson &l : coach->myLessons())
            if (l.id == id)
                return l.known && l.known(store);
        return false;
    };
    for (const char *id : {"tick", "date", "link", "tag"})
        EXPECT_FALSE(known(id)) << id;
    EXPECT_TRUE(known("folder"));
    for (const char *id : {"todos", "bar", "pin", "nope"})
        EXPECT_FALSE(LessonCatalogue::progressCounter(id)) << id;

    const auto count = [&](const char *id) {
        return LessonCatalogue::progressCounter(id)->count(store);
    };
    const Note a
        = store.create("# A\n- [ ] one @remind(2026-03-03 09:00) @due(2026-03-04)\n- [x] two\n#work\n[[B]]", QString());
    const Note b = store.create("# B\n[[A]] and [[C]]\n- [ ] three @due(2026-03-05)", QString());
    EXPECT_EQ(count("make"), 3);
    EXPECT_EQ(count("tick"), 1);
    EXPECT_EQ(count("date"), 2) << "a to-do with a reminder and a deadline counts once";
    EXPECT_EQ(count("link"), 2) << "notes, not links";
    EXPECT_EQ(count("tag"), 1);
    store.updateText(b.id(), "# B\n[[A]] and [[C]]\n- [ ] three @due(2026-03-05)\n#work/launch", true);
    EXPECT_EQ(count("tag"), 2);
    store.toggleArchive(a.id());
    store.trash(b.id());
    for (const char *id : {"make", "tick", "date", "link", "tag"})
        EXPECT_EQ(count(id), 0) << id;
}

TEST_F(CoachTest, TheFolderLessonCountsFolders)
{
    const QString root = VellTest::homeRoot() + "/Library";
    for (const char *f : {"a", "b", "c"})
        QDir().mkpath(root + "/" + f);
    VellTest::writeFile(root + "/a/Note.md", "# Note");
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && store.folders().size() == 3; }));
    const Coach::Lesson folder = coach->myLessons().last();
    ASSERT_EQ(folder.id, "folder");
    EXPECT_FALSE(folder.known(store));
    QDir().mkpath(root + "/d");
    store.rescan(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return store.folders().size() == 4; }));
    EXPECT_TRUE(folder.known(store));
}

TEST_F(CoachTest, RestartingTheOnboardingFindsOrWritesTheWelcomeNote)
{
    const QString &text = LessonCatalogue::welcomeText();
    EXPECT_EQ(text.split('\n').size(), 15);
    EXPECT_TRUE(text.startsWith("# Meet Tobu\n\n"));
    EXPECT_FALSE(text.contains('{'));
    EXPECT_FALSE(text.endsWith('\n'));

    for (int i = 0; i < 8; ++i)
        addNote(QStringLiteral("# N%1\n- [ ] a").arg(i));
    addNote("# meet tobu\nnot the one");
    const QUuid id = coach->meetVell(store);
    ASSERT_TRUE(store.note(id));
    EXPECT_EQ(store.note(id)->title(), "Meet Tobu");
    EXPECT_EQ(store.note(id)->text(), text);
    EXPECT_EQ(coach->meetVell(store), id);
    EXPECT_EQ(store.notes().size(), 10);
    EXPECT_TRUE(coach->done().isEmpty());
    EXPECT_TRUE(defaults.boolValue(Coach::replayingKey));
    timers->advance(1.1);
    EXPECT_EQ(current(), "-");
    timers->advance(0.1);
    EXPECT_EQ(current(), "tick") << "offered although the notes know it";

    // A welcome note in the trash isn't reused; of two live ones the first is.
    store.trash(id);
    const QUuid second = coach->meetVell(store);
    EXPECT_NE(second, id);
    addNote(text);
    EXPECT_EQ(coach->meetVell(store), second);
}
