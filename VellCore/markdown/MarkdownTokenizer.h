#pragma once

#include "markdown/MarkdownTable.h"
#include "markdown/Ranges.h"

#include <QList>
#include <QString>

// A range of a note's Markdown that gets a look of its own, and its parts.
struct MarkdownToken
{
    // In the order the highlighter styles them: a later kind wins where two give the same
    // characters the same attribute, and decorations come out in this order.
    enum class Kind : quint8 {
        heading, // markup: hashes and blanks; text: the heading; value: the level
        quote, // markup: ">" and its blank; text: the quoted words
        bullet, // markup: the bullet character; range: the whole prefix
        numbered, // markup: the number and its dot; range: the whole prefix
        task, // markup: bullet and blanks; part: the box; text: the words after the box; value 1: done
        rule,
        bold, // markup and closing: the delimiters; text: what they enclose
        italic,
        strike,
        highlight,
        webAddress,
        link, // markup: "["; closing: "](…)"; text: the label; part: the target; value 1: after a "!"
        wikiLink, // markup: up to the shown text; closing: "]]"; text: the shown text; part: the title
        marker, // with the blanks before it
        assignee,
        agentState, // without its blank; value: the state (AgentState)
        tag,
        inlineCode, // markup and closing: the backticks
        codeBlock, // markup: the first line; closing: the closing fence line, empty when there is none
        diagram, // a code block of a diagram; markup: the first line; part: the diagram's source
        imageLine, // part: the image's address
    };
    enum AgentState { working, blocked, failed };

    MarkdownToken(Kind kind, TextRange range) : kind(kind), range(range) { }

    Kind kind;
    TextRange range;
    TextRange markup;
    TextRange closing;
    TextRange text;
    TextRange part;
    int value = 0;

    bool operator==(const MarkdownToken &) const = default;
};

// The ranges of a Markdown text that need a look of their own, found from the text alone. Nothing
// here knows fonts, colours or where the cursor is: the highlighter styles what this finds.
class MarkdownTokenizer
{
public:
    struct Result
    {
        // By kind in the order of MarkdownToken::Kind, each kind in text order.
        QList<MarkdownToken> tokens;
        // The code ranges the other constructs stay out of.
        QList<TextRange> fenced, inlineCode;
        // Every table, not laid out.
        QList<MarkdownTable> tables;
    };

    // `imageLines` false leaves image lines out (nothing would show them).
    static Result tokenize(const QString &text, bool imageLines = true);
    static const char *name(MarkdownToken::Kind kind);

private:
    class Run;
};
