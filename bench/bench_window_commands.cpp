// A command from its key press to the repainted window, with a folder of 9,990 notes open (the
// notes the benchmark makes stay within a library's 10,000 files): a new note (Ctrl+N), moving a
// note to the Trash (Ctrl+Shift+Backspace) and moving a note into another folder (Return in the
// folder picker). Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "base/StoreFeed.h"
#include "keyboard/KeyLayer.h"
#include "linkpanels/FolderPicker.h"
#include "list/NoteListView.h"
#include "menus/MenuBar.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"

namespace {

// The real window (menus and key layer included) over a store of its own on the generated folder.
struct Window
{
    NoteStore store{VellBench::homeRoot() + QStringLiteral("/store")};
    StoreFeed feed{store};
    QMainWindow window;
    ContentView *view;

    Window()
    {
        QDir().mkpath(VellBench::homeRoot() + QStringLiteral("/store"));
        const QString root = LibraryGenerator::generate(VellBench::homeRoot() + QStringLiteral("/Library9990"), 9990);
        store.setErrorPresenter([](const QString &) {});
        store.openFolder(root);
        while (store.isLoading() || store.isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        view = new ContentView(&feed, &window);
        window.setCentralWidget(view);
        new MenuBar(window.menuBar(), view, store, &window);
        KeyLayer::shared().install();
        window.resize(1260, 820);
        window.show();
        QApplication::setActiveWindow(&window);
        view->appear();
        view->setSidebar(SidebarItem::makeFolder(QStringLiteral("Folder 7")));
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // The key as the desktop delivers it, then every turn it starts and the window drawn.
    void press(Qt::Key key, Qt::KeyboardModifiers mods)
    {
        QTest::keyClick(window.windowHandle(), key, mods);
        settle();
        window.repaint();
    }
    QUuid freshNote(const QString &folder)
    {
        const Note n = store.create(QStringLiteral("# Bench note\n\nwords"), folder);
        settle();
        return n.id();
    }
};

Window &window()
{
    static Window *w = new Window;
    return *w;
}

void BM_NewNoteKeyToPaint(benchmark::State &state)
{
    Window &w = window();
    for (auto _ : state) {
        w.press(Qt::Key_N, Qt::ControlModifier);
        state.PauseTiming();
        const QUuid made = *w.view->state().selection;
        w.view->setSelection(std::nullopt); // an empty new note goes when left
        if (w.store.note(made))
            w.store.deletePermanently(made);
        w.view->panes().noteList->listView()->setFocus();
        w.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewNoteKeyToPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_TrashKeyToPaint(benchmark::State &state)
{
    Window &w = window();
    for (auto _ : state) {
        state.PauseTiming();
        w.view->setSelection(w.freshNote(QStringLiteral("Folder 7")));
        w.view->panes().noteList->listView()->setFocus();
        w.settle();
        state.ResumeTiming();
        w.press(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    }
}
BENCHMARK(BM_TrashKeyToPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_MoveToFolderKeyToPaint(benchmark::State &state)
{
    Window &w = window();
    for (auto _ : state) {
        state.PauseTiming();
        const QUuid id = w.freshNote(QStringLiteral("Folder 7"));
        w.view->setSelection(id);
        w.press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClicks(w.view->panes().folderPicker->filterField(), QStringLiteral("Folder 8"));
        w.settle();
        state.ResumeTiming();
        QTest::keyClick(w.view->panes().folderPicker->filterField(), Qt::Key_Return);
        w.settle();
        w.window.repaint();
        state.PauseTiming();
        if (w.store.note(id)->folderPath() != QLatin1String("Folder 8"))
            state.SkipWithError("the note did not move");
        w.store.deletePermanently(id);
        w.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MoveToFolderKeyToPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace
