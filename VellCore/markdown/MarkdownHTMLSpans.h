#pragma once

#include <QString>
#include <QStringView>

// The emphasis, strike and highlight spans of the converters, found in one pass over the text.
// They are the very matches of the span patterns (MarkdownPatterns: strongEmphasis, strong,
// emphasis, strike, mark), taken left to right as a global match takes them; but where the
// pattern engine scans to the end of the line again from every opening mark that never closes
// (a long line of "*a " took minutes), each stretch of text is looked at once here.
namespace MarkdownSpans {

enum class Kind {
    strongEmphasis, // "***…***", "___…___"
    strong, // "**…**", "__…__" (not inside a word)
    emphasis, // "*…*", "_…_" (not inside a word)
    strike, // "~~…~~"
    mark, // "==…=="
};

// The text with every span of the kind replaced by its content between `open` and `close`; the
// text itself when there is none.
QString wrap(const QString &text, Kind kind, QStringView open, QStringView close);

} // namespace MarkdownSpans
