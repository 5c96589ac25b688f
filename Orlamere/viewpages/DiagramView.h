#pragma once

#include <QPainterPath>
#include <QWidget>
#include <functional>

#include "formats/DiagramLayout.h"
#include "ui/WindowTheme.h"

// Draws a finished diagram plan: edges as curves with arrowheads, nodes as tinted boxes of their
// shape with label and detail, edge labels on small plates. Every position comes from the plan,
// shifted by the margin; a click on a node that names a note hands the note on.
class DiagramView : public QWidget
{
    Q_OBJECT
public:
    DiagramView(const DiagramLayout &layout, const WindowTheme &theme, std::function<void(const QString &)> onOpenNote,
                double pad = 8, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // The node under a point of the view, if any.
    const DiagramLayout::Placed *nodeAt(const QPointF &point) const;
    static QString toolTipOf(const ViewSpec::Node &node);
    // The outline of a node's shape inside its box.
    static QPainterPath shapeOf(const std::optional<QString> &shape, const QRectF &box);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    DiagramLayout m_layout;
    WindowTheme m_theme;
    std::function<void(const QString &)> m_onOpenNote;
    double m_pad;
};
