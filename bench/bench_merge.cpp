// The three-way merge of a 20,000-line note changed on both sides (a file written by another
// program while the note had unsaved edits), and `git merge-file` on the same texts as the baseline.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "notes/TextMerge.h"

namespace {

struct Sides
{
    QString base, local, remote;
};

// 20,000 lines; every 100th line changed locally, every 100th (offset by 50) remotely, lines
// inserted on both sides, none of the changes touching the same lines.
const Sides &sides()
{
    static const Sides made = [] {
        Sides s;
        for (int i = 0; i < 20000; ++i) {
            const QString line = QStringLiteral("line %1 of the note, with some words to read\n").arg(i);
            s.base += line;
            s.local += i % 100 == 0 ? QStringLiteral("local edit %1\n").arg(i) : line;
            s.remote += i % 100 == 50 ? QStringLiteral("remote edit %1\n").arg(i) : line;
            if (i % 1000 == 10)
                s.local += QStringLiteral("inserted here %1\n").arg(i);
            if (i % 1000 == 70)
                s.remote += QStringLiteral("inserted there %1\n").arg(i);
        }
        return s;
    }();
    return made;
}

void BM_TextMerge20000Lines(benchmark::State &state)
{
    const Sides &s = sides();
    for (auto _ : state) {
        auto merged = TextMerge::merge(s.base, s.local, s.remote);
        if (!merged)
            state.SkipWithError("the merge clashed");
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_TextMerge20000Lines)->Unit(benchmark::kMillisecond);

void BM_GitMergeFile20000Lines(benchmark::State &state)
{
    QTemporaryDir dir;
    const Sides &s = sides();
    auto write = [&](const QString &name, const QString &text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    };
    for (auto _ : state) {
        state.PauseTiming();
        write("local", s.local);
        write("base", s.base);
        write("remote", s.remote);
        state.ResumeTiming();
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("merge-file"), dir.filePath("local"), dir.filePath("base"), dir.filePath("remote")});
        if (!git.waitForFinished() || git.exitCode() != 0)
            state.SkipWithError("git merge-file failed");
    }
}
BENCHMARK(BM_GitMergeFile20000Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
