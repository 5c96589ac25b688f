#pragma once

#include "markdown/Ranges.h"

// Something the text view draws with the text rather than the text itself: a tick box, a bullet dot,
// a pill, a code background, a quote bar, a rule, a heading label or a highlight.
struct Decoration
{
    enum class Kind {
        checkbox, // `done` tells whether the box is ticked
        heading, // `level` 1 to 6
        pill,
        inlineCode,
        mark,
        codeBlock,
        quote,
        rule,
        bullet,
    };

    Kind kind = Kind::pill;
    TextRange range;
    bool done = false;
    int level = 0;

    static Decoration checkbox(TextRange r, bool done) { return {Kind::checkbox, r, done, 0}; }
    static Decoration heading(TextRange r, int level) { return {Kind::heading, r, false, level}; }
    static Decoration of(Kind kind, TextRange r) { return {kind, r, false, 0}; }

    bool operator==(const Decoration &) const = default;
};
