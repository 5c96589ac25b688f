// Scheduling from the real window over a folder library on disk: the pane's header and new
// to-do field, the row menus and their sheets, and the "@" picker of the editor.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TodoWindowSupport.h"
#include "base/CountsReveal.h"
#include "base/StoreFeed.h"
#include "editor/EditorColumn.h"
#include "editor/MarkdownTextView.h"
#include "notes/ReminderPresets.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "reminders/views/RepeatFields.h"
#include "schedule/SchedulePicker.h"
#include "store/NoteStore.h"
#include "todopane/TodoListView.h"
#include "todopane/TodoSheets.h"
#include "todopane/WhenPreview.h"
#include "window/ContentView.h"

namespace {
using Kind = TodoListView::Row::Kind;

struct ScheduleWindow : TodoWindow
{
    ~ScheduleWindow() { Clock::reset(); }

    // Note `name` in the editor, its text taking the keys; null when the editor shows no text.
    MarkdownTextView *typeInto(const QString &name)
    {
        view->setSelection(id(name));
        QApplication::processEvents();
        auto *text = view->panes().editorColumn->findChild<MarkdownTextView *>();
        if (text)
            text->setFocus();
        return text;
    }

    // Runs the menu item at a path such as {"Remind Me", "This Evening"} of a row's menu.
    void choose(const TodoItem &item, const QStringList &path)
    {
        std::unique_ptr<QMenu> menu(pane()->contextMenu(item, pane()));
        QMenu *at = menu.get();
        for (int i = 0; i < path.size(); ++i) {
            QAction *found = nullptr;
            for (QAction *a : at->actions())
                if (a->text() == path[i])
                    found = a;
            ASSERT_NE(found, nullptr) << path[i].toStdString();
            if (i + 1 < path.size()) {
                ASSERT_NE(found->menu(), nullptr);
                at = found->menu();
            } else {
                found->trigger();
            }
        }
        QApplication::processEvents();
    }
    QStringList menuTitles(const TodoItem &item, const QString &submenu)
    {
        std::unique_ptr<QMenu> menu(pane()->contextMenu(item, pane()));
        QStringList out;
        for (QAction *a : menu->actions()) {
            if (submenu.isEmpty()) {
                out << (a->isSeparator() ? "-" : a->text());
            } else if (a->text() == submenu) {
                for (QAction *b : a->menu()->actions())
                    out << (b->isSeparator() ? "-" : (b->isChecked() ? "✓" : "") + b->text());
            }
        }
        return out;
    }
    QPushButton *sheetButton(const QString &title) const
    {
        for (QPushButton *b : pane()->sheet()->findChildren<QPushButton *>())
            if (b->text() == title)
                return b;
        return nullptr;
    }
};

QDateTime berlin(int y, int m, int d, int h, int min)
{
    return Calendar::dateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Europe/Berlin"));
}
} // namespace

TEST(TodoSchedule, HeaderNamesTheScopeAndCountsWhileRevealed)
{
    ScheduleWindow w;
    w.open({{"Work/Projects/Alpha/Plan.md", "# Plan\n- [ ] a @today\n- [ ] b\n- [x] c\n"}});
    QLabel *count = w.pane()->openCountLabel();
    EXPECT_EQ(count->text(), "2 open");
    EXPECT_EQ(count->toolTip(), "2 open · 1 done");
    EXPECT_EQ(count->palette().color(QPalette::WindowText).alpha(), 0) << "hidden, keeping its place";
    CountsReveal::shared().setShows(true);
    EXPECT_GT(count->palette().color(QPalette::WindowText).alpha(), 0);

    // A three-deep scope names its last folder and, while revealed, the folders above it.
    w.pane()->setNotes(w.store->notes(), QStringLiteral("Work/Projects/Alpha"), std::nullopt);
    const auto labels = w.pane()->findChildren<QLabel *>();
    const auto texts = [&] {
        QStringList out;
        for (QLabel *l : labels)
            out << l->text();
        return out;
    };
    EXPECT_TRUE(texts().contains("Alpha"));
    EXPECT_TRUE(texts().contains("Work › Projects"));
    w.pane()->setNotes(w.store->notes(), QStringLiteral("Work"), std::nullopt);
    EXPECT_TRUE(texts().contains("To-Dos")) << "one folder has no parent path";
    w.pane()->setNotes(w.store->notes(), QStringLiteral("Work"), QStringLiteral("urgent"));
    EXPECT_TRUE(texts().contains("#urgent"));
    EXPECT_TRUE(texts().contains("Work"));
    CountsReveal::shared().setShows(false);
    w.pane()->setNotes(w.store->notes(), std::nullopt, std::nullopt);
    EXPECT_TRUE(texts().contains("Everywhere"));
    EXPECT_TRUE(texts().contains("To-Dos"));
}

TEST(TodoSchedule, NewToDoGoesToTheRightNoteWithItsDates)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(berlin(2025, 6, 10, 10, 0));
    ScheduleWindow w;
    w.open({{"A.md", "# A\n- [ ] first @today\n"}, {"B.md", "# B\n- [ ] second @today"}});
    QLineEdit *field = w.pane()->draftField();
    EXPECT_EQ(field->placeholderText(), "New to-do");

    // Spaces only: nothing is written and the spaces stay.
    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "   ");
    EXPECT_EQ(w.stored("B"), "# B\n- [ ] second @today");

    // With a to-do of B selected, plain-word dates become markers at the end of B.
    w.pane()->select(w.item("second"));
    field->setFocus();
    field->setText("call Pim tomorrow at 9");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(w.stored("B"), "# B\n- [ ] second @today\n- [ ] call Pim @remind(2025-06-11 09:00)");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->hasFocus());

    // A tag with no notes in the pane: the scope's Inbox, tagged once.
    w.view->setSidebar(SidebarItem::makeTag("home"));
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    ASSERT_TRUE(w.pane()->rows().size() == 1 && w.pane()->rows().first().kind == Kind::emptyState);
    field->setText("buy bulbs");
    QTest::keyClick(field, Qt::Key_Return);
    field->setText("fix #home lamp");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(w.stored("Inbox"), "# Inbox\n\n- [ ] buy bulbs #home\n- [ ] fix #home lamp");

    // A note whose text can't be had: nothing appended, the words stay and the user hears it.
    Note phantom(QUuid::createUuid(), "# Gone\n- [ ] ghost @today\n", QDateTime::currentDateTimeUtc());
    w.pane()->setNotes({phantom}, std::nullopt, std::nullopt);
    w.pane()->select(w.item("ghost"));
    field->setText("keep me");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "keep me");
    EXPECT_EQ(w.beeps, 1);

    // Escape empties the field and gives the keyboard to the list.
    w.pane()->setNotes(w.store->notes(), std::nullopt, std::nullopt);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(w.pane()->listWidget()->hasFocus());
}

TEST(TodoSchedule, RowMenusWriteTheNamedMarkers)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(berlin(2025, 6, 10, 19, 30));
    ScheduleWindow w;
    w.open({{"N.md", "# N\n- [ ] plan @remind(2025-06-10 18:00) @every(week)\n- [ ] other @today\n"}});
    EXPECT_EQ(w.menuTitles(w.item("plan"), ""),
              QStringList({"Complete", "-", "When", "Remind Me", "Repeat", "Deadline", "-",
                           "Indent Under the To-Do Above (⇥)", "-", "Open Note"}));
    EXPECT_TRUE(w.menuTitles(w.item("plan"), "Remind Me").endsWith("Remove Reminder"));
    EXPECT_FALSE(w.menuTitles(w.item("other"), "Remind Me").contains("-"));
    EXPECT_TRUE(w.menuTitles(w.item("plan"), "Repeat").contains("✓Weekly"));
    EXPECT_TRUE(w.menuTitles(w.item("plan"), "Repeat").endsWith("Don't Repeat"));
    EXPECT_EQ(w.menuTitles(w.item("other"), "Deadline"),
              QStringList({"Today", "Tomorrow", "Next Week", "Pick a Date…"}));

    // After 18:00 "This Evening" reminds later today, never at a past 18:00.
    w.choose(w.item("other"), {"Remind Me", "This Evening"});
    EXPECT_EQ(w.stored("N").split('\n')[2], "- [ ] other @today @remind(2025-06-10 23:00)");
    w.choose(w.item("plan"), {"Repeat", "Weekly"});
    EXPECT_TRUE(w.stored("N").split('\n')[1].endsWith("@every(week)")) << "choosing the set rule keeps it";
    w.choose(w.item("plan"), {"When", "Someday"});
    EXPECT_EQ(w.stored("N").split('\n')[1], "- [ ] plan @someday @every(week)");
    w.choose(w.item("plan"), {"Repeat", "Don't Repeat"});
    w.choose(w.item("other"), {"When", "Anytime (Clear)"});
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] plan @someday\n- [ ] other @remind(2025-06-10 23:00)\n");

    // The deadline "Tomorrow" on the day the clocks go back is the next calendar day.
    Clock::setFixedNow(berlin(2025, 10, 26, 0, 30));
    w.choose(w.item("plan"), {"Deadline", "Tomorrow"});
    EXPECT_EQ(w.stored("N").split('\n')[1], "- [ ] plan @someday @due(2025-10-27)");
}

TEST(TodoSchedule, MenusAndSheetsWriteToTheToDoTheyShowed)
{
    ScheduleWindow w;
    w.open({{"N.md", "# N\n- [ ] pay rent @today\n- [ ] water @today\n"}});
    const QUuid id = w.id("N");
    const TodoItem rent = w.item("pay rent");
    w.pane()->pick(w.item("water"), TodoListView::Picking::Kind::due);
    // Lines move while the menu and the sheet are open.
    w.store->updateText(id, "# N\nnew line\n- [ ] call mum @today\n- [ ] pay rent @today\n- [ ] water @today\n", true);
    w.choose(rent, {"When", "Someday"});
    EXPECT_EQ(w.stored("N"), "# N\nnew line\n- [ ] call mum @today\n- [ ] pay rent @someday\n- [ ] water @today\n");
    w.sheetButton("Set")->click();
    EXPECT_TRUE(w.stored("N").contains("- [ ] water @today @due(")) << w.stored("N").toStdString();
    EXPECT_FALSE(w.pane()->picking());

    // The to-do is gone: nothing is written and the user hears it.
    w.store->updateText(id, "# N\n- [ ] water @today\n", true);
    w.choose(rent, {"Deadline", "Today"});
    w.choose(rent, {"Complete"});
    // The second beep tells the grace time is over: a loaded machine may run its timer late.
    EXPECT_TRUE(VellTest::waitFor([&] { return w.beeps == 2; }));
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] water @today\n");
}

TEST(TodoSchedule, DateAndRepeatSheets)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(berlin(2025, 6, 10, 10, 0));
    ScheduleWindow w;
    w.open({{"N.md",
             "# N\n- [ ] bare @today\n- [ ] reminded @when(2025-06-20) @remind(2025-06-14 08:15) "
             "@due(2025-06-30)\n"}});

    // Set untouched: a to-do with no dates gets tomorrow as its deadline.
    w.pane()->pick(w.item("bare"), TodoListView::Picking::Kind::due);
    auto *dates = qobject_cast<DatePickSheet *>(w.pane()->sheet());
    ASSERT_NE(dates, nullptr);
    EXPECT_EQ(dates->width(), DatePickSheet::sheetWidth);
    EXPECT_EQ(dates->timeField(), nullptr) << "a deadline has no time of day";
    // Return sets even from the month grid, which would otherwise keep the key.
    QTest::keyClick(dates->calendar()->findChild<QAbstractItemView *>(), Qt::Key_Return);
    EXPECT_EQ(w.stored("N").split('\n')[1], "- [ ] bare @today @due(2025-06-11)");

    // The deadline sheet of a reminded to-do opens at the reminder's day; Escape changes nothing.
    w.pane()->pick(w.item("reminded"), TodoListView::Picking::Kind::due);
    dates = qobject_cast<DatePickSheet *>(w.pane()->sheet());
    EXPECT_EQ(dates->calendar()->selectedDate(), QDate(2025, 6, 14));
    dates->calendar()->setSelectedDate(QDate(2025, 7, 1));
    const QString before = w.stored("N");
    QTest::keyClick(dates, Qt::Key_Escape);
    EXPECT_EQ(w.stored("N"), before);
    EXPECT_FALSE(w.pane()->sheet());

    // The reminder sheet has hours and minutes.
    w.pane()->pick(w.item("bare"), TodoListView::Picking::Kind::remind);
    dates = qobject_cast<DatePickSheet *>(w.pane()->sheet());
    ASSERT_NE(dates->timeField(), nullptr);
    EXPECT_EQ(dates->timeField()->time(), QTime(0, 0)) << "it opens at the deadline just set";
    dates->timeField()->setTime(QTime(7, 45));
    w.sheetButton("Set")->click();
    EXPECT_EQ(w.stored("N").split('\n')[1], "- [ ] bare @today @remind(2025-06-11 07:45) @due(2025-06-11)");

    // The repeat sheet starts weekly; weekdays picked Monday to Friday make the weekday rule.
    w.pane()->pick(w.item("bare"), TodoListView::Picking::Kind::repeat);
    auto *repeat = qobject_cast<RepeatPickSheet *>(w.pane()->sheet());
    ASSERT_NE(repeat, nullptr);
    RepeatFields *fields = repeat->fields();
    EXPECT_EQ(fields->rule(), Recurrence::weekly());
    for (int i = 0; i < 5; ++i)
        fields->weekdayButtons()[i]->click();
    EXPECT_EQ(fields->rule(), Recurrence::weekdaysOnly());
    EXPECT_EQ(fields->summary(), "Weekdays");
    w.sheetButton("Set")->click();
    EXPECT_TRUE(w.stored("N").split('\n')[1].endsWith("@every(weekday)"));
}

TEST(TodoSchedule, RepeatFieldsBuildAnyRule)
{
    RepeatFields fields(Recurrence(Recurrence::Unit::week, 1, {2, 4}), Qt::blue);
    EXPECT_EQ(fields.summary(), "Every Mon, Wed");
    EXPECT_TRUE(fields.weekdayButtons()[0]->isChecked());
    EXPECT_TRUE(fields.weekdayButtons()[2]->isChecked());
    fields.frequencyButtons()[2]->click(); // Monthly
    EXPECT_EQ(fields.rule(), Recurrence(Recurrence::Unit::month, 1));
    fields.frequencyButtons()[1]->click(); // Weekly again: the days don't come back
    EXPECT_EQ(fields.rule(), Recurrence::weekly());

    fields.setRule(Recurrence(Recurrence::Unit::week, 1, {2, 4}));
    fields.intervalField()->setValue(2);
    EXPECT_EQ(fields.rule(), Recurrence(Recurrence::Unit::week, 2));
    EXPECT_TRUE(fields.weekdayButtons()[0]->isHidden() || !fields.weekdayButtons()[0]->isVisibleTo(&fields));
    fields.intervalField()->setValue(1);
    EXPECT_EQ(fields.rule(), Recurrence::weekly());

    fields.frequencyButtons()[0]->click();
    EXPECT_EQ(fields.intervalLabel(), "Every day");
    fields.intervalField()->setValue(2);
    EXPECT_EQ(fields.intervalLabel(), "Every 2 days");
    fields.intervalField()->setValue(500);
    EXPECT_EQ(fields.rule().interval, 99);
    fields.intervalField()->setValue(0);
    EXPECT_EQ(fields.rule().interval, 1);

    fields.setRule(Recurrence(Recurrence::Unit::month, 3));
    fields.frequencyButtons()[3]->click();
    EXPECT_EQ(fields.summary(), "Every 3 Years");
    fields.setRule(Recurrence(Recurrence::Unit::week, 1, {2}));
    fields.weekdayButtons()[0]->click();
    EXPECT_EQ(fields.rule(), Recurrence::weekly());
    EXPECT_EQ(fields.summary(), "Weekly");
}

TEST(TodoSchedule, AtPickerCompletesInTheEditor)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(berlin(2025, 6, 10, 10, 0));
    ScheduleWindow w;
    w.open({{"N.md", "# N\n\n- [ ] @comet review\n"}}, false);
    MarkdownTextView *text = w.typeInto("N");
    ASSERT_NE(text, nullptr);
    text->setSelection({4, 0});
    QTest::keyClicks(text, "- buy milk @");
    SchedulePickerController &picker = text->schedulePicker();
    ASSERT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.model()->options.size(), 8) << "in the middle of an item no assignees";
    const QRect caret = text->cursorRect();
    const QPoint caretInWindow = text->viewport()->mapTo(text->window(), caret.bottomLeft());
    EXPECT_EQ(picker.panel()->x(), caretInWindow.x() - 14);
    EXPECT_EQ(picker.panel()->y(), caretInWindow.y() + 1 + 6);
    EXPECT_EQ(picker.panel()->width(), 320);

    // Up from the first row reaches the last; typing returns to the first.
    QTest::keyClick(text, Qt::Key_Up);
    EXPECT_EQ(picker.model()->index, 7);
    QTest::keyClick(text, Qt::Key_Down);
    EXPECT_EQ(picker.model()->index, 0);
    QTest::keyClick(text, Qt::Key_Down);
    const int top = picker.panel()->y();
    QTest::keyClicks(text, "tod");
    EXPECT_EQ(picker.model()->index, 0);
    EXPECT_EQ(picker.panel()->y(), top) << "an open panel keeps its top edge";
    EXPECT_EQ(picker.model()->options.first().title, "Today");

    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(text->plainText().split('\n')[1], "- [ ] buy milk @today");
    EXPECT_EQ(text->selection(), (TextRange{4 + 14, 0}));
    text->undoStack()->undo();
    EXPECT_EQ(text->plainText().split('\n')[1], "- buy milk @tod") << "one undo step";

    // Escape closes and is the picker's; a space in the middle of an item closes it too.
    text->setSelection({4 + 15, 0});
    QTest::keyClicks(text, "x");
    ASSERT_TRUE(picker.isVisible());
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(picker.isVisible());
    QTest::keyClicks(text, "y");
    EXPECT_TRUE(picker.isVisible()) << "the next letter opens it again";
    QTest::keyClicks(text, " ");
    EXPECT_FALSE(picker.isVisible());

    // Nothing found: Return closes and breaks the line.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClicks(text, "qqq");
    ASSERT_TRUE(picker.isVisible());
    EXPECT_TRUE(picker.model()->options.isEmpty());
    const qsizetype lines = text->plainText().split('\n').size();
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(text->plainText().split('\n').size(), lines + 1);

    // Right after the marker the known assignees come first; Tab applies, as a mention.
    text->setSelection({text->plainText().size(), 0});
    text->textCursor().insertText("\n- ");
    QTest::keyClicks(text, "@");
    ASSERT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.model()->options.first().title, "Assign to Comet");
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_TRUE(text->plainText().endsWith("- [ ] @comet ")) << text->plainText().toStdString();

    // Moving the caret out of the query closes the picker; a click on a row applies that row.
    text->textCursor().insertText("\n- call ");
    QTest::keyClicks(text, "@");
    ASSERT_TRUE(picker.isVisible());
    QTest::keyClick(text, Qt::Key_Left);
    EXPECT_FALSE(picker.isVisible());
    QTest::keyClick(text, Qt::Key_Right);
    QTest::keyClicks(text, "so");
    ASSERT_TRUE(picker.isVisible());
    const int someday = int(std::find_if(picker.model()->options.cbegin(), picker.model()->options.cend(),
                                         [](const ScheduleOption &o) { return o.id == "someday"; })
                            - picker.model()->options.cbegin());
    ASSERT_LT(someday, picker.model()->options.size());
    QTest::mouseClick(picker.panel(), Qt::LeftButton, Qt::NoModifier, picker.panel()->rowRect(someday).center());
    EXPECT_TRUE(text->plainText().endsWith("- [ ] call @someday")) << text->plainText().toStdString();
}

// A marker typed whole leaves nothing to complete: Return starts the next line and what is typed
// next lands there, not inside the to-do. A query the choice rewrites is still completed.
TEST(TodoSchedule, ReturnAfterAWholeMarkerStartsTheNextLine)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(berlin(2025, 6, 10, 10, 0));
    ScheduleWindow w;
    w.open({{"N.md", "# N\n\n"}}, false);
    MarkdownTextView *text = w.typeInto("N");
    ASSERT_NE(text, nullptr);
    text->setSelection({5, 0});
    QTest::keyClicks(text, "- [ ] buy milk @today");
    ASSERT_TRUE(text->schedulePicker().isVisible());
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_FALSE(text->schedulePicker().isVisible());
    QTest::keyClicks(text, "eggs");
    EXPECT_EQ(text->plainText(), "# N\n\n- [ ] buy milk @today\n- [ ] eggs");

    // "@tod" is completed to the marker; the caret stands after the to-do's words.
    QTest::keyClicks(text, " @tod");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(text->plainText(), "# N\n\n- [ ] buy milk @today\n- [ ] eggs @today");
    EXPECT_EQ(text->selection(), TextRange(text->plainText().lastIndexOf(" @today"), 0));
}

TEST(TodoSchedule, WhenPreviewShowsTheDraftsSchedule)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(berlin(2025, 6, 10, 10, 0));
    struct Row
    {
        const char *draft;
        std::optional<WhenPreview::Line> line;
    } rows[] = {
        {"call Pim tomorrow at 9", WhenPreview::Line{"Tomorrow 9:00\u202fAM", true}},
        {"water plants every monday at 8", WhenPreview::Line{"Mon, Jun 16 8:00\u202fAM · repeats mon", true}},
        {"read the report tonight", WhenPreview::Line{"This Evening", false}},
        {"file taxes someday", WhenPreview::Line{"Someday", false}},
        {"stretch every day", WhenPreview::Line{"repeats day", false}},
        {"call Pim", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.draft);
        EXPECT_EQ(WhenPreview::line(QString::fromUtf8(row.draft)), row.line);
    }
    Clock::reset();
}

// Digits typed after a click into the hours or the minutes replace them, as a user types a time.
TEST(TodoSchedule, TheReminderTimeTakesTypedDigits)
{
    ScheduleWindow w;
    w.open({{"N.md", "# N\n- [ ] bare @today\n"}});
    w.pane()->pick(w.item("bare"), TodoListView::Picking::Kind::remind);
    auto *dates = qobject_cast<DatePickSheet *>(w.pane()->sheet());
    ASSERT_NE(dates, nullptr);
    QTimeEdit *field = dates->timeField();
    field->setTime(QTime(9, 0));
    auto *edit = field->findChild<QLineEdit *>();
    // A click that puts the caret just after the character at `position`.
    const auto clickAt = [&](int position) {
        int x = 0;
        while (x < edit->width() && edit->cursorPositionAt(QPoint(x, edit->height() / 2)) <= position)
            ++x;
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(x - 1, edit->height() / 2));
        QApplication::processEvents();
    };
    clickAt(1); // between the hours' digits
    QTest::keyClicks(edit, "14");
    EXPECT_EQ(field->time(), QTime(14, 0));
    clickAt(4); // in the minutes
    QTest::keyClicks(edit, "35");
    EXPECT_EQ(field->time(), QTime(14, 35));
    w.sheetButton("Set")->click();
    EXPECT_TRUE(w.stored("N").contains(" 14:35)")) << w.stored("N").toStdString();
}
