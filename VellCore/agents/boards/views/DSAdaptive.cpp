/*
 * Tracks a page's width from its resize events for the views inside. apply hangs one measuring
 * child on the page, around climbs from a view to the nearest one, and DS::width and DS::compact
 * read it.
 */
#include "agents/boards/views/DSAdaptive.h"

#include <QResizeEvent>
#include <QWidget>

#include "agents/boards/DS.h"

DSAdaptive::DSAdaptive(QWidget *page) : QObject(page), m_width(DS::defaultWidth)
{
    page->installEventFilter(this);
}

DSAdaptive *DSAdaptive::apply(QWidget *page)
{
    // Direct children only, so a measuring page nested inside isn't mistaken for this one's.
    if (DSAdaptive *own = page->findChild<DSAdaptive *>(QString(), Qt::FindDirectChildrenOnly))
        return own;
    return new DSAdaptive(page);
}

DSAdaptive *DSAdaptive::around(const QWidget *view)
{
    for (const QWidget *w = view; w; w = w->parentWidget()) {
        if (DSAdaptive *own = w->findChild<DSAdaptive *>(QString(), Qt::FindDirectChildrenOnly))
            return own;
    }
    return nullptr;
}

bool DSAdaptive::compact() const
{
    return DS::isCompact(m_width);
}

bool DSAdaptive::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        const double width = static_cast<QResizeEvent *>(event)->size().width();
        // A change of height alone emits nothing.
        if (width != m_width) {
            // Stored before the signal, so slots that read DS::width get the new value.
            m_width = width;
            emit widthChanged(width);
        }
    }
    return QObject::eventFilter(watched, event);
}

double DS::width(const QWidget *view)
{
    const DSAdaptive *page = DSAdaptive::around(view);
    return page ? page->width() : defaultWidth;
}

bool DS::compact(const QWidget *view)
{
    return isCompact(width(view));
}
