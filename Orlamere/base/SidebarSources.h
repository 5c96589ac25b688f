#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMenu;

#include "base/SharedFolder.h"

// What other parts of the application hand the sidebar: the shared folders and the folder that
// mirrors the synced library (sync), the pages plug-ins register, and the agents' views. A part
// that isn't built registers nothing, and its section stays hidden.
class SidebarSources : public QObject
{
    Q_OBJECT
public:
    // A plug-in page or an agent view: a row that opens something of its own.
    struct Page
    {
        QString title;
        QString icon;
        std::function<void()> open;
        std::optional<int> count = std::nullopt;
        QString toolTip = QString();
        bool selected = false;
        // Fills the row's context menu; none for a row without one.
        std::function<void(QMenu &)> menu = nullptr;
        // The agent whose avatar ends the row (the maker of an agent view); none for no avatar.
        std::optional<QString> avatar = std::nullopt;
    };

    static SidebarSources &shared();

    const QList<SidebarSharedFolder> &sharedFolders() const { return m_sharedFolders; }
    // A list equal to the one held changes nothing.
    void setSharedFolders(const QList<SidebarSharedFolder> &folders);
    // The folder of Markdown files that mirrors the synced library, as the sync settings keep it;
    // a mirror set here (by the sync part, or a test) comes first.
    std::optional<QString> mirroredFolder() const;
    void setMirroredFolder(const std::optional<QString> &folder);

    // Folders other people offer this account, each a line of the Shared section until accepted.
    const QList<Page> &invitations() const { return m_invitations; }
    void setInvitations(const QList<Page> &invitations);

    const QList<Page> &pluginPages() const { return m_pluginPages; }
    void setPluginPages(const QList<Page> &pages);
    const QList<Page> &agentViews() const { return m_agentViews; }
    void setAgentViews(const QList<Page> &views);

signals:
    void changed();

private:
    QList<SidebarSharedFolder> m_sharedFolders;
    std::optional<QString> m_mirror;
    QList<Page> m_pluginPages;
    QList<Page> m_invitations;
    QList<Page> m_agentViews;
};
