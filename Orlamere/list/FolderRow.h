#pragma once

#include <QRectF>
#include <QString>

#include "ui/WindowTheme.h"

class QPainter;

// A subfolder of the listed folder as one row of the note list's tree: folder icon, name and a
// disclosure chevron, indented by depth.
struct FolderRow
{
    QString name;
    int count = 0;
    int depth = 0;
    bool expanded = false;
    bool highlighted = false;
    bool focused = false;
    WindowTheme theme;
    bool shared = false;

    static constexpr int height = 30;

    qreal leadingPadding() const { return depth * 16 + 10; }
    QString iconSymbol() const
    {
        return shared ? QStringLiteral("folder.fill.badge.person.crop") : QStringLiteral("folder.fill");
    }
    QString toolTip() const; // "7 items"
    QString disclosureToolTip() const { return expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"); }
    QString accessibleName() const;
    QString accessibleValue() const { return expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"); }
    QRectF disclosureRect(const QRectF &row) const;
    QColor background() const; // clear when not highlighted

    // Equal rows draw the same; the theme counts by its id.
    bool operator==(const FolderRow &o) const
    {
        return name == o.name && count == o.count && depth == o.depth && expanded == o.expanded
            && highlighted == o.highlighted && focused == o.focused && shared == o.shared && theme.id == o.theme.id;
    }

    void paint(QPainter *p, const QRectF &row) const;
};
