#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "theme/EditorStyle.h"
#include "ui/WindowTheme.h"

class EditorView;
class EmptyEditor;
class KeepsNoteResident;
class LockedNoteView;
class Note;
class NoteBanner;
class NoteStore;
class QLabel;
class QStackedLayout;
class ShoppingListView;
class WordCountBadge;

// The editor column's content for one selected note: the Markdown editor, or the locked view for a
// sealed note, or the empty prompt with no note, under the note's Trash or archive banner and with
// its word count in the corner. The note's flags and text come from the store's current copy when
// the store has it; the text the host gives stands in otherwise. Edits go to the note store as
// typed edits; leaving a note (another note, no note, the pane going away) writes its pending
// edits first.
class EditorPane : public QWidget
{
    Q_OBJECT
public:
    explicit EditorPane(QWidget *parent = nullptr);
    ~EditorPane() override;

    // The store the edits go to and the note's flags come from, given by the host. Without one
    // the pane shows the text the host gives and writes nothing.
    void setStore(NoteStore *store);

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
    // Stands in for the editor when the note's text can't be read, and while it downloads.
    QWidget *unreadableView() const { return m_unreadable; }
    NoteBanner *banner() const { return m_banner; }
    WordCountBadge *wordCountBadge() const { return m_badge; }
    QWidget *currentView() const;
    ShoppingListView *shoppingList() const { return m_shopping; }
    // A shopping list shows as a list until the user asks for its text (ShoppingListMode).
    bool showsList(const QUuid &id) const;

signals:
    // The empty prompt's button asks for a new note.
    void newNoteRequested();
    void escapePressed();

protected:
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void edited(const QUuid &id);
    EditorStyle currentStyle() const;
    void watchLocks();
    void showContent(const QUuid &id, const QString &text, const std::optional<QString> &file);
    void resident(const std::optional<QUuid> &id);
    void updateBadge(const std::optional<Note> &copy, const QString &text);
    void placeBadge();
    void stackBadge();
    // Between the end of the text, scrolled to the bottom, and the word count over it.
    static constexpr int badgeGap = 6;

    NoteStore *m_store = nullptr;
    QPointer<KeepsNoteResident> m_resident;
    QStackedLayout *m_stack;
    EditorView *m_editor;
    LockedNoteView *m_locked;
    EmptyEditor *m_empty;
    QWidget *m_unreadable;
    QWidget *m_downloading;
    NoteBanner *m_banner;
    WordCountBadge *m_badge;
    ShoppingListView *m_shopping;
    WindowTheme m_theme;
    std::optional<QUuid> m_noteID;
    QString m_lockedText;
    QString m_hostText;
    bool m_pending = false;
    bool m_watchingLocks = false;
};
