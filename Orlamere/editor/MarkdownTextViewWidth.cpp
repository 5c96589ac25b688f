#include <QTimer>

#include "editor/MarkdownTextView.h"

void MarkdownTextView::widthChanged()
{
    const qreal now = width();
    if (qAbs(now - m_lastWidth) <= 1)
        return;
    m_lastWidth = now;
    const bool sized = !images.isEmpty() || !diagrams.isEmpty()
        || std::any_of(tables.cbegin(), tables.cend(), [](const MarkdownTable &t) { return t.rendered; });
    if (!sized)
        return;
    if (!m_widthWork) {
        // Owned by the view: it goes with the view, and a restart replaces the pending run.
        m_widthWork = new QTimer(this);
        m_widthWork->setSingleShot(true);
        m_widthWork->setInterval(50);
        connect(m_widthWork, &QTimer::timeout, this, &MarkdownTextView::widthSettled);
    }
    m_widthWork->start();
}
