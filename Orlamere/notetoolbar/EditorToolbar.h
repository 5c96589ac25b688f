#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/NoteMenuContext.h"
#include "ui/WindowTheme.h"

class QToolButton;
class QFrame;
class QMenu;
class Note;
class NoteInfoView;
class NoteChangesView;
class AgentPresence;
class PluginToolbarButtons;

// The buttons above the editor for the note it shows: Read, Pin, Info (with the note-info
// panel hanging from it) and More (the one-note menu). Rebuilt from the store's current copy of
// the note whenever the window redraws the editor column; it keeps no state of its own.
class EditorToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit EditorToolbar(const NoteMenuContext &context, QWidget *parent = nullptr);
    // What fills the More menu for a note: the one-note menu of the note list, which the window
    // hands over. Without it the menu stays empty.
    void setNoteMenu(std::function<void(QMenu *menu, const Note &note)> fill);

    void setNote(const std::optional<QUuid> &id);
    void setTheme(const WindowTheme &theme);
    // Shows or hides the note-info panel; the window owns the flag.
    void setInfoShown(bool shown);
    bool infoShown() const;
    // Shows or hides the note's Changes hanging from the Changes button, there only while the note
    // has changes; the window owns the flag.
    void setChangesShown(bool shown);
    bool changesShown() const;
    QToolButton *changesButton() const { return m_changes; }
    NoteChangesView *changesView() const;
    std::optional<QUuid> noteID() const { return m_id; }

    QToolButton *readButton() const { return m_read; }
    // A shopping list's switch between the list and its text.
    QToolButton *listButton() const { return m_list; }
    QToolButton *cookButton() const { return m_cook; }
    QToolButton *pinButton() const { return m_pin; }
    QToolButton *infoButton() const { return m_info; }
    QToolButton *moreButton() const { return m_more; }
    NoteInfoView *infoView() const;
    // The More menu's items as they would be built now.
    QMenu *buildMoreMenu(QWidget *parent) const;

    void refresh();

signals:
    // The panel closed by itself (a click elsewhere, Escape).
    void infoClosed();
    void changesClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NoteMenuContext m_context;
    std::function<void(QMenu *, const Note &)> m_noteMenu;
    WindowTheme m_theme;
    std::optional<QUuid> m_id;
    AgentPresence *m_presence = nullptr;
    QToolButton *m_read;
    QToolButton *m_list;
    QToolButton *m_cook;
    QToolButton *m_pin;
    QToolButton *m_changes;
    QToolButton *m_info;
    QToolButton *m_more;
    PluginToolbarButtons *m_plugins;
    QPointer<QFrame> m_popover;
    QPointer<QFrame> m_changesPopover;
    bool m_closingOurselves = false;
};
