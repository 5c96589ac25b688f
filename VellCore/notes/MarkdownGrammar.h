#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "platform/Pattern.h"

// The shapes of a note's Markdown that the system reads: to-do lines and list prefixes, headings,
// quotes and rules, inline markers, assignees and agent states, tags, links and emphasis. Each is
// written here once, in ICU syntax, and the model, the highlighter and the editor's commands all
// read it from here; a change of a shape is made here and nowhere else.
//
// Some readers need slightly different shapes (the model counts "- [ ]" with exactly one space as a
// to-do, the highlighter draws the box after any blanks); each variant is named for what reads it.
// Where the model reads a shape by hand for speed, the reader below equals its pattern, and a test
// checks that on random lines.

// PCRE's \w and \s differ from ICU's classes, which the grammar's patterns mean (marks, "²",
// U+000B, U+0085), so patterns run by PCRE spell the ICU classes out with these.
#define VELL_ICU_WORD "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}"
#define VELL_ICU_SPACE "\\t-\\r\\x{85}\\p{Z}"

namespace MarkdownGrammar {

// A shape compiled as every fixed pattern of the system is.
inline QRegularExpression compiled(QLatin1StringView pattern, QRegularExpression::PatternOptions extra = {})
{
    return compilePattern(QString(pattern), extra);
}

// ---- Characters of the line prefixes: the patterns' [ \t], [-*+] and [ xX].

constexpr bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}
constexpr bool isBullet(QChar c)
{
    return c == u'-' || c == u'*' || c == u'+';
}
constexpr bool isBoxMark(QChar c)
{
    return c == u' ' || c == u'x' || c == u'X';
}

// A line of blanks alone, or empty.
inline bool isBlankLine(QStringView line)
{
    for (const QChar c : line)
        if (!isBlank(c))
            return false;
    return true;
}

// Where the blanks starting at `from` end.
inline qsizetype blanksEnd(QStringView s, qsizetype from = 0)
{
    while (from < s.size() && isBlank(s[from]))
        ++from;
    return from;
}

// ---- To-do lines.

// A to-do line as the model counts it and the commands tick it: indentation, a bullet, exactly one
// space and a box. Group 1 the indentation, 2 the bullet, 3 the box's mark.
inline constexpr QLatin1StringView todoLine{R"(^([ \t]*)([-*+]) \[([ xX])\])"};

// The marks of an open and a ticked box as commands write them; "X" reads as ticked too.
inline constexpr QChar openMark{u' '};
inline constexpr QChar tickedMark{u'x'};
// What a new to-do line begins with.
inline constexpr QLatin1StringView newTodoPrefix{"- [ ] "};
// What a new bullet item begins with.
inline constexpr QLatin1StringView newBulletPrefix = newTodoPrefix.first(2);
// The bullet, the space and the box: "- [ ]".
inline constexpr qsizetype todoBoxLength = 5;
// What follows a list's bullet when the next line continues a to-do list: " [ ] ".
inline constexpr QLatin1StringView todoAfterBullet = newTodoPrefix.sliced(1);

// A title as the first-level heading a note made from it begins with.
inline QString titleHeading(QStringView title)
{
    QString heading = QStringLiteral("# ");
    heading += title;
    return heading;
}

// The to-do box that starts `rest` right at its first character (no indentation): its mark.
inline std::optional<QChar> todoBoxAt(QStringView rest)
{
    if (rest.size() < todoBoxLength || !isBullet(rest[0]) || rest[1] != u' ' || rest[2] != u'[' || rest[4] != u']'
        || !isBoxMark(rest[3]))
        return std::nullopt;
    return rest[3];
}

// One to-do line's prefix as `todoLine` reads it, in positions of the line.
struct Todo
{
    qsizetype indent = 0; // where the bullet stands: the length of the indentation
    QChar mark;
    bool done() const { return mark != openMark; }
    qsizetype markAt() const { return indent + 3; }
    qsizetype end() const { return indent + todoBoxLength; } // after the "]"
};

// `line` read as `todoLine`: nothing when it is no to-do.
inline std::optional<Todo> readTodo(QStringView line)
{
    const qsizetype indent = blanksEnd(line);
    const auto mark = todoBoxAt(line.mid(indent));
    if (!mark)
        return std::nullopt;
    return Todo{indent, *mark};
}

// The box exactly as the system writes it, "- [ ] ", "- [x] " or "- [X] ", at the very start of
// `rest`: its mark. Views' text blocks and the reminders import read only this form.
inline constexpr qsizetype writtenTodoLength = 6;
inline std::optional<QChar> writtenTodoAt(QStringView rest)
{
    if (rest.size() < writtenTodoLength || rest[0] != u'-' || rest[5] != u' ')
        return std::nullopt;
    return todoBoxAt(rest);
}
// What a ticked to-do line begins with when it is written.
inline constexpr QLatin1StringView tickedTodoPrefix{"- [x] "};

// ---- List items as the readers outside the editor take them: the kitchen, post-its, the title of
// a note made from text, the schedule picker. They differ in what may follow a marker and where a
// box may stand, each as its reader has always read them; every variant is a `ListShape` below.

// A decimal digit as the patterns' "\d" reads it, in any script and outside the first plane too:
// its length in UTF-16 units at `i`, or 0.
inline qsizetype digitAt(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    if (!c.isSurrogate())
        return c.isDigit() ? 1 : 0;
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return QChar::category(QChar::surrogateToUcs4(c, s[i + 1])) == QChar::Number_DecimalDigit ? 2 : 0;
    return 0;
}

// ICU's "\s", the White_Space property: tab to carriage return, U+0085 and the separators.
inline bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    const QChar::Category k = c.category();
    return k == QChar::Separator_Space || k == QChar::Separator_Line || k == QChar::Separator_Paragraph;
}

// What stands after a marker and after a box: one space, blanks ("[ \t]+") or any white space
// ("\s+").
enum class Gap { space, blanks, whiteSpace };

// Where the gap that starts at `from` ends; `from` when there is none.
inline qsizetype gapEnd(QStringView s, qsizetype from, Gap gap)
{
    if (gap == Gap::space)
        return from < s.size() && s[from] == u' ' ? from + 1 : from;
    while (from < s.size() && (gap == Gap::blanks ? isBlank(s[from]) : isWhiteSpace(s[from])))
        ++from;
    return from;
}

struct ListShape
{
    // Blanks may stand before the marker.
    bool indented = false;
    Gap gap = Gap::blanks;
    // Which items may carry a box "[ ]", "[x]" or "[X]" (followed by the same gap) before their text.
    enum Boxes { noBox, bulletBox, anyBox } boxes = noBox;
    // A ">" with the blanks after it counts as a marker too.
    bool quote = false;
};

// One list line's prefix: a bullet "-", "*" or "+", or digits and "." or ")", each with its gap,
// then a box where the shape allows one.
struct ListItem
{
    qsizetype indent = 0;
    bool numbered = false;
    bool quoted = false;
    std::optional<QChar> box;
    qsizetype textStart = 0; // where the item's own text begins
};

inline std::optional<ListItem> readListItem(QStringView line, const ListShape &shape)
{
    ListItem item;
    qsizetype i = shape.indented ? blanksEnd(line) : 0;
    item.indent = i;
    if (i >= line.size())
        return std::nullopt;
    if (shape.quote && line[i] == u'>') {
        item.quoted = true;
        item.textStart = blanksEnd(line, i + 1);
        return item;
    }
    if (isBullet(line[i])) {
        ++i;
    } else {
        const qsizetype digits = i;
        while (i < line.size())
            if (const qsizetype n = digitAt(line, i))
                i += n;
            else
                break;
        if (i == digits || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return std::nullopt;
        ++i;
        item.numbered = true;
    }
    const qsizetype text = gapEnd(line, i, shape.gap);
    if (text == i)
        return std::nullopt;
    item.textStart = text;
    if (shape.boxes == ListShape::anyBox || (shape.boxes == ListShape::bulletBox && !item.numbered)) {
        const QStringView rest = line.mid(text);
        if (rest.size() >= 3 && rest[0] == u'[' && isBoxMark(rest[1]) && rest[2] == u']') {
            const qsizetype after = gapEnd(line, text + 3, shape.gap);
            if (after > text + 3) {
                item.box = rest[1];
                item.textStart = after;
            }
        }
    }
    return item;
}

// A recipe's line, cleaned and trimmed, as ingredients and steps are read from it: a bullet or a
// number, white space, and a box with white space after it.
inline constexpr ListShape recipeLine{false, Gap::whiteSpace, ListShape::anyBox, false};
// A line under an agent's to-do, trimmed, as its post-it shows it: blanks after the marker, a box
// after a bullet only.
inline constexpr ListShape agentNoteLine{false, Gap::blanks, ListShape::bulletBox, false};
// What a note's first line loses when it becomes the title of a note made from text: the agent
// note's prefix after any indentation, or a quote's ">" and its blanks.
inline constexpr ListShape titleLinePrefix{true, Gap::blanks, ListShape::bulletBox, true};
// A list item as the schedule picker reads it: one space after the marker, a box not read.
inline constexpr ListShape completionItem{true, Gap::space, ListShape::noBox, false};
// The schedule picker's prefix of a to-do or an item: a box with one space after either.
inline constexpr ListShape completionPrefix{true, Gap::space, ListShape::anyBox, false};
// A to-do as the schedule picker reads it: a bullet, one space, a box, one space.
inline constexpr ListShape completionTodo{true, Gap::space, ListShape::bulletBox, false};

// A bullet item as a view's text block reads it: "- " or "* " at the very start.
inline bool isBlockBullet(QStringView rest)
{
    return rest.size() >= 2 && (rest[0] == u'-' || rest[0] == u'*') && rest[1] == u' ';
}

// The characters a thematic break is drawn with.
constexpr bool isRuleMark(QChar c)
{
    return c == u'-' || c == u'*' || c == u'_';
}

// ---- Agents' edits and the change list of a note.

// A heading as an agent's sections read it: one to six "#" and a space; its level, or nothing.
inline std::optional<int> sectionHeadingLevel(QStringView line)
{
    int level = 0;
    while (level < line.size() && line[level] == u'#')
        ++level;
    if (level < 1 || level > 6 || level >= line.size() || line[level] != u' ')
        return std::nullopt;
    return level;
}
// A line that opens or closes a fenced code block as an agent's sections read it.
inline bool isSectionFence(QStringView line)
{
    return line.startsWith(u"```") || line.startsWith(u"~~~");
}
// A marker-like word and its argument with the blanks before it, as the change list drops it from a
// to-do's text.
inline constexpr QLatin1StringView looseMarker{R"(\s*@[A-Za-z]+(\([^)]*\))?)"};
// The prefix of a heading, a list item or a quote, as the change list drops it from a line.
inline constexpr QLatin1StringView blockPrefix{R"(^(#{1,6}\s+|[-*+]\s+|\d+[.)]\s+|>\s*))"};

// ---- List prefixes, as the editor's commands read and write them (one space after the marker).

// Any list item the commands turn into a to-do or number: group 1 the indentation.
inline constexpr QLatin1StringView commandListItem{R"(^([ \t]*)(?:[-*+]|\d+\.) )"};
// A numbered item; group 1 the indentation.
inline constexpr QLatin1StringView commandNumberedItem{R"(^([ \t]*)\d+\. )"};
// An old prefix that numbering replaces: a bullet (with its to-do box) or a number; group 1 the
// indentation.
inline constexpr QLatin1StringView commandOldPrefix{R"(^([ \t]*)(?:[-*+] (?:\[[ xX]\] )?|\d+\. ))"};
// A bullet item that is not a to-do item; group 1 the indentation.
inline constexpr QLatin1StringView commandBulletItem{R"(^([ \t]*)[-*+] (?!\[))"};
// A quote marker at the very start with its one optional space; group 1 is empty.
inline constexpr QLatin1StringView commandQuote{R"(^()> ?)"};
// The leading blanks; group 1.
inline constexpr QLatin1StringView leadingBlanks{R"(^([ \t]*))"};
// "[]" or "[ ]" alone on a line after optional blanks and an optional bullet with one space. ICU's
// "$", which also stands before a last "\r" or other line end: run by IcuPattern.
inline constexpr QStringView bracketsAlone{uR"(^[ \t]*(?:[-*+] )?\[ ?\]$)"};

// Any list item, with the blanks the user may type: group 1 the indentation, 2 the bullet of a
// bullet item, 3 the box of a to-do item with the blanks after it, 4 the number of a numbered item,
// 5 the ">" of a quote. What Return continues, Tab indents and Backspace takes away.
inline constexpr QLatin1StringView listPrefix{
    R"(^([ \t]*)(?:([-*+])[ \t]+(\[[ xX]\][ \t]+)?|(\d+)\.[ \t]+|(>)[ \t]?))"};
// A bullet and its box after any blanks; group 1 the box.
inline constexpr QLatin1StringView taskBox{R"(^[ \t]*[-*+][ \t]+(\[[ xX]\]))"};
// A list line a to-do block can be dropped onto: a bullet, a number with "." or ")", then a space.
inline constexpr QLatin1StringView dropListLine{R"(^[ \t]*([-*+]|\d+[.)]) )"};

// A list item as the HTML and plain-text converters read it, with their placeholders "{.}" and "{$}"
// for ICU's "." and "$": group 1 the indentation, 2 the bullet or the number of at most nine digits
// with "." or ")", 3 the item's text after blanks.
inline constexpr QLatin1StringView exportListItem{R"(^([ \t]*)([-*+]|\d{1,9}[.)])(?:[ \t]+({.}*))?{$})"};
// A box at the start of such an item's text, with blanks after it or the end: group 1 its mark.
inline constexpr QLatin1StringView exportTaskBox{R"(^\[([ xX])\](?:[ \t]+|{$}))"};

// ---- Code blocks.

// What opens and closes a fenced code block at a line's start.
inline constexpr QStringView codeFence{u"```"};
// The opening fence of a diagram.
inline constexpr QStringView diagramFence{u"```mermaid"};

// ---- Line shapes the highlighter draws (matched over the whole text, "^" and "$" at each line).

// Group 1 the hashes, 2 the blanks after them, 3 the heading text.
inline constexpr QLatin1StringView heading{R"(^(#{1,6})([ \t]+)(.*)$)"};
// Group 1 the ">" and its blank, 2 the quoted text.
inline constexpr QLatin1StringView quote{R"(^(>[ \t]?)(.*)$)"};
// Group 1 the indentation, 2 the bullet, 3 the blanks; a to-do's bullet is not one.
inline constexpr QLatin1StringView bullet{R"(^([ \t]*)([-*+])([ \t]+)(?!\[[ xX]\]))"};
// Group 1 the indentation, 2 the number with its dot, 3 the blanks.
inline constexpr QLatin1StringView numbered{R"(^([ \t]*)(\d+\.)([ \t]+))"};
// A to-do with any blanks around the box: group 1 the indentation, 2 the bullet and its blanks,
// 3 the box, 4 its mark, 5 the rest of the line.
inline constexpr QLatin1StringView task{R"(^([ \t]*)([-*+][ \t]+)(\[([ xX])\])([ \t]+.*)?$)"};
// A thematic break.
inline constexpr QLatin1StringView rule{R"(^(?:-{3,}|\*{3,}|_{3,})[ \t]*$)"};
// A line that is one image (possibly linked): group 1 the label, 2 the image address, 3 the link.
inline constexpr QLatin1StringView imageLine{
    R"(^[ \t]*\[?!\[([^\]\n]*)\]\(<?([^)\s>]+)>?(?:[ \t]+"[^"\n]*")?\)(?:\]\(((?:\\.|[^)\s\\])+)(?:[ \t]+"[^"\n]*")?\))?[ \t]*$)"};

// ---- Heading marks.

// The marks a heading command replaces: up to six "#" and the blanks after them.
inline constexpr QLatin1StringView headingMarks{R"(^#{1,6}[ \t]*)"};
// The marks of a heading, which body text removes: a "#" right before a word is a tag and stays.
inline constexpr QLatin1StringView headingMarksBeforeBlank{R"(^#{1,6}[ \t]+)"};
// A heading prefix as a link label skips it: up to three blanks, "#" marks, blanks.
inline constexpr QLatin1StringView headingPrefix{R"(^[ \t]{0,3}#{1,6}[ \t]+)"};

// ---- Inline spans the highlighter draws; group 1 the delimiter, group 2 the text.

inline constexpr QLatin1StringView bold{R"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)"};
inline constexpr QLatin1StringView italic{"(?<![*" VELL_ICU_WORD "])(\\*|_)(?![" VELL_ICU_SPACE
                                          "*_])(.+?)(?<![" VELL_ICU_SPACE "*_])\\1(?![*" VELL_ICU_WORD "])"};
inline constexpr QLatin1StringView strike{R"((~~)(?=\S)(.+?)(?<=\S)~~)"};
inline constexpr QLatin1StringView highlight{R"((==)(?=\S)(.+?)(?<=\S)==)"};

// ---- Tables.

// A table's column bar: a "|" not escaped.
inline constexpr QLatin1StringView pipe{R"((?<!\\)\|)"};

// The line under a table's header: cells of at least two "-", each with an optional ":" on either side.
inline constexpr QLatin1StringView tableDelimiterRow{R"(\A(?:^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$)\z)"};
// Spans inside a drawn table's cell, read more loosely than in the text: group 1 the code of a code
// span; group 2 the text of bold, italic and struck spans; groups 1 and 2 a link's label and target.
inline constexpr QLatin1StringView cellCode{R"(`([^`]+)`)"};
inline constexpr QLatin1StringView cellBold{R"((\*\*|__)(.+?)\1)"};
inline constexpr QLatin1StringView cellItalic{"(?<![*" VELL_ICU_WORD "])(\\*|_)(?![" VELL_ICU_SPACE
                                              "*_])(.+?)\\1(?![*" VELL_ICU_WORD "])"};
inline constexpr QLatin1StringView cellStrike{R"((~~)(.+?)~~)"};
inline constexpr QLatin1StringView cellLink{R"(\[([^\]]+)\]\(([^)]*)\))"};

// ---- Links.

// "[label](target "title")": group 1 "[", 2 the label, 3 from "]" to ")", 4 the target.
inline constexpr QLatin1StringView link{R"((\[)([^\]\n]+)(\]\(([^)\s]+)(?:\s+"[^"\n]*")?\)))"};
// A bare web address, not inside "(", "[" or "<", without the punctuation that ends a sentence.
inline constexpr QLatin1StringView webAddress{R"((?<![(\[<])\bhttps?://[^\s<>()\[\]]+[^\s<>()\[\].,;:!?'"])"};
// "[[title]]" or "[[title|shown]]": group 1 the title, 2 the shown text.
inline constexpr QLatin1StringView wikiLink{R"(\[\[([^\[\]|\n]+)(?:\|([^\[\]\n]+))?\]\])"};

// How a link's label becomes a note title: an aliased wiki link keeps its shown text (group 2),
// a wiki link its title (group 1), a Markdown link its label (group 1); a single "*" or "_" goes
// unless letters or digits stand on both sides.
inline constexpr QLatin1StringView titleAliasedWikiLink{R"(\[\[([^\]|]+)\|([^\]]+)\]\])"};
inline constexpr QLatin1StringView titleWikiLink{R"(\[\[([^\]]+)\]\])"};
inline constexpr QLatin1StringView titleLink{R"(\[([^\]]*)\]\([^)]*\))"};
inline constexpr QLatin1StringView titleLoneEmphasis{R"((?<![\p{L}\p{N}])[*_]|[*_](?![\p{L}\p{N}]))"};
// A "[" or "]" not escaped yet; group 1.
inline constexpr QLatin1StringView unescapedBracket{R"((?<!\\)([\[\]]))"};

// ---- Markers.

// Every inline marker with the blanks before it: group 1 a bare marker's word, 2 and 3 the word
// and argument of a marker with an argument. ICU's own syntax and meaning: run by IcuPattern.
inline constexpr QStringView marker{
    uR"(\s*@(today|evening|someday|working|blocked|failed)\b(?!\()|\s*@(when|remind|snoozed|due|every|blocked|failed)\(([^)]*)\))"};
// An assignee mention at the start of a to-do's text; group 1 the name. Run by IcuPattern.
inline constexpr QStringView assignee{uR"(^@([A-Za-z][\w.-]*)(?=\s|$))"};
// The same mention as the highlighter finds it on a to-do line; group 1 the mention with its "@".
inline constexpr QLatin1StringView taskAssignee{"^[ \\t]*[-*+][ \\t]+\\[[ xX]\\][ \\t]+(@[A-Za-z][" VELL_ICU_WORD
                                                ".-]*)(?=[" VELL_ICU_SPACE "]|$)"};
// A reminder marker with the blanks before it, as the command bar's reminder row leaves it out.
inline constexpr QLatin1StringView remindMarker{R"(\s*@remind\([^)]*\))"};
// A repeat marker; group 1 its rule.
inline constexpr QLatin1StringView everyMarker{R"(@every\(([^)]*)\))"};
// An agent's state marker, bare or with its message, with the blanks before it, as a new state
// takes the place of the old.
inline constexpr QLatin1StringView agentStateMarkers{
    R"(\s*@(working|blocked|failed)\b(?!\()|\s*@(blocked|failed)\([^)]*\))"};
// An "@" mention at the start of a to-do's text with the blanks after it, as a post-it leaves it out.
inline constexpr QLatin1StringView leadingMention{R"(^@[\w.-]+\s*)"};
// An agent's state marker with the blank before it; group 1 the state.
inline constexpr QLatin1StringView agentState{R"(\s@(working|blocked|failed)(?:\([^)\n]*\))?)"};
// The markers that end a line, each after blanks, and the blanks after them.
inline constexpr QLatin1StringView trailingMarkers{R"((?:[ \t]+@[\p{L}\p{N}_\-]+(?:\([^)\n]*\))?)+[ \t]*$)"};

// ---- Tags, in ICU's syntax and meaning, all with "^" and "$" at each line (IcuPattern::multiline).
// TagParser reads them by hand; a test holds its scans to these patterns run by ICU.

inline constexpr QStringView tagFenced{uR"(^```[^\n]*\n?[\s\S]*?(?:^```[ \t]*$|\z))"};
inline constexpr QStringView tagInlineCode{uR"(`[^`\n]+`)"};
// The closed form '#several words#'; group 1 the tag text.
inline constexpr QStringView tagMultiWord{uR"((?<![\w#/&])#([^\s#](?:[^#\n]*[^\s#\\])?)#(?=\s|$|[.,;:!?)]))"};
// The open form '#parent/child'; group 1 the path.
inline constexpr QStringView tagSingle{uR"((?<![\w#/&])#([\p{L}\p{N}_\-]+(?:/[\p{L}\p{N}_\-]+)*))"};
inline constexpr QStringView tagLinkTarget{uR"(\]\([^)\n]*\))"};
// The "[[" and title of a wiki link: a "#" in a title names a heading or is part of the title, no tag.
inline constexpr QStringView tagWikiTarget{uR"(\[\[[^\[\]|\n]+(?=(?:\|[^\[\]\n]+)?\]\]))"};

// ---- Summaries.

// The emphasis a summary line drops: "**", "__", "~~", "==", "`", and a lone "*" or "_" that opens
// or closes a span.
inline constexpr QLatin1StringView summaryEmphasis{"\\*\\*|__|~~|==|`|(?<![" VELL_ICU_WORD "])[*_](?=[^" VELL_ICU_SPACE
                                                   "])|(?<=[^" VELL_ICU_SPACE "])[*_](?![" VELL_ICU_WORD "])"};
// The prefixes a summary line drops (the line is trimmed first): a ticked or open box with the
// white space after it, a bullet or number, a quote marker; and a rule, which drops the line.
inline constexpr QLatin1StringView summaryTickedBox{R"(^[-*+] \[[xX]\]\s*)"};
inline constexpr QLatin1StringView summaryOpenBox{R"(^[-*+] \[ \]\s*)"};
inline constexpr QLatin1StringView summaryListMarker{R"(^([-*+]|\d+\.)\s+)"};
inline constexpr QLatin1StringView summaryQuoteMarker{R"(^>\s?)"};
inline constexpr QLatin1StringView summaryRule{R"(^(-{3,}|\*{3,})$)"};

} // namespace MarkdownGrammar
