/*
 * Gives a plain list view an accessible tree of its own: a List interface for the view and a
 * RowItem for each row asked for. install attaches the callbacks to the view as a Hooks child;
 * when Qt wants an interface for the view, factory recognises it by that child and returns a List.
 * Names, descriptions and geometry are read from the model and view at the time of the question,
 * while selection, folder state and actions go through the callbacks. Row items hold just a row
 * number, so nothing here has to follow model changes.
 */
#include "list/NoteListAccessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace NoteListAccessibility {

namespace {

// Carries the list's rows to its accessible interface: a child of the view, found by its type.
class Hooks : public QObject
{
public:
    Hooks(QAbstractItemView *view, Rows rows) : QObject(view), rows(std::move(rows)) { }
    Rows rows;
};

Hooks *hooksOf(const QObject *view)
{
    if (!view)
        return nullptr;
    // Hooks has no Q_OBJECT macro, so the meta-object system can't tell it from a plain QObject;
    // the C++ cast can.
    for (QObject *child : view->children())
        if (auto *hooks = dynamic_cast<Hooks *>(child))
            return hooks;
    return nullptr;
}

// Stands for a position, not for a note: after the list is reordered, the same item describes
// whatever row is there now.
class RowItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowItem(QAbstractItemView *view, int row) : m_view(view), m_row(row) { }

    bool isValid() const override
    {
        // Checked anew on each call, since the list may have shrunk or the view may be gone. The
        // hooks belong to the test because the methods below dereference them without asking
        // again.
        return m_view && m_view->model() && m_row < m_view->model()->rowCount() && hooksOf(m_view);
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString &) override { }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QModelIndex index = m_view->model()->index(m_row, 0);
        switch (t) {
        case QAccessible::Name: return index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Value:
        case QAccessible::Description: return index.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect shown = m_view->visualRect(m_view->model()->index(m_row, 0));
        // visualRect answers in viewport coordinates, so the viewport, not the view, maps the
        // corner to the screen.
        return QRect(m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const Rows &rows = hooksOf(m_view)->rows;
        s.selectable = true;
        s.focusable = true;
        s.selected = rows.selected && rows.selected(m_row);
        s.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        // A row scrolled out of the viewport still exists for screen readers, but is marked
        // invisible.
        s.invisible = !m_view->viewport()->rect().intersects(m_view->visualRect(m_view->model()->index(m_row, 0)));
        // A note's row gives no value here and gets none of the three flags; a closed folder gets
        // expandable and collapsed.
        if (const std::optional<bool> open = expanded()) {
            s.expandable = true;
            s.expanded = *open;
            s.collapsed = !*open;
        }
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        if (const std::optional<bool> open = expanded())
            return {QString::fromLatin1(*open ? collapseAction : expandAction), pressAction()};
        return {pressAction()};
    }

    void doAction(const QString &name) override
    {
        // The name must be one the row offers at this moment: "Expand" on a folder that is already
        // open is ignored, because it now offers "Collapse". An invalid row offers no names, so
        // this also guards the hooks read below.
        if (!actionNames().contains(name))
            return;
        const Rows &rows = hooksOf(m_view)->rows;
        if (name == pressAction()) {
            if (rows.press)
                rows.press(m_row);
        } else if (rows.disclose) {
            rows.disclose(m_row);
        }
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    int row() const { return m_row; }
    const QAbstractItemView *view() const { return m_view; }

private:
    // Call it only after isValid() has passed: the hooks are used without a null check.
    std::optional<bool> expanded() const
    {
        const Rows &rows = hooksOf(m_view)->rows;
        return rows.expanded ? rows.expanded(m_row) : std::nullopt;
    }

    QPointer<QAbstractItemView> m_view;
    int m_row;
};

// The list itself: its rows are its children, made when first asked for and kept by row.
class List : public QAccessibleWidget
{
public:
    explicit List(QAbstractItemView *view) : QAccessibleWidget(view, QAccessible::List) { }
    // The row items are registered with Qt by id and aren't owned through this object, so they
    // have to be deleted by hand.
    ~List() override
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Qt may have dropped an interface whose id is still in the hash. The lookup then gives
        // null, and a new item takes over that row's entry.
        if (const auto it = m_rows.constFind(index); it != m_rows.constEnd())
            if (QAccessibleInterface *made = QAccessible::accessibleInterface(*it))
                return made;
        auto *item = new RowItem(view(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const RowItem *>(child);
        // An item of another list view is no child of this one, even if its row number would fit.
        return item && item->view() == view() ? item->row() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }
    mutable QHash<int, QAccessible::Id> m_rows;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // The list view is a plain list view to the meta-object system: its hooks tell it apart.
    if (className != QLatin1String("QListView") || !hooksOf(object))
        return nullptr;
    return new List(static_cast<QAbstractItemView *>(object));
}

} // namespace

void install(QAbstractItemView *view, Rows rows)
{
    // Factories apply to the whole application, so one registration serves every view that is
    // installed later.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // The view owns the hooks through the parent link. They must be in place before the view's
    // interface is first requested, because Qt keeps the interface it made for an object.
    new Hooks(view, std::move(rows));
}

} // namespace NoteListAccessibility
