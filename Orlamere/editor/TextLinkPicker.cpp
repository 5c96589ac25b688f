/*
 * Offers notes for a link being typed and writes the chosen one over the query. update() reads the
 * trigger at the caret, keeps it in m_active and fills the list; a pick, by callback or by key,
 * ends in insertLink(), which replaces the range m_active names. A row for a new note goes through
 * createLinkedNote(), which makes the note and then takes the same path. hide() forgets m_active,
 * so a link can be written only between an update() that found a trigger and the next hide().
 */
#include "editor/TextLinkPicker.h"

#include <QPointer>
#include <QTextBlock>

#include "editor/MarkdownTextView.h"
#include "linkpanels/LinkPicker.h"
#include "links/LinkCandidates.h"
#include "links/LinkWriter.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"

LinkPickerController &TextLinkPicker::controller()
{
    if (!m_controller)
        m_controller = new LinkPickerController(&m_view);
    return *m_controller;
}

bool TextLinkPicker::isVisible() const
{
    return m_controller && m_controller->isVisible();
}

void TextLinkPicker::hide()
{
    m_active.reset();
    if (m_controller)
        m_controller->hide();
}

std::optional<LinkTrigger> TextLinkPicker::currentTrigger() const
{
    const std::optional<CaretLine> at = caretLine();
    if (!at)
        return std::nullopt;
    const QString line = at->block.text();
    // Only the text left of the caret is searched. The block's position goes along so that the
    // trigger's range counts from the start of the document, as textIn() and the insertion need
    // it.
    return LinkTrigger::find(QStringView(line).left(at->caret), at->block.position());
}

void TextLinkPicker::update()
{
    const std::optional<LinkTrigger> trigger = currentTrigger();
    const NoteStore *store = m_view.noteStore();
    // A bare "](" offers files to link, which only a library with folders has.
    if (!trigger || !store
        || (trigger->kind == LinkTrigger::Kind::target && trigger->range.length == 0 && !store->library().isFolder())) {
        hide();
        return;
    }
    m_active = trigger;
    show(m_view.textIn(trigger->range));
}

void TextLinkPicker::show(const QString &query)
{
    QWidget *window = host();
    const NoteStore *store = m_view.noteStore();
    if (!window || !store)
        return;
    LinkPickerController &picker = controller();
    LinkPickerModel *model = picker.model();
    model->results = LinkCandidates::candidates(store->notes(), query, m_view.noteID, LinkCandidates::pickerLimit);
    model->query = query;
    model->createTitle = LinkCandidates::createTitle(model->results, query);
    // A shorter list pulls the highlight back onto its last row: index 5 with 3 rows left becomes
    // 2. With no rows it becomes 0, which chooseHighlighted() then finds to be no row.
    model->index = qBound(0, model->index, qMax(0, model->rowCount() - 1));
    if (m_view.style)
        model->theme = m_view.style->theme;
    // The model keeps these callbacks beyond this call, so they check that the picker still
    // exists.
    QPointer<TextLinkPicker> self(this);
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
    // Only a list that wasn't showing starts again at its first row; an open one keeps the
    // highlight bounded above.
    model->index = 0;
    model->touch();
    picker.show(window, caretInHost());
}

bool TextLinkPicker::handleArrow(int key)
{
    return controller().handleArrow(key);
}

bool TextLinkPicker::chooseHighlighted()
{
    // The create row, if there is one, comes right after the results: with 3 results they are rows
    // 0 to 2 and index 3 makes the note.
    const LinkPickerModel *model = controller().model();
    if (model->index >= 0 && model->index < model->results.size()) {
        insertLink(model->results[model->index]);
        return true;
    }
    if (model->createTitle && model->index == model->results.size()) {
        createLinkedNote(*model->createTitle);
        return true;
    }
    return false;
}

std::optional<QString> TextLinkPicker::linkTarget(const Note &note) const
{
    // The preference is read for each link, so a changed style applies from the next one on.
    const QString style = Defaults::standard().stringValue(Prefs::linkStyle, PrefDefault::linkStyle);
    const NoteStore *store = m_view.noteStore();
    const std::optional<Note> from = m_view.noteID && store ? store->note(*m_view.noteID) : std::nullopt;
    return LinkWriter::target(from, note, style);
}

void TextLinkPicker::insertLink(const Note &note)
{
    // Copied because hide() below resets m_active.
    const std::optional<LinkTrigger> trigger = m_active;
    if (!trigger)
        return;
    // Worked out before hide(), since the note may be an element of the picker's own result list.
    const LinkWriter::Insertion insertion = LinkWriter::insertion(m_view.plainText(), *trigger, note, linkTarget(note));
    hide();
    if (m_view.isReadOnly())
        return;
    // Written as if typed: one step of the typing undo, and a finished link opens no picker again.
    QTextCursor c(m_view.document());
    // The range covers the query as the insertion gives it; selecting it lets insertText() replace
    // it in a single edit.
    c.setPosition(int(insertion.range.location));
    c.setPosition(int(insertion.range.end()), QTextCursor::KeepAnchor);
    c.insertText(insertion.text);
    m_view.setSelection({insertion.caret, 0});
    m_view.ensureCursorVisible();
}

void TextLinkPicker::createLinkedNote(const QString &title)
{
    NoteStore *store = m_view.noteStore();
    if (!store)
        return;
    const std::optional<Note> current = m_view.noteID ? store->note(*m_view.noteID) : std::nullopt;
    // The new note goes into the folder of the note being edited, or gets an empty folder path
    // when the view shows no stored note.
    const Note created = store->createNamed(title, current ? current->folderPath() : QString());
    insertLink(created);
}
