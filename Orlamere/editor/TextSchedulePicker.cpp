/*
 * Completes a schedule typed at the caret and rewrites the whole line with the chosen option.
 * show() finds the trigger, lists the options for its query and opens or refreshes the panel. Both
 * ways of choosing, the panel's callback and chooseHighlighted(), end in apply(), which looks for
 * the trigger again instead of keeping the one the list was made for. The line's new text comes
 * from scheduledLine(), which changes nothing itself.
 */
#include "editor/TextSchedulePicker.h"

#include <QPointer>
#include <QTextBlock>

#include "editor/MarkdownTextView.h"
#include "platform/Clock.h"
#include "schedule/SchedulePicker.h"

SchedulePickerController &TextSchedulePicker::controller()
{
    if (!m_controller)
        m_controller = new SchedulePickerController(&m_view);
    return *m_controller;
}

bool TextSchedulePicker::isVisible() const
{
    return m_controller && m_controller->isVisible();
}

void TextSchedulePicker::hide()
{
    if (m_controller)
        m_controller->hide();
}

std::optional<ScheduleCompletion::Trigger> TextSchedulePicker::trigger() const
{
    const std::optional<CaretLine> at = caretLine();
    if (!at)
        return std::nullopt;
    std::optional<ScheduleCompletion::Trigger> found = ScheduleCompletion::trigger(at->block.text(), at->caret);
    // The completion counts within the line, the document from its start: a query at 6 in a block
    // that begins at 40 lies at 46.
    if (found)
        found->range.location += at->block.position();
    return found;
}

void TextSchedulePicker::show()
{
    const std::optional<ScheduleCompletion::Trigger> found = trigger();
    QWidget *window = host();
    if (!found || !window) {
        hide();
        return;
    }
    SchedulePickerController &picker = controller();
    // Assignees are offered only when the trigger says it is at the start; elsewhere the list of
    // names stays empty.
    const QStringList names = found->atStart ? SchedulePickerController::assignees() : QStringList();
    const QList<ScheduleOption> options
        = ScheduleCompletion::options(found->query, Clock::now(), SchedulePickerController::limit, names);
    SchedulePickerModel *model = picker.model();
    if (m_view.style)
        model->theme = m_view.style->theme;
    QPointer<TextSchedulePicker> self(this);
    model->onPick = [self](const ScheduleOption &option) {
        if (self)
            self->apply(option);
    };
    // The rows are set before the panel is resized or shown, because its height follows them.
    model->set(found->query, options);
    if (picker.isVisible()) {
        // An open panel stays where it opened; only its height follows the rows.
        picker.resizeInPlace();
        return;
    }
    picker.show(window, caretInHost());
}

bool TextSchedulePicker::handleArrow(int key)
{
    return controller().handleArrow(key);
}

bool TextSchedulePicker::chooseHighlighted()
{
    const SchedulePickerModel *model = controller().model();
    // With no valid highlight, handleKey() closes the panel and lets the text have the key.
    if (model->index < 0 || model->index >= model->options.size())
        return false;
    const ScheduleOption &option = model->options[model->index];
    // A query already written as the choice's marker ("@today" typed whole) has nothing left to
    // complete: the key goes to the text, so Return starts the next line.
    const std::optional<ScheduledLine> scheduled = scheduledLine(option);
    // Equal text means that applying would change nothing. Returning false makes handleKey() close
    // the panel and pass the key on.
    if (scheduled && scheduled->applied.line == m_view.textIn(scheduled->line))
        return false;
    apply(option);
    return true;
}

std::optional<TextSchedulePicker::ScheduledLine> TextSchedulePicker::scheduledLine(const ScheduleOption &option) const
{
    const std::optional<ScheduleCompletion::Trigger> found = trigger();
    if (!found)
        return std::nullopt;
    const QTextBlock block = m_view.document()->findBlock(int(found->range.location));
    // QTextBlock::length() counts the block's separator too, so a line of 12 characters has length
    // 13 and the separator stays out of the range.
    const TextRange line{block.position(), block.length() - 1};
    // Back from document to line positions, undoing the shift made in trigger(): 46 in a line that
    // starts at 40 is 6 again.
    const TextRange inLine{found->range.location - line.location, found->range.length};
    return ScheduledLine{line, ScheduleCompletion::apply(option, block.text(), inLine)};
}

void TextSchedulePicker::apply(const ScheduleOption &option)
{
    // Worked out before hide(), as the option may be an element of the panel's own list.
    const std::optional<ScheduledLine> scheduled = scheduledLine(option);
    hide();
    if (!scheduled || m_view.isReadOnly())
        return;
    const auto &[line, applied] = *scheduled;
    // Its own undo step, never merged with the typing of the query.
    m_view.pendingActionName = MarkdownTextView::tr("Schedule");
    // The caret comes back counted within the new line: 18 in a line that starts at 40 puts it at
    // 58.
    m_view.replace(line, applied.line, {line.location + applied.caret, 0});
    m_view.ensureCursorVisible();
}
