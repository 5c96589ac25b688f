// Saving a web article and reading it, through the web engine's module, from a page server on
// 127.0.0.1: the clip of an article with 10 pictures (the pictures copied beside the note) beside
// loading the same page alone in an off-screen page, and the web engine's memory after a clip,
// with the reader open, and after it closes. Each is one run: the engine's processes start anew
// with the first page after the last one went. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <benchmark/benchmark.h>
#include <memory>

#include "BenchSupport.h"
#include "reader/ArticleClipper.h"
#include "reader/ReadingList.h"
#include "readerviews/ReaderEngine.h"
#include "readerviews/ReaderView.h"
#include "store/NoteStore.h"

namespace {

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Resident memory in MiB: this process (the engine's browser side lives in it) and the engine's
// own processes (renderers, GPU, utilities), found among this process's descendants by their
// program (the page server is a descendant too).
struct Resident
{
    double ownMiB = 0;
    // Renderers and utilities: they go with the last page.
    double helpersMiB = 0;
    int helpers = 0;
    // The engine's zygotes stay from its first start to the end of the process.
    double zygotesMiB = 0;
    int zygotes = 0;
};

double residentMiB(const QString &pid)
{
    QFile status("/proc/" + pid + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &row : status.readAll().split('\n'))
        if (row.startsWith("VmRSS:"))
            return row.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

Resident resident()
{
    Resident r;
    const QString self = QString::number(QCoreApplication::applicationPid());
    r.ownMiB = residentMiB(self);
    QHash<QString, QString> parents;
    QSet<QString> engines;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may hold spaces: the fields after it are what counts.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const bool engine = text.contains("(QtWebEngineProc");
        if (fields.size() > 1)
            parents.insert(pid, QString::fromLatin1(fields[1]));
        if (engine)
            engines.insert(pid);
    }
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        if (!engines.contains(it.key()))
            continue;
        QString up = it.value();
        for (int depth = 0; depth < 8 && !up.isEmpty() && up != QLatin1String("1"); ++depth) {
            if (up == self) {
                // A renderer is forked from a zygote and keeps its command line: a zygote is the
                // one started by this process itself.
                QFile command("/proc/" + it.key() + "/cmdline");
                const bool zygote = it.value() == self && command.open(QIODevice::ReadOnly)
                    && command.readAll().contains("--type=zygote");
                (zygote ? r.zygotesMiB : r.helpersMiB) += residentMiB(it.key());
                ++(zygote ? r.zygotes : r.helpers);
                break;
            }
            up = parents.value(up);
        }
    }
    return r;
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fixture pages and their 10 pictures on 127.0.0.1, and a folder library for the notes.
struct Site
{
    QProcess server;
    int port = 0;
    std::unique_ptr<NoteStore> store;
    Resident before;

    Site()
    {
        before = resident();
        const QString served = VellBench::homeRoot() + "/served";
        QDir().mkpath(served);
        for (int i = 1; i <= 10; ++i) {
            QFile picture(served + QString("/pic%1.png").arg(i, 2, 10, QChar('0')));
            if (picture.open(QIODevice::WriteOnly))
                picture.write(png(800, 600));
        }
        server.start(
            "python3",
            {QStringLiteral(VELL_READER_DATA "/page_server.py"), served, QStringLiteral(VELL_READER_DATA "/pages")});
        server.waitForStarted(30000);
        while (!server.canReadLine() && server.waitForReadyRead(30000)) { }
        port = server.readLine().trimmed().toInt();

        const QString root = VellBench::homeRoot() + "/ReadingLibrary";
        QDir().mkpath(root);
        QDir().mkpath(VellBench::homeRoot() + "/reading-store");
        store = std::make_unique<NoteStore>(VellBench::homeRoot() + "/reading-store");
        store->setErrorPresenter([](const QString &) {});
        store->openFolder(root);
        spinUntil([this] { return !store->isLoading() && !store->isScanning(); }, 30000);
        ReaderEngine::connectClipper();
        // The module and the engine's first start in this process are paid once, here.
        loadAlone(url("/article.html"));
        waitForHelpersToGo();
    }
    ~Site()
    {
        server.kill();
        server.waitForFinished(3000);
    }
    static Site &shared()
    {
        static Site site;
        return site;
    }

    QUrl url(const QString &path) const { return QUrl(QString("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    // Until the page has loaded (the pictures included), in an off-screen page of its own.
    bool loadAlone(const QUrl &address)
    {
        ReaderModule *module = ReaderEngine::module();
        if (!module)
            return false;
        std::optional<bool> ok;
        ClipPage::Events events;
        events.ready = [] {
        };
        events.finished = [&ok](const QString &error, bool) {
            ok = error.isEmpty();
        };
        std::unique_ptr<ClipPage> page = module->makeClipPage(events);
        page->load(address, 30);
        spinUntil([&] { return ok.has_value(); }, 60000);
        return ok.value_or(false);
    }

    std::optional<Note> saveArticle(const QUrl &address)
    {
        ReadingList list(*store);
        std::optional<ReadingList::Saved> saved;
        list.saveArticle(address, [&saved](const ReadingList::Saved &s) { saved = s; });
        spinUntil([&] { return saved.has_value(); }, 120000);
        if (!saved || !std::holds_alternative<Note>(*saved))
            return std::nullopt;
        return std::get<Note>(*saved);
    }

    static bool waitForHelpersToGo()
    {
        return spinUntil([] { return resident().helpers == 0; }, 15000);
    }
};

void BM_GalleryLoadedAlone(benchmark::State &state)
{
    Site &site = Site::shared();
    for (auto _ : state) {
        if (!site.loadAlone(site.url("/gallery.html")))
            state.SkipWithError("the page didn't load");
    }
    Site::waitForHelpersToGo();
}
BENCHMARK(BM_GalleryLoadedAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ClipGalleryWithTenPictures(benchmark::State &state)
{
    Site &site = Site::shared();
    for (auto _ : state) {
        const std::optional<Note> note = site.saveArticle(site.url("/gallery.html"));
        if (!note) {
            state.SkipWithError("the clip failed");
            break;
        }
        const QString text = site.store->note(note->id())->loadText(true).value_or(QString());
        state.counters["pictures_beside_note"] = double(text.count(QStringLiteral("](assets/")));
    }
    // The settle after the load is a fixed wait of the clip's, not work.
    state.counters["settle_ms"] = ArticleClipper::settleMs;
    Site::waitForHelpersToGo();
}
BENCHMARK(BM_ClipGalleryWithTenPictures)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WebEngineMemoryAroundClipAndReader(benchmark::State &state)
{
    Site &site = Site::shared();
    for (auto _ : state) {
        const std::optional<Note> note = site.saveArticle(site.url("/gallery.html"));
        if (!note) {
            state.SkipWithError("the clip failed");
            break;
        }
        const Resident clipped = resident();
        Site::waitForHelpersToGo();
        const Resident afterClip = resident();

        auto window = std::make_unique<QWidget>();
        window->resize(900, 800);
        auto *view = new ReaderView(note->id(), *site.store, window.get());
        QElapsedTimer opening;
        opening.start();
        window->show();
        spinUntil([view] { return view->isReady(); }, 60000);
        state.counters["reader_open_ms"] = double(opening.elapsed());
        const Resident reading = resident();
        window.reset();
        const bool gone = Site::waitForHelpersToGo();
        const Resident closed = resident();

        state.counters["process_before_MiB"] = site.before.ownMiB;
        state.counters["helpers_at_clip_end_MiB"] = clipped.helpersMiB;
        state.counters["helpers_at_clip_end"] = clipped.helpers;
        state.counters["helpers_after_clip_MiB"] = afterClip.helpersMiB;
        state.counters["process_after_clip_MiB"] = afterClip.ownMiB;
        state.counters["helpers_reader_open_MiB"] = reading.helpersMiB;
        state.counters["process_reader_open_MiB"] = reading.ownMiB;
        state.counters["helpers_reader_closed_MiB"] = closed.helpersMiB;
        state.counters["helpers_reader_closed"] = closed.helpers;
        state.counters["process_reader_closed_MiB"] = closed.ownMiB;
        state.counters["helpers_gone_after_close"] = gone ? 1 : 0;
        state.counters["zygotes_staying"] = closed.zygotes;
        state.counters["zygotes_staying_MiB"] = closed.zygotesMiB;
    }
}
BENCHMARK(BM_WebEngineMemoryAroundClipAndReader)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
