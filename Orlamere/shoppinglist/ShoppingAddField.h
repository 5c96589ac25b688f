#pragma once

#include <functional>

#include "ui/StepsLineEdit.h"

// The shopping list's add field: Return adds, Tab, the arrows and Escape work the suggestions
// (a key the page leaves goes on as usual), and its focus shows or hides them. Undo with nothing
// of its own to undo undoes the list's last step, as the field keeps the focus after adding.
class ShoppingAddField : public StepsLineEdit
{
    Q_OBJECT
public:
    explicit ShoppingAddField(QWidget *parent = nullptr);
    // Asked for each of Tab, Down, Up and Escape; true when the key was used.
    std::function<bool(int key)> keyHandler;

signals:
    void focusChanged(bool focused);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
