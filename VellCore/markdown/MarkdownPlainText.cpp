// Plain text: the block patterns decide what each line is, the span patterns what to keep of it;
// nothing is escaped, so the result reads as the note does without its markup.
#include "MarkdownHTML.h"

#include "MarkdownHTMLPatterns.h"
#include "MarkdownHTMLSpans.h"
#include "MarkdownHTMLText.h"

using namespace MarkdownText;

// Escaped characters and code spans are handled first: their text is handed to protect with the
// table, so the passes below don't take it for markup, and restorePlaceholders puts it back at the
// end. An escaped star thus comes out as a plain star instead of opening emphasis. The contains
// tests spare the patterns on lines without the character they need.
QString MarkdownHTML::plainInline(const QString &text)
{
    const MarkdownPatterns::Set &p = MarkdownPatterns::patterns();
    QStringList table;
    QString s = text;
    if (s.contains(QLatin1Char('\\')))
        s = substitute(s, p.escape, [&](const QRegularExpressionMatch &m) { return protect(m.captured(1), table); });
    if (s.contains(QLatin1Char('`')))
        s = substitute(s, p.codeSpan, [&](const QRegularExpressionMatch &m) {
            return protect(trimmedLine(m.capturedView(2)).toString(), table);
        });
    // Images go before links: "![a](b)" holds "[a](b)", and the link pass run first would leave
    // "!a".
    if (s.contains(QLatin1String("![")))
        s = substitute(s, p.image, [](const QRegularExpressionMatch &m) { return m.captured(1); });
    if (s.contains(QLatin1String("](")))
        s = substitute(s, p.link, [](const QRegularExpressionMatch &m) { return m.captured(1); });
    if (s.contains(QLatin1Char('<')))
        s = substitute(s, p.autolink, [&](const QRegularExpressionMatch &m) { return protect(m.captured(1), table); });
    // Longest delimiters first; the emphasis pass would otherwise meet stars that belong to a
    // strong span.
    if (s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('_'))) {
        s = MarkdownSpans::wrap(s, MarkdownSpans::Kind::strongEmphasis, {}, {});
        s = MarkdownSpans::wrap(s, MarkdownSpans::Kind::strong, {}, {});
        s = MarkdownSpans::wrap(s, MarkdownSpans::Kind::emphasis, {}, {});
    }
    if (s.contains(QLatin1String("~~")))
        s = MarkdownSpans::wrap(s, MarkdownSpans::Kind::strike, {}, {});
    if (s.contains(QLatin1String("==")))
        s = MarkdownSpans::wrap(s, MarkdownSpans::Kind::mark, {}, {});
    return restorePlaceholders(s, table);
}

// Works line by line with the open fence as the only state carried over. Fence lines are dropped;
// any other line gives exactly one line of output, blank ones included, so "a\n" stays "a\n".
QString MarkdownHTML::plainText(const QString &markdown)
{
    const MarkdownPatterns::Set &p = MarkdownPatterns::patterns();
    QString text = markdown;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size());
    // The marker of the open code block, which closesFence compares later lines with. While it is
    // set, lines are kept verbatim; a fence that is not closed keeps the rest of the text that
    // way.
    std::optional<QString> fence;
    for (const QString &raw : lines) {
        if (fence) {
            if (closesFence(raw, *fence))
                fence.reset();
            else
                out.append(raw);
            continue;
        }
        if (mayBeFence(raw)) {
            const QRegularExpressionMatch m = p.fence.match(raw);
            if (m.hasMatch()) {
                fence = m.captured(2);
                continue;
            }
        }
        // Tested before list items, since a line such as "* * *" could be read as either.
        if (mayBeThematicBreak(raw) && p.thematicBreak.match(raw).hasMatch()) {
            out.append(QStringLiteral("\u2014\u2014\u2014"));
            continue;
        }
        // Quote prefixes go first, so a heading or list item inside a quote, nested ones too, is
        // still recognised below.
        QString line = raw;
        while (mayBeQuote(line)) {
            const QRegularExpressionMatch m = p.quotePrefix.match(line);
            line = line.mid(m.capturedEnd());
        }
        if (mayBeHeading(line)) {
            const QRegularExpressionMatch m = p.heading.match(line);
            if (m.hasMatch()) {
                out.append(plainInline(m.captured(2)));
                continue;
            }
        }
        if (mayBeListItem(line)) {
            const QRegularExpressionMatch m = p.listItem.match(line);
            if (m.hasMatch()) {
                const QString marker = m.captured(2);
                // Numbered items keep their own marker. For the others a bullet stands in, which a
                // task box then replaces: "- [x] Buy" gets the ticked box and no bullet.
                QString symbol = marker.front().isDigit() ? marker : QStringLiteral("\u2022");
                QString itemText = m.captured(3);
                if (!marker.front().isDigit() && itemText.startsWith(QLatin1Char('['))) {
                    const QRegularExpressionMatch box = p.taskBox.match(itemText);
                    if (box.hasMatch()) {
                        const QString c = box.captured(1);
                        symbol = c == QLatin1String("x") || c == QLatin1String("X") ? QStringLiteral("\u2611")
                                                                                    : QStringLiteral("\u2610");
                        itemText = itemText.mid(box.capturedEnd());
                    }
                }
                out.append(m.captured(1) + symbol + QLatin1Char(' ') + plainInline(itemText));
                continue;
            }
        }
        out.append(plainInline(line));
    }
    return out.join(QLatin1Char('\n'));
}
