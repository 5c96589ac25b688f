/*
 * Drives the alarm panel with a real store, scheduler and player over a one-note library on disk,
 * under a fixed clock and shortened delays. Tests hand reminders to present(), act through
 * perform(), the row's buttons or the store, and then read the model, the panel's widgets and the
 * note's text. State changes are checked at once, while rows leaving, shrinking and hiding come
 * later through the event loop and are waited for. The last two tests need no fixture: they check
 * where a panel can be placed and the outline's sizes.
 */
#include <QAbstractButton>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "alarm/NotchAlarm.h"
#include "alarm/NotchPanel.h"
#include "alarm/NotchShape.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/VolatileDefaults.h"
#include "reminders/AlarmPlayer.h"
#include "reminders/ReminderPlan.h"
#include "reminders/ReminderScheduler.h"
#include "reminders/TaskReveal.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"

using State = NotchModel::State;

namespace {

const QString kNoteID = QStringLiteral("0F6E8F1C-1B7A-4C55-9A0E-3F1C2B9D8E7A");

class NotchAlarmTest : public ::testing::Test
{
protected:
    // Tests share this folder, so SetUp rewrites notes.json each time and a tick or snooze from an
    // earlier test is gone.
    QString folder = VellTest::homeRoot() + "/builtin";
    // Members are destroyed in reverse order, so the scheduler goes before the store, notification
    // centre and defaults it was built from. Keep that order when adding one.
    VolatileDefaults defaults;
    std::unique_ptr<NotificationCenter> center;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<ReminderScheduler> scheduler;
    std::unique_ptr<AlarmPlayer> player;
    std::unique_ptr<NotchAlarm> alarm;
    QUuid noteID = QUuid::fromString(kNoteID);

    void SetUp() override
    {
        Clock::setTimeZone(QTimeZone("Europe/Berlin"));
        // Nine o'clock in Berlin is the very minute both to-dos are due, and the snooze test
        // counts its ten minutes from here.
        Clock::setFixedNow(Calendar::dateTime(QDate(2026, 12, 15), QTime(9, 0)));
        Platform::setBeeper([] {});
        Platform::setActivator([] {});
        // Has to be on disk before loadBuiltIn() reads the folder.
        VellTest::writeFile(folder + "/notes.json",
                            QString(R"json([{"id": "%1",
            "text": "# Home\n- [ ] Water plants @remind(2026-12-15 09:00)\n- [ ] Feed cat @remind(2026-12-15 09:00)",
            "created": "2026-12-01T09:30:00Z", "modified": "2026-12-01T09:30:00Z"}])json")
                                .arg(kNoteID)
                                .toUtf8());
        // No connection of this name was ever opened, so the centre gets a disconnected bus and
        // nothing reaches the desktop's notifications.
        center = std::make_unique<NotificationCenter>(QDBusConnection(QStringLiteral("no-bus")));
        store = std::make_unique<NoteStore>(folder);
        store->loadBuiltIn();
        scheduler = std::make_unique<ReminderScheduler>(*store, *center, defaults);
        player = std::make_unique<AlarmPlayer>();
        alarm = std::make_unique<NotchAlarm>(*scheduler, *store, *player, defaults);
        alarm->setTiming({50, 100, 300, 100, 100});
    }

    void TearDown() override
    {
        // The alarm goes first, while the fixed clock and the silent handlers are still in place.
        alarm.reset();
        Platform::setBeeper({});
        Platform::setActivator({});
        Clock::reset();
    }

    // The id is derived from the note, key and rank, so calling this twice with one key gives the
    // same reminder. Tests rely on that to name a row they presented earlier.
    DueReminder reminder(const QString &key, int rank = 0)
    {
        return {ReminderPlan::id(noteID, key, 0, rank), noteID, key, key, "Home", Clock::now()};
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const DueReminder &r : alarm->model().items())
            ids << r.id;
        return ids;
    }
    // Valid only after a successful present(): until then panel() is null.
    NotchAlarmView *view() const { return alarm->panel()->view(); }
};

} // namespace

TEST_F(NotchAlarmTest, ShowsAndRingsAtTheTopCentreUnlessSwitchedOff)
{
    defaults.setBool(Prefs::alarmNotch, false);
    // Switched off, present() returns false and neither creates a panel nor rings.
    EXPECT_FALSE(alarm->present({reminder("Water plants")}));
    EXPECT_FALSE(alarm->panel());
    EXPECT_FALSE(player->isRinging());

    defaults.setString(Prefs::alarmNotch, "off"); // not a truth value: the default holds
    QSignalSpy rang(player.get(), &AlarmPlayer::rang);
    ASSERT_TRUE(alarm->present({reminder("Water plants"), reminder("Water plants")}));
    // Two reminders with one id in a single call make one row, and the call rings once.
    EXPECT_EQ(shownIds().size(), 1);
    EXPECT_EQ(alarm->model().state(), State::expanded);
    EXPECT_TRUE(alarm->model().ringing());
    EXPECT_TRUE(player->isRinging());
    EXPECT_EQ(rang.count(), 1);
    ASSERT_TRUE(alarm->panel() && alarm->panel()->isVisible());
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect frame = screen->geometry();
    // Centred on the whole screen but hung 6 below the top of its available area, so a desktop bar
    // isn't covered. On a screen 800 wide starting at 0, the left edge is 400 - 235 = 165.
    EXPECT_EQ(alarm->panel()->geometry(),
              QRect(frame.x() + frame.width() / 2 - 235, screen->availableGeometry().top() + 6, 470, 320));
    EXPECT_TRUE(alarm->isPolling());

    // The same reminder again adds nothing but rings again.
    ASSERT_TRUE(alarm->present({reminder("Water plants"), reminder("Feed cat")}));
    // One id was there already and one is new, which makes two rows; the second call adds one
    // ring, not one for each reminder.
    EXPECT_EQ(shownIds().size(), 2);
    EXPECT_EQ(rang.count(), 2);

    // Left alone it shrinks to the band; the pointer over it opens it again and silences it.
    ASSERT_TRUE(VellTest::waitFor([&] { return alarm->model().state() == State::compact; }));
    EXPECT_FALSE(alarm->model().ringing());
    alarm->model().setHovering(true);
    EXPECT_EQ(alarm->model().state(), State::expanded);
    // Once the pointer leaves, the panel must shrink again by itself.
    alarm->model().setHovering(false);
    ASSERT_TRUE(VellTest::waitFor([&] { return alarm->model().state() == State::compact; }));
}

TEST_F(NotchAlarmTest, OpenAndCloseTakeOnlyTheirOwnRow)
{
    QSignalSpy reveals(&TaskReveal::shared(), &TaskReveal::vellRevealTask);
    ASSERT_TRUE(alarm->present({reminder("Water plants"), reminder("Feed cat")}));
    // Opening one reminder once dismissed the whole panel, and the other never rang again.
    alarm->perform(ReminderAction::open, reminder("Water plants"));
    EXPECT_EQ(shownIds(), QStringList{reminder("Feed cat").id});
    EXPECT_EQ(alarm->model().state(), State::expanded);
    EXPECT_FALSE(player->isRinging());
    ASSERT_EQ(reveals.count(), 1);
    // The same number toggleTask takes for "Water plants" in the next test.
    EXPECT_EQ(reveals[0][1].toInt(), 1);

    // Closing the last one dismisses the panel and leaves the to-do alone.
    const QString before = store->note(noteID)->text();
    // No action means the row was closed: it leaves the panel and the note's text must not change.
    alarm->perform(std::nullopt, reminder("Feed cat"));
    EXPECT_EQ(alarm->model().state(), State::hidden);
    // The state is hidden at once, but the window and the model's items go only after a delay.
    ASSERT_TRUE(VellTest::waitFor([&] { return !alarm->panel()->isVisible(); }));
    EXPECT_TRUE(alarm->model().items().isEmpty());
    EXPECT_EQ(store->note(noteID)->text(), before);
}

TEST_F(NotchAlarmTest, AToDoTickedAnywhereLeavesThePanel)
{
    // With a null note id there is no to-do behind this one, so ticking the others can't remove it
    // and only closing it does.
    DueReminder sample{"test-1", QUuid(), "test-1", "Sample", "Home", Clock::now()};
    ASSERT_TRUE(alarm->present({reminder("Water plants"), reminder("Feed cat"), sample}));
    // The tick goes to the store, not to the panel, which has to notice the change by itself;
    // hence the wait.
    store->toggleTask(noteID, 1, false);
    ASSERT_TRUE(VellTest::waitFor([&] { return shownIds().size() == 2; }));
    EXPECT_EQ(shownIds(), QStringList({reminder("Feed cat").id, "test-1"}));
    store->toggleTask(noteID, 2, false);
    ASSERT_TRUE(VellTest::waitFor([&] { return shownIds() == QStringList{"test-1"}; }));
    alarm->perform(std::nullopt, sample);
    EXPECT_EQ(alarm->model().state(), State::hidden);
    // A presentation within the clean-up delay keeps its reminders.
    ASSERT_TRUE(alarm->present({sample}));
    // Long enough for the clean-up started by the close to run, had the new presentation not kept
    // it from clearing the panel.
    VellTest::spin(std::chrono::milliseconds(250));
    EXPECT_EQ(shownIds(), QStringList{"test-1"});
    EXPECT_TRUE(alarm->panel()->isVisible());
}

TEST_F(NotchAlarmTest, TheCheckBoxTicksTheToDoAndTheRowLeaves)
{
    QSignalSpy syncs(scheduler.get(), &ReminderScheduler::syncRequested);
    ASSERT_TRUE(alarm->present({reminder("Water plants"), reminder("Feed cat")}));
    ASSERT_EQ(view()->rows().size(), 2);
    NotchRow *row = view()->rows().first();
    QTest::mouseClick(row->checkButton(), Qt::LeftButton);
    // The row shows its tick immediately and leaves the panel later.
    EXPECT_TRUE(row->ticked());
    ASSERT_TRUE(VellTest::waitFor([&] { return shownIds().size() == 1; }));
    EXPECT_TRUE(store->note(noteID)->text().contains("- [x] Water plants"));
    // The tick must be in the file too, not just in memory, by the time the row is gone.
    EXPECT_TRUE(VellTest::readFile(folder + "/notes.json").contains("- [x] Water plants"));

    // The snooze button's click snoozes ten minutes; its menu offers only the longer choices.
    NotchRow *feed = view()->rows().first();
    QStringList menu;
    for (QAction *a : feed->snoozeButton()->menu()->actions())
        menu << a->text();
    EXPECT_EQ(menu, QStringList({"In 10 Minutes", "In 1 Hour", "Tomorrow Morning"}));
    feed->snoozeButton()->click();
    // 09:00 on the fixed clock plus ten minutes; the date stays. It was the last row, so the panel
    // hides.
    EXPECT_TRUE(store->note(noteID)->text().contains("Feed cat @remind(2026-12-15 09:10)"));
    EXPECT_EQ(alarm->model().state(), State::hidden);
    // While reminders showed, the panel asked for syncs with the reason "notch".
    EXPECT_TRUE(std::any_of(syncs.cbegin(), syncs.cend(),
                            [](const QList<QVariant> &args) { return args.first().toString() == "notch"; }));
}

TEST_F(NotchAlarmTest, FiveRemindersShowThreeRowsAndTheCount)
{
    QList<DueReminder> five;
    for (int i = 0; i < 5; ++i)
        five << reminder(QStringLiteral("Task %1").arg(i));
    // Only the third value differs from SetUp's, 10000 for 300, so that the panel is still
    // expanded when its shape is measured.
    alarm->setTiming({50, 100, 10000, 100, 100});
    ASSERT_TRUE(alarm->present(five));
    EXPECT_EQ(view()->rows().size(), 3);
    EXPECT_EQ(view()->moreText(), "2 more");
    // Three and a half rows of 54 plus 6 and 18 make 213. The wait's result is ignored because the
    // check after it prints the actual size on failure.
    VellTest::waitFor([&] { return view()->shapeRect().size() == QSizeF(450, 54 * 3.5 + 6 + 18); });
    EXPECT_EQ(view()->shapeRect().size(), QSizeF(450, 54 * 3.5 + 6 + 18));
}

// Wayland doesn't let a client position its own windows, so a panel at the top centre can't be
// promised there. The platform's name is an argument, which lets one run cover each case.
TEST(NotchAlarm, APanelThatCannotBePlacedIsNotReportedAsShown)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(NotchAlarm::canPlacePanel(screen, "xcb"));
    EXPECT_TRUE(NotchAlarm::canPlacePanel(screen, "offscreen"));
    EXPECT_FALSE(NotchAlarm::canPlacePanel(screen, "wayland"));
    EXPECT_FALSE(NotchAlarm::canPlacePanel(screen, "wayland-egl"));
    EXPECT_FALSE(NotchAlarm::canPlacePanel(nullptr, "xcb"));
}

TEST(NotchShape, SizesFollowTheStateTheNotchAndTheReminders)
{
    NotchGeometry bare;
    NotchGeometry notched{true, 180, 32, {}};
    NotchGeometry noAreas{true, 0, 0, {}};
    struct Case
    {
        const char *name;
        State state;
        NotchGeometry geometry;
        int items;
        QSizeF size;
        double radius;
    };
    // Under a notch the expanded height is the rows plus 32 for the notch and 18: 54 + 50 = 104
    // for one reminder, 54 * 3.5 + 50 = 239 for five, since more than three show as three and a
    // half rows. The compact band is the notch's width plus 96: 180 + 96 = 276, or just 96 where
    // the width is 0.
    const Case cases[] = {
        {"hidden beside a notch is the notch", State::hidden, notched, 1, {180, 32}, 12},
        {"hidden without one is nothing", State::hidden, bare, 1, {120, 0}, 17},
        {"compact pill", State::compact, bare, 1, {150, 34}, 17},
        {"compact band around a notch", State::compact, notched, 1, {276, 32}, 12},
        {"compact without top areas is invisible", State::compact, noAreas, 1, {96, 0}, 12},
        {"one reminder under a notch", State::expanded, notched, 1, {450, 104}, 22},
        {"five reminders under a notch", State::expanded, notched, 5, {450, 239}, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchShape::size(c.state, c.geometry, c.items, 54, 3), c.size);
        EXPECT_EQ(NotchShape::forState(c.state, c.geometry).bottomRadius, c.radius);
        EXPECT_EQ(NotchShape::forState(c.state, c.geometry).pill, !c.geometry.hasNotch);
    }
    // The pill's corners are half its height; the notch outline spans the full top edge.
    const QPainterPath pill = NotchShape::forState(State::compact, bare).path(QRectF(0, 0, 150, 34));
    // With a radius of 17 the corner's centre is (17, 17), about 22.6 away from (1, 1), so that
    // point is outside; (75, 1) lies under the straight top edge.
    EXPECT_FALSE(pill.contains(QPointF(1, 1)));
    EXPECT_TRUE(pill.contains(QPointF(75, 1)));
    const QPainterPath notch = NotchShape::forState(State::expanded, notched).path(QRectF(0, 0, 450, 104));
    EXPECT_TRUE(notch.contains(QPointF(4, 0.3))); // the shoulder flares out to the full top edge
    // Below the shoulder the side has already drawn in, and the next point falls outside the
    // rounded bottom corner.
    EXPECT_FALSE(notch.contains(QPointF(1, 5)));
    EXPECT_FALSE(notch.contains(QPointF(10, 103)));
}
