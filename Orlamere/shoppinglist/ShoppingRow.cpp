/*
 * Builds and runs one line of the shopping list: a painted box, a name or an editor, an optional
 * subtitle and a quantity capsule. The constructor lays this out once from the values it is given,
 * so a change of state takes a new row, not an update of this one. Clicks, menu choices, Return
 * and Escape in the editor, and accessibility actions end in calls on the ShoppingListView the row
 * refers to, which must outlive it. The row holds its own copies of the item and flags and hands
 * them back with those calls.
 */
#include "shoppinglist/ShoppingRow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "agents/log/NoteActivity.h"
#include "kitchen/GroceryCategory.h"
#include "platform/Mnemonics.h"
#include "store/NoteStore.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

constexpr int boxSize = 22;
constexpr int boxReach = 6; // the box takes clicks this far around it
constexpr int rowPadding = 8;
constexpr int rowSpacing = 12;
// Equals boxSize + rowSpacing (22 + 12), so the separator starts where the text column does.
// Change the three together.
constexpr int separatorIndent = 34;

// The round check box: an outline, filled inside when ticked.
class Box : public QWidget
{
public:
    Box(bool ticked, const WindowTheme &theme, QWidget *parent) : QWidget(parent), m_ticked(ticked), m_theme(theme)
    {
        setFixedSize(boxSize, boxSize);
        // Presses fall through to the ShoppingRow, which tests them against boxRect(). If the box
        // took them itself, the wider reach around it would have to be handled in two places.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5 pen width is taken off each side, so the whole stroke stays inside the
        // widget and isn't clipped at its edges.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(m_ticked ? m_theme.accent : WindowTheme::faded(m_theme.secondary, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        if (m_ticked) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_theme.accent);
            // The disc is 22 - 2 * 3.5 = 15 across. The outline ends 1.5 in from the edge, which
            // leaves a ring of 2 between the two.
            p.drawEllipse(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5));
        }
    }

private:
    bool m_ticked;
    WindowTheme m_theme;
};

// The quantity on a capsule.
class Pill : public QWidget
{
public:
    Pill(const QString &text, const WindowTheme &theme, QWidget *parent) : QWidget(parent), m_text(text), m_theme(theme)
    {
        setObjectName(QStringLiteral("shoppingRowQuantity"));
        setFont(uiFont(12.5, QFont::Medium));
        // Measured from the font set on the line before; with the order reversed the capsule would
        // be sized for the default font and the text might not fit.
        const QFontMetrics metrics(font());
        setFixedSize(metrics.horizontalAdvance(m_text) + 2 * pillSide, metrics.height() + 2 * pillTop);
    }
    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.codeBG);
        // A radius of half the height turns both ends into half circles, whatever the font's
        // height.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(m_theme.secondary);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    static constexpr int pillSide = 8;
    static constexpr int pillTop = 3;
    QString m_text;
    WindowTheme m_theme;
};

// A plain label in one colour, without a style sheet: a list draws hundreds of them.
// A row is one accessible button: its children are left out, its actions are the row's own.
class RowAccessible : public QAccessibleWidget
{
public:
    explicit RowAccessible(ShoppingRow *row) : QAccessibleWidget(row, QAccessible::Button) { }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Read from the row on each query. The row never changes its ticked flag, so a new state
        // reaches assistive tools through a new row.
        s.checkable = true;
        s.checked = row()->ticked();
        s.selected = row()->ticked();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return row()->ticked() ? QStringLiteral("In the cart") : QString();
        // The base class answers Help from the widget's What's This text, which the row never
        // sets, so the description is handed out here as well.
        if (t == QAccessible::Help)
            return row()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return ShoppingRow::accessibleActions(); }
    void doAction(const QString &name) override { row()->runAccessibleAction(name); }

private:
    // The cast holds because the constructor takes nothing but a ShoppingRow.
    ShoppingRow *row() const { return static_cast<ShoppingRow *>(widget()); }
};

// Qt calls this for objects of other classes too. Null means "not mine" and lets Qt try its other
// factories, so it must stay the answer for everything but a row.
QAccessibleInterface *rowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("ShoppingRow") && object && object->isWidgetType())
        return new RowAccessible(static_cast<ShoppingRow *>(object));
    return nullptr;
}

QLabel *inked(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names and credits are shown as typed: with the automatic format, an item called
    // "<b>milk</b>" would lose its tags and turn bold.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

ShoppingRow::ShoppingRow(ShoppingListView &view, const ShoppingListView::Item &item, bool inCart, bool ticked,
                         bool editing, const QString &editText, bool recipeExists,
                         const std::optional<ShoppingProvenance::Credit> &credit, const WindowTheme &theme,
                         QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_item(item)
    , m_inCart(inCart)
    , m_ticked(ticked)
    , m_theme(theme)
    , m_credit(credit)
{
    // A local static runs its initializer once, so the factory is installed with the first row
    // built and not again for the hundreds that may follow.
    static const bool accessible = [] {
        QAccessible::installFactory(rowAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("shoppingRow"));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    // No side margins: the box sits at the left edge, which separatorIndent counts on.
    layout->setContentsMargins(0, rowPadding, 0, rowPadding);
    layout->setSpacing(rowSpacing);
    m_box = new Box(ticked, theme, this);
    layout->addWidget(m_box, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    // m_editor is set in this branch alone. Elsewhere a null m_editor means the row isn't being
    // edited.
    if (editing) {
        m_editor = new QLineEdit(editText, this);
        m_editor->setObjectName(QStringLiteral("shoppingRowEditor"));
        m_editor->setFrame(false);
        m_editor->setPlaceholderText(QStringLiteral("Item"));
        m_editor->setFont(uiFont(15));
        m_editor->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(theme.text.name()));
        column->addWidget(m_editor);
        // Return commits at once. Loss of focus, to another widget or to none, commits one turn of
        // the event loop later, with the view as context and copies of what it needs, so that
        // commit works even if this row is gone by then.
        connect(m_editor, &QLineEdit::returnPressed, this, [this] { m_view.commitEdit(m_item); });
        // Clicking elsewhere ends the edit as Return does.
        connect(qApp, &QApplication::focusChanged, m_editor, [this](QWidget *old, QWidget *now) {
            // A row being replaced by a new drawing hands its edit over, it doesn't end it.
            if (old == m_editor && now != m_editor && !property("retired").toBool())
                QTimer::singleShot(0, &m_view, [view = &m_view, item = m_item] { view->commitEdit(item); });
        });
        // Key presses go to the editor first, so the row has to watch them there to catch Escape.
        m_editor->installEventFilter(this);
    } else {
        QFont f = uiFont(15);
        f.setStrikeOut(ticked);
        QLabel *name = inked(displayName(), f, ticked ? theme.secondary : theme.text, this);
        name->setObjectName(QStringLiteral("shoppingRowName"));
        column->addWidget(name);
    }
    // Without a source or a credit the row has no second line and stays lower.
    if (item.source || credit) {
        auto *subtitle = new QHBoxLayout;
        subtitle->setSpacing(4);
        subtitle->setContentsMargins(0, 0, 0, 0);
        if (credit) {
            auto *dot = new QLabel(this);
            dot->setObjectName(QStringLiteral("shoppingRowAuthorDot"));
            // A side of 6 with the style sheet's radius of 3 makes the square a circle.
            dot->setFixedSize(6, 6);
            const QColor color = NoteActivity::palette().value(NoteActivity::colorIndex(credit->author));
            dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color.name()));
            subtitle->addWidget(dot, 0, Qt::AlignVCenter);
        }
        QString rest;
        // A recipe that exists becomes a button, with the credit in a label after it: "for Soup",
        // then "· Ann". Otherwise both share one plain label, "for Soup · Ann", and nothing is
        // clickable.
        if (item.source && recipeExists) {
            const QString source = *item.source;
            auto *link = new QPushButton(Icons::icon(QStringLiteral("fork.knife"), theme.accent, 12),
                                         Mnemonics::literal(QStringLiteral("for ") + source), this);
            link->setObjectName(QStringLiteral("shoppingRowRecipe"));
            link->setFlat(true);
            link->setFont(uiFont(11.5));
            link->setToolTip(QStringLiteral("Open ") + source);
            link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
                                    .arg(theme.accent.name()));
            // The source is captured by value, since the local it comes from ends with this block.
            connect(link, &QPushButton::clicked, this, [this, source] { m_view.openRecipe(source); });
            subtitle->addWidget(link);
            if (credit)
                rest = QStringLiteral("\u00b7 ") + credit->text;
        } else {
            QStringList parts;
            if (item.source)
                parts << QStringLiteral("for ") + *item.source;
            if (credit)
                parts << credit->text;
            rest = parts.join(QStringLiteral(" \u00b7 "));
        }
        if (!rest.isEmpty()) {
            QLabel *text = inked(rest, uiFont(11.5), theme.secondary, this);
            text->setObjectName(QStringLiteral("shoppingRowSource"));
            subtitle->addWidget(text);
        }
        subtitle->addStretch(1);
        column->addLayout(subtitle);
    }
    // The stretch of 1 gives the column all spare width, so the capsule is pushed to the right
    // edge and the box keeps its place.
    layout->addLayout(column, 1);
    if (const std::optional<QString> q = quantity(); q && !editing) {
        layout->addWidget(new Pill(*q, theme, this), 0, Qt::AlignVCenter);
    }

    // The row is read out as one phrase, because its children are hidden from assistive tools:
    // "Milk, 2 l, for Pancakes, Ann". Parts that aren't there are left out, so no empty commas
    // appear.
    QStringList label{displayName()};
    if (const auto q = quantity())
        label << *q;
    if (item.source)
        label << QStringLiteral("for ") + *item.source;
    if (credit)
        label << credit->text;
    setAccessibleName(label.join(QStringLiteral(", ")));
    setAccessibleDescription(ticked ? QStringLiteral("Puts it back on the list")
                                    : QStringLiteral("Puts it in the cart"));
}

// The list is the same for every row, so "Open Recipe" is offered for an item without a source as
// well; runAccessibleAction() then does nothing.
QStringList ShoppingRow::accessibleActions()
{
    return {QAccessibleActionInterface::pressAction(), QStringLiteral("Edit"), QStringLiteral("Open Recipe")};
}

void ShoppingRow::runAccessibleAction(const QString &name)
{
    // The names must match accessibleActions() letter for letter; an unknown one is ignored.
    if (name == QAccessibleActionInterface::pressAction())
        m_view.toggle(m_item, m_inCart);
    else if (name == QLatin1String("Edit"))
        m_view.beginEdit(m_item);
    else if (name == QLatin1String("Open Recipe") && m_item.source)
        m_view.openRecipe(*m_item.source);
}

QString ShoppingRow::displayName() const
{
    // An item with no ingredient name shows its task's text instead, so it doesn't turn into a
    // blank row.
    return m_item.ingredient.name.isEmpty() ? m_item.task.text() : m_item.ingredient.name;
}

QRect ShoppingRow::boxRect() const
{
    // Grows the box from 22 to 34 on a side. The vertical padding of 8 is more than the reach of
    // 6, so the area stays within the row's height. It relies on the layout having placed the box.
    return m_box->geometry().adjusted(-boxReach, -boxReach, boxReach, boxReach);
}

void ShoppingRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A hairline of half a pixel along the bottom edge: in a row 300 wide it runs from 34 and is
    // 266 long.
    p.fillRect(QRectF(separatorIndent, height() - 0.5, width() - separatorIndent, 0.5),
               WindowTheme::faded(m_theme.separator, 0.5));
}

void ShoppingRow::mousePressEvent(QMouseEvent *event)
{
    // Other buttons keep QWidget's handling; the context menu arrives through contextMenuEvent().
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The box is tested first, so it ticks even while the name is being edited. A click elsewhere
    // starts an edit, unless one is open already.
    if (boxRect().contains(event->position().toPoint()))
        m_view.toggle(m_item, m_inCart);
    else if (!m_editor)
        m_view.beginEdit(m_item);
}

bool ShoppingRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Returning true swallows Escape, so neither the editor nor a parent such as a dialog acts
        // on it too. Other keys pass through.
        m_view.cancelEdit();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QMenu *ShoppingRow::contextMenu()
{
    // The menu is a child of the row and would live as long as it does; a caller that wants it
    // gone sooner must see to that, as contextMenuEvent() does.
    auto *menu = new QMenu(this);
    // An item in the cart isn't offered another section, only Edit and Delete.
    if (!m_inCart) {
        QMenu *aisles = menu->addMenu(QStringLiteral("Move to Section"));
        for (GroceryCategory aisle : Grocery::allCases()) {
            QAction *a = aisles->addAction(Icons::icon(Grocery::symbol(aisle), m_theme.text),
                                           Mnemonics::literal(Grocery::title(aisle)));
            // The handlers hold the view and a copy of the item instead of the row, because the
            // call may lead to this row being replaced while the handler is still running.
            connect(a, &QAction::triggered, this, [view = &m_view, item = m_item, aisle] { view->move(item, aisle); });
        }
    }
    connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this,
            [view = &m_view, item = m_item] { view->beginEdit(item); });
    connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this,
            [view = &m_view, item = m_item] { view->remove(item); });
    return menu;
}

void ShoppingRow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu();
    // popup() returns at once, so the menu can't be deleted here; it deletes itself when it
    // closes. Without this, each right click would leave another menu on the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
