// The text view's parts that pick and write at the caret, and the store they read.
#include <QKeyEvent>

#include "editor/MarkdownTextView.h"
#include "editor/TextLinkPanel.h"
#include "editor/TextLinkPicker.h"
#include "editor/TextSchedulePicker.h"
#include "store/NoteStore.h"

void MarkdownTextView::setStore(NoteStore *store)
{
    m_store = store;
}

NoteStore *MarkdownTextView::noteStore() const
{
    return m_store.data();
}

TextSchedulePicker &MarkdownTextView::schedulePart()
{
    if (!m_schedulePart)
        m_schedulePart = new TextSchedulePicker(*this);
    return *m_schedulePart;
}

TextLinkPicker &MarkdownTextView::linkPart()
{
    if (!m_linkPart)
        m_linkPart = new TextLinkPicker(*this);
    return *m_linkPart;
}

TextLinkPanel &MarkdownTextView::linkPanelPart()
{
    if (!m_linkPanelPart)
        m_linkPanelPart = new TextLinkPanel(*this);
    return *m_linkPanelPart;
}

SchedulePickerController &MarkdownTextView::schedulePicker()
{
    return schedulePart().controller();
}

LinkPickerController &MarkdownTextView::linkPicker()
{
    return linkPart().controller();
}

LinkPanelController &MarkdownTextView::linkPanel()
{
    return linkPanelPart().controller();
}

bool MarkdownTextView::event(QEvent *event)
{
    // While a picker shows, its keys are its own, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && (schedulePart().isVisible() || linkPart().isVisible())
        && TextPicker::claimsShortcut(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}
