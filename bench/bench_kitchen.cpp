// The kitchen's aisles: 1,000 grocery lines sorted by the keyword table, as a shopping list of that
// size is grouped each time it is drawn; a 40-ingredient recipe read from its note, as cooking mode
// and the ingredient pick do when they open; and that recipe scaled to other servings, as cooking
// mode does at each press of its servings buttons.
#include <QStringList>
#include <benchmark/benchmark.h>

#include "kitchen/Cooking.h"
#include "kitchen/GroceryCategory.h"
#include "kitchen/Ingredient.h"
#include "kitchen/Recipe.h"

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

QString recipe40Text()
{
    const QStringList amounts{"2", "1 1/2 cups", "200 g", "3 tbsp", "1/4 tsp", "500 ml", "2,5 kg", "1 pinch"};
    QString text = QStringLiteral("# Big Stew\n#recipes\n\nServes 4\n\n## Ingredients\n");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("- %1 ingredient %2\n").arg(amounts[i % amounts.size()]).arg(i);
    text += QStringLiteral("\n## Steps\n");
    for (int i = 1; i <= 12; ++i)
        text += QStringLiteral("%1. Stir and simmer for %2 min.\n").arg(i).arg(i * 2);
    return text;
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

void BM_ReadRecipe40Ingredients(benchmark::State &state)
{
    const QString text = recipe40Text();
    for (auto _ : state) {
        const Recipe recipe = Recipe::parsing(QStringLiteral("Big Stew"), text);
        benchmark::DoNotOptimize(recipe.steps.size());
    }
    state.SetItemsProcessed(state.iterations() * text.count(u'\n'));
}
BENCHMARK(BM_ReadRecipe40Ingredients)->Unit(benchmark::kMicrosecond);

void BM_ScaleRecipe40Ingredients(benchmark::State &state)
{
    const QString text = recipe40Text();
    const Recipe recipe = Recipe::parsing(QStringLiteral("Big Stew"), text);
    int servings = 4;
    for (auto _ : state) {
        servings = servings % 12 + 1;
        const double factor = Cooking::scale(recipe.servings, servings);
        qsizetype printed = 0;
        for (const Ingredient &i : recipe.ingredients)
            printed += i.scaled(factor).quantity().value_or(QString()).size();
        benchmark::DoNotOptimize(printed);
    }
    state.SetItemsProcessed(state.iterations() * recipe.ingredients.size());
}
BENCHMARK(BM_ScaleRecipe40Ingredients)->Unit(benchmark::kMicrosecond);

} // namespace
