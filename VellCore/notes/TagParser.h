#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/TextRange.h"

// The tag grammar: open tags ('#tag', '#parent/child') and closed tags ('#several words#'), found
// outside code and link targets, with lower-cased names nested by "/". Every operation is a pure
// function, safe on any thread.
class TagParser
{
public:
    struct Match
    {
        // The whole written tag, its "#" characters included.
        TextRange range;
        QString name;
        bool operator==(const Match &other) const = default;
    };

    struct CodeRanges
    {
        QList<TextRange> fenced;
        // Inline code spans outside the fenced blocks.
        QList<TextRange> inlineSpans;
    };

    // `code` absent: code ranges are computed from the text; an empty list switches exclusion off.
    static QList<Match> matches(const QString &text, const std::optional<QList<TextRange>> &code = std::nullopt);
    // Each name once, in order of first appearance.
    static QStringList tags(const QString &text);
    static CodeRanges codeRanges(const QString &text);
    // The fenced code blocks alone, as codeRanges() finds them.
    static QList<TextRange> fencedRanges(QStringView text);
    // Lower-cases and collapses the "/" nesting; no trimming.
    static QString normalize(const QString &name);
    // The text that writes the tag back: closed with a second "#" when the name holds a space.
    static QString literal(const QString &name);
};
