// The page shown in place of the editor: an agent view or a plug-in's page, opened from the
// sidebar, a pinned view or another page, and closed by navigation or by opening a note.
#include "editor/EditorColumn.h"
#include "notetoolbar/EditorToolbar.h"
#include "notetoolbar/PinnedViewsStrip.h"
#include "viewpages/PluginPageView.h"
#include "viewpages/ShownPage.h"
#include "window/ContentView.h"

void ContentView::followShownPage()
{
    const std::optional<PluginUI::PageRef> &page = ShownPage::shared().page();
    const bool showing = page.has_value();
    m_toolbar->setVisible(!showing);
    m_editor->setVisible(!showing);
    if (showing)
        m_pinnedViews->hide();
    if (!showing) {
        m_pinnedViews->setVisible(m_pinnedViews->layout()->count() > 0);
        if (m_pageView) {
            m_pageView->hide();
            m_pageView->deleteLater();
            m_pageView = nullptr;
        }
        return;
    }
    if (m_pageView) {
        m_pageView->setRef(*page);
        return;
    }
    m_pageView = new PluginPageView(*page, m_theme, [this](const QUuid &id, int line) {
        ShownPage::shared().setPage(std::nullopt);
        revealTask(id, line);
    });
    m_editorSide->layout()->addWidget(m_pageView);
    static_cast<QBoxLayout *>(m_editorSide->layout())->setStretchFactor(m_pageView, 1);
    m_pageView->show();
}
