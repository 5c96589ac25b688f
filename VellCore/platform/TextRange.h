#pragma once

#include <QtGlobal>

// A span of a text in UTF-16 code units, the unit every text range of the note model, the
// highlighter and the editor is counted in.
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    // Ranges that only touch do not intersect.
    bool intersects(const TextRange &other) const { return qMax(location, other.location) < qMin(end(), other.end()); }
    bool operator==(const TextRange &other) const = default;
};
