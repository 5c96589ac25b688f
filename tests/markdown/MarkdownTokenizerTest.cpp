// The tokenizer as a lexer: a source in, its tokens out, each written as its kind, its UTF-16 range
// with the text it covers, and its parts. Short cases are rows of tables below; longer ones are
// files in data/tokenizer (NAME.md in, NAME.tokens out; VELL_UPDATE_FIXTURES=1 writes the outputs).
#include "markdown/MarkdownTokenizer.h"
#include "markdown/MarkdownCommands.h"
#include "notes/MarkdownGrammar.h"
#include "platform/Pattern.h"

#include "TestSupport.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Writes a range as its start, length and quoted text. Quoting turns a line feed into a backslash
// and an n, which is why the expected strings below are mostly raw literals.
QString describe(const QString &text, TextRange r)
{
    return QStringLiteral("%1+%2 ").arg(r.location).arg(r.length)
        + VellTest::quoted(QStringView(text).mid(r.location, r.length));
}

// "kind start+length "text" part=start+length "text" …", parts that are empty left out.
QString describe(const QString &text, const MarkdownToken &t)
{
    QString s = QString::fromLatin1(MarkdownTokenizer::name(t.kind)) + u' ' + describe(text, t.range);
    const std::pair<const char *, TextRange> parts[]
        = {{"markup", t.markup}, {"closing", t.closing}, {"text", t.text}, {"part", t.part}};
    for (const auto &[name, range] : parts)
        if (range.length > 0)
            s += u' ' + QString::fromLatin1(name) + u'=' + describe(text, range);
    // Zero is left out, so an expected line without "value=" also asserts that the value is 0.
    if (t.value != 0)
        s += QStringLiteral(" value=%1").arg(t.value);
    return s;
}

// Keeps the tokenizer's own order, so the comparisons below check order as well as content. Tables
// come after all the tokens, and only on request.
QStringList tokens(const QString &text, bool withTables = false)
{
    const MarkdownTokenizer::Result found = MarkdownTokenizer::tokenize(text);
    QStringList out;
    for (const MarkdownToken &t : found.tokens)
        out.append(describe(text, t));
    if (withTables)
        for (const MarkdownTable &table : found.tables)
            out.append(QStringLiteral("table ") + describe(text, table.range)
                       + QStringLiteral(" rows=%1").arg(table.rows.size()));
    return out;
}

struct Row
{
    const char *name;
    QString source;
    QStringList expected;
};

// Uses EXPECT, so one failing row does not hide the next; the trace puts the row's name in the
// failure message.
void check(const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokens(row.source), row.expected);
    }
}

} // namespace

TEST(MarkdownTokenizer, LineConstructs)
{
    // Tokens do not come in text order: in the to-do case the bullet at 11 precedes the task at 0.
    // There the second line has two blanks after its hyphen, so the bullet can take "- " and leave
    // one before the box, while the task's markup takes both. In the last case the hyphens right
    // under "para" are a rule, not the underline of a heading.
    check({
        {"heading", "## Notes", {R"t(heading 0+8 "## Notes" markup=0+3 "## " text=3+5 "Notes" value=2)t"}},
        {"seven hashes and a tag are no headings", "####### x\n#tag", {R"t(tag 10+4 "#tag")t"}},
        {"quote", "> said", {R"t(quote 0+6 "> said" markup=0+2 "> " text=2+4 "said")t"}},
        {"bullets, nested by a tab",
         "- a\n\t* b",
         {R"t(bullet 0+2 "- " markup=0+1 "-")t", R"t(bullet 4+3 "\t* " markup=5+1 "*")t"}},
        {"numbered", "12. x", {R"t(numbered 0+4 "12. " markup=0+3 "12.")t"}},
        {"a to-do is no bullet, unless its blanks leave one for the bullet",
         "- [x] done\n-  [ ]",
         {R"t(bullet 11+2 "- " markup=11+1 "-")t",
          R"t(task 0+10 "- [x] done" markup=0+2 "- " text=6+4 "done" part=2+3 "[x]" value=1)t",
          R"t(task 11+6 "-  [ ]" markup=11+3 "-  " part=14+3 "[ ]")t"}},
        {"rules, not under a heading", "para\n---\n***", {R"t(rule 5+3 "---")t", R"t(rule 9+3 "***")t"}},
    });
}

TEST(MarkdownTokenizer, InlineSpans)
{
    // In "**`**`a**" the middle pair of asterisks lies in code, so no bold is reported, not even
    // from the first pair to the last. In "**a `b` c**" both bold delimiters stand outside the
    // code, and the two tokens overlap.
    check({
        {"bold and italic",
         "**a** _b_",
         {R"t(bold 0+5 "**a**" markup=0+2 "**" closing=3+2 "**" text=2+1 "a")t",
          R"t(italic 6+3 "_b_" markup=6+1 "_" closing=8+1 "_" text=7+1 "b")t"}},
        {"inside a word an underscore is no italic", "snake_case_name", {}},
        {"strike and highlight",
         "~~x~~ ==y==",
         {R"t(strike 0+5 "~~x~~" markup=0+2 "~~" closing=3+2 "~~" text=2+1 "x")t",
          R"t(highlight 6+5 "==y==" markup=6+2 "==" closing=9+2 "==" text=8+1 "y")t"}},
        {"a delimiter in code cancels the span",
         "`**`a**",
         {R"t(inlineCode 0+4 "`**`" markup=0+1 "`" closing=3+1 "`")t"}},
        {"code inside bold keeps both",
         "**a `b` c**",
         {R"t(bold 0+11 "**a `b` c**" markup=0+2 "**" closing=9+2 "**" text=2+7 "a `b` c")t",
          R"t(inlineCode 4+3 "`b`" markup=4+1 "`" closing=6+1 "`")t"}},
    });
}

// Spans are what their patterns find over the whole text, wherever openers and closers stand, and a
// long line of openers with no closer (which a pattern tried from each opener would search to the
// line's end, over and over) gives none, or one span once a closer ends it.
TEST(MarkdownTokenizer, SpansAreTheirPatternsMatchesAlsoOnLongLinesOfOpeners)
{
    const std::pair<MarkdownToken::Kind, QLatin1StringView> spans[] = {
        {MarkdownToken::Kind::bold, MarkdownGrammar::bold},
        {MarkdownToken::Kind::italic, MarkdownGrammar::italic},
        {MarkdownToken::Kind::strike, MarkdownGrammar::strike},
        {MarkdownToken::Kind::highlight, MarkdownGrammar::highlight},
    };
    // Ranges of one kind only, in the order reported, to set beside the matches of that kind's
    // pattern.
    auto found = [&](const QString &text, MarkdownToken::Kind kind) {
        QList<TextRange> ranges;
        for (const MarkdownToken &t : MarkdownTokenizer::tokenize(text).tokens)
            if (t.kind == kind)
                ranges.append(t.range);
        return ranges;
    };
    // Eight of the fifteen characters are delimiters, so openers and closers meet often; the
    // accented letter and the no-break space try what counts as a letter or a blank beyond ASCII.
    // There is no backtick, because code cancels spans and the tokens could then differ from the
    // plain pattern matches.
    const QString alphabet = QStringLiteral("**__~~== \ta.\n\u00e9\u00a0");
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (int round = 0; round < 1500; ++round) {
        QString text;
        // The upper bound is exclusive: texts are 2 to 39 units long.
        for (int i = 0, n = int(rng.bounded(2, 40)); i < n; ++i)
            text += alphabet[int(rng.bounded(alphabet.size()))];
        for (const auto &[kind, pattern] : spans) {
            QList<TextRange> expected;
            const QRegularExpression rx = compilePattern(QString(pattern), QRegularExpression::MultilineOption);
            for (auto it = rx.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                expected.append({m.capturedStart(0), m.capturedLength(0)});
            }
            // ASSERT stops at the first mismatch and prints the text and the kind that caused it.
            ASSERT_EQ(found(text, kind), expected)
                << VellTest::quoted(text).toStdString() << " " << MarkdownTokenizer::name(kind);
        }
    }

    struct Line
    {
        const char *opener;
        const char *closer;
        MarkdownToken::Kind kind;
    };
    const Line lines[] = {
        {"*a ", "a*", MarkdownToken::Kind::italic},      {"_a ", "a_", MarkdownToken::Kind::italic},
        {"**a ", "a**", MarkdownToken::Kind::bold},      {"~~a ", "a~~", MarkdownToken::Kind::strike},
        {"==a ", "a==", MarkdownToken::Kind::highlight},
    };
    for (const Line &line : lines) {
        QString text;
        // "*a " is three units, which makes 100,000 openers on one line; the four-unit openers
        // make 75,000.
        while (text.size() < 300 * 1000)
            text += QLatin1String(line.opener);
        EXPECT_TRUE(found(text, line.kind).isEmpty()) << line.opener;
        text += QLatin1String(line.closer);
        // The closer pairs with the very first opener, so a single span covers the whole text,
        // 300,002 units for "*a ".
        EXPECT_EQ(found(text, line.kind), QList<TextRange>({{0, text.size()}})) << line.opener;
    }
}

TEST(MarkdownTokenizer, Links)
{
    // `markup` and `closing` hold what surrounds the visible `text`, and `part` holds the target.
    // With an alias the markup runs through the bar, "[[Note|", so only "shown" is left as text
    // while the part still names "Note"; without one, text and part are the same range. An image's
    // link starts at its bracket, not at the exclamation mark, which shows only as value=1.
    check({
        {"a link's target is no bare address",
         "[site](https://e.org)",
         {R"t(link 0+21 "[site](https://e.org)" markup=0+1 "[" closing=5+16 "](https://e.org)" text=1+4 "site" part=7+13 "https://e.org")t"}},
        {"an image's link is marked",
         "![p](a.png)",
         {R"t(link 1+10 "[p](a.png)" markup=1+1 "[" closing=3+8 "](a.png)" text=2+1 "p" part=5+5 "a.png" value=1)t",
          R"t(imageLine 0+11 "![p](a.png)" part=5+5 "a.png")t"}},
        {"sentence punctuation ends an address", "see https://x.org/a.", {R"t(webAddress 4+15 "https://x.org/a")t"}},
        {"wiki link and its alias",
         "[[Note]] [[Note|shown]]",
         {R"t(wikiLink 0+8 "[[Note]]" markup=0+2 "[[" closing=6+2 "]]" text=2+4 "Note" part=2+4 "Note")t",
          R"t(wikiLink 9+14 "[[Note|shown]]" markup=9+7 "[[Note|" closing=21+2 "]]" text=16+5 "shown" part=11+4 "Note")t"}},
        {"a tag in a wiki link belongs to it",
         "[[#tag]] #tag",
         {R"t(wikiLink 0+8 "[[#tag]]" markup=0+2 "[[" closing=6+2 "]]" text=2+4 "#tag" part=2+4 "#tag")t",
          R"t(tag 9+4 "#tag")t"}},
    });
}

TEST(MarkdownTokenizer, MarkersAgentsAndAssignees)
{
    // A marker's range starts at the blank before it, so cutting " @today" leaves no double blank.
    // The agent state over the same word starts at the "@" instead: 2+13 against the marker's
    // 1+14. Its value tells the states apart: working is 0 and so not written, blocked is 1,
    // failed is 2.
    check({
        {"markers take their blanks",
         "- [ ] @ana go @today @due(2025-01-02)",
         {R"t(task 0+37 "- [ ] @ana go @today @due(2025-01-02)" markup=0+2 "- " text=6+31 "@ana go @today @due(2025-01-02)" part=2+3 "[ ]")t",
          R"t(marker 13+7 " @today")t", R"t(marker 20+17 " @due(2025-01-02)")t", R"t(assignee 6+4 "@ana")t"}},
        {"an argument left open stays on its line", "a @due(\nb)", {}},
        {"agent states without their blank",
         "x @blocked(why) @working @failed",
         {R"t(marker 1+14 " @blocked(why)")t", R"t(marker 15+9 " @working")t", R"t(marker 24+8 " @failed")t",
          R"t(agentState 2+13 "@blocked(why)" value=1)t", R"t(agentState 16+8 "@working")t",
          R"t(agentState 25+7 "@failed" value=2)t"}},
        {"markers in code are code", "`@today`", {R"t(inlineCode 0+8 "`@today`" markup=0+1 "`" closing=7+1 "`")t"}},
    });
}

TEST(MarkdownTokenizer, CodeAndPictures)
{
    // The opening markup includes the language word but not the line feed, and a fence left open
    // has no closing part. A diagram is reported in addition to its code block, over the same
    // range, with the source and its last line feed as the part. In the linked image the link
    // begins at the outer bracket and ends at the first ")", so its text is "![a" and it has no
    // value=1.
    check({
        {"fenced block keeps its contents",
         "```\n# x\n```",
         {R"t(codeBlock 0+11 "```\n# x\n```" markup=0+3 "```" closing=8+3 "```")t"}},
        {"an open fence runs to the end", "```js\na", {R"t(codeBlock 0+7 "```js\na" markup=0+5 "```js")t"}},
        {"diagram source between the fences",
         "```mermaid\ngraph\n```",
         {R"t(codeBlock 0+20 "```mermaid\ngraph\n```" markup=0+10 "```mermaid" closing=17+3 "```")t",
          R"t(diagram 0+20 "```mermaid\ngraph\n```" markup=0+10 "```mermaid" part=11+6 "graph\n")t"}},
        {"image line, linked: the link pattern takes the outer bracket",
         "[![a](i.png)](p)",
         {R"t(link 0+12 "[![a](i.png)" markup=0+1 "[" closing=4+8 "](i.png)" text=1+3 "![a" part=6+5 "i.png")t",
          R"t(imageLine 0+16 "[![a](i.png)](p)" part=6+5 "i.png")t"}},
    });
}

TEST(MarkdownTokenizer, RangesCountUtf16Units)
{
    // The emoji takes two units. The patterns' lines end at line feeds only, so a line separator
    // stays inside the heading.
    check({
        {"after a surrogate pair", "\U0001F600 #t", {R"t(tag 3+2 "#t")t"}},
        {"line separator",
         u"# a\u2028b"_qs,
         {u"heading 0+5 \"# a\u2028b\" markup=0+2 \"# \" text=2+3 \"a\u2028b\" value=1"_qs}},
    });
    EXPECT_TRUE(MarkdownTokenizer::tokenize(QString()).tokens.isEmpty());
}

TEST(MarkdownTokenizer, TablesAndTheirBars)
{
    // The leading "x" matters to the loop below: `text[i - 1]` is read only where a bar stands,
    // and index 0 is not one.
    const QString text = "x\n| a \\| b | c |\n|---|---|\n| 1 | 2 |\n";
    const auto found = MarkdownTokenizer::tokenize(text);
    ASSERT_EQ(found.tables.size(), 1);
    EXPECT_EQ(found.tables[0].range, (TextRange{2, 34}));
    QList<qsizetype> bars;
    // Collects the bars that `pipes` must return, in order: nine, three from each line with the
    // delimiter line included. The escaped bar at 7 is passed over, and 36 is the end of the
    // table, 2+34.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'|' && text[i - 1] != u'\\' && i < 36)
            bars.append(i);
    EXPECT_EQ(MarkdownCommands::pipes(text, found.tables[0].range), bars);
}

TEST(MarkdownTokenizer, FixtureFiles)
{
    // `VELL_TEST_DATA` must be a string literal, since it is joined to the folder name at compile
    // time. Tables are listed here too, and the added line feed ends the last line of the output.
    VellTest::checkFixtures(QStringLiteral(VELL_TEST_DATA "/tokenizer"), QStringLiteral("md"), QStringLiteral("tokens"),
                            [](const QString &source) { return tokens(source, true).join(u'\n') + u'\n'; });
}
