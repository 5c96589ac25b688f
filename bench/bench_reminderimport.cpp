// Importing 5,000 tasks that todoman's own task writer put into a vdir folder: reading them,
// and reading and importing them into a new folder library; beside todoman listing the same folder.
// Reading an .ics file whose one task has a summary of 4 or 12 MB on one unfolded line, beside
// libical's own string reader on the same text and the same summary folded.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include "BenchSupport.h"
#include "reminderimport/CalendarLines.h"
#include "reminderimport/ReminderImport.h"
#include "reminderimport/RemindersReader.h"
#include "store/NoteStore.h"

namespace {

constexpr int kTasks = 5000;

// The vdir, written once per process: one list of kTasks tasks with due times, priorities,
// descriptions and a category.
const QString &vdir()
{
    static const QString root = [] {
        const QString path = VellBench::homeRoot() + "/calendars";
        QDir().mkpath(path);
        QProcess p;
        p.start("/usr/bin/python3", {QStringLiteral(VELL_TASK_WRITER), "many", path, QString::number(kTasks)});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            qFatal("the task writer failed: %s", p.readAllStandardError().constData());
        return path;
    }();
    return root;
}

void wholeRuns(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}

void BM_ReadVdir5000(benchmark::State &state)
{
    const QString source = vdir();
    for (auto _ : state) {
        const RemindersReader::Reading r = RemindersReader::read(source, std::nullopt, true);
        if (r.lists.size() != 1 || r.lists[0].openCount() != kTasks)
            state.SkipWithError("not every task was read");
    }
}
BENCHMARK(BM_ReadVdir5000)->Apply(wholeRuns);

// What the sheet does: read, then import into the open folder library (a new one each time).
void BM_ReadAndImportVdir5000(benchmark::State &state)
{
    const QString source = vdir();
    for (auto _ : state) {
        state.PauseTiming();
        const QString base = VellBench::homeRoot() + "/" + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(base + "/Library");
        auto store = std::make_unique<NoteStore>(base + "/iso");
        store->openFolder(base + "/Library");
        QDeadlineTimer deadline(60000);
        while (store->isLoading() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
        const RemindersReader::Reading r = RemindersReader::read(source, std::nullopt, true);
        const ReminderImportResult result
            = ReminderImport::importReminders(*store, r.lists, ReminderImport::remindersFolder);
        if (result.added != kTasks)
            state.SkipWithError("not every task was imported");
        state.PauseTiming();
        store.reset();
        QDir(base).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadAndImportVdir5000)->Apply(wholeRuns);

// The baseline: todoman lists the same folder in one run, from a cold cache (as a first listing
// reads every file) and from its warm cache.
void todomanList(benchmark::State &state, bool cold)
{
    const QString tool = QStandardPaths::findExecutable("todoman");
    if (tool.isEmpty()) {
        state.SkipWithError("todoman is missing (scripts/install-deps installs it)");
        return;
    }
    const QString source = vdir();
    const QString config = VellBench::homeRoot() + "/todoman.py";
    const QString cache = VellBench::homeRoot() + "/todoman-cache.sqlite3";
    QFile file(config);
    (void)file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("path = \"%1/*\"\ncache_path = \"%2\"\ndate_format = \"%Y-%m-%d\"\ntime_format = "
                              "\"%H:%M\"\n")
                   .arg(source, cache)
                   .toUtf8());
    file.close();
    const auto list = [&] {
        QProcess p;
        p.start(tool, {"--config", config, "--porcelain", "list"});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().toStdString().c_str());
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    };
    if (!cold)
        list();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            QFile::remove(cache);
            state.ResumeTiming();
        }
        list();
    }
}

void BM_TodomanListColdCache(benchmark::State &state)
{
    todomanList(state, true);
}
BENCHMARK(BM_TodomanListColdCache)->Apply(wholeRuns);

void BM_TodomanListWarmCache(benchmark::State &state)
{
    todomanList(state, false);
}
BENCHMARK(BM_TodomanListWarmCache)->Apply(wholeRuns);

// A calendar of one task whose summary is `megabytes` MB of letters, on one line or folded at 75
// octets as RFC 5545 asks.
QByteArray longSummary(int megabytes, bool folded)
{
    QByteArray summary = "SUMMARY:" + QByteArray(qsizetype(megabytes) * 1024 * 1024, 'a');
    if (folded) {
        QByteArray out;
        out.reserve(summary.size() + summary.size() / 25);
        for (qsizetype at = 0; at < summary.size(); at += 74) {
            if (at)
                out += "\r\n ";
            out += summary.mid(at, 74);
        }
        summary = out;
    }
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:long\r\n" + summary
        + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

QString longSummaryFile(int megabytes, bool folded)
{
    const QString path
        = VellBench::homeRoot() + QStringLiteral("/long-%1-%2.ics").arg(megabytes).arg(folded ? "folded" : "unfolded");
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(longSummary(megabytes, folded)) < 0 || !file.flush())
            qFatal("can't write %s", qPrintable(path));
    }
    return path;
}

// The reader, whole: the file read, checked, cut into lines for libical, parsed and converted.
void BM_ReadLongSummary(benchmark::State &state)
{
    const int megabytes = int(state.range(0));
    const QString path = longSummaryFile(megabytes, state.range(1) != 0);
    for (auto _ : state) {
        const RemindersReader::Reading r = RemindersReader::read(path, std::nullopt, true);
        if (r.lists.size() != 1 || r.lists[0].sections[0].reminders.size() != 1
            || r.lists[0].sections[0].reminders[0].title.size() != qsizetype(megabytes) * 1024 * 1024)
            state.SkipWithError("the summary wasn't read whole");
    }
}
BENCHMARK(BM_ReadLongSummary)
    ->ArgNames({"MB", "folded"})
    ->Args({4, 0})
    ->Args({12, 0})
    ->Args({4, 1})
    ->Args({12, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The text parsed by libical alone: through libical's own string reader, which the reader used
// until now, and through ours.
void parseLongSummary(benchmark::State &state, bool ownLines)
{
    const QByteArray text = longSummary(int(state.range(0)), false);
    for (auto _ : state) {
        icalcomponent *c = ownLines ? CalendarLines(text).parse() : icalparser_parse_string(text.constData());
        if (!c)
            state.SkipWithError("nothing parsed");
        icalcomponent_free(c);
    }
}

void BM_ParseLongSummaryLibicalStringReader(benchmark::State &state)
{
    parseLongSummary(state, false);
}
BENCHMARK(BM_ParseLongSummaryLibicalStringReader)
    ->ArgName("MB")
    ->Arg(4)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_ParseLongSummaryCalendarLines(benchmark::State &state)
{
    parseLongSummary(state, true);
}
BENCHMARK(BM_ParseLongSummaryCalendarLines)
    ->ArgName("MB")
    ->Arg(4)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
