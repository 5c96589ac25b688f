// Deriving notes from their Markdown, and reading note texts through the bounded text cache.
#include <QRandomGenerator>
#include <QUuid>
#include <QtConcurrent>
#include <atomic>
#include <benchmark/benchmark.h>

#include "notes/BodyLoader.h"
#include "notes/Note.h"
#include "notes/TagParser.h"

namespace {

// About 5 KB of a working note: a heading, prose with emphasis and links, tags, nested to-dos with
// markers, a code fence.
QString realisticNote(int n)
{
    // The seed depends on n alone, wrapping modulo 2^32, so note n has the same text in every run.
    QRandomGenerator rng(quint32(n) * 2654435761u);
    static const char *words[] = {"plan",     "review",   "draft",   "meeting", "budget",    "design",    "release",
                                  "customer", "notes",    "ideas",   "follow",  "up",        "with",      "the",
                                  "team",     "schedule", "quarter", "report",  "caf\u00e9", "na\u00efve"};
    // Two of the words hold a non-ASCII letter, so a text takes more UTF-8 bytes than characters.
    auto sentence = [&](int count) {
        QString s;
        for (int i = 0; i < count; ++i) {
            if (i)
                s += ' ';
            s += QString::fromUtf8(words[rng.bounded(int(std::size(words)))]);
        }
        return s;
    };
    QString text = QString("# Project %1 — %2\n\n").arg(n).arg(sentence(3));
    text += QString(
                "Context for **%1** with _emphasis_ and [a link](Other%2.md), see [[Note %3]] and [[Plan|the plan]].\n")
                .arg(sentence(2))
                .arg(n)
                .arg(n + 1);
    text += QString("#work #project/%1 #big idea#\n\n").arg(n % 17);
    int item = 0;
    // This bound counts characters; the loop after it tops the text up in UTF-8 bytes.
    while (text.size() < 4400) {
        // Kinds 3, 4 and 5 all fall to the last branch, so about half the rounds add a to-do.
        const int kind = rng.bounded(6);
        if (kind == 0) {
            text += "\n## " + sentence(3) + "\n";
        } else if (kind == 1) {
            text += sentence(25) + ". " + sentence(18) + ".\n";
        } else if (kind == 2) {
            // The number is that of the next to-do and does not advance here, so two blocks in a
            // row show the same one.
            text += "```\nlet x = " + QString::number(item) + " # not a tag\n```\n";
        } else {
            const bool done = rng.bounded(3) == 0;
            const QString indent = rng.bounded(3) == 0 ? QString("    ") : QString();
            QString markers;
            // The markers follow the to-do count, not the random numbers: to-do 7 gets case 2, a
            // due date with a repeat, and to-do 4 gets none.
            switch (item % 5) {
            case 0: markers = " @today"; break;
            case 1: markers = " @remind(2025-03-01 09:30)"; break;
            case 2: markers = " @due(2025-03-02) @every(week)"; break;
            case 3: markers = " #errand"; break;
            default: break;
            }
            text += indent + (done ? "- [x] " : "- [ ] ") + sentence(6) + markers + "\n";
            ++item;
        }
    }
    while (text.toUtf8().size() < 5000)
        text += sentence(8) + "\n";
    return text;
}

// Built on the first call and shared from then on. Benchmarks that call it ahead of their timed
// loop keep the cost of generating 10,000 notes out of the result.
const QStringList &corpus()
{
    static const QStringList texts = [] {
        QStringList out;
        for (int i = 0; i < 10000; ++i)
            out << realisticNote(i);
        return out;
    }();
    return texts;
}

const QDateTime when = QDateTime::fromString("2025-03-01T09:00:00Z", Qt::ISODate);

} // namespace

static void BM_DeriveOneNote(benchmark::State &state)
{
    const QString text = corpus().first();
    for (auto _ : state) {
        Note note(QUuid(), text, when);
        benchmark::DoNotOptimize(note.title());
    }
    // Reported as UTF-8 bytes per second, though the text is held as UTF-16.
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_DeriveOneNote)->Unit(benchmark::kMicrosecond);

static void BM_Derive10000NotesSingleThread(benchmark::State &state)
{
    const QStringList &texts = corpus();
    for (auto _ : state) {
        int tasks = 0;
        for (const QString &t : texts)
            tasks += Note(QUuid(), t, when).todoTotal();
        benchmark::DoNotOptimize(tasks);
    }
}
BENCHMARK(BM_Derive10000NotesSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The argument sets the number of pool threads, 8 as registered, whatever the machine has.
static void BM_Derive10000NotesAllCores(benchmark::State &state)
{
    const QStringList &texts = corpus();
    QThreadPool pool;
    pool.setMaxThreadCount(int(state.range(0)));
    // One slot per text, made before timing. From the second iteration on, assigning to a slot
    // also discards the note derived in the round before.
    QList<Note> notes(texts.size());
    for (auto _ : state) {
        // Each worker derives a contiguous share into its own slots: no ordered reduce.
        QtConcurrent::blockingMap(&pool, notes, [&texts, base = notes.constData()](Note &note) {
            // The slot's distance from base is the index of its text: the fourth slot takes
            // texts.at(3). This needs notes to stay unshared, because a detach inside blockingMap
            // would move the slots away from base.
            const qsizetype i = &note - base;
            note = Note(QUuid(), texts.at(i), when);
        });
        benchmark::DoNotOptimize(notes.size());
    }
}
// Wall time is what counts here: the calling thread's CPU time would leave out the work done on
// the pool's threads.
BENCHMARK(BM_Derive10000NotesAllCores)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The note already holds this very text, so the loop measures setting a text that changes nothing.
static void BM_SetTextSameStamp(benchmark::State &state)
{
    const QString text = corpus().first();
    Note note(QUuid(), text, when);
    for (auto _ : state)
        note.setText(text);
}
BENCHMARK(BM_SetTextSameStamp)->Unit(benchmark::kMicrosecond);

namespace {

// One loader serves all reader threads and both loader benchmarks, so its contents outlast a
// single run.
std::shared_ptr<BodyLoader> sharedLoader()
{
    static std::shared_ptr<BodyLoader> loader = [] {
        // Stands in for the disk: the id's first field, as idFor() fills it, is the index into the
        // corpus, and the modulo keeps it in range.
        auto l = BodyLoader::withSource([](const QUuid &id, const std::optional<QString> &) -> std::optional<QString> {
            return corpus().at(int(id.data1 % 10000));
        });
        return l;
    }();
    return loader;
}

QUuid idFor(int i)
{
    return QUuid(uint(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

// Every reader asks for one of 32 resident texts: always a hit.
static void BM_BodyLoaderHit(benchmark::State &state)
{
    auto loader = sharedLoader();
    // One thread prepares the cache for all. The others cannot read too early, since the benchmark
    // library holds every thread at the start of the timed loop until all have arrived.
    if (state.thread_index() == 0) {
        loader->removeAll();
        for (int i = 0; i < 32; ++i)
            loader->put(idFor(i), corpus().at(i));
    }
    // Readers start one text apart: thread 3 asks for 3, 4 and so on to 31, then 0.
    int i = int(state.thread_index());
    for (auto _ : state) {
        auto text = loader->text(idFor(i++ % 32), std::nullopt, true);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BodyLoaderHit)->Threads(1)->Threads(8)->UseRealTime();

// Readers walk 10,000 notes with caching on: nearly every read misses and evicts.
static void BM_BodyLoaderMiss(benchmark::State &state)
{
    auto loader = sharedLoader();
    // Eight readers start an eighth of the corpus apart, thread 7 at 8750, so they do not begin by
    // loading the same texts for one another.
    int i = int(state.thread_index()) * 1250;
    for (auto _ : state) {
        auto text = loader->text(idFor(i++ % 10000), std::nullopt, true);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BodyLoaderMiss)->Threads(1)->Threads(8)->UseRealTime();

// The passes of one derivation, measured apart.
static void BM_PartTags(benchmark::State &state)
{
    const QString text = corpus().first();
    for (auto _ : state)
        benchmark::DoNotOptimize(TagParser::matches(text));
}
BENCHMARK(BM_PartTags)->Unit(benchmark::kMicrosecond);
// A long note with a link and a tag on every line: the time per line must not grow with the note.
static void BM_TagsInALongNote(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral("see [the plan](Plan%1.md) and `code` for #topic%1\n").arg(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(TagParser::matches(text));
    // Counts lines as items, so the rates for 1,000 and 30,000 lines compare directly: equal rates
    // mean linear time.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TagsInALongNote)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);
static void BM_PartHead(benchmark::State &state)
{
    const QString text = corpus().first();
    for (auto _ : state)
        benchmark::DoNotOptimize(Note::Head::of(text));
}
BENCHMARK(BM_PartHead)->Unit(benchmark::kMicrosecond);
static void BM_PartTasks(benchmark::State &state)
{
    const QString text = corpus().first();
    QStringList raws;
    // Trimming first also catches the indented to-dos. The six characters cut are the bullet and
    // checkbox, so "- [x] plan review" leaves "plan review".
    for (const QString &l : text.split('\n'))
        if (l.trimmed().startsWith("- ["))
            raws << l.trimmed().mid(6);
    for (auto _ : state)
        for (const QString &r : raws)
            benchmark::DoNotOptimize(NoteTask(0, r, false, 0));
    // An iteration builds all the tasks of the note; divide its time by this count for the cost of
    // one.
    state.counters["tasks"] = raws.size();
}
BENCHMARK(BM_PartTasks)->Unit(benchmark::kMicrosecond);
static void BM_PartStamp(benchmark::State &state)
{
    const QString text = corpus().first();
    for (auto _ : state)
        benchmark::DoNotOptimize(ContentStamp(text));
}
BENCHMARK(BM_PartStamp)->Unit(benchmark::kMicrosecond);
