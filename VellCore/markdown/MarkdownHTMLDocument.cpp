// Whole pages: one template, a screen stylesheet that follows the reader's light or dark
// preference, and a print stylesheet in fixed colours and points. The page refers to no outside
// file; its rules style exactly the elements and classes the converter writes.
#include "MarkdownHTML.h"

// Colours are named once as custom properties, and the dark block redefines only those seven
// values; the rules below it serve both modes through `var()`. A new colour needs a value in both
// places, or dark mode shows the light one. The text is built on the first call and shared
// afterwards.
const QString &MarkdownHTML::screenStylesheet()
{
    // Some rules exist to undo others. "pre code" resets the size because both elements match the
    // smaller monospace rule: 0.86 of 0.86 would shrink code blocks to about 0.74. It also drops
    // the inner background and padding. "ul.tasks ul.tasks" gives nested task lists back the
    // indentation that the outer one gives up. The classes "tasks", "task" and "done" must match
    // what `renderList` writes.
    static const QString css = QStringLiteral(
        ":root {\n"
        "  color-scheme: light dark;\n"
        "  --text: #1d1d1f;\n"
        "  --muted: #6e6e73;\n"
        "  --bg: #ffffff;\n"
        "  --accent: #b4532a;\n"
        "  --code-bg: #f3f1ee;\n"
        "  --rule: #dcd8d2;\n"
        "  --mark: #ffe9a3;\n"
        "}\n"
        "@media (prefers-color-scheme: dark) {\n"
        "  :root {\n"
        "    --text: #e8e6e3;\n"
        "    --muted: #9a9894;\n"
        "    --bg: #1c1b1a;\n"
        "    --accent: #e88a5d;\n"
        "    --code-bg: #2a2826;\n"
        "    --rule: #3c3a37;\n"
        "    --mark: #6b5a1e;\n"
        "  }\n"
        "}\n"
        "*, *::before, *::after { box-sizing: border-box; }\n"
        "body { margin: 0; font: 17px/1.6 -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", \"Segoe UI\", "
        "Roboto, sans-serif; color: var(--text); background: var(--bg); -webkit-font-smoothing: antialiased; }\n"
        "article { max-width: 720px; margin: 0 auto; padding: 56px 24px 96px; }\n"
        "h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 1.6em 0 0.5em; font-weight: 700; }\n"
        "h1 { font-size: 2em; margin-top: 0.4em; }\n"
        "h2 { font-size: 1.5em; }\n"
        "h3 { font-size: 1.25em; }\n"
        "h4 { font-size: 1.05em; }\n"
        "h5, h6 { font-size: 1em; color: var(--muted); }\n"
        "p, ul, ol, blockquote, pre { margin: 0 0 1em; }\n"
        "a { color: var(--accent); text-decoration: none; "
        "border-bottom: 1px solid color-mix(in srgb, var(--accent) 35%, transparent); }\n"
        "a:hover { border-bottom-color: var(--accent); }\n"
        "ul, ol { padding-left: 1.6em; }\n"
        "li { margin: 0.2em 0; }\n"
        "li > ul, li > ol { margin: 0.2em 0 0; }\n"
        "ul.tasks { list-style: none; padding-left: 0.4em; }\n"
        "ul.tasks ul.tasks { padding-left: 1.6em; }\n"
        "li.task input { margin: 0 0.45em 0 0; vertical-align: -1px; }\n"
        "li.task.done { color: var(--muted); text-decoration: line-through; "
        "text-decoration-color: color-mix(in srgb, var(--muted) 60%, transparent); }\n"
        "code, pre { font-family: ui-monospace, \"SF Mono\", Menlo, Consolas, monospace; font-size: 0.86em; }\n"
        "code { background: var(--code-bg); padding: 0.12em 0.36em; border-radius: 5px; }\n"
        "pre { background: var(--code-bg); padding: 14px 16px; border-radius: 10px; overflow-x: auto; "
        "line-height: 1.5; }\n"
        "pre code { background: none; padding: 0; font-size: 1em; }\n"
        "blockquote { margin-left: 0; padding: 0.1em 0 0.1em 1em; border-left: 3px solid var(--rule); "
        "color: var(--muted); }\n"
        "table { border-collapse: collapse; margin: 1em 0; width: auto; max-width: 100%; }\n"
        "th, td { border: 1px solid var(--rule); padding: 0.4em 0.7em; vertical-align: top; }\n"
        "th { background: color-mix(in srgb, var(--rule) 35%, transparent); font-weight: 600; text-align: left; }\n"
        "blockquote > :last-child { margin-bottom: 0; }\n"
        "mark { background: var(--mark); color: inherit; padding: 0.05em 0.15em; border-radius: 3px; }\n"
        "del { color: var(--muted); }\n"
        "hr { border: none; border-top: 1px solid var(--rule); margin: 2em 0; }\n"
        "img { max-width: 100%; border-radius: 6px; }\n"
        ".tag { display: inline-block; font-size: 0.85em; font-weight: 500; color: var(--accent); "
        "background: color-mix(in srgb, var(--accent) 12%, transparent); padding: 0 0.45em; border-radius: 999px; }");
    return css;
}

// Uses literal colours and plain properties, with no variables, media queries or colour mixing, as
// rich text readers often know only part of CSS. Several values repeat the light palette of the
// screen sheet but aren't shared with it, so a change of palette has to be made in both.
const QString &MarkdownHTML::printStylesheet()
{
    // Task lists lose their bullets because each item already starts with its box. Done items are
    // only greyed here, while the screen sheet also strikes them through.
    static const QString css = QStringLiteral(
        "body { font-family: -apple-system, \"Helvetica Neue\", sans-serif; font-size: 12pt; line-height: 1.45; "
        "color: #1d1d1f; background: #ffffff; }\n"
        "h1 { font-size: 22pt; margin: 0 0 8pt; }\n"
        "h2 { font-size: 17pt; margin: 14pt 0 6pt; }\n"
        "h3 { font-size: 14pt; margin: 12pt 0 4pt; }\n"
        "h4, h5, h6 { font-size: 12pt; margin: 10pt 0 4pt; }\n"
        "p { margin: 0 0 8pt; }\n"
        "ul, ol { margin: 0 0 8pt; }\n"
        "a { color: #b4532a; text-decoration: none; }\n"
        "code, pre { font-family: Menlo, monospace; font-size: 10.5pt; background-color: #f3f1ee; }\n"
        "pre { padding: 8pt; margin: 0 0 8pt; }\n"
        "blockquote { color: #5a5a5f; margin: 0 0 8pt 12pt; }\n"
        "table { border-collapse: collapse; margin: 6pt 0 10pt 0; }\n"
        "th, td { border: 1px solid #c8c8cc; padding: 3pt 6pt; vertical-align: top; }\n"
        "th { background: #f0f0f2; font-weight: 600; text-align: left; }\n"
        "mark { background-color: #ffe9a3; }\n"
        "del { color: #6e6e73; }\n"
        "ul.tasks { list-style-type: none; }\n"
        "li.done { color: #6e6e73; }\n"
        ".tag { color: #b4532a; }\n"
        "hr { color: #dcd8d2; }");
    return css;
}

// Only the title is escaped. `body` must already be HTML, such as `html` returns, and `stylesheet`
// must be plain CSS without a closing style tag, since both are inserted as they stand.
QString MarkdownHTML::wrapDocument(const QString &title, const QString &body, const QString &stylesheet)
{
    QString page;
    // Room for the two large parts plus an allowance for the template and the title. It only saves
    // reallocations; a longer title makes the string grow as usual.
    page.reserve(body.size() + stylesheet.size() + 512);
    // The page declares UTF-8, so whoever stores it has to write it in that encoding. The
    // declaration stands before the title, which may hold characters outside ASCII.
    page += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                           "<meta name=\"generator\" content=\"Tobu\">\n<title>");
    page += escape(title);
    page += QStringLiteral("</title>\n<style>\n");
    page += stylesheet;
    // The article element carries the column width and outer padding of the screen sheet; the
    // print sheet has no rule for it.
    page += QStringLiteral("\n</style>\n</head>\n<body>\n<article>\n");
    page += body;
    page += QStringLiteral("\n</article>\n</body>\n</html>\n");
    return page;
}

// Pairs the body with the screen sheet, which also styles the check box inputs that `html` writes
// without `checkboxGlyphs`.
QString MarkdownHTML::fullDocument(const QString &title, const QString &body)
{
    return wrapDocument(title, body, screenStylesheet());
}

// Differs from `fullDocument` only in its stylesheet. The body isn't converted here, so the caller
// has to choose glyphs or check boxes when it calls `html`.
QString MarkdownHTML::printDocument(const QString &title, const QString &body)
{
    return wrapDocument(title, body, printStylesheet());
}
