#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "../../coach/CoachSupport.h"
#include "StoreWindow.h"
#include "coach/CoachOverlay.h"
#include "coach/CoachPlacement.h"
#include "coach/Glow.h"
#include "coach/HintCard.h"
#include "coach/LevelUp.h"
#include "coach/NudgeToast.h"
#include "coach/SkillsView.h"
#include "platform/VolatileDefaults.h"
#include "window/WindowCoach.h"

namespace {

const QDateTime epoch(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

// A coach of the test's own, on settings in memory and a virtual clock.
struct TestCoach
{
    VolatileDefaults settings;
    VirtualTimers *timers = new VirtualTimers(epoch);
    Coach coach{settings, std::unique_ptr<CoachTimers>(timers)};
    ~TestCoach() { Clock::reset(); }
};

bool isPartOf(QWidget *w, QWidget *part)
{
    return w && part && (w == part || part->isAncestorOf(w));
}

} // namespace

// The card sits beside its anchor with a glow, the nudge near the bottom, the level-up over all;
// only the card and the level-up take clicks.
TEST(CoachWindow, TheCardGlowNudgeAndLevelUpSitOverTheWindow)
{
    StoreWindow w;
    w.openBuiltIn({"# A\n- [ ] one"});
    w.show();
    w.window.resize(1200, 800);
    w.settle();
    TestCoach t;
    t.coach.setStore(&w.store);
    CoachOverlay *overlay = WindowCoach::attach(w.view, t.coach);
    const QSizeF layer = w.view->size();

    t.coach.replay("todos");
    w.settle();
    HintCard *card = overlay->card();
    ASSERT_TRUE(card && card->isVisible());
    const auto anchor = overlay->anchorRect("sidebar.todo");
    ASSERT_TRUE(anchor);
    ASSERT_TRUE(overlay->glow());
    EXPECT_EQ(overlay->glow()->anchor(), *anchor);
    const QPointF at = CoachPlacement::cardPosition(anchor, layer);
    EXPECT_NEAR(card->geometry().center().x(), at.x(), 1.5);
    EXPECT_NEAR(card->geometry().center().y(), at.y(), 1.5);
    // The glow lets a click through to the row; the card keeps its own.
    EXPECT_FALSE(isPartOf(w.view->childAt(anchor->center().toPoint()), overlay->glow()));
    EXPECT_TRUE(isPartOf(w.view->childAt(card->geometry().center()), card));
    EXPECT_EQ(card->capsules(), (QList<bool>{false, false, false, false}));

    // The editor is a large anchor: no glow, the card inside its bottom-right corner.
    t.coach.replay("tick");
    w.settle();
    ASSERT_TRUE(overlay->card());
    EXPECT_EQ(overlay->card()->lesson().id, "tick");
    EXPECT_FALSE(overlay->glow());
    const QPointF inside = CoachPlacement::cardPosition(overlay->anchorRect("editor"), layer);
    EXPECT_NEAR(overlay->card()->geometry().center().x(), inside.x(), 1.5);

    // "Skip This Tip" from the card's menu.
    QMenu *menu = overlay->card()->closeButton()->menu();
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction *a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Skip This Tip", "Turn Off Tips"}));
    menu->actions().first()->trigger();
    EXPECT_TRUE(t.coach.done().contains("tick"));
    EXPECT_FALSE(overlay->card());

    // The nudge: a capsule near the bottom that takes no clicks.
    t.coach.used("pin", false, Coach::Shortcut{"Pin", {"Ctrl", "Shift", "P"}});
    w.settle();
    NudgeToast *toast = overlay->toast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->sentence(), "Faster next time: Pin");
    EXPECT_NEAR(toast->geometry().center().y(), layer.height() - 56, 1.5);
    EXPECT_FALSE(isPartOf(w.view->childAt(toast->geometry().center()), toast));
    t.timers->advance(3.5);
    EXPECT_FALSE(overlay->toast());

    // The level-up: a click on its card does nothing, one on the backdrop closes it.
    t.coach.restart();
    t.coach.event("todoCompleted");
    t.coach.event("todoAdded");
    t.coach.event("todoScheduled");
    t.coach.replay("todos");
    t.coach.event("section:todo");
    t.timers->advance(1.1);
    w.settle();
    LevelUp *levelUp = overlay->levelUp();
    ASSERT_TRUE(levelUp);
    EXPECT_EQ(levelUp->geometry(), w.view->rect());
    EXPECT_EQ(levelUp->titleText(), "Basics complete");
    EXPECT_EQ(levelUp->sentence(),
              "Next up: Flow. Move at the speed of thought. It starts in a few hours, or now if you like.");
    ASSERT_TRUE(levelUp->startButton());
    EXPECT_EQ(levelUp->startButton()->text(), "Start Flow Now");
    QTest::mouseClick(levelUp->card(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(t.coach.levelUp());
    QTest::mouseClick(levelUp, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(t.coach.levelUp());
    EXPECT_TRUE(t.coach.restUntil()) << "a backdrop click leaves the rest running";
}

TEST(CoachWindow, RestartOnboardingShowsTheWelcomeNote)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    w.send("restartOnboarding");
    w.settle();
    ASSERT_TRUE(w.view->state().selection);
    const auto note = w.store.note(*w.view->state().selection);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), "Meet Tobu");
    EXPECT_TRUE(Defaults::standard().boolValue(Coach::replayingKey));
}

TEST(CoachWindow, TheSkillsListFollowsTheCoachAndItsControlsWork)
{
    TestCoach t;
    int shown = 0;
    SkillsView view(t.coach, WindowTheme(), [&] { ++shown; }, {});
    view.resize(560, 720);
    view.show();
    EXPECT_EQ(view.summary(), "0 of 11 learned. Hints show the rest as you go.");
    for (const auto &[chapter, rows] : {std::pair{"basics", 4}, {"flow", 4}, {"organize", 3}}) {
        QWidget *card = view.widget()->findChild<QWidget *>(QStringLiteral("chapter:") + chapter);
        ASSERT_TRUE(card) << chapter;
        int n = 0;
        for (QWidget *row : card->findChildren<QWidget *>())
            n += row->objectName().startsWith("lesson:") ? 1 : 0;
        EXPECT_EQ(n, rows) << chapter;
    }

    // "Show Me" hands the lesson to the coach and gets out of the way.
    auto button = [&](const QString &lesson) {
        return view.widget()->findChild<QWidget *>("lesson:" + lesson)->findChild<QPushButton *>("show");
    };
    EXPECT_EQ(button("todos")->text(), "Show Me");
    button("todos")->click();
    ASSERT_TRUE(t.coach.current());
    EXPECT_EQ(t.coach.current()->id, "todos");
    EXPECT_EQ(shown, 1);

    // A rest after the basics: only the flow chapter offers to start now.
    t.coach.event("todoCompleted");
    t.coach.event("todoAdded");
    t.coach.event("todoScheduled");
    t.coach.event("section:todo");
    t.coach.setRestUntil(Clock::now().addSecs(3600));
    QApplication::processEvents();
    EXPECT_EQ(button("tick")->text(), "Again");
    for (const char *chapter : {"basics", "flow", "organize"}) {
        QWidget *card = view.widget()->findChild<QWidget *>(QStringLiteral("chapter:") + chapter);
        QPushButton *start = card->findChild<QPushButton *>("startNow");
        EXPECT_EQ(start && start->isVisibleTo(card), QString(chapter) == "flow") << chapter;
    }
    view.widget()->findChild<QWidget *>("chapter:flow")->findChild<QPushButton *>("startNow")->click();
    EXPECT_FALSE(t.coach.restUntil());
    EXPECT_EQ(shown, 2);

    // The switch turns the tips off, and follows a change made elsewhere.
    view.tipsSwitch()->click();
    EXPECT_FALSE(t.coach.enabled());
    t.coach.setEnabled(true);
    EXPECT_TRUE(view.tipsSwitch()->isChecked());
}

// The list changes in place as the coach moves on: where the user scrolled it, the rows there and
// the keyboard's place stay; only marks, counts and buttons change.
TEST(CoachWindow, TheSkillsListKeepsItsPlaceWhenTheCoachChanges)
{
    TestCoach t;
    SkillsView view(t.coach, WindowTheme(), [] {}, {});
    view.resize(560, 300);
    view.show();
    QApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QWidget *row = view.widget()->findChild<QWidget *>("lesson:todos");
    ASSERT_TRUE(row);
    QPushButton *button = row->findChild<QPushButton *>("show");
    button->setFocus();
    const QString countBefore
        = view.widget()->findChild<QWidget *>("chapter:basics")->findChild<QLabel *>("count")->text();

    t.coach.event("section:todo"); // "Every to-do, in one place" is learned
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view.widget()->findChild<QWidget *>("lesson:todos"), row);
    EXPECT_EQ(button->text(), "Again");
    EXPECT_TRUE(row->findChild<QLabel *>("learned"));
    EXPECT_TRUE(button->hasFocus());
    EXPECT_NE(view.widget()->findChild<QWidget *>("chapter:basics")->findChild<QLabel *>("count")->text(), countBefore);
    EXPECT_EQ(view.summary(), "1 of 11 learned. Hints show the rest as you go.");
}
