// Cooking mode opened on a 40-ingredient, 12-step recipe: from the window made to its first
// drawing, as a press of the Cook button does it. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "cooking/CookingView.h"
#include "kitchen/StepVoice.h"
#include "store/NoteStore.h"

namespace {

// Speech is the desktop's; a run measures the window alone.
struct Silent : StepVoice::Engine
{
    void stop() override { }
    void say(const QString &, const std::optional<QLocale> &) override { }
    QList<QLocale> voices() const override { return {}; }
};

void BM_OpenCookingMode40Ingredients(benchmark::State &state)
{
    const QString root = VellBench::homeRoot() + QStringLiteral("/cooking-store");
    QDir().mkpath(root);
    NoteStore store(root);
    store.setErrorPresenter([](const QString &) {});
    const QStringList amounts{"2", "1 1/2 cups", "200 g", "3 tbsp", "1/4 tsp", "500 ml", "2,5 kg", "1 pinch"};
    QString text = QStringLiteral("# Big Stew\n#recipes\n\nServes 4\n\n## Ingredients\n");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("- %1 ingredient %2\n").arg(amounts[i % amounts.size()]).arg(i);
    text += QStringLiteral("\n## Steps\n");
    for (int i = 1; i <= 12; ++i)
        text += QStringLiteral("%1. Stir and simmer for %2 min.\n").arg(i).arg(i * 2);
    const QUuid id = store.create(text, QString()).id();
    for (auto _ : state) {
        auto *view = new CookingView(store, id, nullptr, std::make_unique<StepVoice>(std::make_unique<Silent>()));
        view->show();
        view->grab();
        state.PauseTiming();
        delete view;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenCookingMode40Ingredients)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
