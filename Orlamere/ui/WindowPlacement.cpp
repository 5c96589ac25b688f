#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

namespace {

// The top-left corner that keeps a frame of `size` inside `room`, moving `at` as little as needed;
// a frame larger than the room keeps its top and left edges on the screen.
QPoint clamped(QPoint at, const QSize &size, const QRect &room)
{
    at.setX(std::max(room.left(), std::min(at.x(), room.left() + room.width() - size.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.top() + room.height() - size.height())));
    return at;
}

} // namespace

QSize fitted(const QSize &wanted, const QRect &available)
{
    return {std::min(wanted.width(), available.width() - frameRoom.width()),
            std::min(wanted.height(), available.height() - frameRoom.height())};
}

QPoint centredOver(const QSize &size, const QRect &over, const QRect &available)
{
    return clamped({over.left() + (over.width() - size.width()) / 2, over.top() + (over.height() - size.height()) / 2},
                   size, available);
}

QRect available(const QWidget *near)
{
    const QScreen *screen = near ? near->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
}

void fit(QWidget *window, const QSize &wanted)
{
    window->resize(fitted(wanted, available(window)));
}

void place(QWidget *window, const QSize &wanted, const QWidget *over)
{
    const QWidget *host = over && over->isVisible() ? over->window() : nullptr;
    const QRect room = available(host ? host : window);
    window->resize(fitted(wanted, room));
    // A window not yet shown has no frame: room is left for the one the desktop will add.
    const QSize frame = window->isVisible() ? window->frameGeometry().size() : window->size() + frameRoom;
    window->move(centredOver(frame, host ? host->frameGeometry() : room, room));
}

void keepOnScreen(QWidget *window)
{
    if (!window->isVisible())
        return;
    const QRect frame = window->frameGeometry();
    const QPoint at = clamped(frame.topLeft(), frame.size(), available(window));
    if (at != frame.topLeft())
        window->move(at);
}

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace WindowPlacement
