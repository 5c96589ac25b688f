/*
 * Keeps the list of started key routers and the record of which list has the keyboard focus. The
 * key layer asks active() for the routers in rank order and offers each the event through route()
 * until one takes it; listOwnsKeys() tells whether a given list may act on keys now.
 */
#include "keyboard/KeyRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

#include "keyboard/KeyLayer.h"
#include "ui/SwipeMonitor.h"

namespace {
ListFocus s_current = ListFocus::none;
QList<QPointer<KeyRouter>> &started()
{
    static QList<QPointer<KeyRouter>> list;
    return list;
}
} // namespace

KeyRouter::KeyRouter(Rank rank, Handler handler, QObject *parent)
    : QObject(parent)
    , m_rank(rank)
    , m_handler(std::move(handler))
{ }

KeyRouter::~KeyRouter()
{
    // Runs before QObject's destructor clears the QPointers, so removeAll() can still find this
    // entry.
    stop();
}

void KeyRouter::start()
{
    if (m_started)
        return;
    m_started = true;
    started().append(this);
}

void KeyRouter::stop()
{
    if (!m_started)
        return;
    m_started = false;
    started().removeAll(this);
}

bool KeyRouter::route(QKeyEvent *event)
{
    // The key layer has already noted the key for the timing log, when it arrived.
    return m_handler && m_handler(event);
}

KeyRouter::Key KeyRouter::key(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up: return Key::up;
    case Qt::Key_Down: return Key::down;
    case Qt::Key_Left: return Key::left;
    case Qt::Key_Right: return Key::right;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::ret;
    default: return Key::other;
    }
}

bool KeyRouter::listOwnsKeys(ListFocus focus)
{
    // Asking for none gives false, even when none is current.
    if (s_current == ListFocus::none || s_current != focus)
        return false;
    QWidget *main = SwipeMonitor::shared().mainWindow();
    if (!main || QApplication::activeWindow() != main)
        return false;
    return !KeyLayer::isTextInput(QApplication::focusWidget());
}

ListFocus KeyRouter::current()
{
    return s_current;
}

void KeyRouter::setCurrent(ListFocus focus)
{
    s_current = focus;
}

QList<KeyRouter *> KeyRouter::active()
{
    QList<KeyRouter *> list;
    for (const QPointer<KeyRouter> &r : std::as_const(started()))
        if (r)
            list.append(r);
    // Lower ranks come first; the stable sort keeps routers of equal rank in the order they were
    // started.
    std::stable_sort(list.begin(), list.end(), [](KeyRouter *a, KeyRouter *b) { return a->m_rank < b->m_rank; });
    return list;
}
