#pragma once

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "WindowTheme.h"
#include "theme/EditorStyle.h"

class EditorView;
class EmptyEditor;
class LockedNoteView;
class NoteStore;
class QLabel;
class QStackedLayout;

// The editor column's content for one selected note: the Markdown editor, or the locked view for a
// sealed note, or the empty prompt with no note. Edits go to the note store as typed edits; leaving
// a note (another note, no note, the pane going away) writes its pending edits first.
class EditorPane : public QWidget
{
    Q_OBJECT
public:
    explicit EditorPane(QWidget *parent = nullptr);
    ~EditorPane() override;

    // The store the edits go to; the shared store unless a host or a test gives another.
    void setStore(NoteStore *store) { m_store = store; }
    std::function<void()> onNew;
    std::function<void()> onEscape;

    void showNote(const QUuid &id, const QString &text);
    void showEmpty();
    void setTheme(const WindowTheme &theme);
    void focusEditor(bool caretAtTitle = false);
    // Hands the typed edits of the shown note to disk now.
    void flushPendingSave();

    std::optional<QUuid> noteID() const { return m_noteID; }
    QString shownText() const;
    EditorView *editor() const { return m_editor; }
    LockedNoteView *lockedView() const { return m_locked; }
    EmptyEditor *emptyEditor() const { return m_empty; }
    QWidget *currentView() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    NoteStore &store();
    void edited(const QUuid &id, const QString &text);
    EditorStyle currentStyle() const;
    void watchLocks();

    NoteStore *m_store = nullptr;
    QStackedLayout *m_stack;
    EditorView *m_editor;
    LockedNoteView *m_locked;
    EmptyEditor *m_empty;
    std::optional<QUuid> m_noteID;
    QString m_lockedText;
    bool m_pending = false;
    bool m_watchingLocks = false;
};
