#pragma once

#include <QRect>
#include <QWidget>

#include "alarm/NotchAlarmView.h"

// The alarm's own top-level window: borderless, above other windows, never taking the keyboard
// or activating the application, shaped to the black shape so the rest of it lets clicks
// through. Only ordered in and out, never closed.
class NotchPanel : public QWidget
{
    Q_OBJECT
public:
    NotchPanel(NotchModel &model, NotchRow::Act act, QWidget *parent = nullptr);

    // Moves the panel to `frame` and shows it without activating anything.
    void place(const QRect &frame);
    NotchAlarmView *view() const { return m_view; }

private:
    void reshape();

    NotchAlarmView *m_view;
};
