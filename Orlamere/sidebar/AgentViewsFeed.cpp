/*
 * Turns the stored agent views into sidebar rows and hands them to SidebarSources. Each signal the
 * constructor connects to leads to reload(), which builds the full list anew, so no row is ever
 * patched in place. The rows carry closures for opening a view and filling its menu; these change
 * AgentViews or the shown page.
 */
#include "sidebar/AgentViewsFeed.h"

#include <QMenu>

#include "agents/api/AgentAPI.h"
#include "agents/boards/AgentViews.h"
#include "store/NoteStore.h"
#include "viewpages/ShownPage.h"

AgentViewsFeed::AgentViewsFeed(NoteStore &store, SidebarSources &sources, QObject *parent)
    : QObject(parent)
    , m_sources(sources)
{
    connect(&AgentViews::notifier(), &AgentViews::Notifier::didChange, this, &AgentViewsFeed::reload);
    connect(&AgentViews::notifier(), &AgentViews::Notifier::listChanged, this, &AgentViewsFeed::reload);
    connect(&store, &NoteStore::libraryChanged, this, &AgentViewsFeed::reload);
    connect(&ShownPage::shared(), &PluginUIState::pageChanged, this, &AgentViewsFeed::reload);
    // The signals only tell of later changes, so the first rows have to be fetched here.
    reload();
}

QString AgentViewsFeed::toolTip(const ViewSpec &view)
{
    QString maker = QStringLiteral("an agent");
    // With a session the text reads "Made by Scout (a1)", without one "Made by Scout", and "Made
    // by an agent" when no maker is recorded.
    if (view.createdBy)
        maker = view.createdBy->session ? view.createdBy->agent + QStringLiteral(" (") + *view.createdBy->session + u')'
                                        : view.createdBy->agent;
    QString tip = QStringLiteral("Made by ") + maker;
    if (view.description)
        tip += u'\n' + *view.description;
    return tip;
}

void AgentViewsFeed::fillMenu(QMenu &menu, const ViewSpec &view)
{
    const QStringList pins = view.pinnedTo.value_or(QStringList());
    // Pinning answers nothing: a view whose file went away simply stays unpinned.
    if (const AgentAPI::Context &context = AgentAPI::context()) {
        if (const std::optional<QUuid> note = context().first) {
            // Pins are compared as plain strings, so the id must be in upper case and without
            // braces, or an existing pin wouldn't be found.
            const QString target = note->toString(QUuid::WithoutBraces).toUpper();
            const bool pinned = pins.contains(target);
            QObject::connect(menu.addAction(pinned ? QStringLiteral("Unpin from the Open Note")
                                                   : QStringLiteral("Pin to the Open Note")),
                             &QAction::triggered,
                             [id = view.id, target, pinned] { (void)AgentViews::pin(id, target, !pinned); });
        }
    }
    // The state is read while the menu is filled, and the action asks for its opposite, so title
    // and effect agree.
    const bool today = pins.contains(AgentViews::today);
    QObject::connect(menu.addAction(today ? QStringLiteral("Unpin from Today") : QStringLiteral("Pin to Today")),
                     &QAction::triggered,
                     [id = view.id, today] { (void)AgentViews::pin(id, AgentViews::today, !today); });
    if (AgentViews::hasPrevious(view.id))
        QObject::connect(menu.addAction(QStringLiteral("Revert to Previous Version")), &QAction::triggered,
                         [id = view.id] { AgentViews::revert(id); });
    QObject::connect(menu.addAction(QStringLiteral("Delete View")), &QAction::triggered, [id = view.id] {
        // A view on show is left before it is deleted, so the shown page doesn't point at a view
        // that is gone.
        if (ShownPage::shared().page() == ShownPage::view(id))
            ShownPage::shared().setPage(std::nullopt);
        AgentViews::deleteView(id);
    });
}

QList<SidebarSources::Page> AgentViewsFeed::pages()
{
    QList<SidebarSources::Page> rows;
    const std::optional<PluginUI::PageRef> &shown = ShownPage::shared().page();
    // A view that fails the gate is listed too: opening it shows why it can't be drawn.
    for (const AgentViews::Stored &stored : AgentViews::listed()) {
        const ViewSpec &view = stored.view;
        SidebarSources::Page row;
        row.title = view.title;
        row.icon = AgentViews::icon(view);
        // Captures the id by value: the row outlives this loop, the reference to the stored view
        // doesn't.
        row.open = [id = view.id] {
            ShownPage::shared().setPage(ShownPage::view(id));
        };
        row.toolTip = toolTip(view);
        if (view.createdBy)
            row.avatar = view.createdBy->agent;
        row.selected = shown == ShownPage::view(view.id);
        // Keeps a copy of the whole view, so the menu shows the pins as of the last reload.
        row.menu = [view](QMenu &menu) {
            fillMenu(menu, view);
        };
        rows.append(row);
    }
    return rows;
}

void AgentViewsFeed::reload()
{
    m_sources.setAgentViews(pages());
}
