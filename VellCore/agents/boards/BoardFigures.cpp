/*
 * Works out what a board's views show: filtered cards, people, counts, widths, move decisions and
 * tile texts. The search text is prepared once by query, then matches tests each card against it
 * for visibleCards. tile gathers a column's figures in one pass over the cards, and tileRow later
 * words its items row by row. dropped and moveTargets both read a column's accepts, where only a
 * value equal to false refuses. Nothing is kept between calls; card and column lists keep the
 * board's order, while people is sorted.
 */
#include "agents/boards/BoardFigures.h"

#include <QSet>
#include <algorithm>

#include "platform/TextCase.h"
#include "platform/TextTrim.h"

namespace BoardFigures {

QString query(const QString &search)
{
    return trimmedBlanks(TextCase::lower(search));
}

bool matches(const Card &card, const QString &query, const std::optional<QString> &person)
{
    if (person) {
        // Only the card's names are lower-cased here, so a person passed in mixed case would match
        // nobody. The whole name must be equal: "ann" doesn't find "Anna".
        bool named = card.assignee && TextCase::lower(*card.assignee) == *person;
        for (const Board::AgentRef &a : card.agents.value_or(QList<Board::AgentRef>()))
            named = named || TextCase::lower(a.agent) == *person;
        if (!named)
            return false;
    }
    if (query.isEmpty())
        return true;
    if (TextCase::lower(card.title).contains(query)
        || TextCase::lower(card.subtitle.value_or(QString())).contains(query))
        return true;
    // Kept in a variable because begin and end must come from the same list; two value_or calls
    // would give two temporaries.
    const QStringList tags = card.tags.value_or(QStringList());
    return std::any_of(tags.begin(), tags.end(), [&](const QString &t) { return TextCase::lower(t).contains(query); });
}

QList<Card> visibleCards(const Board &board, const QString &search, const std::optional<QString> &person)
{
    const QString q = query(search);
    QList<Card> out;
    for (const Card &c : board.cards)
        if (matches(c, q, person))
            out.append(c);
    return out;
}

QStringList people(const Board &board)
{
    QStringList out;
    QSet<QString> seen;
    auto add = [&](const QString &name) {
        // Lower-cased before the check, so "Ann" and "ann" give one entry, in the form matches
        // expects for its person.
        const QString lower = TextCase::lower(name);
        if (!seen.contains(lower)) {
            seen.insert(lower);
            out.append(lower);
        }
    };
    for (const Card &c : board.cards) {
        if (c.assignee)
            add(*c.assignee);
        for (const Board::AgentRef &a : c.agents.value_or(QList<Board::AgentRef>()))
            add(a.agent);
    }
    std::sort(out.begin(), out.end());
    return out;
}

qsizetype openCount(const QList<Card> &cards)
{
    return std::count_if(cards.begin(), cards.end(), [](const Card &c) { return !isDone(c); });
}

QList<Card> cardsOf(const QList<Card> &cards, const QString &column)
{
    QList<Card> out;
    for (const Card &c : cards)
        if (c.column == column)
            out.append(c);
    return out;
}

double columnWidth(bool compact, double pageWidth)
{
    // A compact page 400 wide gives 400 - 56 = 344; at 250 the result would be 194, so the minimum
    // of 220 applies.
    return compact ? std::max(compactColumnMinimum, pageWidth - compactColumnInset) : regularColumnWidth;
}

std::optional<Card> dropped(const Board &board, const Column &column, const QStringList &texts)
{
    if (column.accepts == false || texts.isEmpty())
        return std::nullopt;
    // Only the first dropped text is read, as a card id; further texts are ignored.
    const auto card
        = std::find_if(board.cards.begin(), board.cards.end(), [&](const Card &c) { return c.id == texts.first(); });
    // An unknown id, or a card already in this column, leaves nothing to move.
    if (card == board.cards.end() || card->column == column.id)
        return std::nullopt;
    return *card;
}

QList<Column> moveTargets(const Board &board, const Card &card)
{
    const auto own = std::find_if(board.columns.begin(), board.columns.end(),
                                  [&](const Column &c) { return c.id == card.column; });
    // A card whose column isn't on the board passes this check and is offered every accepting
    // column.
    if (own != board.columns.end() && own->accepts == false)
        return {};
    QList<Column> out;
    for (const Column &c : board.columns)
        if (c.accepts != false && c.id != card.column)
            out.append(c);
    return out;
}

Tile tile(const Board &board, const Column &column, int items)
{
    Tile t;
    QSet<QString> seen; // agent and session, apart by a separator no name holds
    for (const Card &c : board.cards) {
        if (c.column != column.id)
            continue;
        ++t.total;
        if (!isDone(c))
            t.open.append(c);
        // With a session the key is agent, U+001F, session; without one it is agent, U+001E. An
        // absent session thus stays apart from an empty one.
        for (const Board::AgentRef &a : c.agents.value_or(QList<Board::AgentRef>()))
            if (const QString key = a.agent + (a.session ? u'\x1f' + *a.session : QString(u'\x1e'));
                !seen.contains(key)) {
                seen.insert(key);
                t.agents.append(a);
            }
    }
    // Five cards with three open give 2, and the text "2 done"; with none done the text stays
    // unset.
    t.done = t.total - t.open.size();
    if (t.done > 0)
        t.secondary = QString::number(t.done) + QStringLiteral(" done");
    // Can stop short of the asked number; tileRow then fills the remaining rows.
    for (qsizetype i = 0; i < t.open.size() && i < items; ++i)
        t.items.append(t.open[i].title);
    return t;
}

QString tileRow(const QStringList &items, qint64 total, int n)
{
    // n counts from zero and must not be negative, as only the upper end is checked.
    if (n < items.size())
        return QStringLiteral("\u00B7 ") + items[n];
    // No open titles: a total of 0 gives the dash, a total of 4 means all four are done.
    if (n == 0 && items.isEmpty())
        return total < 1 ? QStringLiteral("\u2014") : QStringLiteral("All done");
    return QStringLiteral(" ");
}

Stack stack(const QList<Board::AgentRef> &agents, const std::optional<QString> &assignee,
            const std::function<bool(const QString &)> &isBrand)
{
    Stack s;
    for (const Board::AgentRef &a : agents)
        if (!s.names.contains(a.agent))
            s.names.append(a.agent);
    // isBrand must hold a callable whenever there is an assignee, since calling an empty
    // std::function throws.
    if (assignee && !isBrand(*assignee)) {
        const QString lower = TextCase::lower(*assignee);
        const bool named = std::any_of(s.names.begin(), s.names.end(),
                                       [&](const QString &n) { return TextCase::lower(n) == lower; });
        if (!named)
            s.assignee = assignee;
    }
    // Five names with three avatars leave an overflow of 2; the assignee isn't counted.
    s.overflow = std::max(0, int(s.names.size()) - stackAvatars);
    QStringList lines;
    // Runs over the agents, not the names, so an agent with two sessions gets two lines.
    for (const Board::AgentRef &a : agents) {
        const QString who = a.session ? *a.session + QStringLiteral(" (") + a.agent + u')' : a.agent;
        lines.append(who + u' ' + a.what.value_or(QStringLiteral("worked on this")));
    }
    s.tooltip = lines.join(u'\n');
    if (s.assignee)
        s.tooltip += QStringLiteral("\nAssigned to @") + *s.assignee;
    return s;
}

int gridColumns(double width, double minimum, double spacing)
{
    // n + 1 tiles need n gaps. At width 480 with 150 and 12, three tiles take 474 and fit, four
    // take 636, so the result is 3. Starting at 1 gives a narrow page one column. The minimum and
    // spacing must add up to more than zero, or the row never outgrows the width.
    int n = 1;
    while ((n + 1) * minimum + n * spacing <= width)
        ++n;
    return n;
}

} // namespace BoardFigures
