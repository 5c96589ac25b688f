/*
 * Holds at most one widget, made for the current note by a provider that all strips share, and
 * hides itself when there is no widget to show.
 */
#include "notetoolbar/PinnedViewsStrip.h"

#include <QVBoxLayout>

namespace {
PinnedViewsStrip::Provider &provider()
{
    static PinnedViewsStrip::Provider p;
    return p;
}
} // namespace

void PinnedViewsStrip::setProvider(Provider p)
{
    provider() = std::move(p);
}

bool PinnedViewsStrip::hasProvider()
{
    return bool(provider());
}

PinnedViewsStrip::PinnedViewsStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pinnedViews"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

void PinnedViewsStrip::setNote(const std::optional<QUuid> &id, bool locked, const WindowTheme &theme)
{
    const std::optional<QUuid> shown = locked ? std::nullopt : id;
    // The same note with content needs no work. Without content the provider is asked again, so a
    // view pinned since the last call appears.
    if (shown == m_id && (m_content || !shown))
        return;
    m_id = shown;
    delete m_content;
    m_content = nullptr;
    if (shown && provider())
        m_content = provider()(*shown, theme, this);
    if (m_content)
        layout()->addWidget(m_content);
    setVisible(m_content != nullptr);
}
