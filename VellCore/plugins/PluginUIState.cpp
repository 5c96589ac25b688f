/*
 * Keeps the one shown page for the whole process and sorts window commands by how they begin.
 */
#include "plugins/PluginUIState.h"

#include <QStringList>

PluginUIState &PluginUIState::shared()
{
    static PluginUIState state;
    return state;
}

void PluginUIState::setPage(const std::optional<PluginUI::PageRef> &page)
{
    m_page = page;
    emit pageChanged();
}

bool PluginUIState::navigates(const QString &command)
{
    // Longer commands match too: "newFolder" passes through "new", while "open" without its colon
    // matches nothing.
    static const QStringList prefixes{"favorite:", "openFolder:", "open:",     "reveal",      "go",     "back",
                                      "forward",   "new",         "showTodo",  "today",       "search", "quickOpen",
                                      "next",      "prev",        "focusList", "focusEditor", "read"};
    for (const QString &p : prefixes)
        if (command.startsWith(p))
            return true;
    return false;
}
