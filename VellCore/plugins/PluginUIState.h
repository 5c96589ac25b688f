#pragma once

#include <QObject>
#include <optional>

#include "formats/PluginUI.h"

// The page the main window shows in place of the editor (a plug-in page or an agent view), and
// which window commands leave it. Main thread.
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

signals:
    void pageChanged();

private:
    std::optional<PluginUI::PageRef> m_page;
};
