// The page shown over the list and the editor: an agent view or a plug-in's page, opened from the
// sidebar, a pinned view or another page, and closed by navigation or by opening a note.
#include <QEvent>

#include <algorithm>

#include "viewpages/PluginPageView.h"
#include "viewpages/ShownPage.h"
#include "window/ContentView.h"

namespace {

// Keeps the page over the list and the editor, from the sidebar's edge (the window's left edge
// while the sidebar is hidden) to the window's right edge, however the columns move.
class CoverColumns : public QObject
{
public:
    CoverColumns(QWidget *page, QWidget *window, QList<QWidget *> columns)
        : QObject(page)
        , m_page(page)
        , m_window(window)
        , m_columns(std::move(columns))
    {
        window->installEventFilter(this);
        for (QWidget *column : std::as_const(m_columns))
            column->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide: place(); break;
        default: break;
        }
        return false;
    }

private:
    void place()
    {
        int left = m_window->width();
        for (QWidget *column : std::as_const(m_columns))
            if (column->isVisible())
                left = std::min(left, column->mapTo(m_window, QPoint()).x());
        if (left >= m_window->width())
            left = 0;
        m_page->setGeometry(left, 0, std::max(0, m_window->width() - left), m_window->height());
    }

    QWidget *m_page;
    QWidget *m_window;
    QList<QWidget *> m_columns;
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
        {}, this);
    new CoverColumns(m_pageView, this, {m_middle, m_editorSide});
    // Over the columns, under the prompts, pickers and toasts that open over the window.
    m_pageView->stackUnder(m_promptSheet);
    m_pageView->show();
    // The editor it covers keeps no focus: keys and Undo belong to the page.
    m_pageView->setFocus(Qt::OtherFocusReason);
}
