// The command bar over a 10,000-note folder: the rows computed for each keystroke (notes by title
// and full text, folders, tags and the command catalogue), and opening the bar to its first
// painted rows; and, over 1,000 to 50,000 notes, Return on a note's row to the window painted with
// that note open, beside a click on it in the list. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QMainWindow>
#include <QTest>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "base/StoreFeed.h"
#include "commandbar/BarCommand.h"
#include "commandbar/QuickOpenModel.h"
#include "commandbar/QuickOpenView.h"
#include "editor/EditorColumn.h"
#include "list/NoteListView.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "quicksearch/QuickSearch.h"
#include "search/SearchIndex.h"
#include "store/NoteStore.h"
#include "todos/WhenReader.h"
#include "window/CommandBarHost.h"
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
        s.flushIndexUpdate();
        SerialQueue::searchIndex().waitUntilIdle();
        return &s;
    }();
    return *store;
}

// What is typed, one keystroke at a time; each step is one computation of the rows.
const QStringList typings[] = {
    {"m", "me", "mee", "meet", "meeti", "meetin", "meeting"},
    {">", ">b", ">bo", ">bol", ">bold"},
    {"#", "#w", "#wo", "#wor", "#work"},
    {"t", "th", "the", "them", "theme"},
    {"", " ", ""},
};
const char *typingNames[] = {"search", "commands", "tags", "themes", "start view"};

// `firstTyped`: the store's kept answers and the index's kept rankings are dropped before each
// word is typed again (as any edit drops them), so every step is a query computed for the first
// time.
void typeRows(benchmark::State &state, bool firstTyped)
{
    NoteStore &store = openLibrary();
    const QStringList &keys = typings[state.range(0)];
    state.SetLabel(typingNames[state.range(0)]);
    qsizetype i = 0;
    std::shared_ptr<QuickSearch::Memory> memory = QuickSearch::newMemory();
    for (auto _ : state) {
        if (firstTyped && i % keys.size() == 0) {
            state.PauseTiming();
            VellBench::forgetKeptAnswers(store);
            VellBench::forgetIndexRankings(store);
            memory = QuickSearch::newMemory();
            state.ResumeTiming();
        }
        const QuickOpenModel::State typed{keys[i++ % keys.size()], std::nullopt, std::nullopt, false, memory.get()};
        benchmark::DoNotOptimize(QuickOpenModel::sections(typed, store, WhenReader::shared(), Clock::now()));
    }
}

// As the bar computes its rows for a keystroke: the rows at once, with the notes found by name;
// when their full-text rows are not known yet, finding them (on the bar's own thread, not timed
// here: `rank_ms` is its average) and the rows again, in full. Every word typed for the first time,
// in a bar opened for it.
void BM_CommandBarMainThreadPerKeystroke(benchmark::State &state)
{
    NoteStore &store = state.range(1) ? VellBench::generatedStore(int(state.range(1))) : openLibrary();
    const QStringList &keys = typings[state.range(0)];
    state.SetLabel(typingNames[state.range(0)]);
    qsizetype i = 0;
    double ranking = 0;
    int ranked = 0;
    // The bar folds the notes' names into its table on its own thread as it opens, before the
    // first key (`table_ms`, not timed here); `first_key_ms` is the first key of a word after it.
    double firstKeys = 0, tables = 0;
    int firsts = 0;
    std::shared_ptr<QuickSearch::Memory> memory;
    for (auto _ : state) {
        const bool first = i % keys.size() == 0;
        if (first) {
            state.PauseTiming();
            VellBench::forgetKeptAnswers(store);
            VellBench::forgetIndexRankings(store);
            memory = QuickSearch::newMemory();
            QElapsedTimer table;
            table.start();
            if (const std::optional<QList<Note>> notes = QuickSearch::namesWanted(*memory, store))
                QuickSearch::keep(*memory, store, QuickSearch::makeNames(*notes, store.notesVersion()));
            tables += double(table.nsecsElapsed()) / 1e6;
            state.ResumeTiming();
        }
        const QString key = keys[i++ % keys.size()];
        QElapsedTimer keyTimer;
        keyTimer.start();
        double keyRanking = 0;
        const QuickOpenModel::State typed{key, std::nullopt, std::nullopt, true, memory.get()};
        QuickOpenModel::Sections rows = QuickOpenModel::sections(typed, store, WhenReader::shared(), Clock::now());
        if (rows.textPending) {
            state.PauseTiming();
            QElapsedTimer timer;
            timer.start();
            QuickSearch::keep(*memory, QuickSearch::answerText(*rows.question));
            rows.question.reset();
            keyRanking = double(timer.nsecsElapsed()) / 1e6;
            ranking += keyRanking;
            ++ranked;
            state.ResumeTiming();
            QuickOpenModel::addText(rows, typed, store);
            if (rows.textPending)
                state.SkipWithError("still pending");
        }
        benchmark::DoNotOptimize(rows);
        if (first) {
            firstKeys += double(keyTimer.nsecsElapsed()) / 1e6 - keyRanking;
            ++firsts;
        }
    }
    state.counters["rank_ms"] = ranked ? ranking / ranked : 0.0;
    state.counters["first_key_ms"] = firsts ? firstKeys / firsts : 0.0;
    state.counters["table_ms"] = firsts ? tables / firsts : 0.0;
    state.counters["notes"] = double(store.notes().size());
}
// Args: the typing, and the library's size (0: the shared store over the 10,000-note folder).
BENCHMARK(BM_CommandBarMainThreadPerKeystroke)
    ->ArgNames({"typing", "notes"})
    ->Args({0, 0})
    ->Args({3, 0})
    ->Args({0, 1000})
    ->Args({0, 10000})
    ->Args({0, 50000})
    ->Unit(benchmark::kMillisecond);

void BM_CommandBarRowsPerKeystroke(benchmark::State &state)
{
    typeRows(state, false);
}
BENCHMARK(BM_CommandBarRowsPerKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_CommandBarRowsFirstTyped(benchmark::State &state)
{
    typeRows(state, true);
}
BENCHMARK(BM_CommandBarRowsFirstTyped)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CommandCatalogue(benchmark::State &state)
{
    NoteStore &store = openLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(BarCommand::all(store));
}
BENCHMARK(BM_CommandCatalogue)->Unit(benchmark::kMicrosecond);

// From the command that asks for the bar to its rows painted over the window.
void BM_CommandBarOpenToFirstPaintedRows(benchmark::State &state)
{
    NoteStore &store = openLibrary();
    StoreFeed feed(store);
    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    auto *host = new CommandBarHost(&view, BarContext{});
    QApplication::processEvents();
    for (auto _ : state) {
        view.setShowQuickOpen(true);
        QuickOpenView *bar = host->bar();
        bar->repaint();
        bar->panel()->repaint();
        state.PauseTiming();
        if (bar->items().isEmpty())
            state.SkipWithError("no rows");
        view.setShowQuickOpen(false);
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CommandBarOpenToFirstPaintedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Return on a note's row of the bar ("meeting" typed) to the window painted with that note open,
// beside a click on the same note's row in the list (scrolled to it first, untimed), each from
// another note selected and after a note of the library changed (as the user's edits change it
// between two openings). The two alternate which goes first. The benchmark's time is Return's;
// `click_ms` the click's, `ratio` Return's over the click's in the same round (medians).
void BM_QuickOpenReturnToOpenedNotePainted(benchmark::State &state)
{
    NoteStore &store = VellBench::generatedStore(int(state.range(0)));
    StoreFeed feed(store);
    QMainWindow window;
    auto *view = new ContentView(&feed, &window);
    window.setCentralWidget(view);
    window.resize(1260, 820);
    window.show();
    QApplication::setActiveWindow(&window);
    view->appear();
    view->setSidebar(SidebarItem(SidebarItem::notes));
    auto *host = new CommandBarHost(view, BarContext{});
    NoteListView *list = view->panes().noteList;
    const auto settle = [](int ms) {
        QElapsedTimer t;
        t.start();
        do
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        while (t.elapsed() < ms);
    };
    settle(200);
    const QUuid parked = list->rows().isEmpty() ? QUuid() : list->rows().first().noteID;
    // Parks the selection on another note after a change of the library, the window settled.
    const auto park = [&] {
        VellBench::forgetKeptAnswers(store);
        view->setSelection(parked);
        settle(30);
    };
    // The window painted as the screen shows it next.
    const auto paint = [&] {
        QApplication::processEvents();
        window.repaint();
    };
    std::vector<double> enters, clicks, ratios;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The bar's rows for "meeting", full-text rows included; a different name row each round.
        park();
        view->setShowQuickOpen(true);
        QuickOpenView *bar = host->bar();
        bar->setQuery(QStringLiteral("meeting"));
        QElapsedTimer wait;
        wait.start();
        while (bar->textPending() && wait.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        settle(20);
        QList<int> noteRows;
        for (int i = 0; i < bar->items().size(); ++i)
            if (const Note *n = bar->items().at(i).note(); n && n->id() != parked)
                noteRows << i;
        if (noteRows.isEmpty()) {
            state.SkipWithError("no note rows for \"meeting\"");
            break;
        }
        const int chosen = noteRows.at(round % int(std::min<qsizetype>(noteRows.size(), 8)));
        bar->setIndex(chosen);
        const QUuid target = bar->items().at(chosen).note()->id();
        view->setShowQuickOpen(false);
        settle(20);

        const auto byReturn = [&] {
            park();
            view->setShowQuickOpen(true);
            QuickOpenView *b = host->bar();
            b->setQuery(QStringLiteral("meeting"));
            QElapsedTimer w;
            w.start();
            while (b->textPending() && w.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            settle(20);
            b->setIndex(chosen);
            QElapsedTimer t;
            t.start();
            QTest::keyClick(window.windowHandle(), Qt::Key_Return);
            paint();
            return double(t.nsecsElapsed()) / 1e6;
        };
        const auto byClick = [&] {
            park();
            const int row = list->indexOf(target.toString(QUuid::WithoutBraces).toUpper());
            if (row < 0)
                return -1.0;
            const QModelIndex index = list->listView()->model()->index(row, 0);
            list->listView()->scrollTo(index, QAbstractItemView::PositionAtCenter);
            settle(30);
            const QPoint at = list->listView()->visualRect(index).center();
            QElapsedTimer t;
            t.start();
            QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, at);
            paint();
            return double(t.nsecsElapsed()) / 1e6;
        };
        const bool returnFirst = round++ % 2 == 0;
        double enter = 0, click = 0;
        if (returnFirst) {
            enter = byReturn();
            const bool opened = view->panes().editorColumn->noteID() == target;
            click = byClick();
            if (!opened)
                enter = -1;
        } else {
            click = byClick();
            enter = byReturn();
            if (view->panes().editorColumn->noteID() != target)
                enter = -1;
        }
        if (enter < 0 || click < 0 || view->state().selection != target) {
            state.SkipWithError("the note chosen wasn't opened");
            break;
        }
        enters.push_back(enter);
        clicks.push_back(click);
        ratios.push_back(enter / click);
        state.SetIterationTime(enter / 1000.0);
        state.ResumeTiming();
    }
    view->setShowQuickOpen(false);
    state.counters["return_ms"] = VellBench::percentile(enters, 0.5);
    state.counters["return_p90_ms"] = VellBench::percentile(enters, 0.9);
    state.counters["click_ms"] = VellBench::percentile(clicks, 0.5);
    state.counters["ratio"] = VellBench::percentile(ratios, 0.5);
    state.counters["notes"] = double(store.notes().size());
}
BENCHMARK(BM_QuickOpenReturnToOpenedNotePainted)
    ->ArgName("notes")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

} // namespace
