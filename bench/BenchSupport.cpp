/*
 * Prepares the libraries and stores the benchmarks run on, and resets what a store keeps between
 * timings. The functions that open a store run the event loop until loading and scanning end, so
 * the caller gets one ready to measure. Later calls reuse what the first one made.
 */
#include "BenchSupport.h"

#include <QApplication>
#include <algorithm>

#include "LibraryGenerator.h"
#include <QDir>
#include <QHash>

#include "platform/SerialQueue.h"
#include "search/SearchIndex.h"
#include "store/FolderScan.h"
#include "store/NoteStore.h"

namespace VellBench {

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // The rank is rounded to the nearest index: ten samples at 0.95 give 8.55 + 0.5, cut to index
    // 9, the largest.
    return samples[std::min(samples.size() - 1, size_t(p * double(samples.size() - 1) + 0.5))];
}

QString generatedLibrary()
{
    return LibraryGenerator::generate(homeRoot() + QStringLiteral("/Library10k"), 10000);
}

NoteStore &openGeneratedLibrary()
{
    const QString root = generatedLibrary();
    NoteStore &store = NoteStore::shared();
    if (store.library().folderURL() != root) {
        store.openFolder(root);
        while (store.isLoading() || store.isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return store;
}

QString generatedFolder(int count)
{
    return LibraryGenerator::generate(homeRoot() + QStringLiteral("/Library%1").arg(count), count);
}

NoteStore &generatedStore(int count)
{
    struct Made
    {
        // The store is given a bare pointer to this index, so the two are held together; entries
        // are never deleted, which keeps returned references valid.
        std::shared_ptr<SearchIndex> index;
        std::unique_ptr<NoteStore> store;
    };
    static QHash<int, Made *> made;
    if (Made *m = made.value(count))
        return *m->store;
    auto *m = new Made;
    const QString folder = homeRoot() + QStringLiteral("/store-%1").arg(count);
    QDir().mkpath(folder);
    m->index = SearchIndex::open(folder + QStringLiteral("/SearchIndex.sqlite")).value();
    m->store = std::make_unique<NoteStore>(folder, m->index.get());
    NoteStore &store = *m->store;
    store.setErrorPresenter([](const QString &) {});
    // A folder library can't list more than maxFiles notes, so larger counts go through the
    // built-in file.
    if (count > FolderScan::maxFiles) {
        LibraryGenerator::generateBuiltIn(folder + QStringLiteral("/notes.json"), count);
        store.loadBuiltIn();
    } else {
        store.openFolder(generatedFolder(count));
    }
    while (store.isLoading() || store.isScanning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Flushed before the wait, so that indexing it queues is over before anything is timed.
    store.flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    made.insert(count, m);
    return store;
}

} // namespace VellBench

namespace VellBench {

void forgetIndexRankings(NoteStore &store)
{
    // Gives each call's document a different number, so no write repeats the one before.
    static int stamp = 0;
    const SearchIndex::Doc doc{QStringLiteral("bench"), QString::number(++stamp), QStringLiteral("Bench"),
                               QStringLiteral("a word")};
    (void)store.searchIndex()->update(QStringLiteral("bench-other"), QList<SearchIndex::Doc>{doc});
}

void forgetKeptAnswers(NoteStore &store)
{
    // Needs a store with at least one note; toggling twice leaves its pin as it was.
    const QUuid id = store.notes().first().id();
    store.togglePin(id);
    store.togglePin(id);
    // The save they ask for is written here, not in the middle of what is timed next (the built-in
    // library writes its whole file).
    store.saveNow();
}

} // namespace VellBench
