/*
 * Turns a note's Markdown into a flat list of tokens, each a kind with ranges into the text.
 * tokenize makes one Run, which first collects the code ranges; its functions then match one
 * construct each over the whole text, leave out what the code ranges rule out, and append to the
 * shared result. Tokens therefore stand in the order of those calls, not of the text, and tokens
 * of different kinds may overlap, as bold words in a heading do. Wiki links must come before tags,
 * which look at the ranges they leave behind. Tables are found last and kept apart from the
 * tokens.
 */
#include "markdown/MarkdownTokenizer.h"

#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "notes/TagParser.h"
#include "platform/Pattern.h"
#include "platform/TextTrim.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

using Kind = MarkdownToken::Kind;

QRegularExpression lines(QLatin1StringView pattern)
{
    return compilePattern(QString(pattern), QRegularExpression::MultilineOption);
}

// Matched over the whole text: "^" and "$" stand at every line.
struct Patterns
{
    QRegularExpression heading = lines(MarkdownGrammar::heading);
    QRegularExpression quote = lines(MarkdownGrammar::quote);
    QRegularExpression bullet = lines(MarkdownGrammar::bullet);
    QRegularExpression numbered = lines(MarkdownGrammar::numbered);
    QRegularExpression task = lines(MarkdownGrammar::task);
    QRegularExpression rule = lines(MarkdownGrammar::rule);
    QRegularExpression bold = lines(MarkdownGrammar::bold);
    QRegularExpression italic = lines(MarkdownGrammar::italic);
    QRegularExpression strike = lines(MarkdownGrammar::strike);
    QRegularExpression highlight = lines(MarkdownGrammar::highlight);
    QRegularExpression webAddress = lines(MarkdownGrammar::webAddress);
    QRegularExpression link = lines(MarkdownGrammar::link);
    QRegularExpression wikiLink = lines(MarkdownGrammar::wikiLink);
    QRegularExpression assignee = lines(MarkdownGrammar::taskAssignee);
    QRegularExpression agentState = lines(MarkdownGrammar::agentState);
    QRegularExpression imageLine = lines(MarkdownGrammar::imageLine);
};

// Compiled at the first call and shared from then on; compiling them for every text would cost far
// more than most matches.
const Patterns &patterns()
{
    static const Patterns p;
    return p;
}

// A group that took no part in the match gives {-1, 0}, so an optional group needs a check with
// took first.
TextRange rangeOf(const QRegularExpressionMatch &m, int group = 0)
{
    return {m.capturedStart(group), m.capturedLength(group)};
}

// The start is -1 only when the group took no part; a group that matched nothing still has a
// position.
bool took(const QRegularExpressionMatch &m, int group)
{
    return m.capturedStart(group) >= 0;
}

using Ranges::lineRange;
using Ranges::nextLine;

} // namespace

// One tokenizing of one text: the code ranges every construct stays out of, and one function per
// construct, called in the order of the kinds.
class MarkdownTokenizer::Run
{
public:
    // The code ranges are kept twice: sorted, for the many overlap tests here, and as the plain
    // list that TagParser::matches is given.
    Run(const QString &text) : text(text)
    {
        const auto ranges = TagParser::codeRanges(text);
        result.fenced = ranges.fenced;
        result.inlineCode = ranges.inlineSpans;
        skipList = ranges.fenced + ranges.inlineSpans;
        code = Ranges::Sorted(skipList);
    }

    // A reference, not a copy: the caller's string must outlive the run and stay unchanged during
    // it.
    const QString &text;
    // Whether the text is valid UTF-16, checked once for the spans' many anchored matches.
    const bool validText = QStringView(text).isValidUtf16();
    const Patterns &rx = patterns();
    Result result;
    QList<TextRange> skipList;
    Ranges::Sorted code;
    // Filled by tokenizeWikiLinks and read by tokenizeTags, which therefore has to run after it.
    QList<TextRange> wikiRanges;

    // The reference points into the list and holds only until the next add, so each caller fills
    // in its token before adding another.
    MarkdownToken &add(Kind kind, TextRange range)
    {
        result.tokens.append(MarkdownToken(kind, range));
        return result.tokens.last();
    }

    // An empty range overlaps nothing, whatever lies around it.
    bool overlapsSkip(TextRange r) const { return r.length > 0 && code.overlaps(r); }
    // Line constructs count unless their first character is code.
    bool skipFirstCharacter(const QRegularExpressionMatch &m) const
    {
        // Code further along doesn't matter: "# Use `x`" is still a heading. An empty match has no
        // first character and is skipped.
        return m.capturedLength(0) == 0 || overlapsSkip({m.capturedStart(0), 1});
    }
    // Spans count unless a delimiter is code.
    bool skipDelimiters(const QRegularExpressionMatch &m) const
    {
        // Group 1 is the opening delimiter, and the closing one is taken to be as long. Code
        // between the two is fine, so bold words may hold a code span.
        const qsizetype n = m.capturedLength(1);
        if (n == 0)
            return true;
        return overlapsSkip({m.capturedStart(0), n}) || overlapsSkip({m.capturedEnd(0) - n, n});
    }
    // Everything else counts unless any of it is code.
    bool skipOverlap(const QRegularExpressionMatch &m) const { return overlapsSkip(rangeOf(m)); }

    template<class F>
    void each(const QRegularExpression &pattern, F &&f)
    {
        auto it = pattern.globalMatch(text);
        while (it.hasNext())
            f(it.next());
    }

    // The markup reaches up to the words, blanks between included. For "## Plan", where group 1 is
    // the two hashes, it is {0, 3}, the text {3, 4} and the value 2.
    void tokenizeHeadings()
    {
        each(rx.heading, [&](const QRegularExpressionMatch &m) {
            if (skipFirstCharacter(m))
                return;
            const TextRange whole = rangeOf(m);
            MarkdownToken &t = add(Kind::heading, whole);
            t.markup = {whole.location, m.capturedStart(3) - whole.location};
            t.text = rangeOf(m, 3);
            t.value = int(m.capturedLength(1));
        });
    }

    void tokenizeQuotes()
    {
        each(rx.quote, [&](const QRegularExpressionMatch &m) {
            if (skipFirstCharacter(m))
                return;
            MarkdownToken &t = add(Kind::quote, rangeOf(m));
            t.markup = rangeOf(m, 1);
            t.text = rangeOf(m, 2);
        });
    }

    // Two passes over the text, so all bullets come before all numbered items in the result.
    void tokenizeListItems()
    {
        each(rx.bullet, [&](const QRegularExpressionMatch &m) {
            if (skipFirstCharacter(m))
                return;
            MarkdownToken &t = add(Kind::bullet, rangeOf(m));
            t.markup = rangeOf(m, 2);
        });
        each(rx.numbered, [&](const QRegularExpressionMatch &m) {
            if (skipFirstCharacter(m))
                return;
            MarkdownToken &t = add(Kind::numbered, rangeOf(m));
            t.markup = rangeOf(m, 2);
        });
    }

    void tokenizeTasks()
    {
        each(rx.task, [&](const QRegularExpressionMatch &m) {
            if (skipFirstCharacter(m))
                return;
            // The words after the box, without the blanks before them.
            TextRange words{m.capturedEnd(0), 0};
            // Without group 5 the words stay an empty range at the end of the match, a valid
            // position rather than the -1 of a group that took no part. If the group holds nothing
            // but blanks, the range is empty too and stands at its end.
            if (took(m, 5)) {
                qsizetype start = m.capturedStart(5);
                while (start < m.capturedEnd(5) && MarkdownGrammar::isBlank(text[start]))
                    ++start;
                words = {start, m.capturedEnd(5) - start};
            }
            // Whatever the pattern allows in the box other than a space counts as done.
            const bool done = m.capturedView(4) != QLatin1String(" ");
            MarkdownToken &t = add(Kind::task, rangeOf(m));
            t.markup = rangeOf(m, 2);
            t.text = words;
            t.part = rangeOf(m, 3);
            t.value = done ? 1 : 0;
        });
    }

    void tokenizeRules()
    {
        each(rx.rule, [&](const QRegularExpressionMatch &m) {
            if (!skipFirstCharacter(m))
                add(Kind::rule, rangeOf(m));
        });
    }

    // The delimiters of a span kind, and which characters certainly keep a delimiter from closing
    // one (the pattern's classes hold more, outside ASCII: those are left to the pattern).
    struct Delimiters
    {
        QLatin1Char first, second; // the characters a delimiter is made of (one kind or the other)
        int width; // 1: a single character; 2: the character twice
        bool italic; // also no "*" or word character right after the closing one
        // The index into eachSpan's lastClose, or -1 for any other character. When both characters
        // are the same, only 0 comes back.
        int of(QChar c) const { return c == first ? 0 : c == second ? 1 : -1; }
    };
    static bool blank(QChar c) { return c == u' ' || c == u'\t'; }
    static bool wordOrStar(QChar c) { return c == u'*' || c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber()); }
    // Whether the delimiter at `at` may close a span of `d`, as far as its neighbours tell.
    bool mayClose(qsizetype at, const Delimiters &d) const
    {
        // Needs a character before `at`; eachSpan asks only about positions after an opener, so
        // there is one.
        const QChar before = text[at - 1];
        if (blank(before))
            return false;
        if (!d.italic)
            return true;
        // In a run of markers only the first can pass as the closer of an italic span, and only if
        // nothing after it forbids that.
        if (before == u'*' || before == u'_')
            return false;
        return at + 1 >= text.size() || !wordOrStar(text[at + 1]);
    }

    // The matches of a span pattern, as a global match gives them. The pattern is tried only at a
    // delimiter with one that may close it later on its line: from a long line of openers with no
    // closer (as "*a *a *a …"), a lazy pattern would search the rest of the line from each of them,
    // which is quadratic in the line's length.
    template<class F>
    void eachSpan(const QRegularExpression &pattern, const Delimiters &d, F &&f)
    {
        const qsizetype n = text.size();
        // The end of the line that lastClose was worked out for; -1 makes the first delimiter work
        // it out.
        qsizetype lineEnd = -1;
        // The last place on the line where a span could close, one for each delimiter character,
        // since a span opened with stars isn't closed by underscores. It is enough to know the
        // last: if that one is too near the opener, so are all the others.
        qsizetype lastClose[2] = {-1, -1};
        for (qsizetype i = 0; i < n; ++i) {
            const int which = d.of(text[i]);
            // For the two-character kinds a single delimiter character opens nothing.
            if (which < 0 || (d.width == 2 && (i + 1 >= n || text[i + 1] != text[i])))
                continue;
            // Happens once for each line with a delimiter, at its first one; later openers on the
            // line reuse the result, which keeps the whole scan linear.
            if (i >= lineEnd) {
                // The delimiters that may close a span on the rest of this line.
                lineEnd = text.indexOf(u'\n', i);
                if (lineEnd < 0)
                    lineEnd = n;
                lastClose[0] = lastClose[1] = -1;
                // The bound keeps text[at + 1] inside the line for the two-character kinds. In
                // "**a**" the closer is found at 3, just the least that an opener at 0 needs (0 +
                // 2 + 1), so the pattern is tried; in "****" it is at 2 and the pattern is not.
                for (qsizetype at = i + 1; at + d.width <= lineEnd; ++at) {
                    const int closing = d.of(text[at]);
                    if (closing >= 0 && (d.width == 1 || text[at + 1] == text[at]) && mayClose(at, d))
                        lastClose[closing] = at;
                }
            }
            // The span holds a character at least.
            if (lastClose[which] < i + d.width + 1)
                continue;
            // A global match checks the text once; each of these matches would check it whole again.
            const QRegularExpressionMatch m
                = pattern.match(text, i, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption
                                    | (validText ? QRegularExpression::DontCheckSubjectStringMatchOption
                                                 : QRegularExpression::NoMatchOption));
            // A failed try moves on by one character only, so the next delimiter gets its own
            // chance.
            if (!m.hasMatch())
                continue;
            f(m);
            // Goes on right after the match, so its closing delimiter can't open another span: a
            // match of 0 to 5 sets i to 4, and the loop's step makes it 5. qMax keeps the loop
            // from ever going back.
            i = qMax(i, m.capturedEnd(0) - 1);
        }
    }

    void tokenizeSpans(Kind kind, const QRegularExpression &pattern, const Delimiters &d)
    {
        eachSpan(pattern, d, [&](const QRegularExpressionMatch &m) {
            if (skipDelimiters(m))
                return;
            // For "**a**" the markup is {0, 2}, the text {2, 1} and the closing {3, 2}. The length
            // isn't 0 here, as skipDelimiters turned such matches away.
            const qsizetype n = m.capturedLength(1);
            MarkdownToken &t = add(kind, rangeOf(m));
            t.markup = {m.capturedStart(0), n};
            t.closing = {m.capturedEnd(0) - n, n};
            t.text = rangeOf(m, 2);
        });
    }

    void tokenizeWebAddresses()
    {
        each(rx.webAddress, [&](const QRegularExpressionMatch &m) {
            if (!skipOverlap(m))
                add(Kind::webAddress, rangeOf(m));
        });
    }

    void tokenizeLinks()
    {
        each(rx.link, [&](const QRegularExpressionMatch &m) {
            if (skipOverlap(m))
                return;
            const TextRange whole = rangeOf(m);
            // The "!" of an image is not part of the match, so the token of "![a](b)" starts at 1
            // and only its value, 1, tells it from a link.
            const bool image = whole.location > 0 && text[whole.location - 1] == '!';
            MarkdownToken &t = add(Kind::link, whole);
            t.markup = rangeOf(m, 1);
            t.closing = rangeOf(m, 3);
            t.text = rangeOf(m, 2);
            t.part = rangeOf(m, 4);
            t.value = image ? 1 : 0;
        });
    }

    void tokenizeWikiLinks()
    {
        each(rx.wikiLink, [&](const QRegularExpressionMatch &m) {
            if (skipOverlap(m))
                return;
            const TextRange whole = rangeOf(m);
            wikiRanges.append(whole);
            // The words after the bar are shown when there are any, else the title. In "[[Plan|my
            // plan]]" the text is {7, 7}, the part, which is always the title, {2, 4}, and the
            // closing {14, 2}. The markup is {0, 7}: it runs up to the shown words and so takes in
            // the title and the bar.
            const TextRange shown = took(m, 2) ? rangeOf(m, 2) : rangeOf(m, 1);
            MarkdownToken &t = add(Kind::wikiLink, whole);
            t.markup = {whole.location, shown.location - whole.location};
            t.closing = {whole.end() - 2, 2};
            t.text = shown;
            t.part = rangeOf(m, 1);
        });
    }

    // Each line is searched by itself, so an argument left open while typing ("@due(") does not
    // reach down to the next ")" lines below.
    void tokenizeMarkers()
    {
        for (qsizetype line = 0; line < text.size();) {
            const TextRange current = lineRange(text, line);
            const QStringView view = QStringView(text).mid(current.location, current.length);
            // Spares the marker pattern on lines without the character it is looked for by.
            if (view.contains('@')) {
                for (const IcuPattern::Match &m : NoteTask::markerRx().matches(view)) {
                    // The match counts from the start of the line, the token from the start of the
                    // text.
                    const TextRange r{current.location + m.range().location, m.range().length};
                    if (r.length == 0 || overlapsSkip(r))
                        continue;
                    add(Kind::marker, r);
                }
            }
            line = nextLine(text, current);
            // Ends the loop when there is no further line to move to; without it a position that
            // stays put would repeat the last line for good.
            if (line <= current.location)
                break;
        }
    }

    void tokenizeAssignees()
    {
        // The whole match is checked against code, but the token covers group 1 alone.
        each(rx.assignee, [&](const QRegularExpressionMatch &m) {
            if (!skipOverlap(m))
                add(Kind::assignee, rangeOf(m, 1));
        });
    }

    void tokenizeAgentStates()
    {
        each(rx.agentState, [&](const QRegularExpressionMatch &m) {
            if (skipOverlap(m))
                return;
            const QStringView state = m.capturedView(1);
            // Whatever is neither of the two named states becomes failed, so a state added to the
            // pattern needs its own case here.
            const int value = state == QLatin1String("blocked") ? MarkdownToken::blocked
                : state == QLatin1String("working")             ? MarkdownToken::working
                                                                : MarkdownToken::failed;
            // Leaves out the first character of the match: one of length 9 at 4 gives {5, 8}.
            MarkdownToken &t = add(Kind::agentState, {m.capturedStart(0) + 1, m.capturedLength(0) - 1});
            t.value = value;
        });
    }

    // Tags inside wiki links belong to the link's title.
    void tokenizeTags()
    {
        for (const auto &tag : TagParser::matches(text, skipList)) {
            // Even a partial overlap with a wiki link drops the tag.
            const bool inWiki = std::any_of(wikiRanges.begin(), wikiRanges.end(),
                                            [&](const TextRange &w) { return Ranges::overlaps(w, tag.range); });
            if (!inWiki)
                add(Kind::tag, tag.range);
        }
    }

    void tokenizeCode()
    {
        for (const TextRange &span : result.inlineCode) {
            MarkdownToken &t = add(Kind::inlineCode, span);
            // A code span has a delimiter of one character at either end: one at {3, 3} gives {3,
            // 1} and {5, 1}.
            t.markup = {span.location, 1};
            t.closing = {span.end() - 1, 1};
        }
        for (const TextRange &block : result.fenced) {
            // Cut to the block, so that the markup never reaches past the block's own end.
            const TextRange first = Ranges::intersection(lineRange(text, block.location), block);
            // A block without a closing fence, as while it is being typed, keeps this empty range
            // at its end.
            TextRange closing{block.end(), 0};
            if (block.length > 0) {
                // The block's end is one past its last character, so the line to look at is the
                // one holding end - 1.
                const TextRange last = Ranges::intersection(lineRange(text, block.end() - 1), block);
                // The opening line must not serve as its own closing fence in a block of a single
                // line, and a last line that doesn't start with a fence is code.
                if (last.location != first.location
                    && text.mid(last.location, MarkdownGrammar::codeFence.size()) == MarkdownGrammar::codeFence)
                    closing = last;
            }
            MarkdownToken &t = add(Kind::codeBlock, block);
            t.markup = first;
            t.closing = closing;
        }
    }

    // Code blocks of diagrams, with their source: the lines between the fences.
    void tokenizeDiagrams()
    {
        // These tokens come on top of the code block's own, over the same range. The opening line
        // is compared in lower case, so the diagram's name may be written in any case.
        for (const TextRange &block : result.fenced) {
            const TextRange first = lineRange(text, block.location);
            const QString fence = text.mid(first.location, first.length).trimmed().toLower();
            if (!fence.startsWith(MarkdownGrammar::diagramFence))
                continue;
            const qsizetype end = block.end();
            qsizetype bodyEnd = end;
            // qMax keeps the position inside the block even if the block is empty.
            const TextRange last = lineRange(text, qMax(block.location, end - 1));
            if (last.location != first.location) {
                const QString closing = trimmedBlanks(text.mid(last.location, last.length));
                // The closing line must start with the same three characters as the opening one.
                // If it doesn't, the block is still open and its last line belongs to the source.
                if (closing.startsWith(fence.left(3)))
                    bodyEnd = last.location;
            }
            const qsizetype bodyStart = nextLine(text, first);
            // A diagram without any source gets no token; the block remains an ordinary code
            // block.
            if (bodyEnd - bodyStart <= 0)
                continue;
            MarkdownToken &t = add(Kind::diagram, block);
            t.markup = first;
            t.part = {bodyStart, bodyEnd - bodyStart};
        }
    }

    void tokenizeImageLines()
    {
        each(rx.imageLine, [&](const QRegularExpressionMatch &m) {
            if (skipOverlap(m))
                return;
            // The link pass looks at the same text, so an image line may have a link token as
            // well.
            MarkdownToken &t = add(Kind::imageLine, rangeOf(m));
            t.part = rangeOf(m, 2);
        });
    }
};

MarkdownTokenizer::Result MarkdownTokenizer::tokenize(const QString &text, bool imageLines)
{
    // Nothing to match, so not even the code ranges are looked for.
    if (text.isEmpty())
        return {};
    Run run(text);
    const Patterns &rx = run.rx;
    run.tokenizeHeadings();
    run.tokenizeQuotes();
    run.tokenizeListItems();
    run.tokenizeTasks();
    run.tokenizeRules();
    // The characters and width must agree with the pattern beside them: eachSpan tries the pattern
    // only where they stand, so a delimiter added to the grammar alone would not be found. Kinds
    // with a single delimiter character name it twice.
    run.tokenizeSpans(Kind::bold, rx.bold, {QLatin1Char('*'), QLatin1Char('_'), 2, false});
    run.tokenizeSpans(Kind::italic, rx.italic, {QLatin1Char('*'), QLatin1Char('_'), 1, true});
    run.tokenizeSpans(Kind::strike, rx.strike, {QLatin1Char('~'), QLatin1Char('~'), 2, false});
    run.tokenizeSpans(Kind::highlight, rx.highlight, {QLatin1Char('='), QLatin1Char('='), 2, false});
    run.tokenizeWebAddresses();
    run.tokenizeLinks();
    run.tokenizeWikiLinks();
    run.tokenizeMarkers();
    run.tokenizeAssignees();
    run.tokenizeAgentStates();
    run.tokenizeTags();
    run.tokenizeCode();
    run.tokenizeDiagrams();
    if (imageLines)
        run.tokenizeImageLines();
    // Only fenced blocks are kept out: a code span may well stand in a cell, and skipping its line
    // would cut the table there.
    run.result.tables = MarkdownTable::find(text, run.result.fenced);
    // The result is a member of `run`, not a local variable, so without the explicit move it would
    // be copied.
    return std::move(run.result);
}

const char *MarkdownTokenizer::name(MarkdownToken::Kind kind)
{
    // Indexed by the kind's number, so the names must stand in the order of MarkdownToken::Kind. A
    // new kind needs its name at the same place here; one without a name would read past the end
    // or shift the others.
    static const char *const names[] = {
        "heading",  "quote",      "bullet",    "numbered",   "task",      "rule",     "bold",
        "italic",   "strike",     "highlight", "webAddress", "link",      "wikiLink", "marker",
        "assignee", "agentState", "tag",       "inlineCode", "codeBlock", "diagram",  "imageLine",
    };
    return names[int(kind)];
}
