#pragma once

#include <QWidget>
#include <functional>

#include "coach/Coach.h"

class QCheckBox;
class SkillsView;

// The skills window: the coach's skills list in the chosen theme. Handing a lesson or the
// onboarding to the coach closes it; "Restart Onboarding" goes through the main window, which
// shows the welcome note.
class SkillsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SkillsPage(std::function<void()> onShow, QWidget *parent = nullptr);

    static inline const QString tipsKey = Coach::enabledKey;
    QCheckBox *tipsSwitch() const;
    SkillsView *view() const { return m_view; }
    void restartOnboarding();

    static constexpr QSize defaultSize{560, 720};

private:
    void applyTheme();

    std::function<void()> m_onShow;
    SkillsView *m_view;
};
