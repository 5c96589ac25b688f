#pragma once

#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

#include "StoreWindow.h"
#include "sidebar/SidebarView.h"

// The sidebar's lines as ids, headers written "## " + their title.
inline QStringList sidebarIDs(const SidebarView &s)
{
    QStringList out;
    for (const auto &e : s.entries())
        out << (e.header ? QStringLiteral("## ") + e.title : e.id);
    return out;
}

// The titles of a row's menu, "" for a separator, "(off)" after a disabled item.
inline QStringList menuTitles(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QString() : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return out;
}

inline bool triggerMenu(SidebarView *s, const QString &id, const QString &title)
{
    auto menu = s->contextMenu(id);
    if (!menu)
        return false;
    for (QAction *a : menu->actions())
        if (a->text() == title && a->isEnabled()) {
            a->trigger();
            StoreWindow::settle();
            return true;
        }
    return false;
}

// A drop delivered to the row as the desktop delivers one: a synthetic drop names no source, so
// it stands for a drag from another application.
inline bool dropOnRow(SidebarView *s, const QString &id, QMimeData *data, int y = 14)
{
    QListView *list = s->listView();
    const int row = int(sidebarIDs(*s).indexOf(id));
    if (row < 0)
        return false;
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QPoint at(rect.center().x(), rect.top() + y);
    // The drag enters first: that makes the list the drag's target for the moves and the drop.
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(list->viewport(), &drop);
    StoreWindow::settle();
    return drop.isAccepted();
}

// A folder library at the test's folder holding these files ("Work/Plan.md" makes its folder).
struct SidebarWindow : StoreWindow
{
    QString root = testFolder();

    explicit SidebarWindow(const QHash<QString, QString> &files = {})
    {
        QDir().mkpath(root);
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it.key().endsWith(QLatin1Char('/')))
                QDir().mkpath(root + QLatin1Char('/') + it.key());
            else
                VellTest::writeFile(root + QLatin1Char('/') + it.key(), it.value().toUtf8());
        }
        openFolder(root);
        show();
    }
    SidebarView *sidebar() const { return view->panes().sidebarView; }
    QUuid id(const QString &title) const { return store.noteTitled(title)->id(); }
    QString idText(const QString &title) const { return id(title).toString(QUuid::WithoutBraces).toUpper(); }
};
