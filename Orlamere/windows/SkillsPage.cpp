/*
 * Wraps the coach's SkillsView in a top-level window and keeps it in the current theme. Theme
 * changes arrive by two signals, a changed default whose key belongs to the theme and a new system
 * color scheme, and both end in applyTheme().
 */
#include "windows/SkillsPage.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "base/CommandBus.h"
#include "coach/SkillsView.h"
#include "platform/Defaults.h"
#include "theme/EditorStyle.h"
#include "theme/SystemAppearance.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowTheme.h"

SkillsPage::SkillsPage(std::function<void()> onShow, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_onShow(std::move(onShow))
{
    setObjectName(QStringLiteral("skills"));
    setWindowTitle(QStringLiteral("Skills"));
    WindowPlacement::fit(this, defaultSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new SkillsView(
        Coach::shared(), WindowTheme::current(),
        [this] {
            // Calling an empty std::function throws, so the test lets a page be made without a
            // callback.
            if (m_onShow)
                m_onShow();
        },
        [] { sendCommand(QStringLiteral("restartOnboarding")); }, this);
    column->addWidget(m_view);
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (EditorStyle::isThemeKey(key))
            applyTheme();
    });
    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &SkillsPage::applyTheme);
}

QCheckBox *SkillsPage::tipsSwitch() const
{
    return m_view->tipsSwitch();
}

void SkillsPage::restartOnboarding()
{
    // Goes through the view's own button, so it runs what a user's click runs, and does nothing
    // while the button is disabled.
    m_view->restartButton()->click();
}

void SkillsPage::applyTheme()
{
    m_view->setTheme(WindowTheme::current());
}
