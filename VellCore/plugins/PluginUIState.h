#pragma once

#include <QObject>
#include <optional>

#include "formats/PluginUI.h"
#include "plugins/PluginViewRef.h"

// The page the main window shows in place of the editor (a plug-in page or an agent view), which
// window commands leave it, and the requests for plug-in view windows. Main thread.
class PluginUIState : public QObject
{
    Q_OBJECT
public:
    static PluginUIState &shared();

    const std::optional<PluginUI::PageRef> &page() const { return m_page; }
    // Every assignment is announced, an equal one too: setting the shown page again is how a
    // caller asks for it to be shown.
    void setPage(const std::optional<PluginUI::PageRef> &page);

    // Whether a window command moves away from the page (a plain, case-sensitive prefix test).
    static bool navigates(const QString &command);

    // Asks the application for the window of a plug-in's HTML view: the menus that offer views
    // sit below the windows that show them.
    void openView(const PluginViewRef &ref) { emit viewRequested(ref); }

signals:
    void pageChanged();
    void viewRequested(const PluginViewRef &ref);

private:
    std::optional<PluginUI::PageRef> m_page;
};
