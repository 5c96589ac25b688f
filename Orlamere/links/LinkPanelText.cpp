// The text view's side of the link and move panel: which text a command links or moves, and what
// accepting a row writes, as one undo step with the note it made.
#include <QLineEdit>
#include <QTextBlock>
#include <QUndoCommand>

#include "editor/MarkdownTextView.h"
#include "links/LinkPanel.h"
#include "links/LinkPicker.h"
#include "markdown/SelectionLink.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"
#include "window/CommandBus.h"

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
        if (!m_view)
            return;
        NoteStore &store = m_view->noteStore();
        const std::optional<Note> note = store.note(m_id);
        if (!note)
            return;
        const std::optional<QString> now = note->loadText(true);
        if (now && *now == m_text)
            store.deletePermanently(m_id);
        else
            store.trash(m_id);
    }

    void redo() override
    {
        // The note exists already when the step is recorded.
        if (std::exchange(m_first, false) || !m_view)
            return;
        m_id = m_view->noteStore().createNamed(m_title, m_folder, m_text).id();
    }

private:
    QPointer<MarkdownTextView> m_view;
    QUuid m_id;
    QString m_title;
    QString m_folder;
    QString m_text;
    bool m_first = true;
};

} // namespace

LinkPanelController &MarkdownTextView::linkPanel()
{
    if (m_linkPanel && m_linkPanel->parentWidget() != window()) {
        m_linkPanel->deleteLater();
        m_linkPanel = nullptr;
    }
    if (!m_linkPanel)
        m_linkPanel = new LinkPanelController(window());
    return *m_linkPanel;
}

bool MarkdownTextView::linkPanelVisible() const
{
    return m_linkPanel && m_linkPanel->isVisible();
}

bool MarkdownTextView::openLinkPanel(TextRange range, bool allowEmpty)
{
    const std::optional<LinkPanelModel::Opening> opening
        = isReadOnly() ? std::nullopt : LinkPanelModel::opening(plainText(), range, allowEmpty);
    if (!opening) {
        Platform::beep();
        return false;
    }
    showLinkPanel(opening->mode, opening->suggested);
    return true;
}

void MarkdownTextView::showLinkPanel(const LinkPanelModel::Mode &mode, const QString &suggested)
{
    hideLinkPicker();
    hideSchedulePicker();
    if (!window())
        return;
    LinkPanelController &panel = linkPanel();
    LinkPanelModel *model = panel.model();
    const TextRange before = selection();
    model->store = &noteStore();
    model->mode = mode;
    model->currentID = noteID;
    const std::optional<Note> current = noteID ? noteStore().note(*noteID) : std::nullopt;
    model->folder = current ? current->folderPath() : QString();
    if (style)
        model->theme = style->theme;
    model->suggested = suggested;
    model->setQuery(suggested);
    QPointer<MarkdownTextView> self(this);
    model->onAccept = [self](const LinkPanelModel::Row &row, bool open) {
        if (self)
            self->acceptLinkPanelRow(row, open);
    };
    model->onCancel = [self, before] {
        if (self && before.end() <= self->plainText().size())
            self->setSelection(before);
    };
    if (mode.range.length > 0)
        setSelection(mode.range);
    ensureCursorVisible();

    QWidget *host = window();
    QTextCursor first(document());
    first.setPosition(int(mode.range.location));
    QRect start = cursorRect(first);
    QRect anchor(viewport()->mapTo(host, start.topLeft()), start.size());
    if (mode.kind == LinkPanelModel::Mode::Kind::move && mode.range.length > 0) {
        // Under the whole selection when its end shows, else under its first line.
        QTextCursor last(document());
        last.setPosition(int(mode.range.end()));
        const QRect end = cursorRect(last);
        if (viewport()->rect().contains(end.center()))
            anchor = QRect(anchor.left(), anchor.top(), anchor.width(),
                           qMax(0, viewport()->mapTo(host, end.bottomLeft()).y() - anchor.top()));
    }
    panel.show(this, anchor);
}

void MarkdownTextView::acceptLinkPanelRow(const LinkPanelModel::Row &row, bool open)
{
    LinkPanelController &panel = linkPanel();
    const LinkPanelModel::Mode mode = panel.model()->mode;
    const QString folder = panel.model()->folder;
    panel.close(true);
    if (isReadOnly())
        return;
    // The text may have moved under the open panel (an agent, a sync, another window). Linking or
    // moving the range now would replace lines that were never chosen: nothing is made or changed.
    const QString now = plainText();
    if (mode.range.end() > now.size() || now.mid(mode.range.location, mode.range.length) != mode.expected) {
        Platform::beep();
        return;
    }
    NoteStore &store = noteStore();
    std::optional<Note> target = row.note;
    std::optional<QString> createdText;
    if (row.kind == LinkPanelModel::Row::Kind::create) {
        createdText = LinkPanelModel::createdText(mode, row.title);
        target = store.createNamed(row.title, folder, *createdText);
    }
    if (!target)
        return;
    const QString label = LinkPanelModel::label(mode, *target);
    const QString link = SelectionLink::markdown(label, target->title(), linkTarget(*target));
    const QString name = createdText ? tr("New Note from Selection") : tr("Link to Note");
    undoStack()->beginMacro(name);
    pendingActionName = name;
    QTextCursor c(document());
    c.setPosition(int(mode.range.location));
    c.setPosition(int(mode.range.end()), QTextCursor::KeepAnchor);
    c.insertText(link);
    pendingActionName.clear();
    if (createdText)
        undoStack()->push(new CreatedNoteCommand(this, target->id(), row.title, folder, *createdText));
    undoStack()->endMacro();
    setSelection({mode.range.location + link.size(), 0});
    if (open)
        emit CommandBus::shared().vellSelectNote(target->id());
}
