/*
 * Keeps a tall column of row widgets filled only near its visible part. Heights go into a
 * CardStack, which gives row positions and the total height; place() then creates, positions,
 * keeps or drops widgets against the rectangle from shown(). Setting rows or heights, resizing,
 * moving, showing and scrolling all lead to place(), so m_stack and m_rows must already agree when
 * it runs. setRows() and setHeights() tell the surrounding layout about a new height before they
 * place.
 */
#include "viewpages/LazyRows.h"

#include <QAbstractScrollArea>
#include <QResizeEvent>
#include <QScrollBar>

LazyRows::LazyRows(int spacing, int bottom, QWidget *parent)
    : QWidget(parent)
    , m_spacing(spacing)
    , m_bottom(bottom)
    , m_stack({}, spacing, bottom)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void LazyRows::setRows(const QList<int> &heights, QList<QWidget *> kept)
{
    Q_ASSERT(kept.size() == heights.size());
    for (QWidget *row : std::as_const(m_rows))
        if (row && !kept.contains(row))
            drop(row);
    m_rows = std::move(kept);
    m_stack = CardStack(heights, m_spacing, m_bottom);
    heightMayHaveChanged();
    place();
}

void LazyRows::setHeights(const QList<int> &heights)
{
    Q_ASSERT(heights.size() == m_rows.size());
    m_stack = CardStack(heights, m_spacing, m_bottom);
    heightMayHaveChanged();
    place();
}

void LazyRows::heightMayHaveChanged()
{
    // The layout around the list asks again only when the answer changed.
    if (const int h = contentHeight(); h != m_reported) {
        m_reported = h;
        updateGeometry();
    }
}

void LazyRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        widthChanged();
    place();
}

void LazyRows::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    place();
}

void LazyRows::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchScrolling();
    place();
}

bool LazyRows::eventFilter(QObject *watched, QEvent *event)
{
    // Queued because a filter runs before the viewport handles its own resize; placing at once
    // would work before the content is laid out for the new size.
    if (event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &LazyRows::place, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Climbs through the parents, cutting the rectangle to each one's area shifted into list
// coordinates. A long list at y = -1000 in a viewport 600 high gives 1000 to 1599.
QRect LazyRows::shown() const
{
    QRect r = rect();
    QPoint offset;
    for (const QWidget *w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        r &= QRect(-offset, w->parentWidget()->size());
    }
    return r;
}

void LazyRows::place()
{
    // Nothing is made for a list off screen; showing it places its rows.
    if (m_rows.isEmpty() || !isVisible())
        return;
    const QRect r = shown();
    using Span = std::pair<qsizetype, qsizetype>;
    // QRect::bottom() is inclusive, hence the + 1. With 1000 to 1599 shown, rows are made for 600
    // to 2000, and rows already made survive within 200 to 2400.
    const auto [first, end] = r.isEmpty() ? Span{0, 0} : m_stack.rowsIn(r.top() - margin, r.bottom() + 1 + margin);
    const auto [keepFirst, keepEnd]
        = r.isEmpty() ? Span{0, 0} : m_stack.rowsIn(r.top() - 2 * margin, r.bottom() + 1 + 2 * margin);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (i >= first && i < end) {
            if (!m_rows[i])
                m_rows[i] = makeRow(i);
            QWidget *row = m_rows[i];
            if (row->parentWidget() != this)
                row->setParent(this);
            row->setGeometry(0, m_stack.top(i), width(), m_stack.height(i));
            row->show();
        } else if (m_rows[i] && (i < keepFirst || i >= keepEnd)) {
            drop(m_rows[i]);
            m_rows[i] = nullptr;
        } else if (m_rows[i]) {
            m_rows[i]->setGeometry(0, m_stack.top(i), width(), m_stack.height(i));
        }
    }
}

void LazyRows::drop(QWidget *row)
{
    row->hide();
    row->deleteLater();
}

void LazyRows::watchScrolling()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            // Each show runs this again, so the connections are unique; otherwise one scroll step
            // would place the rows several times.
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRows::place, Qt::UniqueConnection);
            connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &LazyRows::place,
                    Qt::UniqueConnection);
            area->viewport()->installEventFilter(this);
        }
}
