#pragma once

#include "markdown/MarkdownTable.h"
#include "markdown/Ranges.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One change an editing command makes: `range` of the text replaced by `text`, then `selection`
// selected in the changed text. An edit that replaces nothing with nothing only moves the selection.
struct TextEdit
{
    TextRange range;
    QString text;
    TextRange selection;

    bool movesOnly() const { return range.length == 0 && text.isEmpty(); }
    // The same edit in a text where the given one starts at `offset`.
    TextEdit shifted(qsizetype offset) const;
    // `before` with the edit made.
    QString appliedTo(const QString &before) const;
    bool operator==(const TextEdit &) const = default;
};

// The editor's commands as pure functions of a text and a selection (UTF-16 ranges), each giving
// the edit to make, or nothing when the command does not apply and the key does what it does by
// default. The text view only applies them. Lines end at "\n".
//
// Unless a command says it reads more, it reads only the lines the selection touches, so a caller
// may hand it just those lines (with the selection counted from their start) and shift the edit.
namespace MarkdownCommands {

using LineTransform = std::function<QStringList(const QStringList &)>;

// The lines the selection touches, whole, without the last one's line break.
TextRange selectedLines(QStringView text, TextRange selection);

// The selected lines rewritten, one line out for each line in (MarkdownEditing's line commands).
// The rewritten lines are selected, or the caret goes to the end of the line when the selection
// was a caret on one line. Lines that stay as they are only take the new selection.
TextEdit transformLines(QStringView text, TextRange selection, const LineTransform &transform);
// Heading marks removed from the selected lines; a "#" right before a word is a tag and stays.
TextEdit bodyText(QStringView text, TextRange selection);
// Ticks the selected to-dos, or unticks them when none is open. `ticks` tells which it did.
TextEdit toggleDone(QStringView text, TextRange selection, bool *ticks = nullptr);
// A tab before every selected line, or before the caret's line with the caret moving along.
TextEdit indent(QStringView text, TextRange selection);
// One level out for every selected line, or for the caret's line; nothing when it has none.
std::optional<TextEdit> outdent(QStringView text, TextRange selection);
// Wraps the selection in `marker`, or takes the marker away when it already surrounds it.
TextEdit toggleWrap(QStringView text, TextRange selection, QStringView marker);

// Return with a caret after a list prefix: the next item, or the empty item's line emptied.
std::optional<TextEdit> newline(QStringView text, TextRange selection);
// Tab: selected lines indented, or a list item under the caret indented.
std::optional<TextEdit> tab(QStringView text, TextRange selection);
// Backspace right after a list prefix: an outdent, or the prefix removed at the margin.
std::optional<TextEdit> deleteBackward(QStringView text, TextRange selection);
// One character typed: a space after "[]" makes a to-do; a pair character wraps a selection.
std::optional<TextEdit> typed(QStringView text, TextRange selection, QChar character);
// Pasted text over a selection: a link to it when it is an address.
std::optional<TextEdit> paste(QStringView text, TextRange selection, const QString &pasted);
// A click on the box of the to-do line holding `box`; the selection stays on its text.
std::optional<TextEdit> toggleBox(QStringView text, qsizetype box, TextRange selection);

// A Markdown link of the selection, to `address` when there is one, else with the caret where the
// address goes.
TextEdit insertLink(QStringView text, TextRange selection, const std::optional<QString> &address);
// A code fence around the selected lines, or an empty fenced block at the caret.
TextEdit insertCodeBlock(QStringView text, TextRange selection);
// A divider below the last selected line.
TextEdit insertRule(QStringView text, TextRange selection);
// `inserted` in place of the selection, the caret after it.
TextEdit replaceSelection(TextRange selection, const QString &inserted);
// The selected lines moved above the line before them or below the line after them; reads those
// lines too. Nothing at the top or the bottom.
std::optional<TextEdit> moveLines(QStringView text, TextRange selection, bool up);

// A table row's column bars (unescaped "|") and its cells, without their padding. Reads the row.
QList<qsizetype> pipes(QStringView text, TextRange row);
QList<TextRange> cells(QStringView text, TextRange row);
// Tab and Shift-Tab in a table: the caret to the end of the next or previous cell, or the cell's
// text selected when it is still the placeholder a new table's header holds, so typing replaces
// it; Tab in the last cell adds a row. Reads the table. Nothing before the first cell.
std::optional<TextEdit> moveToCell(QStringView text, const MarkdownTable &table, TextRange selection, bool forward);
// The placeholder a new table writes in header cell `column` (from 0): "Column 1" and so on.
QString tablePlaceholder(qsizetype column);
// A new three-column table at the caret's line, its first header cell selected. Reads the caret's
// line and the one after it: a line of text below the table is kept apart by a blank line, so it
// never turns into a row.
TextEdit insertTable(QStringView text, TextRange selection);
// The table rewritten with its columns lined up: every row padded or cut to the delimiter row's
// columns, pipes inside cells escaped, the caret after the table.
TextEdit tidyTable(const MarkdownTable &table);

} // namespace MarkdownCommands
