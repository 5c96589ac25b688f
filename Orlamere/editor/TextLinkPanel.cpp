/*
 * Turns a chosen stretch of the view's text into a link to a note, either an existing one or one
 * made on the spot from that text. open() works out the mode from the text, show() loads it into
 * the panel's model along with the accept and cancel callbacks, and a picked row comes back
 * through accept(). The mode carries the range and the text expected there, which accept()
 * compares with the document again before it edits. The note store comes from the view, and
 * without one no panel opens and nothing is written.
 */
#include "editor/TextLinkPanel.h"

#include <QLineEdit>
#include <QTextBlock>
#include <QUndoCommand>

#include "base/CommandBus.h"
#include "editor/MarkdownTextView.h"
#include "editor/TextLinkPicker.h"
#include "editor/TextSchedulePicker.h"
#include "linkpanels/LinkPanel.h"
#include "linkpanels/LinkPicker.h"
#include "markdown/SelectionLink.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"

namespace {

// Undoing a link that made its note takes the note away again: deleted for good while it still
// holds what it was made with, else moved to the Trash so nothing written since is lost.
class CreatedNoteCommand : public QUndoCommand
{
public:
    CreatedNoteCommand(MarkdownTextView *view, const QUuid &id, QString title, QString folder, QString text)
        : m_view(view)
        , m_id(id)
        , m_title(std::move(title))
        , m_folder(std::move(folder))
        , m_text(std::move(text))
    { }

    void undo() override
    {
        // The step can outlive the view, so view and store are looked up anew at each undo;
        // without them, or once the note is gone, there is nothing to take back.
        NoteStore *store = m_view ? m_view->noteStore() : nullptr;
        if (!store)
            return;
        const std::optional<Note> note = store->note(m_id);
        if (!note)
            return;
        // Text that can't be loaded counts as changed, so the note goes to the Trash and not away
        // for good.
        const std::optional<QString> now = note->loadText(true);
        if (now && *now == m_text)
            store->deletePermanently(m_id);
        else
            store->trash(m_id);
    }

    void redo() override
    {
        // The note exists already when the step is recorded.
        if (std::exchange(m_first, false) || !m_view || !m_view->noteStore())
            return;
        // The id is taken afresh from the note made again, as the next undo looks the note up by
        // it.
        m_id = m_view->noteStore()->createNamed(m_title, m_folder, m_text).id();
    }

private:
    QPointer<MarkdownTextView> m_view;
    QUuid m_id;
    QString m_title;
    QString m_folder;
    QString m_text;
    // QUndoStack::push() calls redo() at once; this flag makes that first call do nothing.
    bool m_first = true;
};

} // namespace

TextLinkPanel::TextLinkPanel(MarkdownTextView &view) : QObject(&view), m_view(view) { }

LinkPanelController &TextLinkPanel::controller()
{
    // The panel is a child of the window it opens over. Once the view sits in another window the
    // old panel is dropped and a new one made there; deleteLater() keeps the old one alive until
    // control is back in the event loop.
    if (m_controller && m_controller->parentWidget() != m_view.window()) {
        m_controller->deleteLater();
        m_controller = nullptr;
    }
    if (!m_controller)
        m_controller = new LinkPanelController(m_view.window());
    return *m_controller;
}

bool TextLinkPanel::isVisible() const
{
    return m_controller && m_controller->isVisible();
}

bool TextLinkPanel::open(TextRange range, bool allowEmpty)
{
    // A read-only view is treated like a range that can't be linked: the same beep, and no panel.
    const std::optional<LinkPanelModel::Opening> opening
        = m_view.isReadOnly() ? std::nullopt : LinkPanelModel::opening(m_view.plainText(), range, allowEmpty);
    if (!opening) {
        Platform::beep();
        return false;
    }
    show(opening->mode, opening->suggested);
    return true;
}

void TextLinkPanel::show(const LinkPanelModel::Mode &mode, const QString &suggested)
{
    m_view.linkPart().hide();
    m_view.schedulePart().hide();
    NoteStore *store = m_view.noteStore();
    if (!m_view.window() || !store)
        return;
    LinkPanelController &panel = controller();
    LinkPanelModel *model = panel.model();
    // Taken before the linked range gets selected below, so that cancelling can give back the
    // selection the user had.
    const TextRange before = m_view.selection();
    model->store = store;
    model->mode = mode;
    model->currentID = m_view.noteID;
    const std::optional<Note> current = m_view.noteID ? store->note(*m_view.noteID) : std::nullopt;
    model->folder = current ? current->folderPath() : QString();
    if (m_view.style)
        model->theme = m_view.style->theme;
    model->suggested = suggested;
    model->setQuery(suggested);
    // The callbacks are stored in the model of a panel that belongs to the window, not to this
    // object, so they hold a guarded pointer.
    QPointer<TextLinkPanel> self(this);
    model->onAccept = [self](const LinkPanelModel::Row &row, bool open) {
        if (self)
            self->accept(row, open);
    };
    // The text may have become shorter while the panel was open: a selection that ended at 10
    // isn't restored in a text of 8 characters.
    model->onCancel = [self, before] {
        if (self && before.end() <= self->m_view.plainText().size())
            self->m_view.setSelection(before);
    };
    if (mode.range.length > 0)
        m_view.setSelection(mode.range);
    // Scrolling comes first, because cursorRect() below answers in viewport coordinates, which a
    // later scroll would shift.
    m_view.ensureCursorVisible();

    QWidget *host = m_view.window();
    QTextCursor first(m_view.document());
    first.setPosition(int(mode.range.location));
    QRect start = m_view.cursorRect(first);
    QRect anchor(m_view.viewport()->mapTo(host, start.topLeft()), start.size());
    if (mode.kind == LinkPanelModel::Mode::Kind::move && mode.range.length > 0) {
        // Under the whole selection when its end shows, else under its first line.
        QTextCursor last(m_view.document());
        last.setPosition(int(mode.range.end()));
        const QRect end = m_view.cursorRect(last);
        // The anchor is stretched down to the end of the selection: with its top at 100 and the
        // end's bottom at 160 in the window, it becomes 60 high. qMax() keeps the height from
        // going negative.
        if (m_view.viewport()->rect().contains(end.center()))
            anchor = QRect(anchor.left(), anchor.top(), anchor.width(),
                           qMax(0, m_view.viewport()->mapTo(host, end.bottomLeft()).y() - anchor.top()));
    }
    panel.show(&m_view, anchor);
}

void TextLinkPanel::accept(const LinkPanelModel::Row &row, bool open)
{
    LinkPanelController &panel = controller();
    // Mode and folder are copied before the panel closes, so the steps below don't depend on what
    // closing does to the model.
    const LinkPanelModel::Mode mode = panel.model()->mode;
    const QString folder = panel.model()->folder;
    panel.close(true);
    if (m_view.isReadOnly())
        return;
    // The text may have moved under the open panel (an agent, a sync, another window). Linking or
    // moving the range now would replace lines that were never chosen: nothing is made or changed.
    const QString now = m_view.plainText();
    if (mode.range.end() > now.size() || now.mid(mode.range.location, mode.range.length) != mode.expected) {
        Platform::beep();
        return;
    }
    NoteStore *store = m_view.noteStore();
    if (!store)
        return;
    // A create row makes its note only here, after the checks on view, text and store, so a
    // refused accept leaves no stray note behind.
    std::optional<Note> target = row.note;
    std::optional<QString> createdText;
    if (row.kind == LinkPanelModel::Row::Kind::create) {
        createdText = LinkPanelModel::createdText(mode, row.title);
        target = store->createNamed(row.title, folder, *createdText);
    }
    if (!target)
        return;
    const QString label = LinkPanelModel::label(mode, *target);
    const QString link = SelectionLink::markdown(label, target->title(), m_view.linkPart().linkTarget(*target));
    const QString name
        = createdText ? MarkdownTextView::tr("New Note from Selection") : MarkdownTextView::tr("Link to Note");
    // Whatever is pushed on the stack until endMacro() is undone and redone as one step under this
    // name.
    m_view.undoStack()->beginMacro(name);
    m_view.pendingActionName = name;
    QTextCursor c(m_view.document());
    c.setPosition(int(mode.range.location));
    // Keeping the anchor selects the whole range, so insertText() replaces it; an empty range just
    // gets the link inserted at its place.
    c.setPosition(int(mode.range.end()), QTextCursor::KeepAnchor);
    c.insertText(link);
    m_view.pendingActionName.clear();
    // A macro is undone backwards, so this last step goes first: the note is taken away before the
    // earlier steps are undone.
    if (createdText)
        m_view.undoStack()->push(new CreatedNoteCommand(&m_view, target->id(), row.title, folder, *createdText));
    m_view.undoStack()->endMacro();
    // The caret lands right behind the link: a link of 12 characters written at 30 leaves it at
    // 42, with nothing selected.
    m_view.setSelection({mode.range.location + link.size(), 0});
    if (open)
        emit CommandBus::shared().vellSelectNote(target->id());
}
