#pragma once

#include <QWidget>

#include "shoppinglist/ShoppingListView.h"

class QLabel;
class QLineEdit;
class QMenu;

// One item of the shopping list, in its aisle or in the cart: the round box ticks it, a click on
// the rest renames it, the context menu files it under another aisle or deletes it.
class ShoppingRow : public QWidget
{
    Q_OBJECT
public:
    ShoppingRow(ShoppingListView &view, const ShoppingListView::Item &item, bool inCart, bool ticked, bool editing,
                const QString &editText, bool recipeExists, const std::optional<ShoppingProvenance::Credit> &credit,
                const WindowTheme &theme, QWidget *parent = nullptr);

    const ShoppingListView::Item &item() const { return m_item; }
    bool inCart() const { return m_inCart; }
    bool ticked() const { return m_ticked; }
    QString displayName() const;
    std::optional<QString> quantity() const { return m_item.ingredient.quantity(); }
    QLineEdit *editor() const { return m_editor; }
    // The row's box, where a click ticks.
    QRect boxRect() const;
    QMenu *contextMenu();
    const std::optional<ShoppingProvenance::Credit> &credit() const { return m_credit; }
    // The accessibility actions: the default one ticks, "Edit" renames, "Open Recipe" opens the
    // recipe the item came from.
    static QStringList accessibleActions();
    void runAccessibleAction(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ShoppingListView &m_view;
    ShoppingListView::Item m_item;
    bool m_inCart;
    bool m_ticked;
    WindowTheme m_theme;
    QLineEdit *m_editor = nullptr;
    QWidget *m_box = nullptr;
    std::optional<ShoppingProvenance::Credit> m_credit;
};
