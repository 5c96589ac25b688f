/*
 * Shows one note's tasks as a shopping page and turns each action on it into an edit of that note.
 * The note in the store is the source: actions write through ShoppingEdits with the store's undo
 * stack, then the page reads the tasks again. Drawing compares a list of keys with the last one
 * and remakes only pieces whose key is new. The page itself keeps just passing state: lines being
 * ticked, the row being edited, the picked suggestion and whether the cart is open. Signals from
 * the store, the classifier and the activity log are gathered into one queued refresh.
 */
#include "shoppinglist/ShoppingListView.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "agents/log/NoteActivity.h"
#include "base/CommandBus.h"
#include "kitchen/GroceryClassifier.h"
#include "kitchen/KitchenText.h"
#include "kitchen/ShoppingEdits.h"
#include "kitchen/ShoppingList.h"
#include "notes/Note.h"
#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/Defaults.h"
#include "platform/Mnemonics.h"
#include "shoppinglist/ShoppingAddField.h"
#include "shoppinglist/ShoppingRow.h"
#include "store/NoteStore.h"
#include "theme/Motion.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

constexpr int pageSide = 24;
constexpr int pageTop = 20;
constexpr int emptyStateTop = 60;
// Set on the widgets of an earlier drawing, which wait for their deletion.
constexpr const char *retired = "retired";

// Plain text keeps an item or title that looks like markup from being rendered as such, and the
// ARGB form carries a translucent colour's alpha into the style sheet.
QLabel *label(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(points, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return l;
}

QLabel *symbol(const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(Icons::pixmap(name, color, size, parent->devicePixelRatioF()));
    // Small symbols share a column of 16, so the texts beside them line up: size 9 or 12 gets 16,
    // size 30 keeps 30.
    l->setFixedWidth(std::max(16, size));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Layout items go at once, but widgets wait for the event loop, because a click on a suggestion
// chip ends up here while that chip is still handling its click.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

} // namespace

ShoppingListView::ShoppingListView(NoteStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_theme(WindowTheme::current())
    , m_history(ShoppingHistory::load(Defaults::standard()))
{
    setObjectName(QStringLiteral("shoppingListView"));
    build();
    connect(&m_store, &NoteStore::notesChanged, this, &ShoppingListView::scheduleRefresh);
    connect(&GroceryClassifier::shared(), &GroceryClassifier::changed, this, &ShoppingListView::scheduleRefresh);
    connect(&NoteActivity::shared(), &NoteActivity::didChange, this, &ShoppingListView::scheduleRefresh);
}

void ShoppingListView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("shoppingListScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("shoppingListPage"));
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(columnWidth + 2 * pageSide);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(pageSide, pageTop, pageSide, pageTop);
    column->setSpacing(0);
    // The column has the only stretch factor, so it grows first, up to its maximum width. Beyond
    // that the empty space on both sides takes the rest and keeps it centred.
    centre->addStretch(0);
    centre->addWidget(columnWidget, 1);
    centre->addStretch(0);

    m_title = new QLabel(columnWidget);
    m_title->setObjectName(QStringLiteral("shoppingListTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(uiFont(26, QFont::Bold));
    column->addWidget(m_title);
    auto *countsRow = new QHBoxLayout;
    countsRow->setSpacing(6);
    countsRow->setContentsMargins(0, 3, 0, 14);
    m_counts = new QLabel(columnWidget);
    m_counts->setObjectName(QStringLiteral("shoppingListCounts"));
    m_counts->setFont(uiFont(12));
    m_sparkles = new QLabel(columnWidget);
    m_sparkles->setToolTip(QStringLiteral("Sorted by the on-device model"));
    countsRow->addWidget(m_counts);
    countsRow->addWidget(m_sparkles);
    countsRow->addStretch(1);
    column->addLayout(countsRow);

    m_fieldBox = new QWidget(columnWidget);
    m_fieldBox->setObjectName(QStringLiteral("shoppingAddBox"));
    m_fieldBox->setAttribute(Qt::WA_StyledBackground);
    auto *box = new QHBoxLayout(m_fieldBox);
    box->setContentsMargins(12, 10, 12, 10);
    box->setSpacing(8);
    m_plus = new QLabel(m_fieldBox);
    box->addWidget(m_plus);
    m_field = new ShoppingAddField(m_fieldBox);
    m_field->setFont(uiFont(15));
    m_field->setSteps([this] { return undo(); });
    m_field->keyHandler = [this](int key) {
        return fieldKey(key);
    };
    box->addWidget(m_field, 1);
    column->addWidget(m_fieldBox);
    connect(m_field, &QLineEdit::returnPressed, this, &ShoppingListView::submit);
    // textEdited comes from the user's typing and not from setText, so code that fills the field
    // must reset the pick and refresh the strip itself, as pick() does.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_picked.reset();
        refreshStrip();
    });
    // suggestions() depends on the field having focus, so the strip has to be worked out again on
    // both gain and loss.
    connect(m_field, &ShoppingAddField::focusChanged, this, &ShoppingListView::refreshStrip);

    m_strip = new QWidget(columnWidget);
    m_strip->setObjectName(QStringLiteral("shoppingSuggestions"));
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(4, 8, 4, 0);
    m_stripLayout->setSpacing(6);
    column->addWidget(m_strip);
    column->addSpacing(8);
    m_strip->hide();

    m_sections = new QWidget(columnWidget);
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(0);
    column->addWidget(m_sections);
    column->addStretch(1);
    m_scroll->setWidget(page);
    // Comes last because it colours the widgets made above; it also draws the page for the first
    // time.
    setTheme(m_theme);
}

void ShoppingListView::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, #shoppingListPage { background: %1; }").arg(theme.editorBG.name()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    m_counts->setStyleSheet(QStringLiteral("color: %1;").arg(theme.secondary.name()));
    m_sparkles->setPixmap(Icons::pixmap(QStringLiteral("sparkles"), theme.secondary, 12, devicePixelRatioF()));
    m_fieldBox->setStyleSheet(
        QStringLiteral("#shoppingAddBox { background: %1; border-radius: 12px; }").arg(theme.codeBG.name()));
    m_field->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(theme.text.name()));
    m_plus->setPixmap(Icons::pixmap(QStringLiteral("plus.circle.fill"), theme.accent, 18, devicePixelRatioF()));
    // Rows and headers take their colours when they are made, and their keys don't mention the
    // theme. Without dropping them all, the refresh would find equal keys and keep the old
    // colours.
    retireAll();
    refreshNow();
}

void ShoppingListView::setNote(const QUuid &id)
{
    // Setting the same note again must not wipe what the user is typing or editing.
    if (m_noteID == id)
        return;
    // A new note is a new page: nothing of the last one's state carries over.
    m_noteID = id;
    m_ticking.clear();
    m_showCart = true;
    m_picked.reset();
    m_editing.reset();
    m_editText.clear();
    m_field->clear();
    m_history = ShoppingHistory::load(Defaults::standard());
    retireAll();
    refreshNow();
    // A hidden page does this in showEvent instead, so the history learns once the list is really
    // on screen.
    if (isVisible())
        appeared();
}

void ShoppingListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    appeared();
}

void ShoppingListView::appeared()
{
    // The history first learns from the lists in the store and is saved, so the strip drawn next
    // can already suggest from them.
    m_history.learn(ShoppingList::shoppingLists(m_store));
    saveHistory();
    refreshStrip();
}

void ShoppingListView::saveHistory()
{
    m_history.save(Defaults::standard());
}

QUndoStack *ShoppingListView::undo() const
{
    return m_store.undoManager();
}

// ---- What the page shows ----

QList<ShoppingListView::Item> ShoppingListView::items() const
{
    // A missing note gives an empty list, and tasks with only blanks are skipped. Each item keeps
    // its whole task beside the parsed parts, because edits need the task's line and its exact
    // text.
    QList<Item> out;
    const std::optional<Note> note = m_noteID ? m_store.note(*m_noteID) : std::nullopt;
    if (!note)
        return out;
    for (const NoteTask &task : note->tasks()) {
        if (KitchenText::trimmed(task.text()).isEmpty())
            continue;
        ShoppingList::Parts parts = ShoppingList::parts(task.text());
        out.append(Item{task, std::move(parts.item), std::move(parts.source)});
    }
    return out;
}

QList<ShoppingListView::Item> ShoppingListView::toBuy() const
{
    QList<Item> out;
    // items() returns a fresh list that belongs to this loop, so its elements can be moved out.
    for (Item &i : items())
        if (!i.task.done)
            out.append(std::move(i));
    return out;
}

QList<ShoppingListView::Item> ShoppingListView::cartItems() const
{
    QList<Item> out;
    for (Item &i : items())
        if (i.task.done)
            out.append(std::move(i));
    return out;
}

QList<std::pair<GroceryCategory, QList<ShoppingListView::Item>>> ShoppingListView::byAisle() const
{
    return grouped(toBuy());
}

QList<std::pair<GroceryCategory, QList<ShoppingListView::Item>>> ShoppingListView::grouped(const QList<Item> &open)
{
    QElapsedTimer clock;
    const bool timed = bool(CorePerf::log());
    if (timed)
        clock.start();
    // The hash only gathers; the order comes from walking the fixed list of categories below.
    // Aisles without items are left out, and within an aisle the items keep the note's order.
    QHash<GroceryCategory, QList<Item>> groups;
    for (const Item &i : open)
        groups[GroceryClassifier::shared().category(i.ingredient.name)].append(i);
    QList<std::pair<GroceryCategory, QList<Item>>> out;
    for (GroceryCategory aisle : Grocery::allCases())
        if (groups.contains(aisle))
            out.append({aisle, groups.value(aisle)});
    // Timing runs only when a log is set. Nanoseconds become milliseconds, so 2,500,000 is logged
    // as 2.5.
    if (timed)
        CorePerf::log()(
            CorePerf::line(QStringLiteral("shopping: group %1 items").arg(open.size()), clock.nsecsElapsed() / 1e6));
    return out;
}

QString ShoppingListView::titleText() const
{
    const std::optional<Note> note = m_noteID ? m_store.note(*m_noteID) : std::nullopt;
    return note ? note->title() : QStringLiteral("Shopping List");
}

QString ShoppingListView::countsText() const
{
    return countsText(items());
}

QString ShoppingListView::countsText(const QList<Item> &all)
{
    // Five items with two done read "3 to buy" followed by "2 in the cart"; with none done the
    // second part is dropped.
    const qsizetype cart = std::count_if(all.cbegin(), all.cend(), [](const Item &i) { return i.task.done; });
    QString text = QStringLiteral("%1 to buy").arg(all.size() - cart);
    if (cart > 0)
        text += QStringLiteral(" \u00B7 %1 in the cart").arg(cart);
    return text;
}

bool ShoppingListView::showsEmptyState() const
{
    return items().isEmpty();
}

bool ShoppingListView::isAgain() const
{
    return ShoppingHistory::typing(m_field->text()).name.isEmpty();
}

QStringList ShoppingListView::suggestions() const
{
    if (!m_field->hasFocus())
        return {};
    const QString name = ShoppingHistory::typing(m_field->text()).name;
    // An empty field asks the history with an empty name, but text that yields no name to complete
    // gets no suggestions. So whenever chips show while isAgain() is true, the field is empty.
    if (!m_field->text().isEmpty() && name.isEmpty())
        return {};
    // Only items still to buy are passed on as listed; what lies in the cart is not counted as
    // being on the list.
    QSet<QString> listed;
    for (const Item &i : toBuy())
        listed.insert(i.ingredient.key());
    return m_history.suggestions(name, listed, suggestionLimit);
}

QList<ShoppingRow *> ShoppingListView::rows() const
{
    // Rows of an earlier drawing wait hidden for their deletion.
    QList<ShoppingRow *> out;
    for (ShoppingRow *r : m_sections->findChildren<ShoppingRow *>(Qt::FindDirectChildrenOnly))
        if (!r->property(retired).toBool())
            out.append(r);
    return out;
}

QLineEdit *ShoppingListView::rowEditor() const
{
    for (ShoppingRow *r : rows())
        if (r->editor())
            return r->editor();
    return nullptr;
}

// ---- Drawing ----

void ShoppingListView::scheduleRefresh()
{
    // A burst of signals within one turn of the event loop sets off a single refresh, as the flag
    // stays up until the queued call runs.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void ShoppingListView::refreshNow()
{
    // A refresh already queued still fires after this one. If nothing changed in between, its keys
    // match the drawn ones and no piece is remade.
    m_refreshQueued = false;
    refresh();
}

void ShoppingListView::refresh()
{
    // The credits are read before the sections are built, because each row's credit text is part
    // of its key.
    if (const std::optional<Note> note = m_noteID ? m_store.note(*m_noteID) : std::nullopt)
        m_byWhom = ShoppingProvenance::authors(NoteActivity::changes(*note));
    // The items are parsed once here and shared by the counts and the sections, so both describe
    // the same state of the note.
    const QList<Item> all = items();
    m_title->setText(titleText());
    m_counts->setText(countsText(all));
    m_sparkles->setVisible(GroceryClassifier::shared().usesOnDeviceModel());
    rebuildSections(all);
    refreshStrip();
}

// Works in three steps: describe the page as keyed pieces without making widgets, stop if the keys
// equal those drawn, then lay the pieces out again, reusing each widget whose key is still wanted
// and retiring the rest.
void ShoppingListView::rebuildSections(const QList<Item> &all)
{
    QList<Item> open, cart;
    for (const Item &i : all)
        (i.task.done ? cart : open).append(i);
    const auto aisles = grouped(open);
    // Whether a recipe of that title exists, asked once per title and drawing.
    QHash<QString, bool> recipes;
    const auto exists = [&](const std::optional<QString> &title) {
        if (!title)
            return false;
        auto found = recipes.constFind(*title);
        if (found == recipes.cend())
            found = recipes.insert(*title, m_store.noteTitled(*title).has_value());
        return *found;
    };
    // Every piece of the page under a key of what it shows: a piece whose key stays is kept as it
    // is, so a tick in a long list makes the one row it changes.
    struct Piece
    {
        QString key;
        std::function<QWidget *()> make;
    };
    QList<Piece> pieces;
    const auto addRow = [&](const Item &i, bool inCart) {
        const bool pending = m_ticking.contains(i.task.line);
        const bool ticked = inCart ? !pending : pending;
        const bool editing = m_editing == i.task.line;
        const bool recipe = exists(i.source);
        const std::optional<ShoppingProvenance::Credit> credit = provenance(i, inCart);
        // Whatever changes a row's look must be in the key, or a stale row is kept. The edit text
        // is left out on purpose, so typing does not replace the editor under the cursor. The task
        // text is joined on after the arguments, so a "%1" typed by the user is never taken for a
        // placeholder.
        pieces.append({QStringLiteral("row|%1|%2|%3|%4|%5|%6|")
                               .arg(inCart)
                               .arg(i.task.line)
                               .arg(ticked)
                               .arg(editing)
                               .arg(recipe)
                               .arg(credit ? credit->text : QString())
                           + i.task.text(),
                       [=, this] {
                           // Runs later, when addRow has returned, so the item and the flags are
                           // captured as copies.
                           return new ShoppingRow(*this, i, inCart, ticked, editing, m_editText, recipe, credit,
                                                  m_theme, m_sections);
                       }});
    };
    if (all.isEmpty())
        pieces.append({QStringLiteral("empty"), [this] {
                           return emptyState();
                       }});
    for (const auto &[aisle, list] : aisles) {
        const int count = int(list.size());
        // The count is part of the key, so going from 3 items to 2 remakes this header while the
        // two remaining rows can stay.
        pieces.append({QStringLiteral("aisle|%1|%2").arg(int(aisle)).arg(count), [this, aisle, count] {
                           return aisleHeader(aisle, count);
                       }});
        for (const Item &i : list)
            addRow(i, false);
    }
    if (!cart.isEmpty()) {
        const int count = int(cart.size());
        pieces.append({QStringLiteral("cart|%1|%2").arg(count).arg(m_showCart), [this, count] {
                           return cartHeader(count);
                       }});
        if (m_showCart)
            for (const Item &i : cart)
                addRow(i, true);
    }
    QStringList keys;
    for (const Piece &p : pieces)
        keys.append(p.key);
    // The order counts too: the same keys in another order are laid out again, with all widgets
    // reused.
    if (keys == m_drawn)
        return;
    m_drawn = keys;
    // Read before anything is taken apart, since the row with the focused editor may be retired
    // below, and hiding it loses the focus.
    const bool editorHadFocus = m_editing && rowEditor() && rowEditor()->hasFocus();

    m_sections->setUpdatesEnabled(false);
    // Deletes only the layout's items. The widgets remain children of m_sections and are either
    // added again or retired.
    while (QLayoutItem *item = m_sectionsLayout->takeAt(0))
        delete item;
    QHash<QString, QWidget *> earlier = std::exchange(m_pieces, {});
    // Lines added, removed or moved fade their new pieces in; a tick alone keeps the lines.
    QList<int> lines;
    for (const Item &i : all)
        lines.append(i.task.line);
    const std::optional<Motion::Animation> fade = lines != m_lines && !m_lines.isEmpty()
        ? Motion::anim(Motion::Animation{200, QEasingCurve::OutQuad})
        : std::nullopt;
    m_lines = lines;
    for (const Piece &p : pieces) {
        // Taking a widget out of the map as it is reused leaves exactly the unwanted ones for the
        // loop after this.
        QWidget *w = earlier.take(p.key);
        if (!w) {
            w = p.make();
            if (fade)
                fadeIn(w, *fade);
        }
        m_sectionsLayout->addWidget(w);
        m_pieces.insert(p.key, w);
    }
    for (QWidget *w : std::as_const(earlier))
        retire(w);
    m_sections->setUpdatesEnabled(true);
    if (m_editing) {
        if (QLineEdit *editor = rowEditor()) {
            connect(
                editor, &QLineEdit::textEdited, this, [this](const QString &t) { m_editText = t; },
                Qt::UniqueConnection);
            // A row that was remade has a new editor, so the focus is given back to let typing go
            // on.
            if (editorHadFocus)
                editor->setFocus();
        }
    }
}

std::optional<ShoppingProvenance::Credit> ShoppingListView::provenance(const Item &item, bool inCart) const
{
    return ShoppingProvenance::of(m_byWhom, item.task.text(), inCart);
}

void ShoppingListView::fadeIn(QWidget *piece, const Motion::Animation &fade)
{
    auto *effect = new QGraphicsOpacityEffect(piece);
    effect->setOpacity(0);
    piece->setGraphicsEffect(effect);
    auto *anim = new QPropertyAnimation(effect, "opacity", effect);
    anim->setDuration(fade.durationMs);
    anim->setEasingCurve(fade.curve);
    // Only the end is set: the animation starts from the opacity of the moment, which was made 0
    // above.
    anim->setEndValue(1.0);
    // The effect goes once the piece shows whole: an opacity effect draws through an offscreen copy.
    connect(anim, &QPropertyAnimation::finished, piece, [piece] { piece->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShoppingListView::retire(QWidget *piece)
{
    // Deletion is deferred because the piece may hold the very button whose click led here. Until
    // then the mark keeps rows() from counting it, and hiding takes it off the page.
    piece->setProperty(retired, true);
    piece->hide();
    piece->deleteLater();
}

void ShoppingListView::retireAll()
{
    for (QWidget *w : std::as_const(m_pieces))
        retire(w);
    m_pieces.clear();
    // A drawn page always has at least one piece, if only the empty state, so a cleared key list
    // can't match and the next refresh builds everything. Callers must refresh afterwards, or the
    // page stays blank.
    m_drawn.clear();
    while (QLayoutItem *item = m_sectionsLayout->takeAt(0))
        delete item;
}

QWidget *ShoppingListView::aisleHeader(GroceryCategory aisle, int count)
{
    auto *header = new QWidget(m_sections);
    header->setObjectName(QStringLiteral("shoppingAisle_") + Grocery::rawValue(aisle));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 18, 0, 4);
    layout->setSpacing(7);
    layout->addWidget(symbol(Grocery::symbol(aisle), m_theme.accent, 12, header));
    layout->addWidget(label(Grocery::title(aisle), 13, QFont::DemiBold, m_theme.accent, header));
    layout->addStretch(1);
    QLabel *n = label(QString::number(count), 12, QFont::Medium, m_theme.accent, header);
    layout->addWidget(n);
    return header;
}

QWidget *ShoppingListView::cartHeader(int count)
{
    auto *header = new QWidget(m_sections);
    header->setObjectName(QStringLiteral("shoppingCart"));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 24, 0, 4);
    layout->setSpacing(7);
    auto *toggleButton = new QToolButton(header);
    toggleButton->setObjectName(QStringLiteral("shoppingCartToggle"));
    toggleButton->setAutoRaise(true);
    toggleButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggleButton->setIcon(Icons::icon(QStringLiteral("cart"), m_theme.secondary, 16));
    toggleButton->setText(QStringLiteral("In the Cart"));
    toggleButton->setFont(uiFont(13, QFont::DemiBold));
    toggleButton->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(m_theme.secondary.name()));
    // Both this button and the clear button cause a redraw that can retire the header they sit in,
    // which is why pieces are never deleted directly.
    connect(toggleButton, &QToolButton::clicked, this, &ShoppingListView::toggleCart);
    layout->addWidget(toggleButton);
    layout->addWidget(symbol(m_showCart ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                             m_theme.secondary, 9, header));
    layout->addStretch(1);
    auto *clearButton = new QPushButton(QStringLiteral("Clear %1").arg(count), header);
    clearButton->setObjectName(QStringLiteral("shoppingClearCart"));
    clearButton->setFlat(true);
    clearButton->setFont(uiFont(12, QFont::Medium));
    clearButton->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(m_theme.accent.name()));
    connect(clearButton, &QPushButton::clicked, this, &ShoppingListView::clearCart);
    layout->addWidget(clearButton);
    return header;
}

QWidget *ShoppingListView::emptyState()
{
    auto *empty = new QWidget(m_sections);
    empty->setObjectName(QStringLiteral("shoppingEmpty"));
    auto *layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, emptyStateTop, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbol(QStringLiteral("basket"), m_theme.secondary, 30, empty), 0, Qt::AlignHCenter);
    layout->addWidget(label(QStringLiteral("Nothing on the list yet"), 14, QFont::Medium, m_theme.secondary, empty), 0,
                      Qt::AlignHCenter);
    layout->addWidget(label(QStringLiteral("Add items above, or send a recipe's ingredients here."), 12.5,
                            QFont::Normal, m_theme.secondary, empty),
                      0, Qt::AlignHCenter);
    return empty;
}

void ShoppingListView::refreshStrip()
{
    // The suggestions are worked out before the old chips go, and the chips are always made anew.
    // An empty result hides the strip, including its spacing.
    const QStringList shown = suggestions();
    clear(m_stripLayout);
    if (shown.isEmpty()) {
        m_strip->hide();
        return;
    }
    const bool again = isAgain();
    if (again) {
        auto *againLabel = new QLabel(m_strip);
        againLabel->setObjectName(QStringLiteral("shoppingAgain"));
        againLabel->setText(QStringLiteral("\u21BA Again"));
        againLabel->setFont(uiFont(11.5, QFont::Medium));
        againLabel->setStyleSheet(QStringLiteral("color: %1; padding-right: 2px;").arg(m_theme.secondary.name()));
        m_stripLayout->addWidget(againLabel);
    }
    for (int i = 0; i < shown.size(); ++i) {
        // The arrow keys' choice wins. Without one the first chip is lit while a name is being
        // typed, as Tab would take it; with an empty field nothing is lit, since Tab then moves
        // the focus on.
        const bool lit = m_picked ? *m_picked == i : (i == 0 && !again);
        QString text = shown[i];
        // The sign names the key to press: Return for a chip picked with the arrows, Tab for the
        // one offered by default.
        if (lit)
            text += m_picked ? QStringLiteral("  \u21A9") : QStringLiteral("  \u21E5");
        // A push button reads "&" as the mark of a shortcut letter, so item text is passed through
        // Mnemonics first.
        auto *chip = new QPushButton(Mnemonics::literal(text), m_strip);
        chip->setObjectName(QStringLiteral("shoppingChip"));
        // A chip that took the focus would take it from the field, and the strip would be cleared
        // in the middle of the click.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setFont(uiFont(13));
        chip->setAccessibleName(QStringLiteral("Add ") + shown[i]);
        chip->setProperty("highlighted", lit);
        const QColor fill = lit ? WindowTheme::faded(m_theme.accent, 0.14) : m_theme.codeBG;
        const QColor border
            = lit ? WindowTheme::faded(m_theme.accent, 0.5) : WindowTheme::faded(m_theme.separator, 0.6);
        chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                           "border-radius: 12px; padding: 5px 10px; }")
                                .arg(m_theme.text.name(), fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
        // The suggestion is copied into the handler, as the list it comes from ends with this
        // call.
        connect(chip, &QPushButton::clicked, this, [this, s = shown[i]] { addSuggestion(s); });
        m_stripLayout->addWidget(chip);
    }
    m_stripLayout->addStretch(1);
    m_strip->show();
}

// ---- Adding ----

bool ShoppingListView::fieldKey(int key)
{
    // The result tells the field whether the key was used; false lets it go on, so Tab can still
    // change focus and Escape can still reach the window.
    const QStringList shown = suggestions();
    switch (key) {
    case Qt::Key_Tab: {
        const QString name = ShoppingHistory::typing(m_field->text()).name;
        if (shown.isEmpty() || (name.isEmpty() && !m_picked))
            return false;
        // The pick is held to the last entry in case the list has become shorter. Passing false
        // completes the text without adding it, so more items can be typed.
        pick(shown[std::min<int>(shown.size() - 1, m_picked.value_or(0))], false);
        return true;
    }
    case Qt::Key_Down:
        if (shown.isEmpty())
            return false;
        // Starts at the first chip and stops at the last: with four chips, no pick becomes 0, 2
        // becomes 3 and 3 stays 3.
        m_picked = std::min<int>(shown.size() - 1, m_picked ? *m_picked + 1 : 0);
        refreshStrip();
        return true;
    case Qt::Key_Up:
        if (!m_picked)
            return false;
        // Going up from the first chip returns to no pick, so Return then adds the text as typed.
        m_picked = *m_picked == 0 ? std::nullopt : std::optional<int>(*m_picked - 1);
        refreshStrip();
        return true;
    case Qt::Key_Escape:
        // The first Escape only gives up the pick; the next one is passed on.
        if (!m_picked)
            return false;
        m_picked.reset();
        refreshStrip();
        return true;
    default: return false;
    }
}

void ShoppingListView::submit()
{
    const QStringList shown = suggestions();
    // Return takes a chip only if it was picked with the arrows; the one lit by default is left to
    // Tab. A pick beyond the current list is ignored. The text is replaced first, because add()
    // reads the field.
    if (m_picked && *m_picked < shown.size()) {
        m_field->setText(ShoppingHistory::typing(m_field->text()).head + shown[*m_picked]);
        m_picked.reset();
    }
    add();
}

// A click commits and adds at once, while Tab leaves the completed text followed by a comma and a
// space, ready for the next item: "milk" becomes "milk, ".
void ShoppingListView::pick(const QString &suggestion, bool commit)
{
    m_field->setText(ShoppingHistory::complete(m_field->text(), suggestion));
    m_picked.reset();
    if (commit)
        add();
    else
        m_field->setText(m_field->text() + QStringLiteral(", "));
    refreshStrip();
}

void ShoppingListView::addSuggestion(const QString &suggestion)
{
    pick(suggestion, true);
}

void ShoppingListView::add()
{
    const QStringList pieces = ShoppingList::split(m_field->text());
    const std::optional<Note> note = m_noteID ? m_store.note(*m_noteID) : std::nullopt;
    // Return with nothing to add means the user is done, so the field gives up the focus, which
    // also ends the suggestions.
    if (pieces.isEmpty() || !note) {
        m_field->clearFocus();
        refreshStrip();
        return;
    }
    // Typed items are compared by ingredient key with those still to buy, and matches are skipped.
    // Done tasks are left out of the set, so something already in the cart can be put on the list
    // again.
    QSet<QString> open;
    for (const NoteTask &task : note->tasks())
        if (!task.done)
            open.insert(Ingredient::parsing(ShoppingList::itemText(task.text())).key());
    QStringList fresh;
    for (const QString &piece : pieces)
        if (!open.contains(Ingredient::parsing(piece).key()))
            fresh.append(piece);
    if (!ShoppingEdits::appendItems(m_store, fresh, *m_noteID, undo())) {
        // The store said why; what was typed stays, to try again.
        refreshNow();
        return;
    }
    // Emptied as a new field: an undo in it then reaches the step just taken.
    m_field->setText(QString());
    m_field->setFocus();
    // Asked a second time after the current event, so the focus returns even if the rest of its
    // handling moves it. The field is the context, so nothing runs once it is gone.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(); });
    refreshNow();
}

// ---- Rows ----

void ShoppingListView::toggle(const Item &item, bool inCart)
{
    if (!m_noteID)
        return;
    // Taking an item back out of the cart has no delay: the note changes at once.
    if (inCart) {
        ShoppingEdits::toggleItem(m_store, *m_noteID, item.task.line, undo());
        refreshNow();
        return;
    }
    // A second click during the delay is ignored, so one item can't be recorded as bought twice or
    // toggled back by its own timer.
    if (m_ticking.contains(item.task.line))
        return;
    m_history.bought(item.ingredient.text(), Clock::now());
    saveHistory();
    // With reduced motion there is no pause to show the tick in place, so the note is changed
    // straight away.
    if (Motion::reduced()) {
        ShoppingEdits::toggleItem(m_store, *m_noteID, item.task.line, undo());
        refreshNow();
        return;
    }
    // The line in the set changes the row's key, so it is redrawn ticked where it stands; the note
    // itself changes only in finishTick. The timer gets copies of the line and text, since the row
    // may be gone by then.
    m_ticking.insert(item.task.line);
    refreshNow();
    QTimer::singleShot(tickDelayMs, this,
                       [this, line = item.task.line, text = item.task.text()] { finishTick(line, text); });
}

void ShoppingListView::finishTick(int line, const QString &taskText)
{
    // The set is emptied when the page moves to another note, and a tick no longer listed there
    // must not touch the new one.
    if (!m_ticking.contains(line))
        return;
    // Has to go before the refresh: an item in the cart that still counted as pending would be
    // drawn unticked.
    m_ticking.remove(line);
    // The note may have changed in the half second (an agent, sync, the editor): the tick goes to
    // the same item, wherever it now stands, and to nothing when it is gone.
    if (m_noteID)
        if (const std::optional<int> at = ShoppingEdits::locate(m_store, *m_noteID, line, taskText))
            ShoppingEdits::toggleItem(m_store, *m_noteID, *at, undo());
    refreshNow();
}

// The item without its recipe source. Editing starts from this text, and commitEdit passes it
// again as the old name to set against the new one.
QString ShoppingListView::editableText(const Item &item)
{
    return ShoppingList::itemText(item.task.text());
}

void ShoppingListView::beginEdit(const Item &item)
{
    // Only one row is edited at a time, so another open edit is saved first. This must come before
    // m_editText is filled, because commitEdit writes to it.
    if (m_editing && *m_editing != item.task.line) {
        for (const Item &other : items())
            if (other.task.line == *m_editing) {
                commitEdit(other);
                break;
            }
    }
    m_editText = editableText(item);
    m_editing = item.task.line;
    refreshNow();
    // The editor exists only once the refresh has made the row. Focus and selection wait for the
    // next turn of the event loop and look the editor up again, in case it was replaced or closed.
    QTimer::singleShot(0, this, [this] {
        if (QLineEdit *editor = rowEditor()) {
            editor->setFocus();
            editor->selectAll();
        }
    });
}

void ShoppingListView::commitEdit(const Item &item)
{
    // Holds for an empty m_editing too, so a commit arriving after an earlier commit or a cancel
    // does nothing.
    if (m_editing != item.task.line)
        return;
    // Cleared before the note is written, so a second commit set off meanwhile returns above. The
    // old row is still on the page at this point, so its editor can be read.
    m_editing.reset();
    if (QLineEdit *editor = rowEditor())
        m_editText = editor->text();
    // The item is found again by line and text, as the note may have changed while it was being
    // edited; if it is gone, the edit is dropped.
    if (m_noteID)
        if (const std::optional<int> at = ShoppingEdits::locate(m_store, *m_noteID, item.task.line, item.task.text()))
            ShoppingEdits::renameItem(m_store, *m_noteID, *at, editableText(item), m_editText, undo());
    // The redraw is queued rather than done here, because the call may come from the editor it
    // would remove.
    scheduleRefresh();
}

void ShoppingListView::cancelEdit()
{
    // The note is not touched. The row's key changes with the edit flag, so the redraw replaces
    // the editor with the plain row.
    m_editing.reset();
    scheduleRefresh();
}

void ShoppingListView::move(const Item &item, GroceryCategory aisle)
{
    // The aisle is set for the ingredient's name and not for this one task, so all items of that
    // name move and the note's text stays the same. The redraw comes through the classifier's
    // changed signal.
    GroceryClassifier::shared().set(aisle, item.ingredient.name);
}

void ShoppingListView::remove(const Item &item)
{
    if (m_noteID)
        ShoppingEdits::removeItem(m_store, *m_noteID, item.task.line, undo());
    refreshNow();
}

void ShoppingListView::openRecipe(const QString &title)
{
    // The page only sends the title; opening the note is left to whoever listens on the command
    // bus.
    emit CommandBus::shared().vellOpenNoteTitled(title);
}

void ShoppingListView::toggleCart()
{
    // The flag is part of the cart header's key, so its chevron is remade. The note's lines are
    // the same, so the rows appear or go without a fade.
    m_showCart = !m_showCart;
    refreshNow();
}

void ShoppingListView::clearCart()
{
    // Removes all done items in one call, including those hidden while the cart is closed.
    if (m_noteID)
        ShoppingEdits::removeDoneItems(m_store, *m_noteID, undo());
    refreshNow();
}
