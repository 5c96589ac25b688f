#pragma once

#include <QRectF>
#include <QString>
#include <optional>

#include "ui/WindowTheme.h"

class QPainter;

// The one row of every sidebar section: icon, title, an optional count and an optional disclosure
// triangle, with the selection, hover and keyboard-cursor states. A value built fresh for each
// paint; what a click means is decided by the section that built it.
struct SidebarRow
{
    QString title;
    QString icon;
    std::optional<int> count;
    bool selected = false;
    WindowTheme theme;
    bool cursor = false;
    int depth = 0;
    std::optional<bool> disclosure;
    bool hover = false;

    static constexpr int height = 28;

    // Whether the count is drawn: present and at least 1.
    bool showsCount() const { return count && *count >= 1; }
    qreal leadingPadding() const { return 8 + 14 * depth; }
    qreal trailingPadding() const { return disclosure ? 4 : 10; }
    // Where the icon and the disclosure triangle sit inside the row's rectangle.
    QRectF iconRect(const QRectF &row) const;
    QRectF disclosureRect(const QRectF &row) const;
    QRectF titleRect(const QRectF &row) const;
    QString countText() const;

    // Counts keep their room while hidden, so titles don't jump when they are revealed.
    void paint(QPainter *p, const QRectF &row, bool countsRevealed) const;
};
