#include "windows/SkillsPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/CommandBus.h"
#include "platform/Defaults.h"
#include "theme/EditorStyle.h"
#include "theme/SystemAppearance.h"
#include "ui/UiFont.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowTheme.h"

SkillsPage::SkillsPage(std::function<void()> onShow, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_onShow(std::move(onShow))
{
    setObjectName(QStringLiteral("skills"));
    setWindowTitle(QStringLiteral("Skills"));
    WindowPlacement::fit(this, defaultSize);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Skills"), this);
    title->setFont(uiFont(20, QFont::DemiBold));
    auto *summary = new QLabel(QStringLiteral("Hints show what Tobu can do as you go."), this);
    summary->setObjectName(QStringLiteral("secondary"));
    summary->setFont(uiFont(11.5));
    summary->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(summary);
    column->addStretch(1);

    auto *footer = new QHBoxLayout;
    m_tips = new QCheckBox(QStringLiteral("Show tips"), this);
    m_tips->setFont(uiFont(12, QFont::Medium));
    m_tips->setChecked(Defaults::standard().boolValue(tipsKey, true));
    connect(m_tips, &QCheckBox::toggled, this, [](bool on) { Defaults::standard().setBool(tipsKey, on); });
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == tipsKey) {
            const QSignalBlocker quiet(m_tips);
            m_tips->setChecked(Defaults::standard().boolValue(tipsKey, true));
        } else if (EditorStyle::isThemeKey(key)) {
            applyTheme();
        }
    });
    auto *restart = new QPushButton(QStringLiteral("Restart Onboarding"), this);
    restart->setObjectName(QStringLiteral("restartOnboarding"));
    restart->setFont(uiFont(12, QFont::Medium));
    connect(restart, &QPushButton::clicked, this, &SkillsPage::restartOnboarding);
    footer->addWidget(m_tips);
    footer->addStretch(1);
    footer->addWidget(restart);
    column->addLayout(footer);

    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &SkillsPage::applyTheme);
    applyTheme();
}

void SkillsPage::restartOnboarding()
{
    sendCommand(QStringLiteral("restartOnboarding"));
    if (m_onShow)
        m_onShow();
}

void SkillsPage::applyTheme()
{
    const WindowTheme theme = WindowTheme::current();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    pal.setColor(QPalette::WindowText, theme.text);
    setPalette(pal);
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("secondary")))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.secondary.name(QColor::HexArgb)));
}
