#pragma once

#include <QList>
#include <QObject>

#include "sidebar/SidebarSources.h"

class NoteStore;

// The agents' views in the sidebar's Views section, read again whenever a view is saved, pinned,
// reverted or deleted and whenever another library opens (each library has views of its own).
// A row opens nothing until the view pages are there to open.
class AgentViewsFeed : public QObject
{
    Q_OBJECT
public:
    // `store` is the one agents work in; the rows go to `sources` from now on.
    AgentViewsFeed(NoteStore &store, SidebarSources &sources, QObject *parent = nullptr);

    // The rows of the views as they are now, in the views' order.
    static QList<SidebarSources::Page> pages();

private:
    void reload();

    SidebarSources &m_sources;
};
