#include "sidebar/AgentViewsFeed.h"

#include "agents/AgentViews.h"
#include "store/NoteStore.h"

AgentViewsFeed::AgentViewsFeed(NoteStore &store, SidebarSources &sources, QObject *parent)
    : QObject(parent)
    , m_sources(sources)
{
    connect(&AgentViews::notifier(), &AgentViews::Notifier::didChange, this, &AgentViewsFeed::reload);
    connect(&store, &NoteStore::libraryChanged, this, &AgentViewsFeed::reload);
    reload();
}

QList<SidebarSources::Page> AgentViewsFeed::pages()
{
    QList<SidebarSources::Page> rows;
    for (const ViewSpec &view : AgentViews::all())
        rows.append({view.title, AgentViews::icon(view), {}});
    return rows;
}

void AgentViewsFeed::reload()
{
    m_sources.setAgentViews(pages());
}
