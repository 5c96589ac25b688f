/*
 * Splits text into one string per drawn row and reads heading rows apart. blocks goes line by line
 * with a fence flag, joins paragraph lines, then tidies the spacers; heading takes one finished
 * block.
 */
#include "agents/boards/MarkdownBlocks.h"

#include "notes/MarkdownGrammar.h"
#include "platform/TextTrim.h"

namespace MarkdownBlocks {

QStringList blocks(const QString &text)
{
    QStringList out;
    bool inCode = false;
    for (const QString &line : text.split(u'\n')) {
        // The fence line itself gives no block, and an unclosed fence runs to the end of the text.
        if (line.startsWith(QStringLiteral("```"))) {
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            // Not trimmed, so indentation stays; the mark also keeps a blank code line from
            // counting as a spacer.
            out.append(QChar(codeMark) + line);
            continue;
        }
        const QString trimmed = trimmedBlanks(line);
        if (trimmed.isEmpty()) {
            out.append(QString());
        } else if (trimmed.startsWith(u'#') || MarkdownGrammar::isBlockBullet(trimmed) || trimmed.startsWith(u'>')
                   || trimmed.front().isNumber()) {
            out.append(trimmed);
        } else if (!out.isEmpty() && !out.last().isEmpty() && !out.last().startsWith(u'#')
                   && !out.last().startsWith(QChar(codeMark))) {
            // Bullets and quotes are continued too: "- a" followed by "b" gives "- a b".
            out.last() += u' ' + trimmed;
        } else {
            out.append(trimmed);
        }
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    QStringList collapsed;
    for (const QString &b : out)
        if (!b.isEmpty() || collapsed.isEmpty() || !collapsed.last().isEmpty())
            collapsed.append(b);
    return collapsed;
}

std::optional<Heading> heading(const QString &block)
{
    int hashes = 0;
    while (hashes < block.size() && block[hashes] == u'#')
        ++hashes;
    // "## Plan" gives level 2 and "Plan"; "#tag", a bare "##" and seven hashes give none.
    if (hashes < 1 || hashes > 6 || hashes >= block.size() || block[hashes] != u' ')
        return std::nullopt;
    return Heading{hashes, block.mid(hashes + 1)};
}

} // namespace MarkdownBlocks
