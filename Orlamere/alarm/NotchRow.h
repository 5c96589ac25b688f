#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "reminders/DueReminder.h"
#include "reminders/ReminderAction.h"

class QAbstractButton;
class QToolButton;

// One due reminder in the alarm panel: its check box (or, for an agent's question, an answer
// button), its text and note, a snooze button whose menu offers more, and a close button.
class NotchRow : public QWidget
{
    Q_OBJECT
public:
    using Act = std::function<void(std::optional<ReminderAction>, const DueReminder &)>;
    // The check box's tick shows this long before the answer goes out.
    static constexpr int completeDelayMs = 350;

    NotchRow(const DueReminder &item, const QColor &accent, Act act, QWidget *parent = nullptr);

    const DueReminder &item() const { return m_item; }
    bool ticked() const { return m_ticked; }

    QAbstractButton *checkButton() const { return m_check; }
    QToolButton *snoozeButton() const { return m_snooze; }

private:
    void complete();

    DueReminder m_item;
    Act m_act;
    bool m_ticked = false;
    QAbstractButton *m_check;
    QAbstractButton *m_text;
    QToolButton *m_snooze;
    QAbstractButton *m_close;
};
