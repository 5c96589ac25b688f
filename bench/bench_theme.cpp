// Restyling passes ask for fonts and styles over and over; these keep those asks cheap.
#include "platform/VolatileDefaults.h"
#include "theme/EditorFont.h"
#include "theme/EditorStyle.h"
#include "theme/Theme.h"
#include "theme/VellMark.h"

#include <benchmark/benchmark.h>

// Times four repeated asks: a font already asked for, the system theme resolved for a dark scheme,
// an editor style read from preferences, and a mark drawn as an image. Each benchmark makes its
// face, defaults or mark before the loop, so that setup is not timed.
static void BM_EditorFontCached(benchmark::State &state)
{
    const EditorFont face(EditorFont::serif);
    face.font(16, QFont::Bold); // warm the cache
    for (auto _ : state)
        benchmark::DoNotOptimize(face.font(16, QFont::Bold));
}
BENCHMARK(BM_EditorFontCached);

static void BM_ThemeResolveSystem(benchmark::State &state)
{
    VolatileDefaults d;
    d.setString(QStringLiteral("autoDarkTheme"), QStringLiteral("alabaster-dark")); // the last of the list
    // Called once untimed, so work done only on a first call stays out of the measurement.
    Theme::all();
    for (auto _ : state)
        benchmark::DoNotOptimize(Theme::resolve(QStringLiteral("system"), ColorScheme::dark, d));
}
BENCHMARK(BM_ThemeResolveSystem);

static void BM_EditorStyleFromPreferences(benchmark::State &state)
{
    // Nothing is set here, so the style is read without any stored choice from this benchmark.
    VolatileDefaults d;
    for (auto _ : state)
        benchmark::DoNotOptimize(EditorStyle::fromPreferences(ColorScheme::light, d));
}
BENCHMARK(BM_EditorStyleFromPreferences);

static void BM_VellMark64(benchmark::State &state)
{
    const VellMark mark{Qt::white, QColor(0xF2, 0x6D, 0x67)};
    for (auto _ : state)
        benchmark::DoNotOptimize(mark.image(QSize(64, 64), 2.0));
}
BENCHMARK(BM_VellMark64);
