// Agents' changes in the window: opening the Changes of a note with 500 recorded changes, and what
// marking the lines agents wrote adds to a key typed in a 100 KB note, beside the same key in the
// same note with nothing to mark. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "agents/base/AgentStore.h"
#include "agents/log/AgentLog.h"
#include "agents/log/AgentLogDatabase.h"
#include "changes/NoteChangesView.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"

namespace {

// A folder library of one note, with a change log of its own.
struct Library
{
    QString root;
    std::unique_ptr<NoteStore> store;
    Note note;

    Library(const QString &name, const QString &text)
    {
        root = VellBench::homeRoot() + "/" + name;
        QDir().mkpath(root);
        QFile file(root + "/Note.md");
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        file.close();
        // Each run of a case starts from an empty log.
        QFile::remove(root + ".sqlite");
        AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(root + ".sqlite"));
        store = std::make_unique<NoteStore>(root + "-support");
        store->openFolder(root);
        while (store->isLoading() || store->isScanning())
            QApplication::processEvents();
        AgentStore::set(store.get());
        note = store->notes().first();
    }
    ~Library() { AgentStore::set(nullptr); }
};

QString lines(int from, int count, const QString &word)
{
    QString out;
    for (int i = from; i < from + count; ++i)
        out += QStringLiteral("- [ ] %1 number %2 with a few words about it @today\n").arg(word).arg(i);
    return out;
}

void BM_OpenChangesOf500(benchmark::State &state)
{
    Library lib(QStringLiteral("changes500"), QStringLiteral("# Plan\n"));
    // 500 edits of a note of some 60 to-dos, each its own change (another session every time):
    // three lines added, three of the oldest gone.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
    QStringList kept = lines(0, 60, QStringLiteral("step")).split(u'\n', Qt::SkipEmptyParts);
    QString text = QStringLiteral("# Plan\n") + kept.join(u'\n') + u'\n';
    for (int i = 0; i < 500; ++i) {
        kept = kept.mid(3) + lines(100 + i * 3, 3, QStringLiteral("step")).split(u'\n', Qt::SkipEmptyParts);
        const QString next = QStringLiteral("# Plan\n") + kept.join(u'\n') + u'\n';
        AgentLog::record(lib.note, i % 2 ? "claude" : "codex", QStringLiteral("s%1").arg(i), text, next,
                         start.addSecs(i * 60));
        text = next;
    }
    if (AgentLog::changes(lib.note).size() != 500)
        state.SkipWithError("the log did not keep 500 changes");
    const WindowTheme theme = WindowTheme::current();
    // Arg 0: the first opening, which compares the texts of every change; arg 1: opening again,
    // with the comparisons kept.
    const bool again = state.range(0) == 1;
    const QString log = lib.root + ".sqlite";
    NoteChangesView(lib.note.id(), theme).rows();
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(log));
            state.ResumeTiming();
        }
        auto view = std::make_unique<NoteChangesView>(lib.note.id(), theme);
        view->resize(360, 440);
        view->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view->rows().size());
    }
}
BENCHMARK(BM_OpenChangesOf500)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: no agent change in the note; arg 1: an agent wrote 200 of its lines, all marked.
void BM_KeyIn100KBNote(benchmark::State &state)
{
    const bool marked = state.range(0) == 1;
    QString text = QStringLiteral("# Long\n\n") + lines(0, 1500, QStringLiteral("item"));
    Library lib(marked ? QStringLiteral("marked") : QStringLiteral("plain"), text);
    Defaults::standard().remove("activitySeen");
    if (marked) {
        const QString after = text + lines(5000, 200, QStringLiteral("agent"));
        AgentLog::record(lib.note, "claude", QStringLiteral("s"), text, after, QDateTime::currentDateTimeUtc());
        lib.store->updateText(lib.note.id(), after, true);
        text = after;
    }
    EditorView editor(EditorStyle::fromPreferences(ColorScheme::light));
    editor.resize(900, 700);
    editor.show();
    editor.update(lib.note.id(), text, lib.note.fileURL());
    QApplication::processEvents();
    MarkdownTextView *view = editor.textView();
    view->setFocus();
    QTextCursor c = view->textCursor();
    c.setPosition(int(text.indexOf(QStringLiteral("item number 700"))));
    view->setTextCursor(c);
    const qsizetype shown = view->activityMarks().size();
    if ((shown > 0) != marked)
        state.SkipWithError("the marks are not what the case needs");
    for (auto _ : state) {
        QTest::keyClick(view, Qt::Key_X);
        QTest::keyClick(view, Qt::Key_Backspace);
        QApplication::processEvents();
    }
    state.counters["marks"] = double(shown);
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_KeyIn100KBNote)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
