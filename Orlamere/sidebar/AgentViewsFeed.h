#pragma once

#include <QList>
#include <QObject>

#include "base/SidebarSources.h"

class NoteStore;
class QMenu;
struct ViewSpec;

// The agents' views in the sidebar's Views section, read again whenever a view is saved, pinned,
// reverted or deleted and whenever another library opens (each library has views of its own).
// A row shows its view as a page in place of the editor; its menu pins, reverts and deletes.
class AgentViewsFeed : public QObject
{
    Q_OBJECT
public:
    // `store` is the one agents work in; the rows go to `sources` from now on.
    AgentViewsFeed(NoteStore &store, SidebarSources &sources, QObject *parent = nullptr);

    // The rows of the views as they are now, in the views' order.
    static QList<SidebarSources::Page> pages();
    // "Made by" the maker (and its session), and the description on a line of its own.
    static QString toolTip(const ViewSpec &view);
    static void fillMenu(QMenu &menu, const ViewSpec &view);

private:
    void reload();

    SidebarSources &m_sources;
};
