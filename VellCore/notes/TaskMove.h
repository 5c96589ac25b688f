#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/TextRange.h"

// The width of a line's leading indentation: a space counts 1, a tab 4.
int indentWidth(QStringView line);

// Moves a to-do line together with the lines nested under it (found by indentation alone) within
// one note's lines, and indents or outdents such a block by one level. Only leading blanks of the
// moved lines change. Pure functions, safe on any thread.
class TaskMove
{
public:
    enum class Position { before, after, inside };

    // A half-open range of line indexes.
    struct Block
    {
        int lower = 0;
        int upper = 0;
        int count() const { return upper - lower; }
        bool contains(int i) const { return i >= lower && i < upper; }
        bool operator==(const Block &other) const = default;
    };

    struct Moved
    {
        QStringList lines;
        // Where the moved line now is.
        int line = 0;
    };

    struct Edit
    {
        TextRange range;
        QString replacement;
        qsizetype movedLineStart = 0;
    };

    static Block block(const QStringList &lines, int at);
    static int width(QStringView line) { return indentWidth(line); }
    static std::optional<Moved> move(const QStringList &lines, int from, int to, Position position);
    // Only the sign of `by` matters: 1 or more indents, 0 or less outdents.
    static std::optional<QStringList> shift(const QStringList &lines, int line, int by);
    // The smallest single replacement that performs the move in the text.
    static std::optional<Edit> edit(const QString &text, int from, int to, Position position);
    static int lineIndex(const QString &text, qsizetype offset);
    // Without the line feed.
    static TextRange lineRange(const QString &text, int line);
    // Where a drop lands from the pointer's height within the target row (0 top, 1 bottom).
    static Position position(double fraction, bool ontoListLine);
    static bool isListLine(const QString &line);
};
