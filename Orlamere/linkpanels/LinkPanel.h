#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>

#include "links/LinkPanelModel.h"

class QLabel;
class QLineEdit;
class LinkPanelRows;

// The link and move panel: a card laid over the window under the selection, with a field for the
// note's name, the rows to choose from and a line of key hints. It takes the keyboard while it
// shows; giving it up (a click elsewhere) closes it as it stands.
class LinkPanelController : public QFrame
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 460;

    explicit LinkPanelController(QWidget *window);

    LinkPanelModel *model() const { return m_model; }
    QLineEdit *field() const { return m_field; }
    // Whether the panel went above its anchor during this showing.
    bool above() const { return m_above; }

    // Shows the panel for the text view, placed against `anchor` (window coordinates).
    void show(QWidget *textView, const QRect &anchor);
    void close(bool restoringFocus);
    // Fits the panel to its rows, below the anchor, or above it once it would not fit.
    void place();
    // The highlighted row, with Ctrl held for "and open"; a beep without one.
    void accept(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLook();
    void focusChanged(QWidget *now);

    LinkPanelModel *m_model;
    QLabel *m_icon;
    QLineEdit *m_field;
    QFrame *m_topRule;
    LinkPanelRows *m_rows;
    QLabel *m_accept;
    QLabel *m_acceptOpen;
    QLabel *m_escape;
    QPointer<QWidget> m_textView;
    QRect m_anchor;
    bool m_above = false;
    bool m_closing = false;
};
