#pragma once

#include <optional>

#include "editor/TextPicker.h"
#include "platform/TextRange.h"
#include "reminders/ScheduleCompletion.h"

class SchedulePickerController;

// The schedule picker of "@" in list items, a part of its text view: opened or refreshed after
// typing, closed when the caret leaves the query; the chosen option is written into the line as
// one undoable edit.
class TextSchedulePicker : public TextPicker
{
public:
    using TextPicker::TextPicker;

    SchedulePickerController &controller();
    bool isVisible() const override;
    void hide() override;
    // Opens or refreshes the picker for the query at the caret; closes it without one.
    void show();
    std::optional<ScheduleCompletion::Trigger> trigger() const;
    void apply(const ScheduleOption &option);

protected:
    bool handleArrow(int key) override;
    bool chooseHighlighted() override;

private:
    // The caret's line with `option` written into it as the picker writes it, and where that line
    // lies; nothing without a query at the caret.
    struct ScheduledLine
    {
        TextRange line;
        ScheduleCompletion::Applied applied;
    };
    std::optional<ScheduledLine> scheduledLine(const ScheduleOption &option) const;

    SchedulePickerController *m_controller = nullptr;
};
