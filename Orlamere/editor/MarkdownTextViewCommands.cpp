// The text view's commands: each one runs a pure command on the text and the view applies the
// edit it gives, as one undo step named as the menus name it.
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QTextBlock>
#include <QTimer>

#include "editor/MarkdownTextView.h"
#include "editor/TextLinkPanel.h"
#include "markdown/MarkdownCommands.h"
#include "markdown/MarkdownEditing.h"
#include "markdown/SelectionLink.h"
#include "notes/NoteTask.h"
#include "platform/Clock.h"
#include "store/CompletionFeedback.h"

namespace {

// Commands are their own undo steps, named as the menus name them, never merged with typing.
const QHash<QString, QString> &undoNames()
{
    // Built on first use and then shared. A name missing here gives an empty title from
    // commandTitle, and perform passes that on as the name of the pending change.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> n = {
            {QStringLiteral("qBold:"), QStringLiteral("Bold")},
            {QStringLiteral("qItalic:"), QStringLiteral("Italic")},
            {QStringLiteral("qStrike:"), QStringLiteral("Strikethrough")},
            {QStringLiteral("qHighlight:"), QStringLiteral("Highlight")},
            {QStringLiteral("qCode:"), QStringLiteral("Inline Code")},
            {QStringLiteral("qBody:"), QStringLiteral("Body Text")},
            {QStringLiteral("qTodo:"), QStringLiteral("To-Do")},
            {QStringLiteral("qToggleDone:"), QStringLiteral("Complete To-Do")},
            {QStringLiteral("qBullets:"), QStringLiteral("Bulleted List")},
            {QStringLiteral("qQuote:"), QStringLiteral("Quote")},
            {QStringLiteral("qNumbered:"), QStringLiteral("Numbered List")},
            {QStringLiteral("qIndent:"), QStringLiteral("Indent")},
            {QStringLiteral("qOutdent:"), QStringLiteral("Outdent")},
            {QStringLiteral("qLink:"), QStringLiteral("Link")},
            {QStringLiteral("qCodeBlock:"), QStringLiteral("Code Block")},
            {QStringLiteral("qRule:"), QStringLiteral("Divider")},
            {QStringLiteral("qDate:"), QStringLiteral("Insert Date")},
            {QStringLiteral("qMoveUp:"), QStringLiteral("Move Line Up")},
            {QStringLiteral("qMoveDown:"), QStringLiteral("Move Line Down")},
            {QStringLiteral("qInsertTable:"), QStringLiteral("Insert Table")},
            {QStringLiteral("qTidyTable:"), QStringLiteral("Tidy Table")},
            {QStringLiteral("qPasteAsCodeBlock:"), QStringLiteral("Paste as Code Block")},
        };
        // Adds "qHeading1:" to "qHeading6:", the same six names the pattern in runCommand accepts;
        // the two have to change together.
        for (int level = 1; level <= 6; ++level)
            n.insert(QStringLiteral("qHeading%1:").arg(level), QStringLiteral("Heading %1").arg(level));
        return n;
    }();
    return names;
}

std::optional<QString> clipboardAddress()
{
    // Trimmed first, so an address copied with a trailing line break still counts as one.
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (MarkdownEditing::looksLikeURL(text))
        return text;
    return std::nullopt;
}

bool hasComposition(const MarkdownTextView &view)
{
    // An input method's unfinished text is held in the layout of the caret's block, not in the
    // document, so a rule that reads the document would not see it.
    const QTextLayout *layout = view.textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

} // namespace

QString MarkdownTextView::commandTitle(const EditorCommand &command)
{
    return undoNames().value(command.name());
}

bool MarkdownTextView::perform(const EditorCommand &command)
{
    // Set before the command runs, because the edit is recorded while it runs and takes its name
    // from here.
    pendingActionName = commandTitle(command);
    const bool known = runCommand(command.name());
    // A refused or empty change leaves the name unused; it must not name the next typing.
    pendingActionName.clear();
    // Wherever the command came from (a key, a menu, the command bar), the caret stays in sight.
    if (known)
        ensureCursorVisible();
    return known;
}

MarkdownTextView::Lines MarkdownTextView::selectedLines() const
{
    const TextRange sel = selection();
    const QTextBlock first = document()->findBlock(int(sel.location));
    // A selection that ends just after a line break has its end in the next block, so that next
    // line is taken in as well.
    const QTextBlock last = document()->findBlock(int(sel.end()));
    const qsizetype start = first.position();
    // A block's length counts its separator, which is left out here. In "ab\ncde" with "d"
    // selected (position 4, length 1), the block starts at 3 and is 4 long, so the end is 6: the
    // text is "cde", the selection in it starts at 1, and the start is 3.
    const qsizetype end = last.position() + last.length() - 1;
    return {textIn({start, end - start}), {sel.location - start, sel.length}, start};
}

bool MarkdownTextView::apply(const std::optional<TextEdit> &edit, qsizetype offset)
{
    // False tells the caller that nothing was done; applyTypingRule relies on it to let the typed
    // character go in as usual.
    if (!edit)
        return false;
    const TextEdit shifted = edit->shifted(offset);
    // An edit that changes no text just sets the selection, so it leaves no undo step.
    if (shifted.movesOnly())
        setSelection(shifted.selection);
    else
        replace(shifted.range, shifted.text, shifted.selection);
    return true;
}

bool MarkdownTextView::applyToLines(const std::function<std::optional<TextEdit>(QStringView, TextRange)> &command)
{
    // The command gets a view into this text, so the lines must be kept in a variable until it
    // returns. Its edit counts from the start of these lines, and apply shifts it by their start
    // into note positions.
    const Lines lines = selectedLines();
    return apply(command(lines.text, lines.selection), lines.start);
}

// The result says whether the name was recognised, not whether the text changed: the branches here
// drop what apply returns. A known command that finds nothing to do therefore still makes perform
// bring the caret into sight.
bool MarkdownTextView::runCommand(const QString &command)
{
    namespace Commands = MarkdownCommands;
    static const QHash<QString, QString> wraps = {
        {QStringLiteral("qBold:"), QStringLiteral("**")},   {QStringLiteral("qItalic:"), QStringLiteral("*")},
        {QStringLiteral("qStrike:"), QStringLiteral("~~")}, {QStringLiteral("qHighlight:"), QStringLiteral("==")},
        {QStringLiteral("qCode:"), QStringLiteral("`")},
    };
    if (const auto it = wraps.constFind(command); it != wraps.constEnd()) {
        const QString marker = *it;
        applyToLines([&](QStringView text, TextRange sel) { return Commands::toggleWrap(text, sel, marker); });
        return true;
    }
    static const QRegularExpression headingCommand(QStringLiteral("^qHeading([1-6]):$"));
    if (const auto m = headingCommand.match(command); m.hasMatch()) {
        const int level = m.captured(1).toInt();
        applyToLines([level](QStringView text, TextRange sel) {
            return Commands::transformLines(
                text, sel, [level](const QStringList &lines) { return MarkdownEditing::heading(level, lines); });
        });
        return true;
    }
    using Transform = QStringList (*)(const QStringList &);
    static const QHash<QString, Transform> lineCommands = {
        {QStringLiteral("qTodo:"), &MarkdownEditing::todo},
        {QStringLiteral("qBullets:"), &MarkdownEditing::bullets},
        {QStringLiteral("qQuote:"), &MarkdownEditing::quote},
        {QStringLiteral("qNumbered:"), &MarkdownEditing::numbered},
    };
    if (const auto it = lineCommands.constFind(command); it != lineCommands.constEnd()) {
        const Transform transform = *it;
        applyToLines(
            [transform](QStringView text, TextRange sel) { return Commands::transformLines(text, sel, transform); });
        return true;
    }
    using Edit = TextEdit (*)(QStringView, TextRange);
    // These commands return a plain TextEdit, which is wrapped into the optional that apply takes,
    // so the case of no edit doesn't arise for them.
    static const QHash<QString, Edit> edits = {
        {QStringLiteral("qBody:"), &Commands::bodyText},
        {QStringLiteral("qIndent:"), &Commands::indent},
        {QStringLiteral("qCodeBlock:"), &Commands::insertCodeBlock},
        {QStringLiteral("qRule:"), &Commands::insertRule},
    };
    if (const auto it = edits.constFind(command); it != edits.constEnd()) {
        const Edit edit = *it;
        applyToLines([edit](QStringView text, TextRange sel) { return edit(text, sel); });
        return true;
    }
    if (command == QLatin1String("qOutdent:")) {
        applyToLines(&Commands::outdent);
        return true;
    }
    if (command == QLatin1String("qToggleDone:")) {
        // Filled in by toggleDone. The feedback is given when a task gets ticked and the text
        // really changes in an editable view, not for unticking or a mere move of the selection.
        bool ticks = false;
        const Lines lines = selectedLines();
        const TextEdit edit = Commands::toggleDone(lines.text, lines.selection, &ticks);
        apply(edit, lines.start);
        if (ticks && !edit.movesOnly() && !isReadOnly())
            CompletionFeedback::done();
        return true;
    }
    if (command == QLatin1String("qLink:")) {
        const std::optional<QString> address = clipboardAddress();
        applyToLines([&](QStringView text, TextRange sel) { return Commands::insertLink(text, sel, address); });
        return true;
    }
    if (command == QLatin1String("qLinkToNote:") || command == QLatin1String("qNewNoteFromSelection:")) {
        // Uses the range the menu was built for while it still fits the text, where most commands
        // here use the selection.
        linkPanelPart().open(commandRange(), command == QLatin1String("qLinkToNote:"));
        return true;
    }
    if (command == QLatin1String("qDate:")) {
        // The user's own calendar day, written as to-do markers write dates.
        apply(Commands::replaceSelection(selection(), NoteTask::formatDay(Clock::now())));
        return true;
    }
    if (command == QLatin1String("qInsertTable:")) {
        insertTable();
        return true;
    }
    if (command == QLatin1String("qTidyTable:")) {
        tidyTable();
        return true;
    }
    if (runClipboardCommand(command))
        return true;
    if (command == QLatin1String("qMoveUp:") || command == QLatin1String("qMoveDown:")) {
        // Moving a line needs its neighbours, which lie outside the selected lines, so the whole
        // note is passed and the edit needs no offset.
        apply(Commands::moveLines(plainText(), selection(), command == QLatin1String("qMoveUp:")));
        return true;
    }
    return false;
}

bool MarkdownTextView::applyTypingRule(const QString &typed)
{
    // The size counts UTF-16 units, so an emoji made of a surrogate pair has size 2 and is
    // inserted without any rule.
    if (typed.size() != 1 || hasComposition(*this))
        return false;
    const QChar c = typed.at(0);
    // Both are read before the edit below, which changes the text and the selection; the check for
    // a wiki link and the delayed panel need them as they were.
    const TextRange sel = selection();
    const QString selected = textIn(sel);
    // "[" over a word already between single brackets makes it a wiki link, then offers the notes.
    const bool wiki = c == u'[' && sel.length > 0 && sel.location > 0
        && textIn({sel.location - 1, 1}) == QLatin1String("[") && textIn({sel.end(), 1}) == QLatin1String("]")
        && !selected.contains(u'\n') && !selected.contains(u'[') && !selected.contains(u']');
    if (!applyToLines([c](QStringView text, TextRange s) { return MarkdownCommands::typed(text, s, c); }))
        return false;
    if (wiki) {
        QPointer<MarkdownTextView> self(this);
        // Opened from the event loop, once the handling of this key is over. By then the view may
        // be gone or read-only, so both are checked again.
        QTimer::singleShot(0, this, [self, sel, selected] {
            if (!self || self->isReadOnly())
                return;
            LinkPanelModel::Mode mode;
            // Covers the finished link with both pairs of brackets. With "word" selected in
            // "[word]" (position 1, length 4), the text becomes "[[word]]", and the range starts
            // at 0 and is 8 long.
            mode.range = {sel.location - 1, sel.length + 4};
            mode.label = selected;
            mode.expected = self->textIn(mode.range);
            self->linkPanelPart().show(mode, SelectionLink::title(selected));
        });
    }
    return true;
}

std::optional<MarkdownTable> MarkdownTextView::tableAtCaret() const
{
    const qsizetype caret = selection().location;
    // The document's character count includes the final block's separator, which is not part of
    // the text.
    const qsizetype textLength = document()->characterCount() - 1;
    // The tables may date from before the latest edit, so one that reaches past the text's end is
    // skipped. Both ends count as inside: for a table at 10 with length 20, a caret from 10 to 30
    // is in it. With a selection, its start decides.
    for (const MarkdownTable &table : std::as_const(tables))
        if (table.range.end() <= textLength && caret >= table.range.location && caret <= table.range.end())
            return table;
    return std::nullopt;
}

QList<qsizetype> MarkdownTextView::pipePositions(TextRange row) const
{
    // The row's range counts from the start of the note, hence the whole text; cellRanges does the
    // same.
    return MarkdownCommands::pipes(plainText(), row);
}

QList<TextRange> MarkdownTextView::cellRanges(TextRange row) const
{
    return MarkdownCommands::cells(plainText(), row);
}

void MarkdownTextView::moveToCell(const MarkdownTable &table, bool forward)
{
    // The table's positions must match the text as it stands now, since both go into one
    // computation. When there is no edit to make, the view doesn't scroll.
    if (apply(MarkdownCommands::moveToCell(plainText(), table, selection(), forward)))
        ensureCursorVisible();
}
