// A shared page read for its recipe, title and text, as sharing a page does: a page of unclosed
// tags (what a hostile or broken page can be) of 50 and 100 KB, beside the regular expressions the
// reading used until it found tags in one pass, and a well-formed recipe page of the same size.
#include <QString>
#include <benchmark/benchmark.h>

#include "platform/IcuPattern.h"
#include "reader/SharedPage.h"
#include "reader/WebRecipe.h"

namespace {

QString unclosedPage(qsizetype kilobytes)
{
    const QString piece = QStringLiteral("<script type=application/ld+json><title><br<");
    return piece.repeated(kilobytes * 1024 / piece.size());
}

QString recipePage(qsizetype kilobytes)
{
    QString page = QStringLiteral("<html><head><title>Soup</title><script type=\"application/ld+json\">{\"@type\":"
                                  "\"Recipe\",\"name\":\"Soup\",\"recipeIngredient\":[\"1 kg tomatoes\"],"
                                  "\"recipeInstructions\":\"Simmer.\"}</script></head><body>");
    while (page.size() < kilobytes * 1024)
        page += QStringLiteral("<p>Stir the <b>soup</b> &amp; taste it.<br>Then serve.</p>\n");
    return page + QStringLiteral("</body></html>");
}

void read(benchmark::State &state, const QString &page)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(WebRecipe::parse(page, std::nullopt));
        benchmark::DoNotOptimize(SharedPage::titleElement(page));
        benchmark::DoNotOptimize(SharedPage::visibleText(page));
    }
}

void BM_ReadUnclosedPage(benchmark::State &state)
{
    read(state, unclosedPage(state.range(0)));
}
BENCHMARK(BM_ReadUnclosedPage)->ArgName("KB")->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadRecipePage(benchmark::State &state)
{
    read(state, recipePage(state.range(0)));
}
BENCHMARK(BM_ReadRecipePage)->ArgName("KB")->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The patterns the reading used before, on the same unclosed page: its script blocks, its title
// and its tags taken out.
void BM_RegularExpressionsOnUnclosedPage(benchmark::State &state)
{
    static const IcuPattern ld(u"(?is)<script[^>]*type\\s*=\\s*[\"']?application/ld\\+json[\"']?[^>]*>(.*?)</script>");
    static const IcuPattern title(u"(?is)<title[^>]*>(.*?)</title>");
    static const IcuPattern tags(u"<[^>]+>");
    const QString page = unclosedPage(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ld.matches(page));
        benchmark::DoNotOptimize(title.matches(page));
        benchmark::DoNotOptimize(tags.removeAll(page));
    }
}
BENCHMARK(BM_RegularExpressionsOnUnclosedPage)
    ->ArgName("KB")
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
