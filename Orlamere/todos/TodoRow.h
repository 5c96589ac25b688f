#pragma once

#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>

#include "notes/TaskMove.h"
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

    const TodoItem *item = nullptr;
    bool showsNote = true;
    bool shownTicked = false;
    bool selected = false;
    bool focused = false;
    bool dimmed = false; // the row being dragged while it points somewhere
    std::optional<TaskMove::Position> drop; // where a drag would land on this row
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

    qreal height(qreal width) const;
    // The check box's frame grown by 4 on every side: where a click ticks.
    QRectF checkboxHitRect(const QRectF &row) const;
    void paint(QPainter *p, const QRectF &row) const;

    QFont titleFont() const;
    static QFont metaFont();

private:
    qreal titleWidth(qreal rowWidth) const;
};
