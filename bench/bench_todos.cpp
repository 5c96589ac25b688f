// The to-do collection and pane over the generated 10,000-note folder: collecting and grouping
// from scratch and after one note changed, one painted scroll step of the pane, and a tick to its
// repaint. Run with QT_QPA_PLATFORM=offscreen.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "base/StoreFeed.h"
#include "store/NoteStore.h"
#include "todopane/TodoListView.h"
#include "todos/TodoGroups.h"
#include "window/ContentView.h"

namespace {

NoteStore &openLibrary()
{
    static NoteStore *store = [] {
        const QString root = LibraryGenerator::generate(VellBench::homeRoot() + QStringLiteral("/Library10k"), 10000);
        NoteStore &s = NoteStore::shared();
        s.openFolder(root);
        while (s.isLoading() || s.isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return &s;
    }();
    return *store;
}

// Everything the pane lays out.
qsizetype readLists(const TodoGroups &groups)
{
    qsizetype n = groups.today().size() + groups.evening().size() + groups.someday().size() + groups.logbook().size();
    for (const auto &day : groups.upcoming())
        n += day.items.size();
    for (const auto &note : groups.anytime())
        n += note.items.size();
    return n;
}

void BM_TodoGroupsFromScratch(benchmark::State &state)
{
    const QList<Note> notes = openLibrary().notes();
    qsizetype lines = 0;
    for (const Note &n : notes)
        lines += n.tasks().size();
    for (auto _ : state) {
        const TodoGroups groups(notes);
        benchmark::DoNotOptimize(readLists(groups));
    }
    state.counters["todoLines"] = double(lines);
}
BENCHMARK(BM_TodoGroupsFromScratch)->Unit(benchmark::kMillisecond);

void BM_TodoGroupsAfterOneNoteChanged(benchmark::State &state)
{
    QList<Note> notes = openLibrary().notes();
    TodoGroups groups(notes);
    readLists(groups);
    // The edited note moves to the front, as the store's newest-first list puts it.
    Note edited = notes.takeAt(notes.size() / 2);
    const QString text = edited.loadText(false).value_or(QString());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Note changed = edited;
        changed.setText(text + QStringLiteral("\n- [ ] one more %1 @today\n").arg(++round));
        QList<Note> next = notes;
        next.prepend(changed);
        state.ResumeTiming();
        groups = TodoGroups(next, groups);
        benchmark::DoNotOptimize(readLists(groups));
    }
}
BENCHMARK(BM_TodoGroupsAfterOneNoteChanged)->Unit(benchmark::kMillisecond);

struct PaneWindow
{
    StoreFeed feed{openLibrary()};
    ContentView view{&feed};
    TodoListView *pane = nullptr;
    QAbstractScrollArea *list = nullptr;

    PaneWindow()
    {
        view.resize(1260, 820);
        view.show();
        view.appear();
        view.setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        pane = view.panes().todoList;
        list = static_cast<QAbstractScrollArea *>(pane->listWidget());
    }
};

void BM_TodoPaneScrollStepPainted(benchmark::State &state)
{
    PaneWindow w;
    QScrollBar *bar = w.list->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 120) % qMax(1, bar->maximum()));
        w.list->viewport()->repaint();
    }
    state.counters["rows"] = double(w.pane->rows().size());
}
BENCHMARK(BM_TodoPaneScrollStepPainted)->Unit(benchmark::kMillisecond);

// A click on a check box to the row drawn ticked.
void BM_TodoTickToRepaint(benchmark::State &state)
{
    PaneWindow w;
    int row = 0;
    while (w.pane->rows()[row].kind != TodoListView::Row::Kind::todo)
        ++row;
    for (auto _ : state) {
        w.pane->toggle(w.pane->rows()[row].item());
        w.list->viewport()->repaint();
    }
}
BENCHMARK(BM_TodoTickToRepaint)->Unit(benchmark::kMillisecond);

// The tick written by the store to the pane drawn again: the store's change, the window's
// reading of its notes, the collection patched and the rows laid out.
void BM_TodoWriteToRepaint(benchmark::State &state)
{
    PaneWindow w;
    NoteStore &store = openLibrary();
    const TodoItem first = w.pane->rows()[1].item();
    for (auto _ : state) {
        store.toggleTask(first.noteID(), first.line(), false);
        QApplication::processEvents();
        w.list->viewport()->repaint();
    }
}
BENCHMARK(BM_TodoWriteToRepaint)->Unit(benchmark::kMillisecond);

} // namespace
