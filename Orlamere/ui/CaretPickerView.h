#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

class QPainter;
class Theme;

// The list panel of an inline picker: rows of one height inside a padded, rounded frame, a line
// in place of the rows when there are none, and a footer. The pickers draw their own rows.
class CaretPickerView : public QWidget
{
    Q_OBJECT
public:
    struct Metrics
    {
        int panelWidth;
        int rowHeight;
        qreal padding;
        // Above and below the line shown when there are no rows.
        qreal emptyMargin;
    };

    CaretPickerView(const Metrics &metrics, const QString &accessibleName, QWidget *parent);
    // Where a row lies, in the view's coordinates.
    QRect rowRect(int row) const;

protected:
    qreal emptyLineHeight() const;
    QSize panelSize(int rows, bool showsEmptyLine, qreal footerHeight) const;
    // The first of `rows` rows under `at`, or -1.
    int rowAt(const QPoint &at, int rows) const;
    void paintFrame(QPainter &p, const Theme &theme) const;

    const Metrics m_metrics;
};
