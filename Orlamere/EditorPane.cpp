/*
 * Switches one pane between the Markdown editor, the locked view and the empty prompt, and carries
 * typed text back to storage. Edits to a plain note go to the store at once as typing and raise
 * m_pending; flushPendingSave then writes them out when the note changes, the pane is hidden or
 * destroyed, or the application quits. For a sealed note m_lockedText keeps the sealed text, which
 * routes edits of the unlocked note to LockManager instead.
 */
#include "EditorPane.h"

#include <QCoreApplication>
#include <QStackedLayout>

#include "EditorView.h"
#include "EmptyEditor.h"
#include "LockedNoteView.h"
#include "MarkdownTextView.h"
#include "notes/LockManager.h"
#include "notes/NoteStore.h"

EditorPane::EditorPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editorPane"));
    m_stack = new QStackedLayout(this);
    m_editor = new EditorView(currentStyle(), this);
    m_locked = new LockedNoteView(this);
    m_empty = new EmptyEditor(this);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_editor);
    m_stack->addWidget(m_locked);
    m_editor->onEdit = [this](const QUuid &id, const QString &text) {
        edited(id, text);
    };
    m_editor->textView()->onEscape = [this] {
        if (onEscape)
            onEscape();
    };
    m_empty->onNew = [this] {
        if (onNew)
            onNew();
    };
    // Quitting writes what was typed before the store goes away.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &EditorPane::flushPendingSave);
    // The note is read from the store at the moment of the request; for an id the store doesn't
    // know, nothing happens.
    m_locked->onUnlock = [this](const QUuid &id) {
        if (const auto note = store().note(id))
            LockManager::shared().unlock(*note);
    };
}

void EditorPane::watchLocks()
{
    // Without the flag, each showing of a sealed note would add another connection.
    if (m_watchingLocks)
        return;
    m_watchingLocks = true;
    // Once a note's plain text is held, the editor takes the locked view's place.
    connect(&LockManager::shared(), &LockManager::unlockedChanged, this, [this] {
        // The change may concern another note, so showNote checks this one again and keeps the
        // locked view if it is still sealed.
        if (m_noteID && m_stack->currentWidget() != m_editor && !m_lockedText.isEmpty())
            showNote(*m_noteID, m_lockedText);
    });
}

EditorPane::~EditorPane()
{
    flushPendingSave();
}

void EditorPane::hideEvent(QHideEvent *event)
{
    // A closed window leaves nothing typed unwritten.
    flushPendingSave();
    QWidget::hideEvent(event);
}

NoteStore &EditorPane::store()
{
    return m_store ? *m_store : NoteStore::shared();
}

EditorStyle EditorPane::currentStyle() const
{
    return EditorStyle::fromPreferences(WindowTheme::systemScheme());
}

void EditorPane::flushPendingSave()
{
    if (!m_pending)
        return;
    // Cleared first, so a call that comes back here during the save finds nothing to do.
    m_pending = false;
    store().flushTyping();
    store().saveNow();
}

void EditorPane::edited(const QUuid &id, const QString &text)
{
    if (LockManager::isLocked(m_lockedText) && LockManager::shared().isUnlocked(id)) {
        // A sealed note is written re-sealed by the lock manager, never as plain text.
        LockManager::shared().save(id, text);
        // m_pending stays as it is, so this edit asks for no store flush.
        return;
    }
    m_pending = true;
    store().updateTextWhileTyping(id, text);
}

void EditorPane::showNote(const QUuid &id, const QString &text)
{
    // The old note's edits go out before the id changes; a refresh of the same note leaves them
    // pending.
    if (m_noteID != id)
        flushPendingSave();
    m_noteID = id;
    if (LockManager::isLocked(text)) {
        watchLocks();
        m_lockedText = text;
        if (LockManager::shared().isUnlocked(id)) {
            m_editor->update(id, LockManager::shared().unlocked().value(id));
            m_stack->setCurrentWidget(m_editor);
            return;
        }
        m_locked->setNote(id, LockManager::lockedTitle(text));
        m_stack->setCurrentWidget(m_locked);
        return;
    }
    m_lockedText.clear();
    m_editor->update(id, text);
    m_stack->setCurrentWidget(m_editor);
}

void EditorPane::showEmpty()
{
    flushPendingSave();
    m_editor->savePosition();
    m_noteID.reset();
    m_lockedText.clear();
    m_stack->setCurrentWidget(m_empty);
}

void EditorPane::setTheme(const WindowTheme &theme)
{
    // The editor's style is rebuilt from the preferences, while the other two views take the theme
    // passed in.
    m_editor->applyStyle(currentStyle());
    m_locked->setTheme(theme);
    m_empty->setTheme(theme);
}

void EditorPane::focusEditor(bool caretAtTitle)
{
    if (m_stack->currentWidget() == m_editor)
        m_editor->focusEditor(caretAtTitle);
    else if (m_stack->currentWidget() == m_locked)
        m_locked->setFocus(Qt::OtherFocusReason);
}

QString EditorPane::shownText() const
{
    return m_noteID && m_stack->currentWidget() == m_editor ? m_editor->text() : QString();
}

QWidget *EditorPane::currentView() const
{
    return m_stack->currentWidget();
}
