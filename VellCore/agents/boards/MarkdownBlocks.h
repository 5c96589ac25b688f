#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The small, line-based Markdown a view page draws: fenced code, headings, task items, bullets,
// quotes and paragraphs, one block per row. Inline syntax is left to the row's own styling.
namespace MarkdownBlocks {

// A block beginning with this character is a line of fenced code (the marker isn't shown); the
// empty block is a spacer.
constexpr char16_t codeMark = 0x0001;

QStringList blocks(const QString &text);

struct Heading
{
    int level = 0;
    QString text;
};
// One to six "#" and a space; further spaces stay in the text.
std::optional<Heading> heading(const QString &block);

} // namespace MarkdownBlocks
