/*
 * Turns document changes into accessibility events. contentsChange() reports an edit as an
 * insertion, a removal or an update, loaded() reports a whole new text, and send() passes either
 * to the listener or to Qt. The constructor first cuts the text control off from the same signal,
 * or edits would be reported twice.
 */
#include "editor/EditorAccessibility.h"

#include <QAccessible>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "markdown/MarkdownDocument.h"

void (*EditorAccessibility::listener)(QAccessibleEvent *) = nullptr;

bool EditorAccessibility::listening()
{
    return listener || QAccessible::isActive();
}

void EditorAccessibility::send(QAccessibleEvent &event)
{
    if (listener)
        listener(&event);
    else
        QAccessible::updateAccessibility(&event);
}

EditorAccessibility::EditorAccessibility(QTextEdit *view, MarkdownDocument *document)
    : QObject(view)
    , m_view(view)
    , m_document(document)
{
    // The text edit's own reporting: its control listens to the document for nothing else.
    for (QObject *child : view->children())
        if (qstrcmp(child->metaObject()->className(), "QWidgetTextControl") == 0)
            disconnect(view->document(), &QTextDocument::contentsChange, child, nullptr);
    connect(view->document(), &QTextDocument::contentsChange, this, &EditorAccessibility::contentsChange);
}

void EditorAccessibility::loaded(qsizetype oldLength)
{
    if (!listening())
        return;
    // The removed text is no longer there to name; its length is, as the text edit reports it.
    QAccessibleTextUpdateEvent event(m_view, 0, QString(oldLength, u' '), m_view->document()->toPlainText());
    send(event);
}

void EditorAccessibility::contentsChange(int position, int removed, int added)
{
    if (!listening() || m_document->isWriting())
        return;
    QTextDocument *document = m_view->document();
    QTextCursor cursor(document);
    cursor.setPosition(position);
    // characterCount() includes the final paragraph mark, so "abc" counts 4 and its last position
    // is 3. A change reported as 4 added at 0 is capped to 3; beyond that the cursor would refuse
    // to move.
    cursor.setPosition(qMin(document->characterCount() - 1, position + added), QTextCursor::KeepAnchor);
    const QString inserted = cursor.selectedText();
    // Typing x over abc arrives as 3 removed and 1 added, and is sent as an update from three
    // blanks to x.
    const QString old(removed, u' ');
    if (removed == 0) {
        QAccessibleTextInsertEvent event(m_view, position, inserted);
        send(event);
    } else if (added == 0) {
        QAccessibleTextRemoveEvent event(m_view, position, old);
        send(event);
    } else {
        QAccessibleTextUpdateEvent event(m_view, position, old, inserted);
        send(event);
    }
}
