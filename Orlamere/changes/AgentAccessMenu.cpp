/*
 * Builds the submenu from the level stored for the folder itself and the level it ends up with.
 * The first decides which entry is checked, the second gives the explanation at the bottom.
 * Choosing an entry stores its level, or clears the folder's own so that the enclosing one
 * applies.
 */
#include "changes/AgentAccessMenu.h"

#include <QActionGroup>
#include <QMenu>

#include "agents/base/AgentAccess.h"

QMenu *AgentAccessMenu::add(QMenu *menu, const QString &folder)
{
    QMenu *sub = menu->addMenu(QStringLiteral("Agent Access"));
    sub->setObjectName(QStringLiteral("agentAccessMenu"));
    sub->setToolTipsVisible(true);
    auto *group = new QActionGroup(sub);
    group->setExclusive(true);
    // Empty when the folder has no level of its own; it then equals none of the levels below, and
    // none of them is checked.
    const auto own = AgentAccess::own(folder);
    for (const AgentAccess::Level level : AgentAccess::allCases()) {
        QAction *a = sub->addAction(AgentAccess::title(level));
        a->setObjectName(QStringLiteral("agentAccess:") + AgentAccess::rawValue(level));
        a->setCheckable(true);
        a->setChecked(own == level);
        a->setToolTip(AgentAccess::explanation(level));
        a->setStatusTip(AgentAccess::explanation(level));
        a->setActionGroup(group);
        // Listens to triggered, which setChecked() doesn't emit, so marking the current entry
        // stores nothing. The folder is captured by value because the choice comes after this
        // function has returned.
        QObject::connect(a, &QAction::triggered, sub, [level, folder] { AgentAccess::set(level, folder); });
    }
    // The root has nothing around it: it always has a level, its own or the default.
    if (!folder.isEmpty()) {
        sub->addSeparator();
        // "Work/Plans/May" gives "Work/Plans", and "Work" gives "", the root.
        const QString parent = folder.contains(u'/') ? folder.section(u'/', 0, -2) : QString();
        const QString inherited = AgentAccess::title(AgentAccess::levelForFolder(parent));
        QAction *a = sub->addAction(QStringLiteral("Same as Enclosing Folder (%1)").arg(inherited));
        a->setObjectName(QStringLiteral("agentAccess:inherit"));
        a->setCheckable(true);
        a->setChecked(!own);
        // In the same group as the levels, so choosing this one unchecks them.
        a->setActionGroup(group);
        a->setToolTip(QStringLiteral("Agents get what the folders around this one allow."));
        QObject::connect(a, &QAction::triggered, sub, [folder] { AgentAccess::set(std::nullopt, folder); });
    } else if (!own) {
        // Nothing stored: the root's level is the default one.
        for (QAction *a : group->actions())
            a->setChecked(a->objectName() == QStringLiteral("agentAccess:change"));
    }
    // The explanations in the menu itself, not only on hover.
    sub->addSeparator();
    // The level in force, inherited or not, read once as the menu is built.
    const AgentAccess::Level current = AgentAccess::levelForFolder(folder);
    QAction *note = sub->addAction(AgentAccess::explanation(current));
    note->setObjectName(QStringLiteral("agentAccessExplanation"));
    note->setEnabled(false);
    return sub;
}
