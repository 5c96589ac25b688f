#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "kitchen/GroceryCategory.h"
#include "kitchen/Ingredient.h"
#include "kitchen/ShoppingHistory.h"
#include "kitchen/ShoppingProvenance.h"
#include "notes/NoteTask.h"
#include "theme/Motion.h"
#include "ui/WindowTheme.h"

class NoteStore;
class QUndoStack;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class ShoppingAddField;
class ShoppingRow;

// A shopping-list note shown as a list: its open to-dos grouped by aisle in the fixed order, the
// ticked ones in a cart below, and a field on top that adds items with suggestions from what was
// bought before. The view keeps no list of its own: every drawing reads the note from the store,
// and every change goes back through the store's shopping-list edits as one named undo step.
class ShoppingListView : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        NoteTask task;
        Ingredient ingredient;
        std::optional<QString> source;
    };

    // How long a ticked item stays in its aisle before it moves to the cart.
    static constexpr int tickDelayMs = 500;
    static constexpr int suggestionLimit = 5;
    static constexpr int columnWidth = 620;

    explicit ShoppingListView(NoteStore &store, QWidget *parent = nullptr);

    // Shows another note as a new view would: the state of the last one goes.
    void setNote(const QUuid &id);
    std::optional<QUuid> noteID() const { return m_noteID; }
    void setTheme(const WindowTheme &theme);
    NoteStore &store() const { return m_store; }

    // What the page shows, as the rows read it (for the window's tests and the benchmarks).
    QList<Item> items() const;
    QList<Item> toBuy() const;
    QList<Item> cartItems() const;
    QList<std::pair<GroceryCategory, QList<Item>>> byAisle() const;
    QString titleText() const;
    QString countsText() const;
    bool showsEmptyState() const;
    QStringList suggestions() const;
    std::optional<int> picked() const { return m_picked; }
    bool isAgain() const;
    ShoppingAddField *addField() const { return m_field; }
    QList<ShoppingRow *> rows() const;
    // The rename field of the row being edited, when one is.
    QLineEdit *rowEditor() const;
    // Who else put the item there, or in the cart; none for the user's own.
    std::optional<ShoppingProvenance::Credit> provenance(const Item &item, bool inCart) const;

    // The operations of the page, as its controls run them.
    void submit();
    void add();
    void pick(const QString &suggestion, bool commit);
    void addSuggestion(const QString &suggestion);
    void toggle(const Item &item, bool inCart);
    void finishTick(int line, const QString &taskText);
    void beginEdit(const Item &item);
    void commitEdit(const Item &item);
    void cancelEdit();
    void move(const Item &item, GroceryCategory aisle);
    void remove(const Item &item);
    void openRecipe(const QString &title);
    void toggleCart();
    void clearCart();
    // Tab, the arrows and Escape in the add field; false when the key is left to the field.
    bool fieldKey(int key);
    static QString editableText(const Item &item);
    // Redraws now rather than at the next turn of the event loop.
    void refreshNow();

signals:
    // The host's way back to the note's text; the page itself has no control for it.
    void editTextRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void scheduleRefresh();
    void refresh();
    void rebuildSections(const QList<Item> &all);
    static QList<std::pair<GroceryCategory, QList<Item>>> grouped(const QList<Item> &open);
    static QString countsText(const QList<Item> &all);
    void refreshStrip();
    void appeared();
    void saveHistory();
    QUndoStack *undo() const;
    QWidget *aisleHeader(GroceryCategory aisle, int count);
    QWidget *cartHeader(int count);
    QWidget *emptyState();
    void retire(QWidget *piece);
    void fadeIn(QWidget *piece, const Motion::Animation &fade);
    void retireAll();

    NoteStore &m_store;
    std::optional<QUuid> m_noteID;
    WindowTheme m_theme;
    QSet<int> m_ticking;
    bool m_showCart = true;
    ShoppingHistory m_history;
    std::optional<int> m_picked;
    std::optional<int> m_editing;
    QString m_editText;
    bool m_refreshQueued = false;
    QStringList m_drawn; // the keys of what the sections show now
    QHash<QString, QWidget *> m_pieces; // the widgets showing them
    QHash<QString, NoteChange> m_byWhom; // who else added or ticked off which line
    QList<int> m_lines; // the item lines drawn, in note order

    QScrollArea *m_scroll = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_sparkles = nullptr;
    QWidget *m_fieldBox = nullptr;
    QLabel *m_plus = nullptr;
    ShoppingAddField *m_field = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QWidget *m_sections = nullptr;
    QVBoxLayout *m_sectionsLayout = nullptr;
};
