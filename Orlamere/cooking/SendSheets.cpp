/*
 * Two dialogs copy a recipe's ingredients onto a shopping list in the note store, one in a single
 * closing step, the other item by item. Both keep the selected list in m_listID and draw
 * themselves from their state in refresh(), which also refills the shared picker, so a change of
 * list, ticks or added items ends with that call. Whether an ingredient is already listed is
 * decided by comparing its key() with ShoppingSend::keysOnList, and ShoppingSend::send does the
 * writing. The store is held by reference and must outlive either sheet.
 */
#include "cooking/SendSheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "kitchen/ShoppingList.h"
#include "kitchen/ShoppingSend.h"
#include "notes/Note.h"
#include "platform/Mnemonics.h"
#include "store/NoteStore.h"
#include "ui/Icons.h"
#include "ui/WindowTheme.h"

namespace {

// Takes the font by value, so the caller's own font stays as it was; points must be above zero for
// Qt to accept it.
QFont sheetFont(QFont f, double points, QFont::Weight weight = QFont::Normal)
{
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// The area takes ownership of content but has no parent itself until the caller puts it in a
// layout. Making the widget resizable lets the rows stretch to the area's width.
QScrollArea *sheetScroll(QWidget *content, int minHeight, int maxHeight)
{
    auto *area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setMinimumHeight(minHeight);
    area->setMaximumHeight(maxHeight);
    return area;
}

} // namespace

// Refills the whole box, since titles, order and the lists themselves may have changed in the
// store. A null choice selects the new-list row, and so does an id no longer among the lists:
// findData() then gives -1 and the last row is taken, index 3 when there are three lists.
void ShoppingListPicker::fill(QComboBox *box, const NoteStore &store, const std::optional<QUuid> &chosen)
{
    // Clearing and adding items move the current index, which AddToShoppingListSheet answers with
    // chooseList() and so with another refill; the blocker breaks that circle.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const Note &n : ShoppingList::shoppingLists(store))
        box->addItem(n.title(), n.id());
    box->addItem(QStringLiteral("New Shopping List"), ShoppingSend::newListID);
    const int at = box->findData(chosen.value_or(ShoppingSend::newListID));
    box->setCurrentIndex(at >= 0 ? at : box->count() - 1);
}

// The last row gives newListID, not null; null comes back only from a box with no current row.
std::optional<QUuid> ShoppingListPicker::chosen(const QComboBox *box)
{
    const QVariant v = box->currentData();
    return v.isValid() ? std::optional(v.toUuid()) : std::nullopt;
}

AddToShoppingListSheet::AddToShoppingListSheet(NoteStore &store, Recipe recipe, double factor, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_recipe(std::move(recipe))
    , m_factor(factor)
{
    setObjectName(QStringLiteral("addToShoppingListSheet"));
    setWindowTitle(QStringLiteral("Add to Shopping List"));
    setMinimumWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Add to Shopping List"));
    title->setFont(sheetFont(font(), 18, QFont::Bold));
    column->addWidget(title);

    auto *form = new QFormLayout;
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("listPicker"));
    form->addRow(QStringLiteral("List"), m_picker);
    column->addLayout(form);

    auto *rows = new QWidget;
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    // Rows are made once and in recipe order, so one index names the ingredient, its entries in
    // m_rows and m_onList, and its member in m_chosen. refresh() relies on these staying in step.
    for (int i = 0; i < m_recipe.ingredients.size(); ++i) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 5, 0, 5);
        // An ampersand in a checkbox's text marks a shortcut letter, so the ingredient passes
        // through Mnemonics::literal first.
        auto *box = new QCheckBox(Mnemonics::literal(m_recipe.ingredients.at(i).scaled(m_factor).text()));
        auto *onList = new QLabel(QStringLiteral("on the list"));
        onList->setFont(sheetFont(font(), 11.5));
        onList->setForegroundRole(QPalette::PlaceholderText);
        // The tick is stored in m_chosen and the box is then set from there, so the set, not the
        // widget, is what addToList() reads.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) { setTicked(i, on); });
        line->addWidget(box);
        line->addWidget(onList);
        line->addStretch(1);
        rowColumn->addLayout(line);
        m_rows.append(box);
        m_onList.append(onList);
    }
    // Takes up spare height, so the rows of a short recipe stay together at the top instead of
    // spreading over the minimum height.
    rowColumn->addStretch(1);
    column->addWidget(sheetScroll(rows, 160, 360));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Has no text yet: refresh() sets its label and enabled state from the number of ticks.
    m_add = new QPushButton;
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, &AddToShoppingListSheet::addToList);
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // The first look: the latest list, and every ingredient not yet open on it ticked.
    m_listID = ShoppingSend::defaultList(m_store);
    // The list has to be known first, since its keys decide the ticks, and both must be set before
    // refresh() draws them.
    m_chosen = ShoppingSend::notOn(m_recipe.ingredients, ShoppingSend::keysOnList(m_store, m_listID));
    connect(m_picker, &QComboBox::currentIndexChanged, this,
            [this] { chooseList(ShoppingListPicker::chosen(m_picker)); });
    refresh();
}

// With ingredients 0, 1 and 2 and a first list holding 0, the ticks start as {1, 2}. Changing to a
// list that holds 1 leaves {2}, and going back to the first still leaves {2}.
void AddToShoppingListSheet::chooseList(const std::optional<QUuid> &id)
{
    m_listID = id;
    // Only unticked here, never ticked again: what one list had stays unticked for the next.
    const QSet<QString> keys = ShoppingSend::keysOnList(m_store, m_listID);
    for (int i = 0; i < m_recipe.ingredients.size(); ++i)
        if (keys.contains(m_recipe.ingredients.at(i).key()))
            m_chosen.remove(i);
    refresh();
}

// Serves a click and a direct call alike, because refresh() brings the checkbox into line either
// way. Repeating a tick changes nothing, as m_chosen is a set.
void AddToShoppingListSheet::setTicked(int offset, bool on)
{
    if (on)
        m_chosen.insert(offset);
    else
        m_chosen.remove(offset);
    refresh();
}

// An offset outside the recipe doesn't fail: value() answers with a default Ingredient, whose key
// is then looked up.
bool AddToShoppingListSheet::isOnList(int offset) const
{
    return ShoppingSend::keysOnList(m_store, m_listID).contains(m_recipe.ingredients.value(offset).key());
}

void AddToShoppingListSheet::refresh()
{
    ShoppingListPicker::fill(m_picker, m_store, m_listID);
    const QSet<QString> keys = ShoppingSend::keysOnList(m_store, m_listID);
    for (int i = 0; i < m_rows.size(); ++i) {
        // setChecked() would emit toggled, which leads through setTicked() back into this method
        // in the middle of the loop.
        const QSignalBlocker quiet(m_rows[i]);
        m_rows[i]->setChecked(m_chosen.contains(i));
        // Keys come from the unscaled ingredient here, as in chooseList(), although the row shows
        // the scaled text.
        m_onList[i]->setVisible(keys.contains(m_recipe.ingredients.at(i).key()));
    }
    m_add->setText(ShoppingSend::addCountTitle(int(m_chosen.size())));
    // addToList() refuses an empty choice as well, for callers that don't go through the button.
    m_add->setEnabled(!m_chosen.isEmpty());
}

void AddToShoppingListSheet::addToList()
{
    if (m_chosen.isEmpty())
        return;
    QStringList items;
    // Walks the recipe and not m_chosen, because a QSet has no fixed order: ticks on 4, 0 and 2
    // are sent as 0, 2, 4.
    for (int i = 0; i < m_recipe.ingredients.size(); ++i)
        if (m_chosen.contains(i))
            items.append(m_recipe.ingredients.at(i).scaled(m_factor).text());
    ShoppingSend::send(m_store, m_listID, items, m_recipe.title);
    accept();
}

// Unlike the other sheet, this one builds no rows here: m_rows starts as an empty layout that each
// refresh() fills again.
SendIngredientsSheet::SendIngredientsSheet(NoteStore &store, IngredientPick pick, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_pick(std::move(pick))
{
    setObjectName(QStringLiteral("sendIngredientsSheet"));
    setWindowTitle(QStringLiteral("Add to Shopping List"));
    setFixedWidth(400);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Add to Shopping List"));
    title->setFont(sheetFont(font(), 19, QFont::Bold));
    auto *from = new QLabel(QStringLiteral("From ") + m_pick.recipeTitle);
    from->setFont(sheetFont(font(), 13));
    from->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    column->addSpacing(3);
    column->addWidget(from);
    column->addSpacing(12);
    auto *form = new QFormLayout;
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("listPicker"));
    form->addRow(QStringLiteral("List"), m_picker);
    column->addLayout(form);
    column->addSpacing(8);
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(sheetScroll(rows, 0, 420));
    column->addSpacing(16);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *done = new QPushButton(QStringLiteral("Done"));
    // Done has nothing left to save, since each add() has already gone to the store.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    m_add = new QPushButton;
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setMinimumWidth(110);
    m_add->setDefault(true);
    // remaining() is worked out at the click, so items added or listed since the sheet opened
    // aren't sent again.
    connect(m_add, &QPushButton::clicked, this, [this] { add(remaining()); });
    buttons->addWidget(done);
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    m_listID = ShoppingSend::defaultList(m_store);
    // A refill of the picker must not count as a choice, because chooseList() clears m_added and
    // the rows would lose their Added marks.
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            chooseList(ShoppingListPicker::chosen(m_picker));
    });
    // Items that reach the list by other edits, or are ticked off there, show it at once.
    connect(&m_store, &NoteStore::notesChanged, this, &SendIngredientsSheet::refresh);
    refresh();
}

// The Added marks belong to the list they were made for. Clearing them lets the same items go to
// the next list, except those whose keys it already has.
void SendIngredientsSheet::chooseList(const std::optional<QUuid> &id)
{
    m_listID = id;
    m_added.clear();
    refresh();
}

// With four items, item 1 added from this sheet and item 3 found on the list by its key, the
// result is 0 and 2, in the order of the pick.
QList<int> SendIngredientsSheet::remaining() const
{
    const QSet<QString> keys = ShoppingSend::keysOnList(m_store, m_listID);
    QList<int> out;
    for (int i = 0; i < m_pick.items.size(); ++i)
        if (!m_added.contains(i) && !keys.contains(Ingredient::parsing(m_pick.items.at(i)).key()))
            out.append(i);
    return out;
}

// Added is tested first, so an item sent from this sheet keeps that mark whether or not the list
// still has it open; remaining() leaves it out on the same ground.
QString SendIngredientsSheet::rowState(int index) const
{
    if (m_added.contains(index))
        return QStringLiteral("Added");
    if (ShoppingSend::keysOnList(m_store, m_listID).contains(Ingredient::parsing(m_pick.items.value(index)).key()))
        return QStringLiteral("On the list");
    return QString();
}

// Each index must lie within m_pick.items, as at() requires; the row buttons and remaining() give
// only such indices. An empty list returns before anything is sent.
void SendIngredientsSheet::add(const QList<int> &indices)
{
    if (indices.isEmpty())
        return;
    QStringList items;
    for (int i : indices)
        items.append(m_pick.items.at(i));
    // The id that send() returns becomes the chosen list, so after an add to New Shopping List the
    // next ones use that id instead of newListID.
    m_listID = ShoppingSend::send(m_store, m_listID, items, m_pick.recipeTitle);
    for (int i : indices)
        m_added.insert(i);
    // Needed even though a store change also refreshes the sheet, since m_added is filled only
    // after send() has returned.
    refresh();
}

void SendIngredientsSheet::refresh()
{
    m_filling = true;
    ShoppingListPicker::fill(m_picker, m_store, m_listID);
    m_filling = false;
    // A row's own button may be what asked for this: the old rows go once its click is done.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() waits for the event loop, so without hide() the old row could still
            // show among the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that doesn't delete its widget, so the
        // two are freed separately.
        delete item;
    }
    const WindowTheme theme = WindowTheme::current();
    for (int i = 0; i < m_pick.items.size(); ++i) {
        // The line goes before each row but the first, so three items get two lines.
        if (i > 0) {
            auto *line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(
                QStringLiteral("color: %1").arg(WindowTheme::faded(theme.separator, 0.6).name(QColor::HexArgb)));
            m_rows->addWidget(line);
        }
        const QString state = rowState(i);
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 9, 0, 9);
        h->setSpacing(10);
        auto *text = new QLabel(m_pick.items.at(i));
        // A label guesses by default whether its text is rich; the plain format shows an item just
        // as it was written.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(sheetFont(font(), 15));
        if (!state.isEmpty())
            text->setForegroundRole(QPalette::PlaceholderText);
        h->addWidget(text, 1);
        // A row has either the mark or the button, so an item already dealt with offers no second
        // add.
        if (!state.isEmpty()) {
            auto *mark = new QLabel(QStringLiteral("\u2713 ") + state);
            mark->setObjectName(QStringLiteral("rowState"));
            mark->setFont(sheetFont(font(), 12.5, QFont::Medium));
            mark->setForegroundRole(QPalette::PlaceholderText);
            h->addWidget(mark);
        } else {
            auto *button = new QToolButton;
            button->setObjectName(QStringLiteral("addItemButton"));
            button->setAutoRaise(true);
            button->setFixedSize(44, 44);
            button->setIcon(Icons::icon(QStringLiteral("cart.badge.plus"), theme.accent, 18));
            button->setToolTip(QStringLiteral("Add ") + m_pick.items.at(i));
            // The button shows only an icon, so this gives screen readers words for it.
            button->setAccessibleName(button->toolTip());
            connect(button, &QToolButton::clicked, this, [this, i] { add({i}); });
            h->addWidget(button);
        }
        m_rows->addWidget(row);
    }
    const int left = int(remaining().size());
    m_add->setText(ShoppingSend::addRemainingTitle(left, int(m_pick.items.size())));
    m_add->setEnabled(left > 0);
}
