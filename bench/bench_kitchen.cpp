// The kitchen's aisles: 1,000 grocery lines sorted by the keyword table, as a shopping list of that
// size is grouped each time it is drawn.
#include <QStringList>
#include <benchmark/benchmark.h>

#include "kitchen/GroceryCategory.h"
#include "kitchen/Ingredient.h"

namespace {

QStringList groceryLines(int count)
{
    const QStringList names{"2 kg Äpfel",       "Milk",      "Sweet-Potatoes", "peanut butter", "200 g de harina",
                            "toilet paper",     "3 eggs",    "Brühe",          "Band-Aid",      "sourdough bread",
                            "1 bunch cilantro", "cold brew", "dish soap",      "salmon fillet", "Zzyzx sauce",
                            "2 cans chickpeas", "oat milk",  "Schokolade",     "frozen peas",   "ibuprofen"};
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(names[i % names.size()] + (i % 3 == 0 ? QString() : QStringLiteral(" %1").arg(i)));
    return lines;
}

void BM_GuessAisles1000(benchmark::State &state)
{
    const QStringList lines = groceryLines(1000);
    Grocery::guess(lines.first()); // the keyword list is prepared once per process
    for (auto _ : state) {
        int placed = 0;
        for (const QString &line : lines)
            placed += Grocery::guess(Ingredient::parsing(line).name).has_value();
        benchmark::DoNotOptimize(placed);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_GuessAisles1000)->Unit(benchmark::kMillisecond);

} // namespace
