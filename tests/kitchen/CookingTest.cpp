#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTextToSpeech>
#include <gtest/gtest.h>

#include "../reminders/NotificationServer.h"
#include "ScriptedVoice.h"
#include "SilentService.h"
#include "TestSupport.h"
#include "kitchen/CookTimers.h"
#include "kitchen/Cooking.h"
#include "kitchen/ShoppingList.h"
#include "kitchen/ShoppingSend.h"
#include "kitchen/StepVoice.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"

namespace {

Recipe stepsRecipe(std::initializer_list<const char *> steps)
{
    Recipe r;
    for (const char *s : steps)
        r.steps.append({int(r.steps.size()), QString::fromUtf8(s), Recipe::minutes(QString::fromUtf8(s))});
    return r;
}

} // namespace

TEST(Cooking, ServingsScaleAndStepsMoveWithinTheRecipe)
{
    EXPECT_EQ(Cooking::scale(4, 6), 1.5);
    EXPECT_EQ(Ingredient::parsing(u"2 eggs").scaled(Cooking::scale(4, 6)).quantity(), "3");
    EXPECT_EQ(Cooking::scale(std::nullopt, 6), 1);
    EXPECT_EQ(Cooking::scale(0, 3), 1);
    EXPECT_EQ(Cooking::scale(4, std::nullopt), 1);
    EXPECT_EQ(Cooking::fewer(1), 1);
    EXPECT_EQ(Cooking::fewer(0), 1);
    EXPECT_EQ(Cooking::more(0), 1);
    EXPECT_EQ(Cooking::more(4), 5);
    EXPECT_EQ(Cooking::servingsText(1), "1 serving");
    EXPECT_EQ(Cooking::servingsText(0), "0 servings");

    EXPECT_EQ(Cooking::forward(5, 6), 5);
    EXPECT_EQ(Cooking::forward(0, 6), 1);
    EXPECT_EQ(Cooking::back(0), 0);
    EXPECT_EQ(Cooking::shown(9, 3), 2); // the recipe got shorter
    EXPECT_TRUE(Cooking::isLast(0, 1));
    EXPECT_TRUE(Cooking::usesDots(6));
    EXPECT_FALSE(Cooking::usesDots(7));
    EXPECT_EQ(Cooking::position(0, 7), "1 / 7");
    EXPECT_FALSE(Cooking::isWide(760));
    EXPECT_TRUE(Cooking::isWide(761));

    const std::pair<double, const char *> durations[]
        = {{10, "10 min"}, {1.5, "1 ½ min"}, {0.5, "30 sec"}, {0, "0 sec"}};
    for (const auto &[minutes, text] : durations)
        EXPECT_EQ(Cooking::duration(minutes), QString::fromUtf8(text));
    EXPECT_EQ(Cooking::remaining(125), "2:05");
    EXPECT_EQ(Cooking::remaining(-3), "0:00");
}

TEST(Cooking, StepsAreSpokenInTheirLanguageOneAtATime)
{
    const auto log = std::make_shared<SpokenLog>();
    {
        StepVoice voice(std::make_unique<ScriptedVoice>(log));
        const Recipe r = stepsRecipe({"Heat the oil in a pan and add the onions.",
                                      "Die Zwiebeln in der Pfanne goldbraun braten und dann würzen.", "Xyz qrs."});
        voice.turnOn(stepsRecipe({}), 0); // no steps: silence
        EXPECT_TRUE(log->reaches({"stop"}));
        voice.turnOn(r, 0);
        EXPECT_TRUE(log->reaches({"stop", "stop", "Heat the oil in a pan and add the onions. @en"}));
        log->clear();
        voice.stepChanged(r, 1);
        EXPECT_TRUE(log->reaches({"stop", "Die Zwiebeln in der Pfanne goldbraun braten und dann würzen. @de"}));
        log->clear();
        voice.stepChanged(r, 2);
        voice.stepChanged(r, 7); // past the end: nothing spoken, nothing stopped
        EXPECT_TRUE(log->reaches({"stop", "Xyz qrs. @default"}));
        log->clear();
        // The engine's answer comes back to this thread after it has spoken.
        EXPECT_TRUE(VellTest::waitFor([&] { return voice.hasAnswered(); }));
        EXPECT_TRUE(voice.problem().isEmpty());
    }
    EXPECT_TRUE(log->reaches({"stop"})); // a voice that goes stops speaking
    const std::pair<const char *, std::optional<QLocale::Language>> languages[] = {
        {"Añadir la cebolla y cocinar hasta que esté dorada.", QLocale::Spanish},
        {"Aggiungere il sale e cuocere per 10 minuti.", QLocale::Italian},
        {"12345", std::nullopt},
    };
    for (const auto &[text, language] : languages)
        EXPECT_EQ(StepVoice::language(QString::fromUtf8(text)), language) << text;
}

// A speech service that keeps its caller waiting holds nobody but the speech thread: what is
// asked meanwhile replaces what was asked before, the user hears why nothing is read, and the
// latest step is spoken once the service answers.
TEST(Cooking, AVoiceWaitingOnTheServiceHoldsNobodyAndSpeaksTheLatestStep)
{
    const auto log = std::make_shared<SpokenLog>();
    const Recipe r = stepsRecipe({"Chop the carrots.", "Simmer the lentils.", "Season with salt."});
    {
        auto voice = std::make_unique<StepVoice>(std::make_unique<ScriptedVoice>(log));
        voice->setBounds(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
        QSignalSpy told(voice.get(), &StepVoice::problemChanged);
        HeldVoice held(*log);
        QElapsedTimer clock;
        clock.start();
        voice->turnOn(r, 0);
        ASSERT_TRUE(VellTest::waitFor([&] { return log->someoneWaits(); }));
        voice->stepChanged(r, 1);
        voice->stepChanged(r, 2);
        voice->stop();
        voice->stepChanged(r, 2);
        EXPECT_LT(clock.elapsed(), 500);
        ASSERT_TRUE(VellTest::waitFor([&] { return !voice->problem().isEmpty(); }));
        EXPECT_EQ(voice->problem(), "The speech service isn\u2019t answering, so the steps aren\u2019t read aloud.");
        VellTest::spin(std::chrono::milliseconds(300));
        EXPECT_EQ(told.size(), 1); // told once
        log->release();
        EXPECT_TRUE(log->reaches({"stop", "Chop the carrots. @en", "stop", "Season with salt. @en"}));
        EXPECT_TRUE(VellTest::waitFor([&] { return voice->problem().isEmpty(); }));

        // Gone while its service waits: nobody waits for the engine to let go.
        log->clear();
        log->hold();
        voice->speak("Serve.");
        ASSERT_TRUE(VellTest::waitFor([&] { return log->someoneWaits(); }));
        clock.restart();
        voice.reset();
        EXPECT_LT(clock.elapsed(), 500);
    }
    EXPECT_TRUE(log->reaches({"stop", "Serve. @default", "stop"}));
}

TEST(Cooking, TheDesktopSpeechServiceStarts)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the speech dispatcher's client never comes up in a process under a sanitizer";
#endif
    if (!QFileInfo::exists("/usr/bin/speech-dispatcher") || !QTextToSpeech::availableEngines().contains("speechd"))
        GTEST_SKIP() << "no speech dispatcher here";
    // The dispatcher is started on demand, as on a desktop where none runs yet: the voice asks on
    // its own thread and hears back.
    const SpawnedSpeechService spawned;
    StepVoice voice;
    QElapsedTimer clock;
    clock.start();
    voice.speak("Stir the soup.");
    // The dispatcher starts its speech modules before it answers: seconds on a quiet machine,
    // and at a load of 60 more than 20.
    EXPECT_TRUE(VellTest::waitFor([&] { return voice.hasAnswered(); }, std::chrono::seconds(60)));
    std::printf("the speech service answered %lld ms after it was asked\n", clock.elapsed());
    EXPECT_TRUE(voice.problem().isEmpty()) << voice.problem().toStdString();
    voice.stop();
}

// The speech dispatcher's socket taken by a service that never answers (as one whose sound output
// failed): asking and letting go return at once, and the user is told.
TEST(Cooking, ASpeechServiceThatNeverAnswersIsToldAndWaitedForByNobody)
{
    if (!QTextToSpeech::availableEngines().contains("speechd"))
        GTEST_SKIP() << "no speech dispatcher engine here";
    SilentService silent;
    ASSERT_TRUE(silent.listen(VellTest::homeRoot() + "/silent-speech.sock"));
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + silent.socketPath().toUtf8());
    {
        auto voice = std::make_unique<StepVoice>();
        voice->setBounds(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
        QElapsedTimer clock;
        clock.start();
        voice->speak("Stir the soup.");
        EXPECT_LT(clock.elapsed(), 500);
        EXPECT_TRUE(VellTest::waitFor([&] { return !voice->problem().isEmpty(); }));
        clock.restart();
        voice->stop();
        voice.reset();
        EXPECT_LT(clock.elapsed(), 500);
    }
    // Once the service goes, the speech thread is free again for the next voice.
    silent.stop();
    qunsetenv("SPEECHD_ADDRESS");
    const auto log = std::make_shared<SpokenLog>();
    StepVoice next(std::make_unique<ScriptedVoice>(log));
    next.speak("Serve.");
    EXPECT_TRUE(log->reaches({"stop", "Serve. @default"}));
}

TEST(Cooking, IngredientsGoToTheChosenOrANewList)
{
    NoteStore store(VellTest::homeRoot() + "/lib");
    EXPECT_EQ(ShoppingSend::defaultList(store), std::nullopt);
    const QUuid made = ShoppingSend::send(store, ShoppingSend::newListID, {"2 eggs", "flour"}, "Pancakes");
    EXPECT_EQ(store.note(made)->text(),
              ShoppingList::newNoteText() + "- [ ] 2 eggs \u2014 Pancakes\n- [ ] flour \u2014 Pancakes");
    EXPECT_EQ(ShoppingSend::defaultList(store), made);
    EXPECT_EQ(ShoppingSend::send(store, made, {"milk"}, "Pancakes"), made);
    EXPECT_TRUE(store.note(made)->text().endsWith("\n- [ ] milk \u2014 Pancakes"));

    // Open items count as on the list whatever recipe and amount they carry; ticked ones don't.
    const QUuid list
        = store.create("# Other\n#shopping\n- [ ] 3 eggs \u2014 Cake\n- [x] 200 g flour\n- [ ] Salt\n", QString()).id();
    const QSet<QString> keys = ShoppingSend::keysOnList(store, list);
    EXPECT_EQ(keys, QSet<QString>({Ingredient::key("eggs"), Ingredient::key("salt")}));
    const QList<Ingredient> recipe{Ingredient::parsing(u"2 eggs"), Ingredient::parsing(u"100 g flour"),
                                   Ingredient::parsing(u"pepper")};
    EXPECT_EQ(ShoppingSend::notOn(recipe, keys), QSet<int>({1, 2}));
    EXPECT_TRUE(ShoppingSend::keysOnList(store, ShoppingSend::newListID).isEmpty());
    EXPECT_TRUE(ShoppingSend::keysOnList(store, QUuid::createUuid()).isEmpty());
    // A list gone meanwhile: a new one is made.
    EXPECT_NE(ShoppingSend::target(store, QUuid::createUuid()), list);

    EXPECT_EQ(ShoppingSend::addCountTitle(1), "Add 1 Item");
    EXPECT_EQ(ShoppingSend::addCountTitle(0), "Add 0 Items");
    EXPECT_EQ(ShoppingSend::addRemainingTitle(0, 5), "All Added");
    EXPECT_EQ(ShoppingSend::addRemainingTitle(5, 5), "Add All 5");
    EXPECT_EQ(ShoppingSend::addRemainingTitle(3, 5), "Add the Other 3");
}

TEST(Cooking, TimersAreToldOnTheDesktopEvenAfterAQuit)
{
    NotificationServer server;
    ASSERT_TRUE(server.ok());
    NotificationCenter center(server.connect());
    Defaults defaults(VellTest::homeRoot() + "/defaults.json");
    const QUuid note = QUuid::createUuid();
    EXPECT_EQ(CookTimers::identifier(note, 2), "cook-" + note.toString(QUuid::WithoutBraces).toUpper() + "-2");
    {
        CookTimers timers(defaults, center);
        timers.start(note, "Soup", 0, 0); // no time at all still rings, a second on
        timers.start(note, "Soup", 4, 30);
        timers.start(note, "Soup", 4, 45); // again: replaces the waiting one
        ASSERT_EQ(timers.waiting().size(), 2);
        ASSERT_TRUE(VellTest::waitFor([&] { return server.notifications().size() == 1; }));
        const NotificationServer::Call told = server.notifications().first();
        EXPECT_EQ(told.summary, "Timer done");
        EXPECT_EQ(told.body, "Soup \u2014 step 1");
        EXPECT_EQ(timers.waiting().size(), 1);
    } // the application quits with step 5's timer running

    // Next start, after it fell due: told once.
    Clock::setFixedNow(QDateTime::currentDateTimeUtc().addSecs(46 * 60));
    {
        CookTimers timers(Defaults::standard(), center);
        EXPECT_TRUE(timers.waiting().isEmpty()); // another settings file keeps nothing
    }
    {
        CookTimers timers(defaults, center);
        EXPECT_TRUE(timers.waiting().isEmpty());
        ASSERT_TRUE(VellTest::waitFor([&] { return server.notifications().size() == 2; }));
        EXPECT_EQ(server.notifications().last().body, "Soup \u2014 step 5");
    }
    CookTimers again(defaults, center);
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(server.notifications().size(), 2);
    Clock::reset();
}
