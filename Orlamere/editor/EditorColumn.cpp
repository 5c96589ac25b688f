/*
 * Holds the editor pane and keeps the shared hovered-note ID in step with it. Entering and leaving
 * set and clear that ID; showNote() and showEmpty() refresh it while the pointer is inside, since
 * no enter event follows a change of note. Other calls are passed on to the pane.
 */
#include "editor/EditorColumn.h"

#include <QVBoxLayout>

#include "base/CommandBus.h"
#include "editor/EditorPane.h"
#include "ui/SwipeMonitor.h"

EditorColumn::EditorColumn(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editorColumn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new EditorPane(this);
    connect(m_pane, &EditorPane::newNoteRequested, this, [] { sendCommand(QStringLiteral("new")); });
    layout->addWidget(m_pane);
    setMinimumWidth(300);
    // Has to follow the creation of the pane, which setTheme() passes the theme on to.
    setTheme(WindowTheme::current());
}

void EditorColumn::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    setPalette(pal);
    setAutoFillBackground(true);
    m_pane->setTheme(theme);
}

void EditorColumn::showNote(const std::optional<QUuid> &id, const QString &text)
{
    if (!id) {
        showEmpty();
        return;
    }
    m_pane->showNote(*id, text);
    // A note opened by the keyboard under a resting pointer is the one under it now.
    if (m_pointerInside)
        setHovered(id);
}

void EditorColumn::showEmpty()
{
    m_pane->showEmpty();
    if (m_pointerInside)
        setHovered(std::nullopt);
}

void EditorColumn::enterEvent(QEnterEvent *event)
{
    m_pointerInside = true;
    setHovered(m_pane->noteID());
    QWidget::enterEvent(event);
}

void EditorColumn::leaveEvent(QEvent *event)
{
    m_pointerInside = false;
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void EditorColumn::setHovered(const std::optional<QUuid> &id)
{
    // Another view may have set it since (the list under the pointer): only our own is cleared.
    std::optional<QUuid> &hovered = SwipeMonitor::shared().hoveredEditorNoteID;
    // If this column set A and another view has since set B, leaving finds B unequal to m_hovered
    // and lets it stand. Our own record is emptied either way, so a later leave can't clear
    // another view's note on its account.
    if (id)
        hovered = id;
    else if (hovered == m_hovered)
        hovered.reset();
    m_hovered = id;
}

std::optional<QUuid> EditorColumn::noteID() const
{
    return m_pane->noteID();
}

QString EditorColumn::shownText() const
{
    return m_pane->shownText();
}

void EditorColumn::focusEditor()
{
    m_pane->focusEditor();
}
