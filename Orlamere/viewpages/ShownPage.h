#pragma once

#include <QString>

#include "formats/PluginUI.h"
#include "plugins/PluginUIState.h"

// The page the main window shows in place of the editor is the plug-in state's page: an agent
// view (plug-in "__views", the view id as page) or a plug-in's page. Openers set it, the window
// follows it, navigation clears it.
namespace ShownPage {

inline PluginUIState &shared()
{
    return PluginUIState::shared();
}

// The reference of an agent view, as every opener makes it.
PluginUI::PageRef view(const QString &id);

} // namespace ShownPage
