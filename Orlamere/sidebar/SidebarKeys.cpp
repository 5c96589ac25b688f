// The sidebar's keyboard cursor: the arrow keys walk the rows without changing the selection;
// Right and Return open the row under the cursor and hand the keyboard to the note list; Left and
// Right also close and open tag nodes.
#include <QKeyEvent>
#include <QScopedValueRollback>

#include "keyboard/KeyRouter.h"
#include "sidebar/SidebarView.h"

QList<const SidebarView::Entry *> SidebarView::cursorEntries() const
{
    QList<const Entry *> out;
    for (const Entry &e : entries())
        if (!e.header && !e.id.isEmpty())
            out << &e;
    return out;
}

bool SidebarView::keyboardCursorShown() const
{
    return m_keyboardCursor && KeyRouter::current() == ListFocus::sidebar;
}

void SidebarView::setCursor(const std::optional<QString> &id)
{
    m_cursor = id;
    if (id) {
        // Scrolled into view by the smallest amount.
        for (qsizetype i = 0; i < entries().size(); ++i)
            if (!entries()[i].header && entries()[i].id == *id) {
                m_list->scrollTo(m_list->model()->index(int(i), 0), QAbstractItemView::EnsureVisible);
                break;
            }
    }
    m_list->viewport()->update();
}

void SidebarView::focusGained(bool byKey)
{
    std::optional<QString> id = entryID(m_selection);
    if (!id || !entry(*id)) {
        const auto list = cursorEntries();
        id = list.isEmpty() ? std::nullopt : std::optional<QString>(list.first()->id);
    }
    m_keyboardCursor = byKey;
    setCursor(id);
}

void SidebarView::pointerPressed()
{
    m_keyboardCursor = false;
    m_list->viewport()->update();
}

bool SidebarView::handleKey(QKeyEvent *event)
{
    if (!KeyRouter::listOwnsKeys(ListFocus::sidebar))
        return false;
    const KeyRouter::Key key = KeyRouter::key(event);
    if (key == KeyRouter::Key::other)
        return false;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QList<const Entry *> list = cursorEntries();
    if (list.isEmpty())
        return false;
    qsizetype i = -1;
    if (m_cursor)
        for (qsizetype n = 0; n < list.size(); ++n)
            if (list[n]->id == *m_cursor) {
                i = n;
                break;
            }
    const bool found = i >= 0;
    if (!found)
        i = 0;
    m_keyboardCursor = true;
    // Copies: an action or a toggle rebuilds the entries.
    const QString id = list[i]->id;
    const QString expandKey = list[i]->expandKey;
    const auto action = list[i]->action;
    const qsizetype last = list.size() - 1;
    QScopedValueRollback<bool> inKey(m_inKey, true);
    switch (key) {
    case KeyRouter::Key::down: setCursor(list[found ? std::min(i + 1, last) : 0]->id); break;
    case KeyRouter::Key::up: setCursor(list[found ? std::max<qsizetype>(i - 1, 0) : 0]->id); break;
    case KeyRouter::Key::left:
        if (found && !expandKey.isEmpty() && m_expanded.contains(expandKey))
            toggleExpanded(expandKey);
        m_list->viewport()->update();
        break;
    case KeyRouter::Key::right:
        if (!found) {
            emit focusListRequested();
        } else if (!expandKey.isEmpty() && !m_expanded.contains(expandKey)) {
            toggleExpanded(expandKey);
        } else {
            if (action)
                action();
            emit focusListRequested();
        }
        break;
    case KeyRouter::Key::ret:
        if (found && action)
            action();
        emit focusListRequested();
        break;
    case KeyRouter::Key::other: break;
    }
    return true;
}
