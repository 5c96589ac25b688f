// The agents' views in the window's sidebar, as agents make, rename and delete them, and as the
// window moves to a library with views of its own.
#include <gtest/gtest.h>

#include "SidebarSupport.h"
#include "agents/AgentAPI.h"
#include "agents/AgentStore.h"
#include "sidebar/AgentViewsFeed.h"
#include "sidebar/SidebarSources.h"

namespace {

// The rows of the Views section as "title icon".
QStringList viewRows(const SidebarView &sidebar)
{
    QStringList out;
    bool inViews = false;
    for (const SidebarView::Entry &e : sidebar.entries()) {
        if (e.header)
            inViews = e.title == QLatin1String("Views");
        else if (inViews)
            out << e.title + u' ' + e.icon;
    }
    return out;
}

QJsonObject ask(const char *method, const QJsonObject &params)
{
    return AgentAPI::handle({{"method", method}, {"params", params}, {"agent", "Claude Code"}}, std::nullopt);
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(AgentViewsFeed, TheViewsSectionListsTheOpenLibrarysViews)
{
    StoreWindow w;
    w.openFolder(testFolder());
    AgentStore::set(&w.store);
    AgentViewsFeed feed(w.store, SidebarSources::shared());
    w.show();
    SidebarView *sidebar = w.view->panes().sidebarView;
    EXPECT_FALSE(sidebarIDs(*sidebar).contains("## Views"));

    ASSERT_TRUE(ask("create_view", json(R"({"title":"Status","blocks":[{"type":"markdown","text":"hi"}]})"))
                    .contains("result"));
    ASSERT_TRUE(
        ask("create_view", json(R"({"title":"Launch","kind":"summary","source":{"todos":{}}})")).contains("result"));
    w.settle();
    EXPECT_EQ(viewRows(*sidebar), (QStringList{"Launch square.grid.3x2", "Status doc.richtext"}));

    ask("update_view", {{"id", "launch"}, {"title", "Week"}});
    ask("delete_view", {{"id", "status"}});
    w.settle();
    EXPECT_EQ(viewRows(*sidebar), QStringList{"Week square.grid.3x2"});

    // The built-in library keeps its views elsewhere: it has none yet.
    w.openBuiltIn({"# A"});
    w.settle();
    EXPECT_FALSE(sidebarIDs(*sidebar).contains("## Views"));

    AgentStore::set(nullptr);
    SidebarSources::shared().setAgentViews({});
}
