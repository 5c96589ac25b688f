#pragma once

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/WindowTheme.h"

// The strip of views pinned to a note, above the editor. The boards and view pages register what
// it shows; until they do, and for a locked note, it takes no room.
class PinnedViewsStrip : public QWidget
{
    Q_OBJECT
public:
    // Makes the strip's content for a note, or none when nothing is pinned to it.
    using Provider = std::function<QWidget *(const QUuid &note, const WindowTheme &theme, QWidget *parent)>;
    static void setProvider(Provider provider);
    static bool hasProvider();

    explicit PinnedViewsStrip(QWidget *parent = nullptr);
    // The note shown, and whether it is locked (a locked note shows no strip).
    void setNote(const std::optional<QUuid> &id, bool locked, const WindowTheme &theme);

private:
    QWidget *m_content = nullptr;
    std::optional<QUuid> m_id;
};
