#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "formats/PluginUI.h"

// What the board, list, summary and pinned views show of a board, worked out without widgets:
// filters, people, counts, column widths, drop and menu decisions, tile figures and the agent
// stack. Pure functions of the board and the view's filter state.
namespace BoardFigures {

using Board = PluginUI::Board;
using Card = PluginUI::Board::Card;
using Column = PluginUI::Board::Column;

inline bool isDone(const Card &card)
{
    return card.done.value_or(false);
}

// The filter text as the board reads it: lower-cased, spaces and tabs trimmed at both ends.
QString query(const QString &search);
// Whether a card passes the person filter (a lower-cased name, none for everybody) and the text
// filter (an already prepared query).
bool matches(const Card &card, const QString &query, const std::optional<QString> &person);
QList<Card> visibleCards(const Board &board, const QString &search, const std::optional<QString> &person);
// Every lower-cased assignee and agent name of the board's cards, once each, sorted.
QStringList people(const Board &board);
qsizetype openCount(const QList<Card> &cards);
QList<Card> cardsOf(const QList<Card> &cards, const QString &column);

constexpr double regularColumnWidth = 290;
constexpr double compactColumnMinimum = 220;
constexpr double compactColumnInset = 56;
double columnWidth(bool compact, double pageWidth);

// The card a drop of texts on a column moves, or none when the drop is refused.
std::optional<Card> dropped(const Board &board, const Column &column, const QStringList &texts);
// The columns a card's "Move to" offers; none when its own column holds its cards.
QList<Column> moveTargets(const Board &board, const Card &card);

// A summary tile of one column.
struct Tile
{
    QList<Card> open;
    qint64 done = 0;
    qint64 total = 0;
    QList<Board::AgentRef> agents; // one per agent and session
    std::optional<QString> secondary; // "2 done"
    QStringList items; // the first open titles
};
Tile tile(const Board &board, const Column &column, int items);

// The row text of a tile's item row `n`: "· item", a dash or "All done" on an empty first row, a
// space to keep the tile's height otherwise.
QString tileRow(const QStringList &items, qint64 total, int n);

// The agent stack: names once each in order, the assignee when shown, the overflow and tooltip.
struct Stack
{
    QStringList names;
    std::optional<QString> assignee;
    int overflow = 0;
    QString tooltip;
};
// `isBrand` tells whether a name belongs to a known agent brand.
Stack stack(const QList<Board::AgentRef> &agents, const std::optional<QString> &assignee,
            const std::function<bool(const QString &)> &isBrand);
constexpr int stackAvatars = 3;

// Metric tiles per row in a grid `width` wide: as many 150-point tiles as fit with 12 between.
int gridColumns(double width, double minimum = 150, double spacing = 12);

} // namespace BoardFigures
