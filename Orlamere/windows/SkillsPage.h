#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;

// The skills window: the onboarding's page in the chosen theme, with the switch for the coach's
// tips and "Restart Onboarding", which starts the lessons again from the welcome note and gets
// out of the way.
class SkillsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SkillsPage(std::function<void()> onShow, QWidget *parent = nullptr);

    static inline const QString tipsKey = QStringLiteral("coach.enabled");
    QCheckBox *tipsSwitch() const { return m_tips; }
    void restartOnboarding();

    static constexpr QSize defaultSize{560, 720};

private:
    void applyTheme();

    std::function<void()> m_onShow;
    QCheckBox *m_tips;
};
