// Notes leaving the application: the HTML fragment of a 1 MB note beside the reference converter
// cmark-gfm on the same text in the same run, the same for notes of one long line of spans that
// never close ("*a " again and again, which once took minutes), the plain text of a 1 MB note, and
// a burst of 100 pictures kept in the image cache's folder until their one announcement.
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "markdown/ImageCache.h"
#include "markdown/MarkdownHTML.h"
#include "platform/FileIO.h"

#ifdef VELL_HAVE_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#endif

namespace {

// A note of about `size` characters with everything the converters meet: headings, prose with
// spans, links and addresses, tags, lists, to-dos, quotes, tables and code.
QString note(qsizetype size)
{
    const QString section = QStringLiteral(
        "## Week %1 plans\n\n"
        "We leave on **Monday** and come back _Friday_; pack the `adapter`, the ~~old~~ new charger and "
        "==sunscreen==. See [the guide](https://example.org/guide/%1 \"Guide\") and https://example.org/map/%1.\n"
        "Costs went from 3 < 4 & more, ask <mailto:team@example.org> #travel/%1.\n\n"
        "- [ ] book the train @today\n- [x] renew the passport\n  - photos\n  - form\n"
        "1. first step\n2. second step\n\n"
        "> Quote of the week, with *emphasis*\n> and a second line.\n\n"
        "| Day | Place | Cost |\n|:---|:---:|---:|\n| Mon | Lisbon | 120 |\n| Tue | Sintra | `45` |\n\n"
        "```sh\nmake install PREFIX=\"$HOME/.local\" # %1\n```\n\n"
        "![river %1](assets/Trip/river-%1.jpg)\n\n---\n\n");
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += section.arg(i);
    return text;
}

const QString &megabyteNote()
{
    static const QString text = note(1 << 20);
    return text;
}

void HTMLFragment1MB(benchmark::State &state)
{
    const QString &text = megabyteNote();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownHTML::html(text, false));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(HTMLFragment1MB)->Unit(benchmark::kMillisecond)->MinTime(2);

#ifdef VELL_HAVE_CMARK_GFM
// The text through cmark-gfm with the extensions of GitHub's Markdown.
void cmarkHTML(const QByteArray &utf8)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_HARDBREAKS);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *document = cmark_parser_finish(parser);
    char *html = cmark_render_html(document, CMARK_OPT_HARDBREAKS, cmark_parser_get_syntax_extensions(parser));
    benchmark::DoNotOptimize(html);
    free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
}

void CmarkGFM1MB(benchmark::State &state)
{
    const QByteArray utf8 = megabyteNote().toUtf8();
    for (auto _ : state)
        cmarkHTML(utf8);
    state.SetBytesProcessed(state.iterations() * utf8.size());
}
BENCHMARK(CmarkGFM1MB)->Unit(benchmark::kMillisecond)->MinTime(2);
#endif

// A note of one line of about 300 KB: `unit` again and again, each an opening mark that never
// closes.
QString longLine(const char *unit)
{
    const QString piece = QString::fromLatin1(unit);
    return piece.repeated(300 * 1024 / piece.size());
}

// The HTML fragment of the long line; with it, cmark-gfm on the same text in the same run, and
// the share of its time that ours takes ("xCmark", to stay below 3).
void HTMLLongLine(benchmark::State &state, const char *unit)
{
    const QString text = longLine(unit);
    QElapsedTimer timer;
    double ours = 0;
    for (auto _ : state) {
        timer.start();
        benchmark::DoNotOptimize(MarkdownHTML::html(text, false));
        ours += timer.nsecsElapsed() / 1e9;
    }
    state.SetBytesProcessed(state.iterations() * text.size());
#ifdef VELL_HAVE_CMARK_GFM
    const QByteArray utf8 = text.toUtf8();
    double reference = 0;
    for (int run = 0; run < 5; ++run) {
        timer.start();
        cmarkHTML(utf8);
        const double seconds = timer.nsecsElapsed() / 1e9;
        reference = run == 0 ? seconds : std::min(reference, seconds);
    }
    state.counters["cmarkMs"] = reference * 1e3;
    state.counters["xCmark"] = ours / double(state.iterations()) / reference;
#endif
}
BENCHMARK_CAPTURE(HTMLLongLine, emphasis, "*a ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HTMLLongLine, strong, "**a ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HTMLLongLine, strongEmphasis, "***a ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HTMLLongLine, underscores, "_a ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HTMLLongLine, strike, "~~a ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HTMLLongLine, mark, "==a ")->Unit(benchmark::kMillisecond);
// No mark at all: what any line of that length costs.
BENCHMARK_CAPTURE(HTMLLongLine, plain, "xa ")->Unit(benchmark::kMillisecond);

void PlainText1MB(benchmark::State &state)
{
    const QString &text = megabyteNote();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownHTML::plainText(text));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(PlainText1MB)->Unit(benchmark::kMillisecond)->MinTime(2);

// A web picture of 800 by 600 pixels as PNG.
const QByteArray &picturePNG()
{
    static const QByteArray png = [] {
        QImage picture(800, 600, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

void DecodeOnePicture(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageCache::decodeImage(picturePNG()));
    state.SetBytesProcessed(state.iterations() * picturePNG().size());
}
BENCHMARK(DecodeOnePicture)->Unit(benchmark::kMillisecond);

// 100 web pictures already in the cache folder, asked for at once by an editor that opens a note:
// from the first request until all have arrived and been announced.
void BurstOf100CachedPictures(benchmark::State &state)
{
    const QByteArray &png = picturePNG();
    QList<QUrl> urls;
    for (int i = 0; i < 100; ++i) {
        const QUrl url(QStringLiteral("https://example.org/pictures/%1.png").arg(i));
        if (!FileIO::writeData(png, ImageCache::diskPath(url)).ok()) {
            state.SkipWithError("can't write the cache folder");
            return;
        }
        urls << url;
    }
    for (auto _ : state) {
        ImageCache cache;
        QEventLoop loop;
        int announcements = 0;
        QObject::connect(&cache, &ImageCache::imagesLoaded, &loop, [&] {
            ++announcements;
            const bool all
                = std::all_of(urls.cbegin(), urls.cend(), [&](const QUrl &u) { return cache.image(u).has_value(); });
            if (all)
                loop.quit();
        });
        for (const QUrl &url : urls)
            cache.image(url);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["announcements"] = announcements;
    }
}
BENCHMARK(BurstOf100CachedPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace
