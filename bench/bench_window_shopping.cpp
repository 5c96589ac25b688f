// A shopping list of 300 items in the window's list view: one tick from the click to the note saved
// to its file and the page drawn again with the item in the cart. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QUndoStack>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "kitchen/ShoppingEdits.h"
#include "kitchen/ShoppingList.h"
#include "notes/Note.h"
#include "platform/Defaults.h"
#include "shoppinglist/ShoppingListView.h"
#include "store/NoteStore.h"
#include "theme/Motion.h"

namespace {

struct Page
{
    NoteStore store{VellBench::homeRoot() + QStringLiteral("/shopping-store")};
    QUndoStack undo;
    ShoppingListView *view = nullptr;
    QUuid id;

    Page()
    {
        QDir().mkpath(VellBench::homeRoot() + QStringLiteral("/shopping-store"));
        const QString folder = VellBench::homeRoot() + QStringLiteral("/ShoppingLibrary");
        QDir().mkpath(folder);
        store.setErrorPresenter([](const QString &) {});
        store.openFolder(folder);
        while (store.isLoading() || store.isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        store.setUndoManager(&undo);
        const QStringList names{"milk", "2 eggs", "bread",    "3 apples", "coffee",
                                "rice", "salmon", "oat milk", "tomatoes", "paper towels"};
        QString text = ShoppingList::newNoteText();
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("- [ ] %1 %2\n").arg(names[i % names.size()]).arg(i);
        id = store.create(text, QString()).id();
        store.saveNow();
        // The tick lands at once, as it does with reduced motion: the half second is a pause for the
        // eye, not work.
        Defaults::standard().setBool(Motion::reduceMotionKey, true);
        view = new ShoppingListView(store);
        view->resize(900, 800);
        view->setNote(id);
        view->show();
        QApplication::processEvents();
    }
};

void BM_TickIn300ItemList(benchmark::State &state)
{
    Page page;
    bool tick = true;
    for (auto _ : state) {
        const QList<ShoppingListView::Item> items = tick ? page.view->toBuy() : page.view->cartItems();
        page.view->toggle(items.first(), !tick);
        page.store.saveNow();
        page.view->refreshNow();
        QApplication::processEvents();
        tick = !tick;
    }
}
BENCHMARK(BM_TickIn300ItemList)->Unit(benchmark::kMillisecond)->Iterations(40);

// The same tick through the store alone, without the page: what the note's edit and save cost.
void BM_TickIn300ItemListStoreOnly(benchmark::State &state)
{
    Page page;
    page.view->hide();
    bool tick = true;
    for (auto _ : state) {
        const QList<ShoppingListView::Item> items = tick ? page.view->toBuy() : page.view->cartItems();
        ShoppingEdits::toggleItem(page.store, page.id, items.first().task.line, &page.undo);
        page.store.saveNow();
        QApplication::processEvents();
        tick = !tick;
    }
}
BENCHMARK(BM_TickIn300ItemListStoreOnly)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
