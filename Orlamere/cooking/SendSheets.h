#pragma once

#include <QDialog>
#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

#include "kitchen/IngredientPick.h"
#include "kitchen/Recipe.h"

class NoteStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The list picker both sheets share: the library's shopping lists, the latest changed first, then
// "New Shopping List".
class ShoppingListPicker
{
public:
    static void fill(QComboBox *box, const NoteStore &store, const std::optional<QUuid> &chosen);
    static std::optional<QUuid> chosen(const QComboBox *box);
};

// Cooking mode's sheet: a recipe's ingredients, scaled, each with a checkbox; those not yet open on
// the chosen list start ticked, and the add button appends the ticked ones to it (or to a new list)
// in recipe order, then closes.
class AddToShoppingListSheet : public QDialog
{
    Q_OBJECT
public:
    AddToShoppingListSheet(NoteStore &store, Recipe recipe, double factor, QWidget *parent = nullptr);

    const QSet<int> &chosen() const { return m_chosen; }
    std::optional<QUuid> listID() const { return m_listID; }
    void chooseList(const std::optional<QUuid> &id);
    void setTicked(int offset, bool on);
    QPushButton *addButton() const { return m_add; }
    // Whether the row shows "on the list".
    bool isOnList(int offset) const;
    void addToList();

private:
    void refresh();

    NoteStore &m_store;
    Recipe m_recipe;
    double m_factor;
    QSet<int> m_chosen;
    std::optional<QUuid> m_listID;
    QComboBox *m_picker = nullptr;
    QList<QCheckBox *> m_rows;
    QList<QLabel *> m_onList;
    QPushButton *m_add = nullptr;
};

// The editor's sheet for a pick of selected ingredient lines: each row adds its item to the chosen
// list, the add button all the others; it stays open for another list until "Done".
class SendIngredientsSheet : public QDialog
{
    Q_OBJECT
public:
    SendIngredientsSheet(NoteStore &store, IngredientPick pick, QWidget *parent = nullptr);

    std::optional<QUuid> listID() const { return m_listID; }
    const QSet<int> &added() const { return m_added; }
    void chooseList(const std::optional<QUuid> &id);
    QList<int> remaining() const;
    // "Added", "On the list" or empty (the row offers its add button).
    QString rowState(int index) const;
    QPushButton *addButton() const { return m_add; }
    void add(const QList<int> &indices);

private:
    void refresh();

    NoteStore &m_store;
    IngredientPick m_pick;
    std::optional<QUuid> m_listID;
    QSet<int> m_added;
    QComboBox *m_picker = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_add = nullptr;
    bool m_filling = false;
};
