// The note store on a 10,000-note library (50 MB): opening from the launch snapshot, rescans,
// keystrokes and saving one note.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "store/FolderScan.h"
#include "store/LibrarySnapshot.h"
#include "store/NoteStore.h"
#include "store/ResidentBodies.h"

namespace {

constexpr int kNotes = 10000;

QString library()
{
    return LibraryGenerator::generate(VellBench::homeRoot() + "/Library", kNotes);
}

bool spinUntil(const std::function<bool()> &done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

NoteStore &openIsolated()
{
    static NoteStore *store = [] {
        auto *s = new NoteStore(VellBench::homeRoot() + "/iso");
        s->openFolder(library());
        spinUntil([s] { return !s->isLoading(); });
        return s;
    }();
    return *store;
}

} // namespace

// From openFolder to the first published list, with a valid launch snapshot on disk.
static void BM_OpenFromSnapshot(benchmark::State &state)
{
    NoteStore &store = NoteStore::shared();
    const QString root = library();
    store.openFolder(root);
    spinUntil([&] { return !store.isLoading() && !store.isScanning(); });
    store.saveNow(); // writes the snapshot
    for (auto _ : state) {
        // As at launch: no folder library open before.
        state.PauseTiming();
        store.switchToBuiltIn();
        state.ResumeTiming();
        store.openFolder(root);
        spinUntil([&] { return !store.isLoading(); });
        state.PauseTiming();
        if (store.notes().size() != kNotes)
            state.SkipWithError("not every note was listed");
        spinUntil([&] { return !store.isScanning(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFromSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

// A rescan that finds nothing changed: the walk and the date comparison, off the main thread.
static void BM_RescanNothingChanged(benchmark::State &state)
{
    NoteStore &store = openIsolated();
    const QString root = library();
    // What the store knows of its files after opening: each note's path, date and size.
    QHash<QString, QUuid> ids;
    QHash<QUuid, QDateTime> known;
    for (const Note &note : store.notes()) {
        ids.insert(*note.fileURL(), note.id());
        known.insert(note.id(), note.modified());
    }
    QHash<QUuid, qint64> sizes;
    for (const auto &file : FolderScan::scanTree(root).files)
        sizes.insert(ids.value(file.url), file.size);
    for (auto _ : state) {
        const auto scan = FolderScan::scanTree(root);
        const auto read = FolderScan::loadChanged(scan.files, ids, known, sizes, root, store.bodies(), {});
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_RescanNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full scan that reads and derives every file again (warm page cache).
static void BM_FullScanAndRead(benchmark::State &state)
{
    const QString root = library();
    auto loader = BodyLoader::files();
    for (auto _ : state) {
        const auto scan = FolderScan::scanTree(root);
        const auto notes = FolderScan::loadNotes(scan.files, root, {}, loader, {});
        benchmark::DoNotOptimize(notes);
    }
}
BENCHMARK(BM_FullScanAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UpdateTextWhileTyping(benchmark::State &state)
{
    NoteStore &store = openIsolated();
    const QUuid id = store.notes()[kNotes / 2].id();
    QString text = store.note(id)->loadText(true).value();
    store.residentBodies().keep(id);
    for (auto _ : state) {
        text += QLatin1Char('x');
        store.updateTextWhileTyping(id, text);
    }
    store.saveNow();
    store.residentBodies().release(id);
}
BENCHMARK(BM_UpdateTextWhileTyping)->Unit(benchmark::kMicrosecond);

// Writing one changed note (atomic, flushed to disk) in the large library.
static void BM_SaveOneNote(benchmark::State &state)
{
    NoteStore &store = openIsolated();
    const QUuid id = store.notes()[kNotes / 3].id();
    QString text = store.note(id)->loadText(true).value();
    for (auto _ : state) {
        state.PauseTiming();
        text += QLatin1Char('y');
        store.updateText(id, text, true);
        state.ResumeTiming();
        store.saveNow();
    }
}
BENCHMARK(BM_SaveOneNote)->Unit(benchmark::kMillisecond);

// Reading and decoding the launch snapshot alone, on the calling thread and the worker pool.
static void BM_ReadSnapshot(benchmark::State &state)
{
    // Written from notes read here, not by an open store: the store's index build and rescans
    // would run beside the decode and be timed with it.
    const QString root = library();
    auto loader = BodyLoader::files();
    {
        const QList<Note> notes = FolderScan::loadNotes(FolderScan::scanTree(root).files, root, {}, loader, {});
        LibrarySnapshot::writeLibrary(notes, {}, {}, root);
    }
    state.counters["bytes"] = QFileInfo(LibrarySnapshot::fileURL(root)).size();
    for (auto _ : state) {
        auto listed = LibrarySnapshot::readLibrary(root, loader);
        if (!listed || listed->notes.size() != kNotes)
            state.SkipWithError("snapshot not read");
    }
}
BENCHMARK(BM_ReadSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same save in the shared store, which also writes the launch snapshot before returning.
static void BM_SaveOneNoteWithSnapshot(benchmark::State &state)
{
    NoteStore &store = NoteStore::shared();
    const QString root = library();
    if (store.library() != NoteStore::Library::makeFolder(root)) {
        store.openFolder(root);
        spinUntil([&] { return !store.isLoading() && !store.isScanning(); });
    }
    const QUuid id = store.notes()[kNotes / 4].id();
    QString text = store.note(id)->loadText(true).value();
    store.saveNow();
    for (auto _ : state) {
        state.PauseTiming();
        text += QLatin1Char('z');
        store.updateText(id, text, true);
        state.ResumeTiming();
        store.saveNow();
    }
}
BENCHMARK(BM_SaveOneNoteWithSnapshot)->Unit(benchmark::kMillisecond);
