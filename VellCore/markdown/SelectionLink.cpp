/*
 * Works out which characters of a line become a link's label, and builds the link text around a
 * label. The functions share no changing state: one gives a range in the coordinates of the whole
 * text, one reduces a label to plain words, and one writes either link form, depending on whether
 * there is a target.
 */
#include "markdown/SelectionLink.h"

#include "markdown/MarkdownEditing.h"
#include "notes/MarkdownGrammar.h"
#include "platform/TextTrim.h"

#include <QRegularExpression>

namespace {

using MarkdownGrammar::compiled;

bool isSelectionBlank(QChar c)
{
    return c == ' ' || c == '\t';
}

// Narrower than Ranges::isLineBreak: U+2028 and U+2029 don't end a line here.
bool isBreak(QChar c)
{
    return c == '\r' || c == '\n';
}

// In the template, "$" and one digit stand for that group, so "$12" is group 1 followed by a "2";
// everything else, a backslash included, is copied literally. Inserted captures aren't scanned
// again.
QString replaceAll(QString text, const QRegularExpression &rx, const QString &templ)
{
    QString out;
    qsizetype last = 0;
    auto it = rx.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        for (qsizetype i = 0; i < templ.size(); ++i) {
            if (templ[i] == '$' && i + 1 < templ.size() && templ[i + 1].isDigit()) {
                out += m.captured(templ[i + 1].digitValue());
                ++i;
            } else {
                out += templ[i];
            }
        }
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

std::optional<TextRange> SelectionLink::linkRange(const QString &text, TextRange selection)
{
    if (selection.location == Ranges::notFound || selection.location < 0 || selection.end() > text.size())
        return std::nullopt;
    // A selection that runs over its line's end still counts as one line; a break left inside it
    // makes the check below give up.
    while (selection.length > 0 && isBreak(text[selection.end() - 1]))
        --selection.length;

    qsizetype lineStart = selection.location;
    while (lineStart > 0 && !isBreak(text[lineStart - 1]))
        --lineStart;
    qsizetype lineEnd = selection.location;
    while (lineEnd < text.size() && !isBreak(text[lineEnd]))
        ++lineEnd;
    if (lineEnd < selection.end())
        return std::nullopt;

    static const QRegularExpression headingPrefix = compiled(MarkdownGrammar::headingPrefix);
    static const QRegularExpression trailingMarkers = compiled(MarkdownGrammar::trailingMarkers);

    const QString line = text.mid(lineStart, lineEnd - lineStart);
    qsizetype contentStart = 0;
    auto prefix = MarkdownEditing::listPrefix().match(line);
    if (!prefix.hasMatch())
        prefix = headingPrefix.match(line);
    if (prefix.hasMatch())
        contentStart = prefix.capturedLength(0);
    qsizetype contentEnd = line.size();
    // Searching from the end of the prefix keeps the markers from reaching back into it, while the
    // offsets found still count from the start of the line.
    const auto markers = trailingMarkers.match(line, contentStart);
    if (markers.hasMatch())
        contentEnd = markers.capturedStart(0);

    // Back to offsets in the whole text: for a line at 10 with a prefix of 3 characters and
    // markers from column 9, this is location 13, length 6.
    TextRange candidate{lineStart + contentStart, qMax<qsizetype>(0, contentEnd - contentStart)};
    if (selection.length > 0) {
        const TextRange cut = Ranges::intersection(selection, candidate);
        // A selection wholly inside the prefix or the markers has nothing in common with the
        // content, so it is kept as it stands.
        candidate = cut.length <= 0 ? selection : cut;
    }
    if (candidate.length <= 0)
        return std::nullopt;
    qsizetype a = candidate.location, b = candidate.end();
    while (a < b && isSelectionBlank(text[a]))
        ++a;
    while (b > a && isSelectionBlank(text[b - 1]))
        --b;
    if (a == b)
        return std::nullopt;
    return TextRange{a, b - a};
}

bool SelectionLink::isMultiline(const QString &text, TextRange selection)
{
    if (selection.location == Ranges::notFound || selection.location < 0 || selection.end() > text.size())
        return false;
    // Trimmed of blanks and line breaks only: a line or paragraph separator at either end is text.
    QStringView selected = QStringView(text).mid(selection.location, selection.length);
    const auto trimmed = [](QChar c) {
        return isSelectionBlank(c) || isBreak(c);
    };
    while (!selected.isEmpty() && trimmed(selected.front()))
        selected = selected.mid(1);
    while (!selected.isEmpty() && trimmed(selected.back()))
        selected.chop(1);
    // With the ends trimmed, "a\n" is not multiline but "a\nb" is.
    return selected.contains(u'\n');
}

QString SelectionLink::title(const QString &label)
{
    static const QRegularExpression aliased = compiled(MarkdownGrammar::titleAliasedWikiLink);
    static const QRegularExpression wiki = compiled(MarkdownGrammar::titleWikiLink);
    static const QRegularExpression link = compiled(MarkdownGrammar::titleLink);
    static const QRegularExpression single = compiled(MarkdownGrammar::titleLoneEmphasis);
    static const QRegularExpression space = compilePattern(QStringLiteral(R"(\s+)"));

    // Each link form is replaced by one captured group; the aliased form goes first and keeps its
    // second group.
    QString s = replaceAll(label, aliased, QStringLiteral("$2"));
    s = replaceAll(s, wiki, QStringLiteral("$1"));
    s = replaceAll(s, link, QStringLiteral("$1"));
    for (const char *marker : {"**", "__", "~~", "==", "`"})
        s.remove(QLatin1String(marker));
    // Runs once the double markers are gone, so it only meets what they leave behind.
    s = replaceAll(s, single, QString());
    // Removed markers can leave blanks side by side: "a ** b" has become "a  b" and ends as "a b".
    s = replaceAll(s, space, QStringLiteral(" "));
    return trimmedBlanks(s);
}

QString SelectionLink::escapedLabel(const QString &label)
{
    static const QRegularExpression bracket = compiled(MarkdownGrammar::unescapedBracket);
    return replaceAll(label, bracket, QStringLiteral("\\$1"));
}

QString SelectionLink::markdown(const QString &label, const QString &title, const std::optional<QString> &target)
{
    if (target)
        return QStringLiteral("[") + escapedLabel(label) + QStringLiteral("](") + *target + QStringLiteral(")");
    const QString shown = trimmedBlanks(label);
    // The short form needs an exact match with the title; a difference in case alone already leads
    // to the form with an alias.
    if (shown == title)
        return QStringLiteral("[[") + title + QStringLiteral("]]");
    QString alias = shown;
    alias.replace(QLatin1String("]]"), QLatin1String("] ]"));
    return QStringLiteral("[[") + title + QStringLiteral("|") + alias + QStringLiteral("]]");
}
