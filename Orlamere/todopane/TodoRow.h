#pragma once

#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>

#include "notes/TaskMove.h"
#include "todopane/AgentStateLabel.h"
#include "todos/TodoItem.h"
#include "ui/WindowTheme.h"

class QPainter;

// One to-do as the pane draws it: check box, words (up to three lines) with the progress badge,
// the day icon, and a line of details (reminder, repeat rule, note, deadline). Rows are measured
// for the list's width and painted only where they show.
struct TodoRow
{
    static constexpr int maxIndent = 5;
    static constexpr qreal indentStep = 20;

    std::optional<TodoItem> item;
    bool showsNote = true;
    bool shownTicked = false;
    bool selected = false;
    bool focused = false;
    bool dimmed = false; // the row being dragged while it points somewhere
    std::optional<TaskMove::Position> drop; // where a drag would land on this row
    std::optional<AgentStateLabel::Session> session; // the live session that claims the to-do
    QString noteLabel;
    QString noteSymbol = QStringLiteral("doc.text");
    WindowTheme theme;
    QDateTime now;
    QDateTime startOfToday;

    int indentLevel() const { return qMin(item->level(), maxIndent); }
    bool isSub() const { return item->level() > 0; }
    qreal leadingPadding() const { return indentLevel() * indentStep + 10; }
    qreal verticalPadding() const { return isSub() ? 4 : 7; }
    qreal checkboxSide() const { return isSub() ? 11 : 13; }
    // The guide of a nested row, from the row's leading edge.
    qreal guideX() const { return (indentLevel() - 1) * indentStep + 16; }
    QString title() const;
    bool showsMeta() const;
    bool showsBadge() const { return item->progress() && !shownTicked; }
    QString badgeText() const;
    QString daySymbol() const;
    AgentStateLabel agentLabel() const { return AgentStateLabel(item->task(), theme, session); }
    // Where the agent state label is drawn in the row; empty when it shows none.
    QRectF agentLabelRect(const QRectF &row) const;

    qreal height(qreal width) const;
    // The fonts' figures an estimate needs, read once for a whole list.
    struct Estimate
    {
        qreal titleLine[2] = {}; // top-level, nested
        qreal titleLetter[2] = {}; // average letter width
        qreal metaLine = 0;
        qreal badgeDigit = 0;
        static Estimate current();
    };
    // What an estimate reads of the row, kept with it so that a new width is estimated again
    // without going back to every to-do.
    // Kept for every row of a list, so it is packed: more letters than fill the title's lines
    // change no estimate.
    struct Shape
    {
        quint16 letters = 0;
        quint8 badgeLetters = 0; // 0: no progress badge
        quint8 indentLevel : 3 = 0;
        bool sub : 1 = false;
        bool meta : 1 = false;
        bool dayIcon : 1 = false;
    };
    Shape shape() const;
    // The same read straight from a to-do: no row (with its theme and dates) is made for it, so a
    // list of a hundred thousand to-dos is shaped in a few milliseconds.
    static Shape shapeOf(const TodoItem &item, bool showsNote, bool shownTicked);
    // What height() will probably answer, without laying out the words: they are taken as wide as
    // the font's average letter. Cheap enough for every row of a long list.
    static qreal estimatedHeight(const Shape &shape, qreal width, const Estimate &e);
    // The check box's frame grown by 4 on every side: where a click ticks.
    QRectF checkboxHitRect(const QRectF &row) const;
    void paint(QPainter *p, const QRectF &row) const;

    QFont titleFont() const;
    static QFont metaFont();
    // Words laid out in at most `lineLimit` lines of `width`, the last shown line elided when words
    // are left over: each line's text and width.
    static QList<QPair<QString, qreal>> wrap(const QString &text, const QFont &font, qreal width, int lineLimit);

private:
    qreal titleWidth(qreal rowWidth) const;
    qreal metaLeft(const QRectF &row) const;
    int metaLines(qreal rowWidth) const;
};
