#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "formats/PluginUI.h"

// The page the main window shows in place of the editor: an agent view (plug-in "__views", the
// view id as page) or a plug-in's page. Openers set it, the window follows it, navigation clears
// it. Plug-in pages are loaded through `PluginPages`, which the plug-in host fills in; until it
// does, a plug-in page says its plug-in isn't running.
class ShownPage : public QObject
{
    Q_OBJECT
public:
    static ShownPage &shared();

    const std::optional<PluginUI::PageRef> &page() const { return m_page; }
    void setPage(const std::optional<PluginUI::PageRef> &page);
    // The reference of an agent view, as every opener makes it.
    static PluginUI::PageRef view(const QString &id);
    // Whether a main-window command leaves the page for the notes.
    static bool navigates(const QString &command);

signals:
    void pageChanged();

private:
    std::optional<PluginUI::PageRef> m_page;
};

// What the page view asks of the plug-in host for a plug-in's page.
struct PluginPages
{
    std::function<std::optional<PluginUI::Page>(const PluginUI::PageRef &)> page;
    std::function<std::variant<PluginUI::Board, PluginPageError>(const PluginUI::PageRef &)> board;
    std::function<std::optional<QString>(const PluginUI::Board::Card &, const QString &, const PluginUI::PageRef &)>
        move;

    static PluginPages &shared();
};
