#include "editor/EditorColumn.h"

#include <QVBoxLayout>

#include "editor/EditorPane.h"
#include "window/CommandBus.h"

EditorColumn::EditorColumn(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editorColumn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new EditorPane(this);
    connect(m_pane, &EditorPane::newNoteRequested, this, [] { sendCommand(QStringLiteral("new")); });
    layout->addWidget(m_pane);
    setMinimumWidth(300);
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
}

void EditorColumn::showEmpty()
{
    m_pane->showEmpty();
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
