#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QUndoStack>
#include <functional>

// The shopping list's add field: Return adds, Tab, the arrows and Escape work the suggestions
// (a key the page leaves goes on as usual), and its focus shows or hides them. Undo with nothing
// of its own to undo undoes the list's last step, as the field keeps the focus after adding.
class ShoppingAddField : public QLineEdit
{
    Q_OBJECT
public:
    explicit ShoppingAddField(QWidget *parent = nullptr);
    void setListSteps(QUndoStack *steps) { m_steps = steps; }
    // Asked for each of Tab, Down, Up and Escape; true when the key was used.
    std::function<bool(int key)> keyHandler;

public slots:
    void undo();
    void redo();

signals:
    void focusChanged(bool focused);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPointer<QUndoStack> m_steps;
};
