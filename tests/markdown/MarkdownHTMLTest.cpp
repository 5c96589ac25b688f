/*
 * Pins down the exact markup, plain text and whole pages that MarkdownHTML makes from Markdown.
 * Block cases go through html, span cases through renderInline, which adds no paragraph around its
 * result, and plainText has a table of its own. Further tests hold the rules for what may stand in
 * an address or attribute, and for escaping and reading back. Most compare complete strings, so a
 * changed line break or attribute order fails them too.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "markdown/MarkdownHTML.h"

namespace {

struct Case
{
    // Goes into the trace of each pass, as the expectations themselves don't say which row failed.
    const char *name;
    QString input;
    QString output;
};

} // namespace

TEST(MarkdownHTML, Blocks)
{
    // A fence closes only on a run at least as long as its opening and with nothing after it: four
    // backticks hold a line of three as code, and five end it. An unclosed fence runs to the end
    // of the text. A table takes its width from the header, so with two columns the row "| 1 |"
    // gets an empty second cell and "| 1 | 2 | 3 |" loses its third. Only a list's first number
    // counts: 3 then 7 gives start 3 and no value on the second item.
    const QList<Case> cases = {
        {"empty text", "", ""},
        {"heading and paragraph", "# T\n\npara", "<h1>T</h1>\n<p>para</p>"},
        {"lines of a paragraph break hard", "a\nb", "<p>a<br>\nb</p>"},
        {"hash without blank is text", "#tag", "<p><span class=\"tag\">#tag</span></p>"},
        {"lone hash", "#", "<h1></h1>"},
        {"seven hashes", "####### x", "<p>####### x</p>"},
        {"closing hashes", "## Title ##", "<h2>Title</h2>"},
        {"heading indented four", "    # T", "<p># T</p>"},
        {"no underlined headings", "Title\n===", "<p>Title<br>\n===</p>"},
        {"dashes under text are a rule", "Title\n---", "<p>Title</p>\n<hr>"},
        {"spaced stars are a rule", "* * *", "<hr>"},
        {"no indented code", "      code  ", "<p>code</p>"},
        {"fence with language", "```sh\na < b\n```", "<pre><code class=\"language-sh\">a &lt; b</code></pre>"},
        {"longer run closes", "````\nx\n```\n`````\nafter", "<pre><code>x\n```</code></pre>\n<p>after</p>"},
        {"closing run with a word", "```\nx\n``` no\n```", "<pre><code>x\n``` no</code></pre>"},
        {"backtick after a tilde run", "~~~ a`b\nx", "<p>~~~ a`b<br>\nx</p>"},
        {"unclosed fence", "```\na\n\nb", "<pre><code>a\n\nb</code></pre>"},
        {"table before list", "- a | b\n--|--\n1 | 2",
         "<table>\n<thead><tr><th>- a</th><th>b</th></tr></thead>\n<tbody>\n<tr><td>1</td><td>2</td></tr>\n"
         "</tbody>\n</table>"},
        {"heading with a pipe", "# a | b\n--|--", "<h1>a | b</h1>\n<p>--|--</p>"},
        {"delimiter of another width", "a | b\n--|--|--", "<p>a | b<br>\n--|--|--</p>"},
        {"rows short, long, then end", "| h | i |\n|:--:|--:|\n| 1 |\n| 1 | 2 | 3 |\n\nafter",
         "<table>\n<thead><tr><th style=\"text-align:center\">h</th><th style=\"text-align:right\">i</th></tr>"
         "</thead>\n<tbody>\n<tr><td style=\"text-align:center\">1</td><td style=\"text-align:right\"></td></tr>\n"
         "<tr><td style=\"text-align:center\">1</td><td style=\"text-align:right\">2</td></tr>\n</tbody>\n"
         "</table>\n<p>after</p>"},
        {"a line without pipe ends the body", "a|b\n--|--\nplain",
         "<table>\n<thead><tr><th>a</th><th>b</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n<p>plain</p>"},
        {"no lazy quote", "> a\nb", "<blockquote>\n<p>a</p>\n</blockquote>\n<p>b</p>"},
        {"nested quote", "> > x", "<blockquote>\n<blockquote>\n<p>x</p>\n</blockquote>\n</blockquote>"},
        {"nested list", "- a\n  - b\n- c", "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n<li>c</li>\n</ul>"},
        {"bullets then numbers", "- a\n1. b", "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>"},
        {"start number", "3. x\n7. y", "<ol start=\"3\">\n<li>x</li>\n<li>y</li>\n</ol>"},
        {"tasks", "- [ ] a\n- [x] b",
         "<ul class=\"tasks\">\n<li class=\"task\"><input type=\"checkbox\" disabled> a</li>\n"
         "<li class=\"task done\"><input type=\"checkbox\" disabled checked> b</li>\n</ul>"},
        {"ordered box is text", "1. [ ] a", "<ol>\n<li>[ ] a</li>\n</ol>"},
        {"lazy continuation", "- a\nb", "<ul>\n<li>a<br>\nb</li>\n</ul>"},
        {"blank between items", "- a\n\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>"},
        {"paragraph after a blank ends the list", "- a\n\nb", "<ul>\n<li>a</li>\n</ul>\n<p>b</p>"},
        {"one space more is a sibling", "- a\n - b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>"},
        {"a tab more nests", "- a\n\t- b", "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>"},
        {"carriage returns are line ends", "a\r\nb\rc", "<p>a<br>\nb<br>\nc</p>"},
    };
    // Nesting depends on the extra indent: one space more is still a sibling, while two spaces or
    // a tab open an inner list. A plain line straight after an item joins it, but not after a
    // blank line, and a quote never takes in a line without its own mark.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With false, task items are written with disabled checkbox inputs.
        EXPECT_EQ(MarkdownHTML::html(c.input, false), c.output);
    }
    EXPECT_EQ(MarkdownHTML::html("- [ ] a\n- [X] b", true),
              QString::fromUtf8("<ul class=\"tasks\">\n<li class=\"task\">\u2610 a</li>\n"
                                "<li class=\"task done\">\u2611 b</li>\n</ul>"));
}

TEST(MarkdownHTML, Spans)
{
    // Underscores inside a word stay text, as in snake_case_name, but stars there do make
    // emphasis. An address in parentheses ends at the first closing one, so "javascript:alert(1))"
    // leaves a ")" behind as text. A bare address gives up its final full stop and is not linked
    // after a letter, a slash or an equals sign, nor with its scheme in capitals. Code and
    // addresses are kept from the tag step: "u#x" and "`#y`" make no tag.
    const QList<Case> cases = {
        {"escaping", "a < b & c", "a &lt; b &amp; c"},
        {"raw HTML is text", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"backslash escapes", "\\*not em\\*", "*not em*"},
        {"backslash before a letter stays", "\\a", "\\a"},
        {"code keeps markup", "`a*b*c`", "<code>a*b*c</code>"},
        {"code trimmed", "`  x  `", "<code>x</code>"},
        {"strong", "**b**", "<strong>b</strong>"},
        {"strong underscores", "__b__", "<strong>b</strong>"},
        {"em", "*e*", "<em>e</em>"},
        {"em underscores", "_e_", "<em>e</em>"},
        {"strong em", "***x***", "<strong><em>x</em></strong>"},
        {"strike", "~~x~~", "<del>x</del>"},
        {"mark", "==x==", "<mark>x</mark>"},
        {"blank after the run", "** b**", "** b**"},
        {"snake case", "snake_case_name", "snake_case_name"},
        {"stars inside a word", "a*b*c", "a<em>b</em>c"},
        {"strong link", "**[a](u)**", "<strong><a href=\"u\">a</a></strong>"},
        {"script address", "[a](javascript:alert(1))", "<a href=\"#\">a</a>)"},
        {"script in capitals", "[a](JavaScript:x)", "<a href=\"#\">a</a>"},
        {"HTML data image", "![p](data:text/html,x)", "<img src=\"#\" alt=\"p\">"},
        {"title", "[a](u \"T\")", "<a href=\"u\" title=\"T\">a</a>"},
        {"angle brackets", "[a](<u>)", "<a href=\"u\">a</a>"},
        {"image title dropped", "![p](u \"T\")", "<img src=\"u\" alt=\"p\">"},
        {"bare address without full stop", "see https://x.org/a.",
         "see <a href=\"https://x.org/a\">https://x.org/a</a>."},
        {"www", "www.x.org", "<a href=\"https://www.x.org\">www.x.org</a>"},
        {"after a letter", "ahttps://x.org", "ahttps://x.org"},
        {"after a slash, quote, equals, at", "/https://x.org =www.x.org", "/https://x.org =www.x.org"},
        {"capital scheme", "HTTPS://x.org", "HTTPS://x.org"},
        {"autolink", "<mailto:a@b.c>", "<a href=\"mailto:a@b.c\">mailto:a@b.c</a>"},
        {"tag", "#work", "<span class=\"tag\">#work</span>"},
        {"no tag in an address or code", "[a](u#x) `#y`", "<a href=\"u#x\">a</a> <code>#y</code>"},
        {"wiki link stays", "[[Some note]]", "[[Some note]]"},
        {"image in a link", "[![p](i.png)](u)", "<a href=\"u\"><img src=\"i.png\" alt=\"p\"></a>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The result is a bare fragment, so these rows need no paragraph tags around the expected
        // text.
        EXPECT_EQ(MarkdownHTML::renderInline(c.input), c.output);
    }
}

// Addresses are judged as a browser reads them (blanks and control characters dropped) and kept
// only when relative or of a scheme that can't run code in the page.
TEST(MarkdownHTML, OnlySafeAddressesSurvive)
{
    // The flag says whether the address is kept. Case doesn't matter in either direction. Data
    // addresses pass for PNG and JPEG but not for SVG, which can itself hold script. In
    // "../a:b.md" a slash comes before the colon, so no scheme is read there and it counts as
    // relative.
    const QList<std::pair<QString, bool>> cases = {
        {"java\tscript:alert(1)", false},
        {" javascript:alert(1)", false},
        {"java\nscript:x", false},
        {QString("java") + QChar(1) + "script:x", false},
        {"vbscript:x", false},
        {"data:text/html,x", false},
        {"data:image/svg+xml,<svg onload=x>", false},
        {"blob:x", false},
        {"data:image/png;base64,AAAA", true},
        {"DATA:image/jpeg,xx", true},
        {"http://x.org", true},
        {"HTTPS://x.org", true},
        {"mailto:a@b.c", true},
        {"file:///home/a.png", true},
        {"vell-note:Plan", true},
        {"assets/My%20Note/a.png", true},
        {"../a:b.md", true},
        {"#anchor", true},
        {"//host/path", true},
    };
    for (const auto &[address, kept] : cases) {
        SCOPED_TRACE(address.toStdString());
        // The call returns text, not a yes or no: a kept address comes back unchanged, with its
        // capitals and escapes, and a refused one becomes "#", which leaves the link in place but
        // pointing nowhere else.
        EXPECT_EQ(MarkdownHTML::isSafeURL(address), kept ? address : QString("#"));
    }
    // The same through a whole link: a control character can't sneak the scheme past the check.
    EXPECT_EQ(MarkdownHTML::renderInline(QString("[a](java") + QChar(1) + "script:alert`1`)"), "<a href=\"#\">a</a>");
}

// Placeholders restored inside an attribute are text: a fragment holding quotes (an image) must
// not close the attribute it stands in.
TEST(MarkdownHTML, AttributesNeverTakeMarkup)
{
    // An image has no text of its own, so it leaves an attribute empty, while a code span leaves
    // its content: "`c`" in a title becomes "c". An escaped "<" returns as an entity, not as a raw
    // character.
    const QList<Case> cases = {
        {"image inside a title", "[a](u \"![x](y)\")", "<a href=\"u\" title=\"\">a</a>"},
        {"image as the address", "[a](![x](onmouseover=alert//))", "<a href=\"\">a</a>"},
        {"escapes in an address", "[a](x\\<y)", "<a href=\"x&lt;y\">a</a>"},
        {"code in a title", "[a](u \"`c`\")", "<a href=\"u\" title=\"c\">a</a>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = MarkdownHTML::renderInline(c.input);
        EXPECT_EQ(html, c.output);
        // States the rule apart from the exact text, so a failure shows whether an element got in
        // or only the wording changed.
        EXPECT_FALSE(html.contains("<img")) << "no element inside the tag";
    }
}

// Escaping and reading back give the text again, a written entity included.
TEST(MarkdownHTML, UnescapeReadsBackWhatEscapeWrote)
{
    // Copied by value because each literal is turned into a temporary string. The second text
    // guards the order of replacement: "&lt;" is escaped to "&amp;lt;", and reading "&amp;" first
    // and the result again would give "<" instead of the text that went in.
    for (const QString text : {"a < b && c > \"d\"", "&lt; stays written", "&amp;quot;", "it's"}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(MarkdownHTML::unescape(MarkdownHTML::escape(text)), text);
    }
}

TEST(MarkdownHTML, Pages)
{
    // Title first, then body. An empty body leaves two line breaks in a row inside the article,
    // which the check of the page's end relies on.
    const QString empty = MarkdownHTML::fullDocument("", "");
    EXPECT_TRUE(empty.startsWith("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(empty.contains("<title></title>"));
    EXPECT_TRUE(empty.endsWith("<body>\n<article>\n\n</article>\n</body>\n</html>\n"));
    // The title is plain text and gets escaped here. The body is finished HTML and goes in as it
    // is, so the caller has to have escaped it.
    EXPECT_TRUE(MarkdownHTML::fullDocument("A < B", "").contains("<title>A &lt; B</title>"));
    EXPECT_TRUE(MarkdownHTML::printDocument("T", "<p>x</p>").contains("<article>\n<p>x</p>\n</article>"));

    // The screen page follows the reader's scheme; the print page has one set of colours.
    const QString screen = MarkdownHTML::fullDocument("T", "");
    // Both parts are needed: the color-scheme property lets the browser adapt its own controls and
    // default colours, and the media query switches the page's own rules.
    EXPECT_TRUE(screen.contains("color-scheme: light dark"));
    EXPECT_TRUE(screen.contains("@media (prefers-color-scheme: dark)"));
    const QString print = MarkdownHTML::printDocument("T", "");
    EXPECT_FALSE(print.contains("prefers-color-scheme"));
    // Print styles must hold literal colours, as a leftover variable would tie them to definitions
    // that only the screen page is expected to use.
    EXPECT_FALSE(print.contains("var(--"));
    // Both kinds of page have to work as a single file. The "url(" check also covers fonts and
    // background pictures named in the styles, which need no link element.
    for (const QString &page : {screen, print}) {
        EXPECT_FALSE(page.contains("<script")) << "self-contained, nothing that runs";
        EXPECT_FALSE(page.contains("<link")) << "no outside file";
        EXPECT_FALSE(page.contains("url(")) << "no outside file";
    }
}

TEST(MarkdownHTML, PlainText)
{
    // Here the result is text to read, so nothing is escaped and marks are dropped or replaced by
    // characters. Some rules differ from the HTML side on purpose of the table: a lone "#" stays
    // instead of making an empty heading, a lone carriage return doesn't end a line, and table
    // rows are left as written. Fence lines vanish, but the code between them keeps its indent and
    // its stars. A link leaves its label and an image its alternative text.
    const QList<Case> cases = {
        {"heading", "# Title", "Title"},
        {"heading with span", "## A **b**", "A b"},
        {"lone hash", "#", "#"},
        {"bullet", "- item", "\u2022 item"},
        {"indented bullet", "  * sub", "  \u2022 sub"},
        {"number", "3. x", "3. x"},
        {"open task", "- [ ] a", "\u2610 a"},
        {"done task", "- [X] b", "\u2611 b"},
        {"ordered box is text", "1. [ ] c", "1. [ ] c"},
        {"quotes", "> > quoted", "quoted"},
        {"quoted item", "> - item", "\u2022 item"},
        {"rule", "---", "\u2014\u2014\u2014"},
        {"spaced rule", "* * *", "\u2014\u2014\u2014"},
        {"fence", "```js\n  a *b*\n```\nafter", "  a *b*\nafter"},
        {"unclosed fence", "```\nx\n# y", "x\n# y"},
        {"image", "![alt](i.png)", "alt"},
        {"link", "[label](u)", "label"},
        {"code", "`x`", "x"},
        {"escape", "\\*", "*"},
        {"strike and mark", "~~x~~ ==y==", "x y"},
        {"tags and addresses stay", "#work https://x.org", "#work https://x.org"},
        {"nothing escaped", "a < b", "a < b"},
        {"table rows stay", "| a | b |\n|---|---|", "| a | b |\n|---|---|"},
        {"lone carriage return stays", "a\rb", "a\rb"},
        {"blank lines stay", "a\n\nb", "a\n\nb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole result, so line breaks count: removing a fence line must remove its
        // break too, as in "  a *b*\nafter".
        EXPECT_EQ(MarkdownHTML::plainText(c.input), c.output);
    }
}
