// The text view's context menu and its clipboard commands: Format, Copy As (Markdown, plain text,
// HTML, rich text), a new note from the selection or line, Paste as Code Block, sending a recipe's
// selected ingredients to a shopping list, and pictures pasted or dropped into the note.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

#include "base/CommandBus.h"
#include "editor/EditorShortcuts.h"
#include "editor/EditorSpelling.h"
#include "editor/MarkdownTextView.h"
#include "kitchen/IngredientPick.h"
#include "kitchen/RecipeReader.h"
#include "markdown/MarkdownHTML.h"
#include "markdown/RichText.h"
#include "markdown/SelectionLink.h"
#include "notes/Note.h"
#include "store/NoteStore.h"
#include "ui/Icons.h"

namespace {

struct FormatEntry
{
    const char *title;
    const char *command;
};

// The Format submenu in its order; nullptr marks a separator.
const FormatEntry formatEntries[] = {
    {"Bold", "qBold:"},
    {"Italic", "qItalic:"},
    {"Strikethrough", "qStrike:"},
    {"Highlight", "qHighlight:"},
    {"Inline Code", "qCode:"},
    {"Link", "qLink:"},
    {"Link to Note…", "qLinkToNote:"},
    {"Insert Table", "qInsertTable:"},
    {nullptr, nullptr},
    {"Heading 1", "qHeading1:"},
    {"Heading 2", "qHeading2:"},
    {"Heading 3", "qHeading3:"},
    {"Body Text", "qBody:"},
    {nullptr, nullptr},
    {"Bulleted List", "qBullets:"},
    {"Numbered List", "qNumbered:"},
    {"To-Do", "qTodo:"},
    {"Quote", "qQuote:"},
    {"Code Block", "qCodeBlock:"},
};

// The clipboard takes ownership of `data`; the caller must not delete it or change it afterwards.
void putOnClipboard(QMimeData *data)
{
    QApplication::clipboard()->setMimeData(data);
}

} // namespace

// The range lent by performOn() wins while it still fits the text; otherwise the live selection is
// used. The final paragraph mark isn't counted: for "abc" the length is 3, so a range at 2 of
// length 3 ends at 5 and is passed over.
TextRange MarkdownTextView::commandRange() const
{
    const qsizetype length = document()->characterCount() - 1;
    if (m_menuRange && m_menuRange->location >= 0 && m_menuRange->end() <= length)
        return *m_menuRange;
    return selection();
}

// The range is lent for this one command and taken back afterwards, so a later command from the
// keyboard works on the selection again.
bool MarkdownTextView::performOn(const EditorCommand &command, std::optional<TextRange> range)
{
    m_menuRange = range;
    const bool known = perform(command);
    m_menuRange.reset();
    return known;
}

// The actions belong to `parent`, which must live as long as they are shown; the returned list is
// just their order.
QList<QAction *> MarkdownTextView::formatMenuItems(QObject *parent)
{
    QList<QAction *> items;
    const bool editable = !isReadOnly();
    for (const FormatEntry &entry : formatEntries) {
        auto *action = new QAction(parent);
        if (!entry.title) {
            action->setSeparator(true);
            items.append(action);
            continue;
        }
        action->setText(QString::fromUtf8(entry.title));
        const QString command = QString::fromLatin1(entry.command);
        action->setData(command);
        const QString keys = EditorShortcuts::keysFor(command);
        if (!keys.isEmpty()) {
            action->setShortcut(QKeySequence(keys, QKeySequence::NativeText));
            // Shows the keys beside the entry but ties them to the widget the action is added to,
            // so they don't fire while the text view has the focus.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        // A read-only note shows the entries without letting them run.
        action->setEnabled(editable);
        if (editable)
            connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        items.append(action);
    }
    return items;
}

QMenu *MarkdownTextView::contextMenu(const QPoint &point)
{
    const TextRange sel = selection();
    const qsizetype length = document()->characterCount() - 1;
    // A selection's start wins over the click. Without a selection it is the character under the
    // pointer, not the text cursor, so the entries below that use it act on what was clicked.
    const qsizetype position
        = sel.length > 0 ? sel.location : qMin<qsizetype>(cursorForPosition(point).position(), length);
    const bool editable = !isReadOnly();

    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The document keeps no undo of its own: the view's steps stand in for the standard ones.
    for (QAction *action : menu->actions()) {
        const bool undo = action->objectName() == QLatin1String("edit-undo");
        if (!undo && action->objectName() != QLatin1String("edit-redo"))
            continue;
        action->setEnabled(editable && (undo ? m_undo->canUndo() : m_undo->canRedo()));
        // The standard connection has to go first, or a click would also call the document's own
        // undo or redo.
        action->disconnect();
        connect(action, &QAction::triggered, this, [this, undo] { undo ? m_undo->undo() : m_undo->redo(); });
    }
    // Fixed before anything is added: each new entry is inserted in front of this same action, so
    // the entries appear in the order of the add() calls, above the standard ones.
    QAction *const baseFirst = menu->actions().value(0);
    const auto add = [&](QAction *action) {
        menu->insertAction(baseFirst, action);
    };

    auto *format = new QMenu(QStringLiteral("Format"), menu);
    format->addActions(formatMenuItems(format));
    add(format->menuAction());

    auto *copyAs = new QMenu(QStringLiteral("Copy As"), menu);
    const std::pair<const char *, const char *> copies[] = {{"Markdown", "qCopyAsMarkdown:"},
                                                            {"Plain Text", "qCopyAsPlainText:"},
                                                            {"HTML", "qCopyAsHTML:"},
                                                            {"Rich Text", "qCopyAsRichText:"}};
    for (const auto &[title, command] : copies) {
        QAction *action = copyAs->addAction(QString::fromLatin1(title));
        const QString name = QString::fromLatin1(command);
        action->setData(name);
        // Works on the selection as it was when the menu was built. An empty one has length 0,
        // which runClipboardCommand() takes to mean the whole note.
        connect(action, &QAction::triggered, this, [this, name, sel] { performOn(name, sel); });
    }
    add(copyAs->menuAction());
    add(menu->addSeparator());

    auto *newNote = new QAction(
        sel.length > 0 ? QStringLiteral("New Note from Selection…") : QStringLiteral("New Note from Line…"), menu);
    newNote->setData(QStringLiteral("qNewNoteFromSelection:"));
    const QString newNoteKeys = EditorShortcuts::keysFor(QStringLiteral("qNewNoteFromSelection:"));
    if (!newNoteKeys.isEmpty())
        newNote->setShortcut(QKeySequence(newNoteKeys, QKeySequence::NativeText));
    newNote->setShortcutContext(Qt::WidgetShortcut);
    // With no selection this is an empty range at the clicked position, such as 12 with length 0,
    // and the entry is enabled only if linkRange() finds something there.
    const TextRange noteRange{position, sel.length};
    const bool linkable = sel.length > 0 || SelectionLink::linkRange(plainText(), {position, 0}).has_value();
    newNote->setEnabled(editable && linkable);
    connect(newNote, &QAction::triggered, this,
            [this, noteRange] { performOn(QStringLiteral("qNewNoteFromSelection:"), noteRange); });
    add(newNote);

    auto *pasteCode = new QAction(QStringLiteral("Paste as Code Block"), menu);
    pasteCode->setData(QStringLiteral("qPasteAsCodeBlock:"));
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    pasteCode->setEnabled(editable && clip && clip->hasText());
    connect(pasteCode, &QAction::triggered, this, [this] { perform(QStringLiteral("qPasteAsCodeBlock:")); });
    add(pasteCode);
    add(menu->addSeparator());

    if (const std::optional<IngredientPick> pick = ingredientPick()) {
        // Read again because the first entry is now Format. The new entry and then its separator
        // go in front of it, which puts the shopping list at the top.
        QAction *const top = menu->actions().value(0);
        const QString title = pick->items.size() == 1
            ? QStringLiteral("Add \u201c") + pick->items.first() + QStringLiteral("\u201d to Shopping List\u2026")
            : QStringLiteral("Add %1 Ingredients to Shopping List\u2026").arg(pick->items.size());
        auto *send = new QAction(Icons::icon(QStringLiteral("cart.badge.plus"), palette().color(QPalette::Text), 16),
                                 title, menu);
        send->setData(QStringLiteral("qSendIngredients:"));
        connect(send, &QAction::triggered, this,
                [pick = *pick] { emit CommandBus::shared().vellSendIngredients(QVariant::fromValue(pick)); });
        menu->insertAction(top, send);
        menu->insertSeparator(top);
    }

    const QList<QAction *> all = menu->actions();
    // A separator left at the end, as when the standard menu had no entries, would divide nothing.
    if (!all.isEmpty() && all.last()->isSeparator())
        menu->removeAction(all.last());
    // The word under the pointer, not the selection's start: its corrections come first.
    if (editable)
        EditorSpelling::addActions(menu, this, qMin<qsizetype>(cursorForPosition(point).position(), length));
    return menu;
}

// Gives nothing when the view has no note or store, or the store doesn't know the note. The view's
// present text and selection are handed on along with the stored note.
std::optional<IngredientPick> MarkdownTextView::ingredientPick()
{
    if (!noteID || !noteStore())
        return std::nullopt;
    const std::optional<Note> note = noteStore()->note(*noteID);
    if (!note)
        return std::nullopt;
    return IngredientPick::from(*note, plainText(), selection(), RecipeReader::shared());
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu(viewport()->mapFrom(this, event->pos()));
    // popup() returns at once, so the menu has to outlive this call; it deletes itself when it
    // closes.
    menu->popup(event->globalPos());
}

// True means the command was one of these, even if the clipboard held no text and nothing was
// pasted; false means it is some other command and nothing was done.
bool MarkdownTextView::runClipboardCommand(const QString &command)
{
    const bool markdown = command == QLatin1String("qCopyAsMarkdown:");
    const bool plain = command == QLatin1String("qCopyAsPlainText:");
    const bool html = command == QLatin1String("qCopyAsHTML:");
    const bool rich = command == QLatin1String("qCopyAsRichText:");
    if (markdown || plain || html || rich) {
        const TextRange range = commandRange();
        const QString source = range.length > 0 ? textIn(range) : plainText();
        auto *data = new QMimeData;
        if (markdown) {
            data->setText(source);
        } else if (plain) {
            data->setText(MarkdownHTML::plainText(source));
        } else if (html) {
            const QString body = MarkdownHTML::html(source, false);
            data->setHtml(QStringLiteral("<meta charset=\"utf-8\">\n") + body);
            // The text form is the markup itself, so a plain text field receives the tags, while
            // an application that reads HTML receives the styled content.
            data->setText(body);
        } else {
            // Linux applications paste styled text from HTML: the print page's document with its
            // check-box glyphs, and its characters for those that take only text. Pictures come
            // from this computer only; nothing is fetched.
            const QString page = MarkdownHTML::printDocument(QString(), MarkdownHTML::html(source, true));
            const auto document = richText(source, QString());
            data->setHtml(page);
            // If no rich document could be built, the text form falls back to the one Copy As
            // Plain Text gives.
            data->setText(document ? document->toPlainText() : MarkdownHTML::plainText(source));
        }
        putOnClipboard(data);
        return true;
    }
    if (command == QLatin1String("qPasteAsCodeBlock:")) {
        const QMimeData *clip = QApplication::clipboard()->mimeData();
        if (!clip || !clip->hasText())
            return true;
        QString code = clip->text();
        // Trailing line breaks go, since one is added before the closing fence; otherwise the
        // block would end in blank lines.
        while (code.endsWith(u'\n') || code.endsWith(u'\r'))
            code.chop(1);
        QString fence = QStringLiteral("```");
        // The fence grows until it no longer occurs in the code: code holding three backticks gets
        // a fence of four, so nothing inside can close the block early.
        while (code.contains(fence))
            fence += u'`';
        const TextRange range = commandRange();
        const QString text = plainText();
        // The fences must stand on lines of their own, so a break is added on either side unless
        // the text already has one there or ends. Pasting x at 1 in "ab" inserts 11 characters,
        // both breaks included, and the final range lands at 12, just before b. The tests for 0
        // and the text's size come first and keep the indexing in range.
        const QString before
            = range.location == 0 || text[range.location - 1] == u'\n' ? QString() : QStringLiteral("\n");
        const QString after
            = range.end() >= text.size() || text[range.end()] == u'\n' ? QString() : QStringLiteral("\n");
        const QString inserted = before + fence + u'\n' + code + u'\n' + fence + after;
        replace(range, inserted, {range.location + inserted.size(), 0});
        return true;
    }
    return false;
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent *event)
{
    // Goes first because it may itself accept or refuse the drag; the lines below then overrule it
    // for pictures. Addresses of any kind are accepted here, and insertImages() decides at the
    // drop.
    QTextEdit::dragMoveEvent(event);
    const QMimeData *data = event->mimeData();
    // Pictures are copied into the note wherever the text would take the drop.
    if (attachImage && noteID && !isReadOnly() && (data->hasImage() || data->hasUrls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void MarkdownTextView::dropEvent(QDropEvent *event)
{
    if (attachImage && noteID && !isReadOnly()) {
        const qsizetype at = cursorForPosition(event->position().toPoint()).position();
        // When nothing is inserted, the drop falls through to the standard handling below, as for
        // dragged text. When pictures are inserted that handling is skipped, or the same data
        // could be put in a second time.
        if (insertImages(event->mimeData(), at)) {
            setFocus(Qt::MouseFocusReason);
            event->setDropAction(Qt::CopyAction);
            event->accept();
            // The text control keeps the drop caret painted until a drag leaves.
            QDragLeaveEvent leave;
            QTextEdit::dragLeaveEvent(&leave);
            return;
        }
    }
    QTextEdit::dropEvent(event);
}
