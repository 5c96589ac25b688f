/*
 * Counts the holds on each note and repeats them as pins in whichever loader is installed, so the
 * counts outlive the loader.
 */
#include "store/ResidentBodies.h"

void ResidentBodies::install(std::shared_ptr<BodyLoader> loader)
{
    if (m_loader)
        m_loader->removeAll();
    m_loader = std::move(loader);
    if (!m_loader)
        return;
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it) {
        // A note held three times is pinned three times, since each later release undoes one pin.
        for (int i = 0; i < it.value(); ++i)
            m_loader->pin(it.key());
    }
}

void ResidentBodies::drop()
{
    if (m_loader) {
        m_loader->removeAll();
        m_loader.reset();
    }
}

void ResidentBodies::keep(const QUuid &id)
{
    m_counts[id] += 1;
    if (m_loader)
        m_loader->pin(id);
}

void ResidentBodies::release(const QUuid &id)
{
    const auto it = m_counts.find(id);
    // A release without a hold stops here, before it reaches the loader's unpin.
    if (it == m_counts.end())
        return;
    // The loader's pins mirror these counts; one more unpin than pins would let an edited text go.
    Q_ASSERT(it.value() > 0);
    if (it.value() < 2)
        m_counts.erase(it);
    else
        it.value() -= 1;
    if (m_loader)
        m_loader->unpin(id);
}
