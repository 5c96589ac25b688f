#pragma once

#include <QList>
#include <QString>
#include <optional>

// The supermarket aisle of a shopping-list item, in the fixed order lists show them. Stored and
// synced by its raw value.
enum class GroceryCategory {
    produce,
    bakery,
    meat,
    dairy,
    frozen,
    pantry,
    spices,
    snacks,
    drinks,
    household,
    personal,
    other
};

namespace Grocery {
const QList<GroceryCategory> &allCases();
QString rawValue(GroceryCategory category);
QString title(GroceryCategory category);
// The name of the aisle's symbol image.
QString symbol(GroceryCategory category);
// The aisle whose raw value this is exactly (case counts).
std::optional<GroceryCategory> fromRaw(const QString &raw);
// The keyword guess: a fixed table in English, Spanish and German, matched at the starts of words
// of the item's text, longest keyword first. Never `other`. Pure; any thread.
std::optional<GroceryCategory> guess(const QString &text);
} // namespace Grocery
