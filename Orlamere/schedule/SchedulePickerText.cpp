// The text view's side of the schedule picker: finding the "@" query at the caret, following the
// keys, and writing the chosen option into the line as one undoable edit.
#include <QKeyEvent>
#include <QTextBlock>

#include "editor/MarkdownTextView.h"
#include "platform/Clock.h"
#include "schedule/SchedulePicker.h"

SchedulePickerController &MarkdownTextView::schedulePicker()
{
    if (!m_schedulePicker)
        m_schedulePicker = new SchedulePickerController(this);
    return *m_schedulePicker;
}

bool MarkdownTextView::schedulePickerVisible() const
{
    return m_schedulePicker && m_schedulePicker->isVisible();
}

void MarkdownTextView::hideSchedulePicker()
{
    if (m_schedulePicker)
        m_schedulePicker->hide();
}

std::optional<ScheduleCompletion::Trigger> MarkdownTextView::scheduleTrigger() const
{
    const QTextCursor cursor = textCursor();
    // An input method's composition is not text yet.
    if (cursor.hasSelection() || !cursor.block().layout() || !cursor.block().layout()->preeditAreaText().isEmpty())
        return std::nullopt;
    const QTextBlock block = cursor.block();
    const qsizetype caret = cursor.position() - block.position();
    std::optional<ScheduleCompletion::Trigger> found = ScheduleCompletion::trigger(block.text(), caret);
    if (found)
        found->range.location += block.position();
    return found;
}

void MarkdownTextView::showSchedulePicker()
{
    const std::optional<ScheduleCompletion::Trigger> found = scheduleTrigger();
    QWidget *host = window();
    if (!found || !host || !isVisible()) {
        hideSchedulePicker();
        return;
    }
    SchedulePickerController &picker = schedulePicker();
    const QStringList names = found->atStart ? SchedulePickerController::assignees() : QStringList();
    const QList<ScheduleOption> options
        = ScheduleCompletion::options(found->query, Clock::now(), SchedulePickerController::limit, names);
    SchedulePickerModel *model = picker.model();
    if (style)
        model->theme = style->theme;
    QPointer<MarkdownTextView> self(this);
    model->onPick = [self](const ScheduleOption &option) {
        if (self)
            self->applyScheduleOption(option);
    };
    model->set(found->query, options);
    if (picker.isVisible()) {
        // An open panel stays where it opened; only its height follows the rows.
        picker.resizeInPlace();
        return;
    }
    const QRect caret = cursorRect();
    picker.show(host, QRect(viewport()->mapTo(host, caret.topLeft()), caret.size()));
}

bool MarkdownTextView::handleSchedulePickerKey(QKeyEvent *event)
{
    if (!schedulePickerVisible())
        return false;
    SchedulePickerController &picker = schedulePicker();
    if (picker.handleArrow(event->key()))
        return true;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: {
        const SchedulePickerModel *model = picker.model();
        if (model->index >= 0 && model->index < model->options.size()) {
            const ScheduleOption &option = model->options[model->index];
            // A query already written as the choice's marker ("@today" typed whole) has nothing
            // left to complete: the key goes to the text, so Return starts the next line.
            const std::optional<ScheduledLine> scheduled = scheduledLine(option);
            if (!scheduled || scheduled->applied.line != textIn(scheduled->line)) {
                applyScheduleOption(option);
                return true;
            }
        }
        // Nothing to choose: the key does what it does in the text.
        picker.hide();
        return false;
    }
    case Qt::Key_Escape: picker.hide(); return true;
    default: return false;
    }
}

bool MarkdownTextView::event(QEvent *event)
{
    // While a picker shows, its keys are its own, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && (schedulePickerVisible() || linkPickerVisible())) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter
            || key == Qt::Key_Tab || key == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

std::optional<MarkdownTextView::ScheduledLine> MarkdownTextView::scheduledLine(const ScheduleOption &option) const
{
    const std::optional<ScheduleCompletion::Trigger> found = scheduleTrigger();
    if (!found)
        return std::nullopt;
    const QTextBlock block = document()->findBlock(int(found->range.location));
    const TextRange line{block.position(), block.length() - 1};
    const TextRange inLine{found->range.location - line.location, found->range.length};
    return ScheduledLine{line, ScheduleCompletion::apply(option, block.text(), inLine)};
}

void MarkdownTextView::applyScheduleOption(const ScheduleOption &option)
{
    const std::optional<ScheduledLine> scheduled = scheduledLine(option);
    hideSchedulePicker();
    if (!scheduled || isReadOnly())
        return;
    const auto &[line, applied] = *scheduled;
    // Its own undo step, never merged with the typing of the query.
    pendingActionName = tr("Schedule");
    replace(line, applied.line, {line.location + applied.caret, 0});
    ensureCursorVisible();
}
