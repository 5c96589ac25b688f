#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

// Panels laid over the window at the caret or a field (the inline pickers, the link panel, the
// folder picker): where a picker opens, how it follows its rows, and the keys a panel keeps.
namespace CaretPanel {

// `gap` under the caret and `indent` left of it, inside the window; above the caret's line when the
// window ends first.
inline void place(QWidget *panel, QWidget *window, const QRect &caret, int indent, int gap)
{
    const QSize size = panel->sizeHint();
    const int x = qMax(0, qMin(caret.left() - indent, window->width() - size.width() - gap));
    int y = caret.bottom() + 1 + gap;
    if (y + size.height() > window->height())
        y = caret.top() - gap - size.height();
    panel->setGeometry(x, y, size.width(), size.height());
    panel->show();
    panel->raise();
}

// An open panel keeps its top edge; only its size follows the rows.
inline void fitKeepingTop(QWidget *panel)
{
    const QSize size = panel->sizeHint();
    panel->setGeometry(panel->x(), panel->y(), size.width(), size.height());
    panel->update();
}

// Return, Enter, Escape and the arrows belong to an open panel, ahead of the window's shortcuts.
inline bool claimsOverride(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape && key != Qt::Key_Up
        && key != Qt::Key_Down)
        return false;
    event->accept();
    return true;
}

// What a panel's filter on its text field makes of an event: a key the panel keeps ahead of the
// window's shortcuts (`claimed`), a key press for the panel to handle (`key`), or neither.
struct FieldEvent
{
    bool claimed = false;
    QKeyEvent *key = nullptr;
};
inline FieldEvent fieldEvent(const QObject *watched, const QObject *field, QEvent *event)
{
    if (watched != field)
        return {};
    if (claimsOverride(event))
        return {true, nullptr};
    if (event->type() != QEvent::KeyPress)
        return {};
    return {false, static_cast<QKeyEvent *>(event)};
}

} // namespace CaretPanel

// The controller of an inline picker of one text view: its panel laid over the window under the
// caret, which never takes the keyboard (the text view hands it the keys it answers). `Model` has
// `index`, `rowCount()` and `touch()`; `View` is made from the model and the window.
template<class Model, class View>
class CaretPicker : public QObject
{
public:
    static constexpr int caretGap = 6;
    static constexpr int caretIndent = 14;

    explicit CaretPicker(QObject *parent) : QObject(parent), m_model(new Model) { m_model->setParent(this); }

    Model *model() const { return m_model; }
    View *panel() const { return m_panel; }
    bool isVisible() const { return m_panel && m_panel->isVisible(); }

    // Opens the panel 6 points under the caret, or above the caret's line when the window ends first.
    void show(QWidget *window, const QRect &caretRect)
    {
        if (m_panel && m_panel->parentWidget() != window) {
            m_panel->deleteLater();
            m_panel = nullptr;
        }
        if (!m_panel)
            m_panel = new View(m_model, window);
        CaretPanel::place(m_panel, window, caretRect, caretIndent, caretGap);
    }

    // Keeps the panel's left and top edges and fits it to the rows.
    void resizeInPlace()
    {
        if (m_panel)
            CaretPanel::fitKeepingTop(m_panel);
    }

    void hide()
    {
        if (m_panel)
            m_panel->hide();
    }

    // Wraps from the last row to the first and back.
    void move(int step)
    {
        const int count = m_model->rowCount();
        if (count == 0)
            return;
        m_model->index = ((m_model->index + step) % count + count) % count;
        m_model->touch();
    }

    // The arrows move the highlight; choosing a row is the picker's own.
    bool handleArrow(int key)
    {
        if (key == Qt::Key_Up)
            move(-1);
        else if (key == Qt::Key_Down)
            move(1);
        else
            return false;
        return true;
    }

private:
    Model *m_model;
    QPointer<View> m_panel;
};
