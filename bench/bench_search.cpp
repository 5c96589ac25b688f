// Full-text index and quick-open ranking over a generated 10,000-note library.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "platform/SerialQueue.h"
#include "search/FuzzyMatch.h"
#include "search/SearchIndex.h"
#include "store/BuiltInLibrary.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"

namespace {

// One set of this many notes is generated on first use and kept in memory. entries() offers it to
// a SearchIndex, writeBuiltInLibrary() encodes it for a NoteStore, and the title ranking
// benchmarks read it directly. indexBuild10k() also expects exactly this many writes, so a new
// size carries through, though the "10k" in benchmark names would not.
constexpr int kNotes = 10000;

// A fixed vocabulary drawn by Zipf's law (the word of rank r with weight 1/r). The familiar words
// sit at ranks 40 to 230, so each occurs in roughly a third to a half of the notes.
const QStringList &vocabulary()
{
    // The fixed seed gives the same words in each run, so timings stay comparable. Random words
    // aren't checked for duplicates; a repeated word simply collects the weight of both places.
    static const QStringList words = [] {
        const QStringList familiar{"meeting", "project", "plan",   "notes",  "review", "budget",  "design",
                                   "travel",  "recipe",  "garden", "book",   "call",   "email",   "draft",
                                   "ideas",   "weekly",  "report", "launch", "team",   "protocol"};
        QStringList out;
        QRandomGenerator rng(7);
        const char *letters = "abcdefghijklmnopqrstuvwxyz";
        while (out.size() < 4000) {
            // Familiar words fill indexes 40, 50, up to 230: at size 60, (60 - 40) / 10 = 2 picks
            // "plan". The lower bound must come first, because at size 30 the remainder is also 0
            // and the index would be -1.
            if (out.size() >= 40 && (out.size() - 40) % 10 == 0 && (out.size() - 40) / 10 < familiar.size()) {
                out << familiar[(out.size() - 40) / 10];
                continue;
            }
            QString w;
            // bounded(8) yields 0 to 7, so words have 3 to 10 letters.
            const int len = 3 + int(rng.bounded(8));
            for (int i = 0; i < len; ++i)
                w += QChar(letters[rng.bounded(26)]);
            out << w;
        }
        return out;
    }();
    return words;
}

QString word(QRandomGenerator &rng)
{
    // Running sums of 1/r, scaled to end at 1, turn a uniform number into a weighted word by
    // binary search. They are computed once, since generating the library calls word() millions of
    // times.
    static const std::vector<double> cumulative = [] {
        std::vector<double> c;
        double sum = 0;
        for (qsizetype r = 1; r <= vocabulary().size(); ++r)
            c.push_back(sum += 1.0 / double(r));
        // After the loop above, sum is the total weight, about 8.87 for 4,000 words, so the first
        // entry becomes about 0.113 and the last exactly 1.
        for (double &x : c)
            x /= sum;
        return c;
    }();
    const double u = rng.generateDouble();
    // The first entry not below u marks the word. With u = 0.15 the sums 0.113 and 0.169 enclose
    // it, which gives index 1, the second word.
    const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), u);
    // The clamp keeps the index inside the list even if the search returned end().
    return vocabulary()[std::min<qsizetype>(it - cumulative.begin(), vocabulary().size() - 1)];
}

struct GeneratedNote
{
    // Identifies the note in the index. library() sets it to the path, which is unique because the
    // title ends in the note's number.
    QString key;
    QString title;
    QString path;
    QString body;
};

// The list must stay unmodified once built: entries() hands out pointers to its bodies. At 5,000
// or more UTF-16 characters a note it takes about 100 MB.
const QList<GeneratedNote> &library()
{
    static const QList<GeneratedNote> notes = [] {
        QList<GeneratedNote> out;
        // One generator runs through the whole library, so an added or removed draw changes the
        // notes that follow it.
        QRandomGenerator rng(42);
        for (int i = 0; i < kNotes; ++i) {
            GeneratedNote n;
            n.title = word(rng) + ' ' + word(rng) + ' ' + QString::number(i);
            n.path = QString("/lib/%1/%2/%3.md").arg(word(rng), word(rng), n.title);
            n.key = n.path;
            QString body = "# " + n.title + "\n\n";
            // The length is tested only between lines of twelve words, so a body ends somewhat
            // above 5,000 characters.
            while (body.size() < 5000) {
                for (int w = 0; w < 12; ++w)
                    body += word(rng) + ' ';
                // About one line in four starts as an open task, which puts task items into the
                // bodies that the to-do count works on.
                body += rng.bounded(4) == 0 ? "\n- [ ] " : "\n";
            }
            n.body = body;
            out << n;
        }
        return out;
    }();
    return notes;
}

// The stamp is what marks a note as changed: offering the same round again leaves the index
// nothing to write, while a new stamp on one entry makes that note count as edited.
QList<SearchIndex::Entry> entries(int stampRound)
{
    QList<SearchIndex::Entry> out;
    out.reserve(kNotes);
    for (const auto &n : library()) {
        // The closure keeps this pointer instead of a copy of the text. It stays valid because
        // library() returns a static list.
        const QString *body = &n.body;
        out << SearchIndex::Entry{n.key, QString::number(stampRound), n.title + '\n' + n.title,
                                  [body]() -> std::optional<QString> {
                                      return *body;
                                  }};
    }
    return out;
}

std::shared_ptr<SearchIndex> builtIndex()
{
    // Shared by several benchmarks, so stamps written by one are still there for the next. Those
    // that need a known state first run an untimed update.
    static std::shared_ptr<SearchIndex> index = [] {
        const QString path = VellBench::homeRoot() + "/bench/SearchIndex.sqlite";
        // A file left at this path could already hold stamp 1 for these notes, and the update
        // below would then skip them.
        QFile::remove(path);
        auto idx = SearchIndex::open(path).value();
        (void)idx->update("L", entries(1), 100);
        idx->warmUp();
        return idx;
    }();
    return index;
}

} // namespace

// Until the queue is free again; with `untilCopied` also until the log has been copied into the
// database file beside the queue. Each build writes a fresh file, closed and removed outside the
// timing.
static void indexBuild10k(benchmark::State &state, bool untilCopied)
{
    library();
    SerialQueue queue("bench.search-index");
    // Static, so both build benchmarks and their repetitions count on together and no two builds
    // in a process share a folder.
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = VellBench::homeRoot() + QString("/build%1").arg(round++);
        auto index = SearchIndex::open(folder + "/SearchIndex.sqlite").value();
        auto all = entries(1);
        state.ResumeTiming();
        int written = 0;
        // The task captures index, all and written by reference, so the wait below must come
        // before they are read or leave scope. A failed update becomes -1, which can't equal
        // kNotes.
        queue.async([&] { written = index->update("L", all, 100).valueOr(-1); });
        queue.waitUntilIdle();
        if (untilCopied)
            index->waitForCheckpoint();
        state.PauseTiming();
        // The handle goes before its folder is deleted, while the clock is still paused.
        index.reset();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
        // A fresh index has to write each note once. SkipWithError doesn't leave the loop by
        // itself, hence the break.
        if (written != kNotes) {
            state.SkipWithError("index build failed");
            break;
        }
    }
}
static void BM_IndexBuild10k(benchmark::State &state)
{
    indexBuild10k(state, false);
}
// One iteration is one whole build, so the spread comes from seven repetitions, reported only as
// aggregates.
BENCHMARK(BM_IndexBuild10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
static void BM_IndexBuild10kUntilCopied(benchmark::State &state)
{
    indexBuild10k(state, true);
}
BENCHMARK(BM_IndexBuild10kUntilCopied)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Stops the benchmark unless the update wrote exactly one note.
static bool wroteOne(benchmark::State &state, const Result<int> &written)
{
    // An update that skipped the note would still give a time, and a misleadingly short one, so a
    // count of 0 stops the run just as an error does.
    if (written && written.value() == 1)
        return true;
    const QString why
        = written ? QString("expected one write, got %1").arg(written.value()) : "update failed: " + written.error();
    state.SkipWithError(why.toUtf8().constData());
    return false;
}

// What the store sends after an edit: the edited note alone.
static void BM_ReindexOneEditedNote(benchmark::State &state)
{
    auto index = builtIndex();
    auto all = entries(1);
    // Starts at 2 because builtIndex() stored stamp 1. The library may call this function several
    // times while it settles the iteration count, and the index remembers earlier stamps, so the
    // counter must not restart.
    static int round = 2;
    for (auto _ : state) {
        all[5].stamp = QString::number(round++);
        auto written = index->amend("L", {all[5]}, {}, 100);
        if (!wroteOne(state, written))
            break;
    }
}
BENCHMARK(BM_ReindexOneEditedNote)->Unit(benchmark::kMicrosecond);

// The start-up catch-up: every note offered, one of them changed.
static void BM_ReindexOneEditedNoteComparingAll(benchmark::State &state)
{
    auto index = builtIndex();
    // Stamp 1 throughout; the untimed update below undoes stamps left by other benchmarks, so that
    // afterwards only note 7 differs.
    auto all = entries(1);
    (void)index->update("L", all, 100);
    // Far from the stamp 1 just restored: the first timed round moves note 7 from 1 to 1000000,
    // which is one write.
    static int round = 1000000;
    for (auto _ : state) {
        all[7].stamp = QString::number(round++);
        auto written = index->update("L", all, 100);
        if (!wroteOne(state, written))
            break;
    }
}
BENCHMARK(BM_ReindexOneEditedNoteComparingAll)->Unit(benchmark::kMicrosecond);

static void BM_SearchTop50CommonWord(benchmark::State &state)
{
    auto index = builtIndex();
    for (auto _ : state)
        benchmark::DoNotOptimize(index->search("meeting", "L", 50, state.range(0)));
}
// Runs twice, passing 0 and then 30 as the last argument of search(), so the difference shows what
// that argument costs.
BENCHMARK(BM_SearchTop50CommonWord)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond);

// "pro" begins both "project" and "protocol" from the familiar words, as well as random words that
// happen to start so.
static void BM_SearchTop50ThreeLetterPrefix(benchmark::State &state)
{
    auto index = builtIndex();
    for (auto _ : state)
        benchmark::DoNotOptimize(index->search("pro", "L", 50, 30));
}
BENCHMARK(BM_SearchTop50ThreeLetterPrefix)->Unit(benchmark::kMillisecond);

static void BM_FuzzyRankTitlesAndPaths10k(benchmark::State &state)
{
    QStringList candidates;
    // The file name is built from the title, so its base name equals it: 20,000 candidates, with
    // each title present twice.
    for (const auto &n : library())
        candidates << n.title << QFileInfo(n.path).completeBaseName();
    const std::function<QString(const QString &)> same = [](const QString &s) {
        return s;
    };
    const QStringList keystrokes{"m", "me", "mee", "meet", "meeti", "meetin", "meeting"};
    // Cycles through the seven prefixes, so the reported time is an average over short and long
    // queries.
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FuzzyMatch::rank(candidates, same, keystrokes[i++ % keystrokes.size()], 9));
}
BENCHMARK(BM_FuzzyRankTitlesAndPaths10k)->Unit(benchmark::kMillisecond);

static void BM_UpdateNothingChanged(benchmark::State &state)
{
    auto index = builtIndex();
    // Brings back stamp 1 before timing, so the timed updates compare 10,000 stamps and find them
    // equal.
    auto all = entries(1);
    (void)index->update("L", all, 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(index->update("L", all, 100));
}
BENCHMARK(BM_UpdateNothingChanged)->Unit(benchmark::kMicrosecond);

namespace {

// Writes the generated notes as a built-in library in `folder`; every `tagEvery`-th note gets
// two tags (0: none).
QString writeBuiltInLibrary(const QString &name, int tagEvery)
{
    const QString folder = VellBench::homeRoot() + "/" + name;
    QDir().mkpath(folder);
    QList<Note> notes;
    const QDateTime base = QDateTime::currentDateTimeUtc();
    int i = 0;
    for (const auto &n : library()) {
        QString text = n.body;
        // Testing tagEvery first avoids a modulo by zero. With 7, notes 0, 7, 14 and so on are
        // tagged, 1,429 of 10,000.
        if (tagEvery && i % tagEvery == 0)
            text += "\n#project/alpha #home\n";
        // The dates step back one and two seconds per note, so note 100 lies 100 and 200 seconds
        // before base and sorting by date has distinct values.
        notes << Note(QUuid::createUuid(), text, base.addSecs(-i), base.addSecs(-2 * i));
        ++i;
    }
    // Closed by its destructor on return, so the contents are written out before the caller
    // creates a store on the folder.
    QFile file(folder + "/notes.json");
    file.open(QIODevice::WriteOnly);
    file.write(BuiltInLibrary::encode(notes).value());
    return folder;
}

// A built-in library of the generated notes in an isolated store (no index: lists and counts only).
NoteStore &listStore()
{
    // Never deleted, and shared by the list and count benchmarks, so a pin toggled in one is still
    // set in the next.
    static NoteStore *store = [] {
        auto *s = new NoteStore(writeBuiltInLibrary("lists", 7));
        s->loadBuiltIn();
        return s;
    }();
    return *store;
}

// The same built-in library in a store with its own file index, caught up once.
NoteStore &searchStore()
{
    static NoteStore *store = [] {
        const QString folder = writeBuiltInLibrary("searching", 0);
        // The store receives a raw pointer, so the index is static to outlive this lambda.
        static auto index = SearchIndex::open(folder + "/SearchIndex.sqlite").value();
        auto *s = new NoteStore(folder, index.get());
        s->loadBuiltIn();
        // The flush hands the pending index update on, and the wait on the queue lets it finish,
        // so that searches neither miss notes nor compete with indexing.
        s->flushIndexUpdate();
        SerialQueue::searchIndex().waitUntilIdle();
        return s;
    }();
    return *store;
}

} // namespace

// A word typed into the note list's search box: ranked hits of the whole library with the
// excerpts of the first rows.
static void BM_StoreSearchCommonWord10k(benchmark::State &state)
{
    NoteStore &store = searchStore();
    const QList<Note> notes = store.notes();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.textSearch().search("meeting", notes));
}
BENCHMARK(BM_StoreSearchCommonWord10k)->Unit(benchmark::kMillisecond);

static void BM_FilteredMiss10k(benchmark::State &state)
{
    NoteStore &store = listStore();
    const QUuid some = store.notes()[17].id();
    for (auto _ : state) {
        state.PauseTiming();
        store.togglePin(some); // a change of the notes empties the caches
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.filtered(SidebarItem::notes, QString(), SortOrder::modified, std::nullopt));
    }
}
BENCHMARK(BM_FilteredMiss10k)->Unit(benchmark::kMillisecond);

// Asks for "project" while the notes carry the nested tag #project/alpha, and sorts by title
// instead of date.
static void BM_FilteredTagByTitleMiss10k(benchmark::State &state)
{
    NoteStore &store = listStore();
    const QUuid some = store.notes()[17].id();
    for (auto _ : state) {
        state.PauseTiming();
        store.togglePin(some);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            store.filtered(SidebarItem::makeTag("project"), QString(), SortOrder::title, std::nullopt));
    }
}
BENCHMARK(BM_FilteredTagByTitleMiss10k)->Unit(benchmark::kMillisecond);

static void BM_CountMiss10k(benchmark::State &state)
{
    NoteStore &store = listStore();
    const QUuid some = store.notes()[17].id();
    for (auto _ : state) {
        state.PauseTiming();
        store.togglePin(some);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.count(SidebarItem::todo, std::nullopt));
    }
}
BENCHMARK(BM_CountMiss10k)->Unit(benchmark::kMicrosecond);

// The notes hold only a heading and a path, without the long bodies, so the time is that of
// ranking alone.
static void BM_QuickOpenRankNotes10k(benchmark::State &state)
{
    QList<Note> notes;
    const QDateTime base = QDateTime::currentDateTimeUtc();
    int i = 0;
    for (const auto &n : library())
        notes << Note(QUuid::createUuid(), "# " + n.title + "\n", base, base.addSecs(-i++), n.path);
    const QStringList keystrokes{"m", "me", "mee", "meet", "meeti", "meetin", "meeting"};
    qsizetype k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FuzzyMatch::rank(notes, keystrokes[k++ % keystrokes.size()], 6));
}
BENCHMARK(BM_QuickOpenRankNotes10k)->Unit(benchmark::kMillisecond);

namespace {

// The generated libraries of the window's benchmarks (LibraryGenerator's notes), indexed in a file
// of their own as the application indexes a library: every note holds most typed words, so a
// ranking reads every note.
SearchIndex &generatedIndex(int count)
{
    // Keeps one index per size, since the benchmark function can be called repeatedly. The hash
    // may move its entries as it grows, but the shared pointers keep returned references valid.
    static QHash<int, std::shared_ptr<SearchIndex>> made;
    if (const auto it = made.constFind(count); it != made.constEnd())
        return **it;
    const QString folder = VellBench::homeRoot() + QStringLiteral("/generated-%1").arg(count);
    QDir().mkpath(folder);
    auto index = SearchIndex::open(folder + "/SearchIndex.sqlite").value();
    QRandomGenerator random(20261216);
    QList<SearchIndex::Entry> entries;
    for (int i = 0; i < count; ++i) {
        // Captured by value below, unlike in entries(), because this text is gone after the loop
        // step.
        const QString text = LibraryGenerator::noteText(i, random);
        entries << SearchIndex::Entry{QStringLiteral("/lib/Note %1.md").arg(i), QStringLiteral("1"),
                                      QStringLiteral("Note %1").arg(i), [text]() -> std::optional<QString> {
                                          return text;
                                      }};
    }
    (void)index->update("G", entries, 100);
    // Lets the copying into the database file end here, so it can't run beside the first timed
    // ranking.
    index->waitForCheckpoint();
    index->warmUp();
    made.insert(count, index);
    return *index;
}

} // namespace

// The ranking a typed search waits for, each letter of the query typed for the first time (the
// kept rankings dropped by a write to another library, as any edit drops them).
static void BM_RankTypedQueryGenerated(benchmark::State &state)
{
    SearchIndex &index = generatedIndex(int(state.range(0)));
    const QString query = QStringLiteral("meeting budget");
    // Starts with "me" and grows by a letter a round up to the full 14 characters, then returns to
    // 2: thirteen queries in a cycle.
    qsizetype at = 2;
    int stamp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rising stamp makes this write differ from the one in the round before, so it isn't
        // skipped as unchanged.
        const SearchIndex::Doc other{QStringLiteral("other"), QString::number(++stamp), QStringLiteral("Other"),
                                     QStringLiteral("words")};
        (void)index.update(QStringLiteral("other"), QList<SearchIndex::Doc>{other});
        state.ResumeTiming();
        benchmark::DoNotOptimize(index.search(query.left(at), "G", 1, 0));
        at = at == query.size() ? 2 : at + 1;
    }
}
BENCHMARK(BM_RankTypedQueryGenerated)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
