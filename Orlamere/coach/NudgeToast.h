#pragma once

#include <QWidget>

#include "coach/Coach.h"
#include "ui/WindowTheme.h"

class QLabel;
class KeyCaps;

// The small capsule near the bottom of the window that suggests a command's keys after the user
// chose it with the mouse. It takes no clicks.
class NudgeToast : public QWidget
{
    Q_OBJECT
public:
    NudgeToast(const Coach::Nudge &nudge, const WindowTheme &theme, QWidget *parent);

    const Coach::Nudge &nudge() const { return m_nudge; }
    QString sentence() const;
    KeyCaps *caps() const { return m_caps; }
    // The capsule inside the widget, which leaves room around it for the shadow.
    QRect capsule() const;
    static constexpr int shadowRoom = 14;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Coach::Nudge m_nudge;
    WindowTheme m_theme;
    QLabel *m_text;
    KeyCaps *m_caps = nullptr;
};
