// The page shown in place of the editor: an agent view or a plug-in's page, opened from the
// sidebar, a pinned view or another page, and closed by navigation or by opening a note.
#include <QEvent>

#include "viewpages/PluginPageView.h"
#include "viewpages/ShownPage.h"
#include "window/ContentView.h"

namespace {

// Keeps the page over the whole editor side, whatever the editor's own parts show or hide.
class CoverEditor : public QObject
{
public:
    CoverEditor(QWidget *page, QWidget *side) : QObject(page), m_page(page)
    {
        side->installEventFilter(this);
        page->setGeometry(side->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_page->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QWidget *m_page;
};

} // namespace

void ContentView::followShownPage()
{
    const std::optional<PluginUI::PageRef> &page = ShownPage::shared().page();
    if (!page) {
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
    m_pageView = new PluginPageView(
        *page, m_state.theme,
        [this](const QUuid &id, int line) {
            ShownPage::shared().setPage(std::nullopt);
            revealTask(id, line);
        },
        {}, m_editorSide);
    new CoverEditor(m_pageView, m_editorSide);
    m_pageView->show();
    m_pageView->raise();
    // The editor it covers keeps no focus: keys and Undo belong to the page.
    m_pageView->setFocus(Qt::OtherFocusReason);
}
