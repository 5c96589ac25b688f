#pragma once

#include <QList>
#include <QRect>
#include <optional>

#include "platform/TextRange.h"

class MarkdownTextView;
class QMenu;
class QPainter;

// Continuous spell checking in the text view, following the "spellcheck" preference: misspelt
// words of the prose on screen get a red wavy underline, and the context menu offers corrections.
namespace EditorSpelling {

// The misspelt words of the lines in `visible`, in document positions: code, tags, addresses,
// rendered tables and diagrams, hidden markup and the word being typed at the caret are left out.
// Empty when the preference is off or no dictionary is installed.
QList<TextRange> misspelledIn(const MarkdownTextView &view, TextRange visible);

// The misspelt word at a position of the view's text, as the underlines show it.
std::optional<TextRange> wordAt(const MarkdownTextView &view, qsizetype position);

// For the context menu at a position: the corrections of the misspelt word there (choosing one
// replaces the word as one undoable edit), "No Guesses Found" when there are none, then "Ignore
// Spelling", "Learn Spelling" and a separator, at the top of `menu`. False, adding nothing, when
// the word there is not marked.
bool addActions(QMenu *menu, MarkdownTextView *view, qsizetype position);

void draw(QPainter &painter, const MarkdownTextView &view, const QRect &clip, TextRange visible);

} // namespace EditorSpelling
