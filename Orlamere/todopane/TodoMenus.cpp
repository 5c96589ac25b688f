// The to-do pane's row menus, its date and repeat sheets, and the new to-do field: every write
// names one line of one note through the store.
#include "todopane/TodoListView.h"

#include <QLineEdit>
#include <QMenu>

#include "notes/ReminderPresets.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/TextTrim.h"
#include "store/NoteStore.h"
#include "todopane/TodoSheets.h"
#include "todos/WhenReader.h"

namespace {
using When = TaskMarkers::When;
using Stamp = TaskMarkers::Stamp;
using Repeat = TaskMarkers::Repeat;
} // namespace

// Looks the captured to-do up in the note as the store holds it now, from the line and key it had
// at capture. An empty result means there is no line to name, so writers must stop and not use the
// old number.
std::optional<int> TodoListView::liveLine(const TodoItem &captured) const
{
    return taskLine(m_store.note(captured.noteID()), captured.line(), captured.task().key(), std::nullopt);
}

// The menus and sheets here make their date, reminder, deadline and repeat changes through this
// call. A keep() argument leaves its marker alone and none() removes it, so callers pass keep()
// for whatever they aren't changing. True means the line was found and the store was called, not
// that the store reported success.
bool TodoListView::writeMarkers(const TodoItem &captured, const When &when, const Stamp &remind, const Stamp &due,
                                const Repeat &every)
{
    // Lines may have moved since the menu or sheet opened (typing, an agent, a sync): the change
    // goes to the to-do that was shown, wherever it is now, or nowhere.
    const std::optional<int> line = liveLine(captured);
    if (!line) {
        Platform::beep();
        return false;
    }
    m_store.setTaskMarkers(captured.noteID(), *line, when, remind, due, every, Stamp::keep());
    return true;
}

// Each action holds its own copy of the item, since the reference passed in may be gone by the
// time of the click. The submenus are children of the new menu and are deleted with it; a caller
// that passes no parent has to delete the menu itself.
QMenu *TodoListView::contextMenu(const TodoItem &item, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const NoteTask &task = item.task();
    menu->addAction(task.done ? tr("Mark as Not Done") : tr("Complete"), this, [this, item] { toggle(item); });
    menu->addSeparator();
    menu->addMenu(whenMenu(item, menu));
    menu->addMenu(remindMenu(item, menu));
    menu->addMenu(repeatMenu(item, menu));
    menu->addMenu(deadlineMenu(item, menu));
    menu->addSeparator();
    // Read once, so the label and the direction agree: a click asks for the shift the menu showed,
    // even if the nesting changed while it was open.
    const bool nested = task.parentLine.has_value();
    menu->addAction(nested ? tr("Move Out of Parent (⇧⇥)") : tr("Indent Under the To-Do Above (⇥)"), this,
                    [this, item, nested] {
                        const std::optional<int> line = liveLine(item);
                        if (!line) {
                            Platform::beep();
                            return;
                        }
                        // A refused indent changes nothing and says nothing, as from the keys' menu.
                        m_store.shiftTask(item.noteID(), *line, nested ? -1 : 1);
                    });
    menu->addSeparator();
    // Opening writes nothing, so a to-do that can't be found falls back to its captured line
    // instead of a beep.
    menu->addAction(tr("Open Note"), this,
                    [this, item] { emit openRequested(item.noteID(), liveLine(item).value_or(item.line())); });
    return menu;
}

// Each action copies set, which itself copies the item, so nothing refers back into this function
// after it returns. The reminder argument defaults to keep(), so choosing a new day leaves an
// existing reminder as it was.
QMenu *TodoListView::whenMenu(const TodoItem &item, QWidget *parent)
{
    auto *menu = new QMenu(tr("When"), parent);
    const auto set = [this, item](const When &when, const Stamp &remind = Stamp::keep()) {
        writeMarkers(item, when, remind, Stamp::keep(), Repeat::keep());
    };
    menu->addAction(tr("Today"), this, [set] { set(When::today()); });
    menu->addAction(tr("This Evening"), this, [set] { set(When::evening()); });
    menu->addAction(tr("Tomorrow"), this, [set] { set(When::date(ReminderPresets::at(0, 1))); });
    menu->addAction(tr("Next Week"), this, [set] { set(When::date(ReminderPresets::nextWeek())); });
    // The one entry here that touches the reminder: it goes in the same write, so a to-do put off
    // without a date keeps no reminder.
    menu->addAction(tr("Someday"), this, [set] { set(When::someday(), Stamp::none()); });
    menu->addAction(tr("Pick a Date…"), this, [this, item] { pick(item, Picking::Kind::when); });
    menu->addSeparator();
    menu->addAction(tr("Anytime (Clear)"), this, [set] { set(When::none()); });
    return menu;
}

// Preset times are worked out when an action fires, not when the menu opens. If the menu opens at
// 17:59 and This Evening is clicked at 18:01, the 18:00 preset is no longer after now and the
// later-today time is written.
QMenu *TodoListView::remindMenu(const TodoItem &item, QWidget *parent)
{
    auto *menu = new QMenu(tr("Remind Me"), parent);
    const auto set = [this, item](const Stamp &remind) {
        writeMarkers(item, When::keep(), remind, Stamp::keep(), Repeat::keep());
    };
    menu->addAction(tr("Later Today"), this, [set] { set(Stamp::date(ReminderPresets::laterToday())); });
    menu->addAction(tr("This Evening"), this, [set] {
        // From 18:00 on, today's evening has begun: a reminder at 18:00 would lie in the past and
        // never ring, so it rings later today instead.
        const QDateTime evening = ReminderPresets::thisEvening();
        set(Stamp::date(evening > Clock::now() ? evening : ReminderPresets::laterToday()));
    });
    menu->addAction(tr("Tomorrow Morning"), this, [set] { set(Stamp::date(ReminderPresets::tomorrowMorning())); });
    menu->addAction(tr("Next Week"), this, [set] { set(Stamp::date(ReminderPresets::nextWeek())); });
    menu->addAction(tr("Pick a Date && Time…"), this, [this, item] { pick(item, Picking::Kind::remind); });
    if (item.task().remind) {
        menu->addSeparator();
        menu->addAction(tr("Remove Reminder"), this, [set] { set(Stamp::none()); });
    }
    return menu;
}

QMenu *TodoListView::repeatMenu(const TodoItem &item, QWidget *parent)
{
    auto *menu = new QMenu(tr("Repeat"), parent);
    const auto set = [this, item](const Repeat &every) {
        writeMarkers(item, When::keep(), Stamp::keep(), Stamp::keep(), every);
    };
    // A custom rule that equals no preset leaves them all unticked, yet Don't Repeat still
    // appears, because that needs only some rule to be set.
    const std::optional<Recurrence> &current = item.task().recurrence();
    for (const Recurrence &rule : Recurrence::presets()) {
        QAction *a = menu->addAction(rule.label(), this, [set, rule] { set(Repeat::rule(rule)); });
        a->setCheckable(true);
        a->setChecked(current && *current == rule);
    }
    menu->addSeparator();
    menu->addAction(tr("Custom…"), this, [this, item] { pick(item, Picking::Kind::repeat); });
    if (current)
        menu->addAction(tr("Don't Repeat"), this, [set] { set(Repeat::none()); });
    return menu;
}

QMenu *TodoListView::deadlineMenu(const TodoItem &item, QWidget *parent)
{
    auto *menu = new QMenu(tr("Deadline"), parent);
    const auto set = [this, item](const Stamp &due) {
        writeMarkers(item, When::keep(), Stamp::keep(), due, Repeat::keep());
    };
    menu->addAction(tr("Today"), this, [set] { set(Stamp::date(Clock::now())); });
    // A calendar day, not 24 hours: on the day the clocks go back, 24 hours on can still be today.
    menu->addAction(tr("Tomorrow"), this, [set] { set(Stamp::date(Calendar::addDays(Clock::now(), 1))); });
    menu->addAction(tr("Next Week"), this, [set] { set(Stamp::date(ReminderPresets::nextWeek())); });
    menu->addAction(tr("Pick a Date…"), this, [this, item] { pick(item, Picking::Kind::due); });
    if (item.task().due) {
        menu->addSeparator();
        menu->addAction(tr("Clear Deadline"), this, [set] { set(Stamp::none()); });
    }
    return menu;
}

// closeSheet must run first, since it resets m_picking, which is then filled for the new sheet.
// For the same reason item must not be a reference into m_picking: it would be destroyed before it
// is copied.
void TodoListView::pick(const TodoItem &item, Picking::Kind kind)
{
    closeSheet();
    m_picking = Picking{item, kind};
    const NoteTask &task = item.task();
    if (kind == Picking::Kind::repeat) {
        auto *sheet = new RepeatPickSheet(task.recurrence().value_or(Recurrence::weekly()), m_theme.accent, this);
        connect(sheet, &RepeatPickSheet::done, this, [this, item](const Recurrence &rule) {
            writeMarkers(item, When::keep(), Stamp::keep(), Stamp::keep(), Repeat::rule(rule));
            closeSheet();
        });
        connect(sheet, &RepeatPickSheet::cancelled, this, &TodoListView::closeSheet);
        m_sheet = sheet;
    } else {
        // The first date found wins, whichever kind is being picked: a to-do with a reminder on
        // the 12th and a deadline on the 20th opens on the 12th.
        const QDateTime start = task.remind ? *task.remind
            : task.when                     ? *task.when
            : task.due                      ? *task.due
                                            : ReminderPresets::at(9, 1);
        const auto sheetKind = kind == Picking::Kind::when ? DatePickSheet::Kind::when
            : kind == Picking::Kind::remind                ? DatePickSheet::Kind::remind
                                                           : DatePickSheet::Kind::due;
        auto *sheet = new DatePickSheet(sheetKind, start, this);
        connect(sheet, &DatePickSheet::done, this, [this, item, kind](const QDateTime &date) {
            switch (kind) {
            case Picking::Kind::when:
                writeMarkers(item, When::date(date), Stamp::keep(), Stamp::keep(), Repeat::keep());
                break;
            case Picking::Kind::remind:
                writeMarkers(item, When::keep(), Stamp::date(date), Stamp::keep(), Repeat::keep());
                break;
            case Picking::Kind::due:
                writeMarkers(item, When::keep(), Stamp::keep(), Stamp::date(date), Repeat::keep());
                break;
            // Repeat took the other branch above, so this case only completes the switch.
            case Picking::Kind::repeat: break;
            }
            closeSheet();
        });
        connect(sheet, &DatePickSheet::cancelled, this, &TodoListView::closeSheet);
        m_sheet = sheet;
    }
    // open() returns at once; the answer comes later through done or cancelled.
    m_sheet->open();
}

// Can be called with no sheet open, as pick does. m_sheet is emptied before hide(), so a call that
// comes back in meanwhile finds nothing to close. Deletion is deferred because the sheet's own
// done or cancelled signal may still be running.
void TodoListView::closeSheet()
{
    m_picking.reset();
    if (QDialog *sheet = std::exchange(m_sheet, nullptr)) {
        sheet->hide();
        sheet->deleteLater();
    }
}

void TodoListView::submitDraft()
{
    const QString typed = trimmedBlanks(m_draft->text());
    if (typed.isEmpty())
        return;
    QString text = TaskMarkers::parseQuickEntry(WhenReader::shared().effectiveInput(typed));
    // Creating the Inbox changes the store, and the window hands the pane its notes again.
    const std::optional<QString> tag = m_tag;
    const std::optional<QString> scope = m_scope;

    // The selected row's note comes first, if that row is still in the groups; then, under a tag,
    // the pane's first note; then the Inbox. Without a tag or a selection the to-do goes to the
    // Inbox even when m_firstNote is set.
    std::optional<QUuid> target;
    if (m_selected && m_groups.item(m_selected->note, m_selected->line))
        target = m_selected->note;
    if (!target && tag && m_firstNote)
        target = m_firstNote;
    if (!target) {
        target = m_store.inboxNote(scope);
        // Written under the tag, so the new to-do shows in the pane that asked for it.
        if (tag && !text.contains(QLatin1Char('#') + *tag))
            text += QStringLiteral(" #") + *tag;
    }
    // The user's words stay in the field when nothing was written.
    if (!m_store.appendTask(text, *target)) {
        Platform::beep();
        return;
    }
    m_draft->clear();
}
