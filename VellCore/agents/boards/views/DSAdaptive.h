#pragma once

#include <QObject>

class QWidget;

// A page's laid-out width, handed down to every view inside it. A page applies it once to its
// outermost widget; the views inside read `DS::width` and `DS::compact` for themselves and lay
// themselves out again on `widthChanged` of the page around them. The width starts as the default
// (1000), so a page's first layout is the wide one, and follows every resize at once.
class DSAdaptive : public QObject
{
    Q_OBJECT
public:
    // Lives as a child of `page`; applying twice gives the same one.
    static DSAdaptive *apply(QWidget *page);
    // The nearest measuring page around `view` (itself included), or none.
    static DSAdaptive *around(const QWidget *view);

    double width() const { return m_width; }
    bool compact() const;

signals:
    void widthChanged(double width);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DSAdaptive(QWidget *page);

    double m_width;
};

namespace DS {
// The width of the page that holds `view`: the default where no page measures one.
double width(const QWidget *view);
// Whether that page is narrower than the compact width.
bool compact(const QWidget *view);
} // namespace DS
