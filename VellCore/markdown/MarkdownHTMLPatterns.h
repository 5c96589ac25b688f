#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

// The line and span patterns of the HTML and plain-text converters. They are written with ICU's
// meaning of "\s", "\w", "." and "$" spelt out, because the engine here reads those differently
// (vertical tab, joiners, marks, line separators); a test runs each beside ICU's own reading.
namespace MarkdownPatterns {

// ICU's classes, for building patterns.
inline const QString space = QStringLiteral("\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}"); // \s (White_Space), inside brackets
inline const QString word = QStringLiteral("\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}"); // \w
inline const QString terminators = QStringLiteral("\\n\\r\\x{0B}\\f\\x{85}\\x{2028}\\x{2029}");
// "." and a "$" without multi-line matching: the end, or before one last line terminator.
inline const QString dot = QStringLiteral("[^") + terminators + QStringLiteral("]");
inline const QString end = QStringLiteral("(?=(?:\\r\\n|[") + terminators + QStringLiteral("])?\\z)");

// A pattern written with "{S}", "{NS}" (\s and \S), "{s}" (\s inside brackets), "{w}" (\w inside
// brackets), "{.}" and "{$}" for ICU's classes.
QString expand(QString pattern);

// The span patterns strongEmphasis, strong, emphasis, strike and mark say what those spans are; the
// converters find them with MarkdownSpans, which takes the same matches in one pass.
struct Set
{
    QRegularExpression fence, heading, emptyHeading, thematicBreak, quoteStart, quotePrefix, listItem, taskBox;
    QRegularExpression escape, codeSpan, image, link, autolink, bareAddress;
    QRegularExpression strongEmphasis, strong, emphasis, strike, mark, placeholder;
};

// Compiled once per process, on first use; safe when first used on several threads at once.
const Set &patterns();

// Each pattern's name and the text it is compiled from.
struct Source
{
    QString name;
    QString pattern;
};
const QList<Source> &sources();

} // namespace MarkdownPatterns
