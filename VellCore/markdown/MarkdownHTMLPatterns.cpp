/*
 * Holds the patterns of the converters as text and compiles them once into the Set that is handed
 * out. build() writes them with short marks for the character classes, expand() puts the classes
 * in, and patterns() compiles the list entry by entry. Entries reach the fields of Set by
 * position, not by name, so the list, the indexes and the declaration of Set have to keep the same
 * order.
 */
#include "MarkdownHTMLPatterns.h"

#include "notes/MarkdownGrammar.h"
#include "platform/Pattern.h"

namespace MarkdownPatterns {

// "{s}" and "{w}" insert bare class contents and belong inside brackets, as in "[^{s}`]"; the
// other marks stand alone. No inserted text contains a mark, so the order of the replacements is
// free, and counts such as "{0,3}" are left alone.
QString expand(QString pattern)
{
    // Placeholders for ICU's classes, so each pattern reads close to its usual form.
    pattern.replace(QStringLiteral("{S}"), QStringLiteral("[") + space + QStringLiteral("]"));
    pattern.replace(QStringLiteral("{NS}"), QStringLiteral("[^") + space + QStringLiteral("]"));
    pattern.replace(QStringLiteral("{s}"), space);
    pattern.replace(QStringLiteral("{w}"), word);
    pattern.replace(QStringLiteral("{.}"), dot);
    pattern.replace(QStringLiteral("{$}"), end);
    return pattern;
}

namespace {

QList<Source> build()
{
    // Callers read groups by number: the content of codeSpan is group 2, and link has label,
    // address and title as 1 to 3. An added group shifts these and any "\\1". In codeSpan, "\\1"
    // asks for a closing run as long as the opening one, so "``a`b``" holds "a`b". The placeholder
    // pattern has to agree with placeholderOpen and placeholderClose.
    return {
        {QStringLiteral("fence"), expand(QStringLiteral("^([ \\t]{0,3})(`{3,}|~{3,})[ \\t]*([^{s}`]*)[^`]*{$}"))},
        {QStringLiteral("heading"),
         expand(QStringLiteral("^[ \\t]{0,3}(#{1,6})[ \\t]+({.}*?)(?:[ \\t]+#+)?[ \\t]*{$}"))},
        {QStringLiteral("emptyHeading"), expand(QStringLiteral("^[ \\t]{0,3}(#{1,6})[ \\t]*{$}"))},
        {QStringLiteral("thematicBreak"), expand(QStringLiteral("^[ \\t]{0,3}([-*_])(?:[ \\t]*\\1){2,}[ \\t]*{$}"))},
        {QStringLiteral("quoteStart"), QStringLiteral("^[ \\t]{0,3}>")},
        {QStringLiteral("quotePrefix"), QStringLiteral("^[ \\t]{0,3}> ?")},
        {QStringLiteral("listItem"), expand(QString(MarkdownGrammar::exportListItem))},
        {QStringLiteral("taskBox"), expand(QString(MarkdownGrammar::exportTaskBox))},
        {QStringLiteral("escape"), QStringLiteral("\\\\([\\\\`*_{}\\[\\]()#+\\-.!~=|<>])")},
        {QStringLiteral("codeSpan"), expand(QStringLiteral("(`+)(?!`)({.}+?)(?<!`)\\1(?!`)"))},
        {QStringLiteral("image"),
         expand(QStringLiteral("!\\[([^\\]]*)\\]\\(<?([^){s}>]+)>?(?:[ \\t]+\"[^\"]*\")?\\)"))},
        {QStringLiteral("link"),
         expand(
             QStringLiteral("\\[((?:[^\\[\\]]|\\[[^\\[\\]]*\\])+)\\]\\(<?([^){s}>]+)>?(?:[ \\t]+\"([^\"]*)\")?\\)"))},
        {QStringLiteral("autolink"), expand(QStringLiteral("<((?:https?|mailto|file):[^{s}>]+)>"))},
        {QStringLiteral("bareAddress"),
         expand(QStringLiteral("(?<![{w}/\"'=@])((?:https?://|www\\.)[^{s}<>\\x{E000}\\x{E001}]*"
                               "[^{s}<>.,;:!?'\")\\]\\x{E000}\\x{E001}])"))},
        {QStringLiteral("strongEmphasis"), expand(QStringLiteral("(\\*\\*\\*|___)(?={NS})({.}+?)(?<={NS})\\1"))},
        {QStringLiteral("strong"),
         expand(
             QStringLiteral("\\*\\*(?={NS})({.}+?)(?<={NS})\\*\\*|(?<![{w}_])__(?={NS})({.}+?)(?<={NS})__(?![{w}_])"))},
        {QStringLiteral("emphasis"),
         expand(QStringLiteral("(?<![*\\\\])\\*(?=[^{s}*])({.}+?)(?<=[^{s}*])\\*(?!\\*)"
                               "|(?<![{w}_])_(?=[^{s}_])({.}+?)(?<=[^{s}_])_(?![{w}_])"))},
        {QStringLiteral("strike"), expand(QStringLiteral("~~(?={NS})({.}+?)(?<={NS})~~"))},
        {QStringLiteral("mark"), expand(QStringLiteral("==(?={NS})({.}+?)(?<={NS})=="))},
        {QStringLiteral("placeholder"), QStringLiteral("\\x{E000}(\\d+)\\x{E001}")},
    };
}

} // namespace

const QList<Source> &sources()
{
    // Built on the first call and kept, so the reference stays valid for later callers.
    static const QList<Source> list = build();
    return list;
}

const Set &patterns()
{
    static const Set set = [] {
        const QList<Source> &list = sources();
        auto rx = [&](int i) {
            return compilePattern(list[i].pattern);
        };
        // The fields all have the same type, so the compiler accepts a swapped or shifted index
        // without a word. A new pattern needs its source, its field and its rx() at the same
        // position.
        return Set{rx(0),  rx(1),  rx(2),  rx(3),  rx(4),  rx(5),  rx(6),  rx(7),  rx(8),  rx(9),
                   rx(10), rx(11), rx(12), rx(13), rx(14), rx(15), rx(16), rx(17), rx(18), rx(19)};
    }();
    return set;
}

} // namespace MarkdownPatterns
