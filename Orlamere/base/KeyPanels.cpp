/*
 * Keeps a list of the open panels through guarded pointers, so a panel destroyed while open stops
 * counting by itself.
 */
#include "base/KeyPanels.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace {
QList<QPointer<QObject>> &panels()
{
    static QList<QPointer<QObject>> list;
    return list;
}
} // namespace

void KeyPanels::setOpen(QObject *panel, bool open)
{
    QList<QPointer<QObject>> &list = panels();
    list.removeAll(nullptr);
    // Removing before appending keeps a panel opened twice listed once.
    list.removeAll(panel);
    if (open)
        list.append(panel);
}

bool KeyPanels::anyOpen()
{
    for (const QPointer<QObject> &p : std::as_const(panels()))
        if (p)
            return true;
    return false;
}
