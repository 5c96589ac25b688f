// Cooking mode and the two sheets that send ingredients to a shopping list, in the real window over
// a store of its own: opening a recipe, servings, the checklist, moving through the steps by
// buttons, dots and keys, timers, reading aloud, and sending to a chosen or a new list.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextToSpeech>
#include <QToolButton>

#include "../../kitchen/ScriptedVoice.h"
#include "SilentService.h"
#include "StoreWindow.h"
#include "cooking/CookingView.h"
#include "cooking/SendSheets.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "kitchen/ShoppingList.h"
#include "kitchen/ShoppingSend.h"
#include "kitchen/StepVoice.h"
#include "notetoolbar/EditorToolbar.h"
#include "theme/Motion.h"

namespace {

const QString soupText = QStringLiteral(
    "# Soup\n#recipes\n\nServes 4\n\n## Ingredients\n- 2 carrots\n- 200 g lentils\n- salt\n\n## Steps\n"
    "1. Chop the carrots.\n2. Simmer the lentils for 0 min.\n3. Season with salt.\n");

std::unique_ptr<StepVoice> silentVoice()
{
    return std::make_unique<StepVoice>(std::make_unique<ScriptedVoice>(std::make_shared<SpokenLog>()));
}

struct KitchenWindow : StoreWindow
{
    QUuid recipe;
    QUuid list;

    KitchenWindow(const QString &listText = QStringLiteral("# Weekly\n#shopping\n- [ ] carrots \u2014 Stew\n"))
    {
        const QList<QUuid> ids = openBuiltIn({soupText, listText});
        recipe = ids[0];
        list = ids[1];
        show();
        view->setSelection(recipe);
        settle();
    }
    template<class T>
    T *sheet() const
    {
        const QList<T *> all = window.findChildren<T *>();
        return all.isEmpty() ? nullptr : all.last();
    }
    QStringList labels(QWidget *in, const QString &name) const
    {
        QStringList out;
        for (QLabel *l : in->findChildren<QLabel *>(name))
            if (l->isVisibleTo(in))
                out << l->text();
        return out;
    }
};

} // namespace

TEST(CookingView, OpensForARecipeAndMovesThroughItsSteps)
{
    KitchenWindow w;
    EditorToolbar *toolbar = w.view->panes().editorToolbar;
    ASSERT_TRUE(toolbar->cookButton()->isVisibleTo(toolbar));
    toolbar->cookButton()->click();
    w.settle();
    CookingView *cooking = w.sheet<CookingView>();
    ASSERT_TRUE(cooking);
    EXPECT_TRUE(cooking->isVisible());
    EXPECT_TRUE(cooking->isWide());
    EXPECT_EQ(w.labels(cooking, "recipeTitle"), QStringList{"Soup"});
    EXPECT_EQ(w.labels(cooking, "servingsCount"), QStringList{"4 servings"});
    EXPECT_EQ(w.labels(cooking, "quantity"), QStringList({"2", "200 g"}));
    EXPECT_EQ(w.labels(cooking, "stepTitle"), QStringList{"Step 1 of 3"});

    // Servings scale the quantities; a tick stays with its position.
    cooking->findChild<QToolButton *>("moreServings")->click();
    cooking->findChild<QToolButton *>("moreServings")->click();
    EXPECT_EQ(w.labels(cooking, "quantity"), QStringList({"3", "300 g"}));
    cooking->findChildren<QPushButton *>("ingredientRow").at(1)->click();
    EXPECT_EQ(cooking->have(), QSet<int>{1});

    // Buttons, keys and dots; the first and last steps stop the moves without closing.
    QPushButton *back = cooking->findChild<QPushButton *>("backButton");
    EXPECT_FALSE(back->isEnabled());
    cooking->findChild<QPushButton *>("nextButton")->click();
    EXPECT_EQ(cooking->step(), 1);
    QTest::keyClick(cooking, Qt::Key_Space);
    EXPECT_EQ(cooking->step(), 2);
    QTest::keyClick(cooking, Qt::Key_Right);
    EXPECT_EQ(cooking->step(), 2);
    EXPECT_TRUE(cooking->isVisible());
    EXPECT_EQ(cooking->findChild<QPushButton *>("nextButton")->text(), "Done");
    QTest::keyClick(cooking, Qt::Key_Left);
    EXPECT_EQ(cooking->step(), 1);
    ASSERT_EQ(cooking->findChildren<QToolButton *>("stepDot").size(), 3);
    cooking->findChildren<QToolButton *>("stepDot").at(0)->click();
    EXPECT_EQ(cooking->step(), 0);

    // Narrow: the ingredients go behind a button and the keys do nothing.
    cooking->resize(760, 700);
    w.settle();
    if (cooking->width() == 760) {
        EXPECT_FALSE(cooking->isWide());
        EXPECT_TRUE(cooking->findChild<QPushButton *>("ingredientsButton"));
        QTest::keyClick(cooking, Qt::Key_Right);
        EXPECT_EQ(cooking->step(), 0);
    }
    QTest::keyClick(cooking, Qt::Key_Escape);
    w.settle();
    EXPECT_FALSE(w.sheet<CookingView>());
}

TEST(CookingView, EditsAndAMissingNoteShowAsTheyCome)
{
    KitchenWindow w;
    CookingView cooking(w.store, w.recipe, &w.window, silentVoice());
    cooking.jump(2);
    // The recipe got shorter: the last step shows.
    w.store.updateText(w.recipe, soupText.left(soupText.indexOf("2. Simmer")), true);
    w.settle();
    EXPECT_EQ(cooking.recipe().steps.size(), 1);
    EXPECT_EQ(w.labels(&cooking, "stepTitle"), QStringList{"Step 1 of 1"});
    EXPECT_EQ(cooking.findChild<QPushButton *>("nextButton")->text(), "Done");

    CookingView gone(w.store, QUuid::createUuid(), &w.window, silentVoice());
    EXPECT_EQ(gone.recipe().title, "Recipe");
    EXPECT_FALSE(gone.findChild<QPushButton *>("addToListButton")->isEnabled());
    EXPECT_FALSE(gone.findChild<QWidget *>("servingsControl"));
}

TEST(CookingView, ReadsTheStepsAloudAndStopsOnClosing)
{
    KitchenWindow w;
    const auto said = std::make_shared<SpokenLog>();
    {
        CookingView cooking(w.store, w.recipe, &w.window,
                            std::make_unique<StepVoice>(std::make_unique<ScriptedVoice>(said)));
        cooking.setSpeak(true);
        ASSERT_TRUE(said->reaches({"stop", "Chop the carrots. @en"}));
        cooking.forward();
        cooking.forward();
        ASSERT_TRUE(VellTest::waitFor([&] { return said->lines().endsWith("Season with salt. @en"); }));
        said->clear();
        cooking.forward(); // the last step: nothing new
        VellTest::spin(std::chrono::milliseconds(50));
        EXPECT_EQ(said->lines(), QStringList());
        cooking.setSpeak(false);
        EXPECT_TRUE(said->reaches({"stop"}));
        said->clear();
    }
    EXPECT_TRUE(said->reachesOnly("stop"));
}

// The speech dispatcher's place taken by a service that never answers, as one whose sound output
// failed: turning speech on and closing cooking mode return at once, and the window says why
// nothing is read.
TEST(CookingView, ClosingWhileTheSpeechServiceNeverAnswersHoldsNothing)
{
    if (!QTextToSpeech::availableEngines().contains("speechd"))
        GTEST_SKIP() << "no speech dispatcher engine here";
    KitchenWindow w;
    SilentService silent;
    ASSERT_TRUE(silent.listen(VellTest::homeRoot() + "/silent-speech.sock"));
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + silent.socketPath().toUtf8());
    auto voice = std::make_unique<StepVoice>();
    voice->setBounds(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
    {
        auto *cooking = new CookingView(w.store, w.recipe, &w.window, std::move(voice));
        cooking->show();
        QElapsedTimer clock;
        clock.start();
        cooking->setSpeak(true);
        cooking->forward();
        EXPECT_LT(clock.elapsed(), 500);
        EXPECT_TRUE(VellTest::waitFor([&] {
            return w.labels(cooking, "status")
                == QStringList{"The speech service isn\u2019t answering, so the steps aren\u2019t read aloud."};
        }));
        clock.restart();
        cooking->reject(); // the close button
        delete cooking;
        EXPECT_LT(clock.elapsed(), 500);
        // Keys typed right after closing reach the window at once, not later into a recipe.
        VellTest::spin(std::chrono::milliseconds(300));
    }
    silent.stop();
    qunsetenv("SPEECHD_ADDRESS");
}

// The first "Read steps aloud" starts the desktop's speech service, which takes seconds: the
// window goes on meanwhile, and the step is spoken once the service is up.
TEST(CookingView, TheFirstReadingAloudStartsTheSpeechServiceBesideTheWindow)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the speech dispatcher's client never comes up in a process under a sanitizer";
#endif
    if (!QFileInfo::exists("/usr/bin/speech-dispatcher") || !QTextToSpeech::availableEngines().contains("speechd"))
        GTEST_SKIP() << "no speech dispatcher here";
    KitchenWindow w;
    const SpawnedSpeechService spawned;
    auto owned = std::make_unique<StepVoice>();
    StepVoice *voice = owned.get();
    CookingView cooking(w.store, w.recipe, &w.window, std::move(owned));
    cooking.show();
    QElapsedTimer clock;
    clock.start();
    cooking.setSpeak(true);
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(VellTest::waitFor([&] { return voice->hasAnswered(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(voice->problem().isEmpty()) << voice->problem().toStdString();
    EXPECT_EQ(w.labels(&cooking, "status"), QStringList{"Cooking mode"});
}

TEST(CookingView, ATimerCountsDownAndAlerts)
{
    KitchenWindow w;
    CookingView cooking(w.store, w.recipe, &w.window, silentVoice());
    cooking.show();
    cooking.jump(1);
    QPushButton *timer = cooking.findChild<QPushButton *>("timerButton");
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->text(), "Start 0 sec timer");
    timer->click();
    EXPECT_EQ(cooking.findChild<QPushButton *>("timerButton")->text(), "Cancel timer");
    EXPECT_EQ(w.labels(&cooking, "countdown").size(), 1);
    // Cancelling takes the row away at once; started again, it runs out and alerts.
    cooking.findChild<QPushButton *>("timerButton")->click();
    EXPECT_TRUE(cooking.timers().isEmpty());
    cooking.toggleTimer(1);
    cooking.jump(0); // the countdown shows on every step
    EXPECT_EQ(w.labels(&cooking, "countdown").size(), 1);
    ASSERT_TRUE(VellTest::waitFor([&] { return cooking.finishedTimer().has_value(); }));
    EXPECT_EQ(*cooking.finishedTimer(), "Step 2 timer is done");
    EXPECT_TRUE(cooking.timers().isEmpty());
    QMessageBox *alert = cooking.findChild<QMessageBox *>("timerAlert");
    ASSERT_TRUE(alert);
    alert->accept();
    w.settle();
    EXPECT_FALSE(cooking.finishedTimer());
}

TEST(CookingView, AddsTheScaledIngredientsNotYetOnTheList)
{
    KitchenWindow w(QStringLiteral("# Weekly\n#shopping\n- [ ] 3 carrots \u2014 Stew\n- [x] lentils\n"));
    CookingView cooking(w.store, w.recipe, &w.window, silentVoice());
    cooking.more(); // 5 of 4 servings
    auto *sheet = static_cast<AddToShoppingListSheet *>(cooking.openAddToList());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->listID(), w.list);
    EXPECT_EQ(sheet->chosen(), QSet<int>({1, 2})); // carrots are open on the list already
    EXPECT_TRUE(sheet->isOnList(0));
    EXPECT_FALSE(sheet->isOnList(1)); // ticked items don't count
    EXPECT_EQ(sheet->addButton()->text(), "Add 2 Items");
    sheet->setTicked(2, false);
    EXPECT_EQ(sheet->addButton()->text(), "Add 1 Item");
    sheet->setTicked(1, false);
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    sheet->setTicked(1, true);
    sheet->setTicked(2, true);
    // A new list: what it doesn't have stays ticked.
    sheet->chooseList(ShoppingSend::newListID);
    EXPECT_EQ(sheet->chosen(), QSet<int>({1, 2}));
    sheet->addToList();
    w.settle();
    const QList<Note> lists = ShoppingList::shoppingLists(w.store);
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(textOf(w.store, lists.first().id()),
              ShoppingList::newNoteText() + "- [ ] 250 g lentils \u2014 Soup\n- [ ] salt \u2014 Soup");
}

TEST(CookingView, TheEditorsMenuSendsSelectedIngredients)
{
    KitchenWindow w(QStringLiteral("# Weekly\n#shopping\n- [ ] 2 carrots\n"));
    MarkdownTextView *text = w.view->panes().editorColumn->pane()->editor()->textView();
    const QString body = text->plainText();
    const qsizetype from = body.indexOf("- 2 carrots");
    text->setSelection({from, body.indexOf("- salt") + 6 - from});
    QMenu *menu = text->contextMenu(QPoint(5, 5));
    ASSERT_TRUE(menu);
    QAction *send = menu->actions().value(0);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->text(), "Add 3 Ingredients to Shopping List\u2026");
    send->trigger();
    w.settle();
    delete menu;

    SendIngredientsSheet *sheet = w.sheet<SendIngredientsSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->listID(), w.list);
    EXPECT_EQ(sheet->rowState(0), "On the list");
    EXPECT_EQ(sheet->addButton()->text(), "Add the Other 2");
    sheet->add({1});
    EXPECT_EQ(sheet->rowState(1), "Added");
    EXPECT_EQ(sheet->addButton()->text(), "Add the Other 1");
    sheet->add(sheet->remaining());
    EXPECT_EQ(sheet->addButton()->text(), "All Added");
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    EXPECT_EQ(textOf(w.store, w.list),
              "# Weekly\n#shopping\n- [ ] 2 carrots\n- [ ] 200 g lentils \u2014 Soup\n- [ ] salt \u2014 Soup");
    // Another list: the marks go; a new one is made at the first add and used after.
    sheet->chooseList(ShoppingSend::newListID);
    EXPECT_EQ(sheet->rowState(1), "");
    EXPECT_EQ(sheet->addButton()->text(), "Add All 3");
    sheet->add({0});
    ASSERT_NE(sheet->listID(), w.list);
    const QUuid made = *sheet->listID();
    sheet->add({2});
    EXPECT_EQ(textOf(w.store, made),
              ShoppingList::newNoteText() + "- [ ] 2 carrots \u2014 Soup\n- [ ] salt \u2014 Soup");
    // The sheet stays open until Done.
    EXPECT_TRUE(sheet->isVisible());
}
