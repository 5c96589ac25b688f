#pragma once

#include <QList>
#include <utility>

// Where the rows of a lazily filled card list sit: the rows are laid out top to bottom from their
// heights alone, so a long column knows its full height and which rows a scrolled span shows
// without making a widget for any of them. A pure value.
class CardStack
{
public:
    CardStack() = default;
    // Rows `spacing` apart, `bottom` points of padding below the last one.
    CardStack(const QList<int> &heights, int spacing, int bottom);

    qsizetype count() const { return m_tops.size(); }
    int top(qsizetype row) const { return m_tops[row]; }
    int height(qsizetype row) const { return m_heights[row]; }
    // The whole list, padding included; the padding alone when there are no rows.
    int totalHeight() const { return m_total; }

    // The rows that overlap the span from `from` to `to` (exclusive), as the first row and one
    // past the last; an empty range when none does.
    std::pair<qsizetype, qsizetype> rowsIn(int from, int to) const;

private:
    QList<int> m_heights;
    QList<int> m_tops;
    int m_total = 0;
};
