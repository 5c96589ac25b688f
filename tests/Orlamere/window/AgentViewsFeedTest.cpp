// The agents' views in the window's sidebar, as agents make, rename and delete them, and as the
// window moves to a library with views of its own.
#include <gtest/gtest.h>

#include "SidebarSupport.h"
#include "agents/api/AgentAPI.h"
#include "agents/base/AgentStore.h"
#include "agentviews/AgentAvatar.h"
#include "base/SidebarSources.h"
#include "sidebar/AgentViewsFeed.h"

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

// A view's row ends with the avatar of the agent that made it.
TEST(AgentViewsFeed, AViewsRowShowsItsMakersAvatar)
{
    StoreWindow w;
    w.openFolder(testFolder());
    AgentStore::set(&w.store);
    AgentViewsFeed feed(w.store, SidebarSources::shared());
    w.show();
    ASSERT_TRUE(ask("create_view", json(R"({"title":"Status","blocks":[{"type":"markdown","text":"hi"}]})"))
                    .contains("result"));
    w.settle();
    SidebarView *sidebar = w.view->panes().sidebarView;
    const qsizetype row = sidebarIDs(*sidebar).indexOf("ext:Views:0");
    ASSERT_GE(row, 0) << sidebarIDs(*sidebar).join(", ").toStdString();
    const SidebarView::Entry &entry = sidebar->entries().at(row);
    ASSERT_TRUE(entry.avatar);
    EXPECT_EQ(*entry.avatar, "Claude Code");
    EXPECT_TRUE(entry.toolTip.startsWith("Made by Claude Code"));

    // Drawn where the row ends: the avatar's disc, in the maker's colour, fills much of its square.
    QListView *list = sidebar->listView();
    const QImage shot = list->viewport()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QRect at = (QTransform::fromScale(dpr, dpr).mapRect(
                          SidebarView::avatarRect(list->visualRect(list->model()->index(int(row), 0)))))
                         .toAlignedRect();
    const QColor disc = AgentAvatar::background(*entry.avatar);
    int inColour = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            inColour += qAbs(c.red() - disc.red()) + qAbs(c.green() - disc.green()) + qAbs(c.blue() - disc.blue()) < 24;
        }
    EXPECT_GT(inColour, at.width() * at.height() / 3) << inColour << " of " << at.width() * at.height();

    AgentStore::set(nullptr);
    SidebarSources::shared().setAgentViews({});
}
