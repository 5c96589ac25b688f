#pragma once

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/StoreFeed.h"
#include "keyboard/KeyLayer.h"
#include "menus/MenuBar.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"
#include "ui/SwipeMonitor.h"
#include "window/ContentView.h"

// A folder of this test's own (tests of one run share the private home).
inline QString testFolder(const QString &name = QStringLiteral("Library"))
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return VellTest::homeRoot() + QLatin1Char('/') + QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.')
        + QString::fromUtf8(info->name()) + QLatin1Char('/') + name;
}

// A note's text as the store reads it, or "" when it has none.
inline QString textOf(const NoteStore &store, const QUuid &id)
{
    const auto note = store.note(id);
    return note ? note->loadText(false).value_or(QString()) : QString();
}

// The real main window (menus, key layer, columns) over a store of its own: a folder on disk or
// the built-in library in the test's private home.
struct StoreWindow
{
    NoteStore store{testFolder(QStringLiteral("store"))};
    StoreFeed feed{store};
    QMainWindow window;
    ContentView *view = nullptr;
    MenuBar *menus = nullptr;
    QStringList errors; // what the store presented to the user
    int beeps = 0;

    StoreWindow()
    {
        QDir().mkpath(testFolder(QStringLiteral("store")));
        store.setErrorPresenter([this](const QString &message) { errors << message; });
        Platform::setBeeper([this] { ++beeps; });
        view = new ContentView(&feed, &window);
        window.setCentralWidget(view);
        menus = new MenuBar(window.menuBar(), view, store, &window);
        KeyLayer::shared().install();
    }
    ~StoreWindow()
    {
        Platform::setBeeper(nullptr);
        window.close();
    }

    // The built-in library holding these notes (and no welcome note), in this order.
    QList<QUuid> openBuiltIn(const QStringList &texts)
    {
        store.loadBuiltIn();
        for (const Note &n : QList<Note>(store.notes()))
            store.deletePermanently(n.id());
        QList<Note> notes;
        for (const QString &t : texts)
            notes << store.create(t, QString());
        QList<QUuid> ids;
        for (const Note &n : notes)
            ids << n.id();
        return ids;
    }

    // A folder library at `root`, scanned.
    void openFolder(const QString &root)
    {
        QDir().mkpath(root);
        store.openFolder(root);
        VellTest::waitFor([this] { return !store.isLoading() && !store.isScanning(); });
    }

    void show()
    {
        window.resize(1260, 820);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        view->appear();
        settle();
    }

    // Lets every deferred step of the window run (they wait whole turns of the event loop).
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QApplication::processEvents();
    }

    // A key press as the desktop delivers it: to the window, through the key layer and the menus.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), key, mods);
        settle();
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window.windowHandle(), c.toLatin1());
        settle();
    }

    void send(const QString &command, CommandOrigin origin = CommandOrigin::app)
    {
        sendCommand(command, origin);
        settle();
    }

    std::optional<Note> selected() const
    {
        return view->state().selection ? store.note(*view->state().selection) : std::nullopt;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const NoteRow &r : view->notes())
            out << r.title;
        return out;
    }
};
