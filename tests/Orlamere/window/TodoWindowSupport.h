/*
 * Builds a real window for to-do pane tests and answers questions about what it shows and stores.
 * open() writes the files, loads them into a store and shows a view fed from it, so it must run
 * before any lookup. row() and item() read the pane's rows; stored() and id() search the store's
 * notes by title.
 */
#pragma once

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <memory>

#include "TestSupport.h"
#include "base/StoreFeed.h"
#include "notes/Note.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"
#include "todopane/TodoListView.h"
#include "window/ContentView.h"

// The real window over a folder library written to disk, with the store it reads and the beeps
// it gave; open on the to-do pane unless asked otherwise.
struct TodoWindow
{
    using Kind = TodoListView::Row::Kind;

    QString root = VellTest::homeRoot() + QStringLiteral("/TodoLibrary");
    // Declared in order of dependence: members are destroyed in reverse, so the view goes before
    // its feed and the feed before its store.
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<StoreFeed> feed;
    std::unique_ptr<ContentView> view;
    int beeps = 0;

    void open(const QList<std::pair<QString, QString>> &files, bool todos = true)
    {
        // Each window starts from its own files: tests sharing one process share the home folder.
        QDir(root).removeRecursively();
        QDir(VellTest::homeRoot() + QStringLiteral("/todoStore")).removeRecursively();
        for (const auto &[name, text] : files)
            VellTest::writeFile(root + QLatin1Char('/') + name, text.toUtf8());
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + QStringLiteral("/todoStore"));
        store->openFolder(root);
        // A time-out returns from here, and on a first open feed and view are then still null.
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading() && !store->isScanning(); }));
        feed = std::make_unique<StoreFeed>(*store);
        view = std::make_unique<ContentView>(feed.get());
        view->resize(1260, 820);
        view->show();
        view->appear();
        if (todos)
            view->setSidebar(SidebarItem(SidebarItem::todo));
        Platform::setBeeper([this] { ++beeps; });
        QApplication::processEvents();
    }
    ~TodoWindow() { Platform::setBeeper({}); }

    TodoListView *pane() const { return view->panes().todoList; }
    // The first to-do row with exactly this text, or -1; other kinds are ruled out before item()
    // is called.
    int row(const QString &text) const
    {
        const auto &rows = pane()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].kind == Kind::todo && rows[i].item().task().text() == text)
                return i;
        return -1;
    }
    // An unknown text fails the test without ending it, and the first row's item is returned.
    TodoItem item(const QString &text) const
    {
        const int i = row(text);
        if (i < 0) {
            ADD_FAILURE() << "no row " << text.toStdString();
            return pane()->rows().first().item();
        }
        return pane()->rows().at(i).item();
    }
    // Empty both when no note has the title and when its text can't be loaded.
    QString stored(const QString &title) const
    {
        for (const Note &n : store->notes())
            if (n.title() == title)
                return n.loadText(false).value_or(QString());
        return {};
    }
    QUuid id(const QString &title) const
    {
        for (const Note &n : store->notes())
            if (n.title() == title)
                return n.id();
        return {};
    }
};
