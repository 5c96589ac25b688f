// A keystroke in a 50 MB note shown in the editor: the store takes the text from memory (the shown
// note is kept resident), not from disk, whatever the size of its text cache.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "store/NoteStore.h"
#include "store/ResidentBodies.h"

namespace {

void BM_KeystrokeIn50MBNote(benchmark::State &state)
{
    const QString root = VellBench::homeRoot() + "/LargeNote";
    QDir().mkpath(root);
    QString text = QStringLiteral("# Large\n");
    const QString line = QStringLiteral("a line of the large note with some words in it, repeated\n");
    while (text.size() < 50 * 1024 * 1024)
        text += line;
    {
        QFile file(root + "/Large.md");
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }
    NoteStore store(VellBench::homeRoot() + "/largeIso");
    store.openFolder(root);
    while (store.isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QUuid id = store.notes().at(0).id();
    store.residentBodies().keep(id); // as the editor does while it shows the note
    // Opening the note in the editor read its text once; the keystrokes come after.
    (void)store.note(id)->loadText(true);
    for (auto _ : state) {
        // The editor hands over a text of its own; making it here is not the store's cost.
        state.PauseTiming();
        text += QLatin1Char('x');
        state.ResumeTiming();
        store.updateTextWhileTyping(id, text);
    }
    store.residentBodies().release(id);
}
BENCHMARK(BM_KeystrokeIn50MBNote)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
