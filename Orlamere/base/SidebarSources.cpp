/*
 * Holds what the sidebar shows from elsewhere and announces each stored change through one signal
 * without saying which part changed, so a listener reads again what it needs. Pages carry
 * functions, which can't be compared, so their setters announce even an equal list.
 */
#include "base/SidebarSources.h"

#include "base/SyncService.h"

SidebarSources &SidebarSources::shared()
{
    static SidebarSources sources;
    return sources;
}

void SidebarSources::setSharedFolders(const QList<SidebarSharedFolder> &folders)
{
    if (folders == m_sharedFolders)
        return;
    m_sharedFolders = folders;
    emit changed();
}

std::optional<QString> SidebarSources::mirroredFolder() const
{
    // An empty path set here still counts as set; only nullopt lets the sync service answer.
    if (m_mirror)
        return m_mirror;
    return SyncService::shared().mirroredFolder();
}

void SidebarSources::setMirroredFolder(const std::optional<QString> &folder)
{
    m_mirror = folder;
    emit changed();
}

void SidebarSources::setInvitations(const QList<Page> &invitations)
{
    m_invitations = invitations;
    emit changed();
}

void SidebarSources::setPluginPages(const QList<Page> &pages)
{
    m_pluginPages = pages;
    emit changed();
}

void SidebarSources::setAgentViews(const QList<Page> &views)
{
    m_agentViews = views;
    emit changed();
}
