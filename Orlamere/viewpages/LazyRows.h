#pragma once

#include <QList>
#include <QWidget>

#include "formats/CardStack.h"

// A long list whose rows are made only for the part its scroll areas and the window show, and a
// margin around it: a list of hundreds costs a few rows until it is scrolled. Each row's place
// comes from its height alone (a `CardStack`), so the list knows its full height without making
// the rows. The owner says how tall the rows are and makes one when asked; rows a little further
// off stay made, so scrolling back and forth doesn't make them anew.
class LazyRows : public QWidget
{
public:
    LazyRows(int spacing, int bottom, QWidget *parent = nullptr);

    // How far beyond the shown part rows are made ahead of scrolling; twice as far they stay.
    static constexpr int margin = 400;

    qsizetype count() const { return m_rows.size(); }
    // The row's widget, none where it isn't made.
    QWidget *made(qsizetype row) const { return m_rows[row]; }
    const CardStack &stack() const { return m_stack; }

    QSize sizeHint() const override { return {width(), contentHeight()}; }
    QSize minimumSizeHint() const override { return {0, contentHeight()}; }

protected:
    // New rows, one height each; `kept` holds, for each new row, a made widget that still shows it
    // (or none). Made widgets not kept go.
    void setRows(const QList<int> &heights, QList<QWidget *> kept);
    // The same rows at new heights (a new width, say).
    void setHeights(const QList<int> &heights);
    virtual QWidget *makeRow(qsizetype row) = 0;
    // The list's width changed: the rows' heights may have, too.
    virtual void widthChanged() { }
    virtual int contentHeight() const { return m_stack.totalHeight(); }
    void heightMayHaveChanged();
    void place();

    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The part of the list its scroll areas and the window show, in its own coordinates.
    QRect shown() const;
    // Scrolling any area around the list changes what it shows without moving the list itself.
    void watchScrolling();
    // Later, not now: a click, a drop or a menu of the row may still be running.
    static void drop(QWidget *row);

    int m_spacing;
    int m_bottom;
    CardStack m_stack;
    QList<QWidget *> m_rows; // one per row, none where not made
    int m_reported = -1; // the height the layout was last told
};
