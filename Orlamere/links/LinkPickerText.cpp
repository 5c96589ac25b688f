// The text view's side of the inline link picker: finding the "[[" or "](" query at the caret,
// following the keys, and writing the chosen note's link in place of the query as typing does.
#include <QKeyEvent>
#include <QTextBlock>

#include "editor/MarkdownTextView.h"
#include "links/LinkCandidates.h"
#include "links/LinkPicker.h"
#include "links/LinkWriter.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"

void MarkdownTextView::setStore(NoteStore *store)
{
    m_store = store;
}

NoteStore &MarkdownTextView::noteStore() const
{
    return m_store ? *m_store : NoteStore::shared();
}

LinkPickerController &MarkdownTextView::linkPicker()
{
    if (!m_linkPicker)
        m_linkPicker = new LinkPickerController(this);
    return *m_linkPicker;
}

bool MarkdownTextView::linkPickerVisible() const
{
    return m_linkPicker && m_linkPicker->isVisible();
}

void MarkdownTextView::hideLinkPicker()
{
    activeLinkTrigger.reset();
    if (m_linkPicker)
        m_linkPicker->hide();
}

std::optional<LinkTrigger> MarkdownTextView::currentLinkTrigger() const
{
    const QTextCursor cursor = textCursor();
    // An input method's composition is not text yet.
    if (cursor.hasSelection() || !cursor.block().layout() || !cursor.block().layout()->preeditAreaText().isEmpty())
        return std::nullopt;
    const QTextBlock block = cursor.block();
    const QString line = block.text();
    const qsizetype caret = cursor.position() - block.position();
    return LinkTrigger::find(QStringView(line).left(caret), block.position());
}

void MarkdownTextView::updateLinkPicker()
{
    const std::optional<LinkTrigger> trigger = currentLinkTrigger();
    // A bare "](" offers files to link, which only a library with folders has.
    if (!trigger
        || (trigger->kind == LinkTrigger::Kind::target && trigger->range.length == 0
            && !noteStore().library().isFolder())) {
        hideLinkPicker();
        return;
    }
    activeLinkTrigger = trigger;
    showLinkPicker(textIn(trigger->range));
}

void MarkdownTextView::showLinkPicker(const QString &query)
{
    QWidget *host = window();
    if (!host || !isVisible())
        return;
    LinkPickerController &picker = linkPicker();
    LinkPickerModel *model = picker.model();
    model->results = LinkCandidates::candidates(noteStore().notes(), query, noteID, LinkCandidates::pickerLimit);
    model->query = query;
    model->createTitle = LinkCandidates::createTitle(model->results, query);
    model->index = qBound(0, model->index, qMax(0, model->rowCount() - 1));
    if (style)
        model->theme = style->theme;
    QPointer<MarkdownTextView> self(this);
    model->onPick = [self](const Note &note) {
        if (self)
            self->insertLink(note);
    };
    model->onCreate = [self](const QString &title) {
        if (self)
            self->createLinkedNote(title);
    };
    if (picker.isVisible()) {
        // An open list stays where it opened; only its height follows the rows.
        model->touch();
        picker.resizeInPlace();
        return;
    }
    model->index = 0;
    model->touch();
    const QRect caret = cursorRect();
    picker.show(host, QRect(viewport()->mapTo(host, caret.topLeft()), caret.size()));
}

bool MarkdownTextView::handleLinkPickerKey(QKeyEvent *event)
{
    if (!linkPickerVisible())
        return false;
    LinkPickerController &picker = linkPicker();
    if (picker.handleArrow(event->key()))
        return true;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: {
        const LinkPickerModel *model = picker.model();
        if (model->index >= 0 && model->index < model->results.size()) {
            insertLink(model->results[model->index]);
            return true;
        }
        if (model->createTitle && model->index == model->results.size()) {
            createLinkedNote(*model->createTitle);
            return true;
        }
        // Nothing to choose: the key does what it does in the text.
        hideLinkPicker();
        return false;
    }
    case Qt::Key_Escape: hideLinkPicker(); return true;
    default: return false;
    }
}

std::optional<QString> MarkdownTextView::linkTarget(const Note &note) const
{
    const QString style = Defaults::standard().stringValue(Prefs::linkStyle, PrefDefault::linkStyle);
    const std::optional<Note> from = noteID ? noteStore().note(*noteID) : std::nullopt;
    return LinkWriter::target(from, note, style);
}

void MarkdownTextView::insertLink(const Note &note)
{
    const std::optional<LinkTrigger> trigger = activeLinkTrigger;
    if (!trigger)
        return;
    const LinkWriter::Insertion insertion = LinkWriter::insertion(plainText(), *trigger, note, linkTarget(note));
    hideLinkPicker();
    if (isReadOnly())
        return;
    // Written as if typed: one step of the typing undo, and a finished link opens no picker again.
    QTextCursor c(document());
    c.setPosition(int(insertion.range.location));
    c.setPosition(int(insertion.range.end()), QTextCursor::KeepAnchor);
    c.insertText(insertion.text);
    setSelection({insertion.caret, 0});
    ensureCursorVisible();
}

void MarkdownTextView::createLinkedNote(const QString &title)
{
    NoteStore &store = noteStore();
    const std::optional<Note> current = noteID ? store.note(*noteID) : std::nullopt;
    const Note created = store.createNamed(title, current ? current->folderPath() : QString());
    insertLink(created);
}
